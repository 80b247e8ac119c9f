/*
 * Builds the popup menu of the word list, two settings dialogs and the dark first-use veil from
 * GTK widgets. WordListMenu::open() lays a transparent layer over the host, lets the panel grow on
 * a timer, and hands back a shared menu; every way of closing goes through close(), which reports
 * the choice once. The widgets' callbacks hold that menu weakly, so the caller must keep the
 * returned pointer while the menu is up. The two dialog functions are coroutines: each builds its
 * card, opens it, and waits until the dialog reports that it has closed. WordListGuide paints the
 * veil and arrow itself and leaves both of its outcomes to the callbacks it was given.
 */
#include "app/widget/wheel_passes.h"
#include "app/widget/before_next_frame.h"
#include "app/page/word_list/word_list_menu.h"

#include <algorithm>
#include <cmath>

#include "app/theme/dark_mode.h"
#include "app/util/completion.h"
#include "app/util/easing.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/frame/frosted_glass_card.h"

namespace vokra {

namespace {

// Shared by the arrow's drawing and the card's placement: the constructor puts the card below the
// arrow's lower end, so a change of height here moves the card too.
constexpr double kArrowWidth = 3, kArrowHeight = 30;
constexpr int kGuideCardWidth = 280;
const Color kGuideGreen{0xFF2E7D32};

// The outline of a funnel, which the icon theme lacks: a wide rim narrowing to a short stem.
class FunnelIcon : public Gtk::DrawingArea {
 public:
  FunnelIcon(int px, Color color) : _color(color) {
    set_name("e2e_menu_icon_funnel");
    set_size_request(px, px);
    set_valign(Gtk::ALIGN_CENTER);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // The path below is laid out on a 16 by 16 grid and scaled by the shorter side, so it keeps
    // its proportions. At 16 px the factor is 1; at 32 px it is 2, and the 1.5 line becomes 3 px
    // wide.
    const double s = std::min(get_allocated_width(), get_allocated_height()) / 16.0;
    cr->scale(s, s);
    cr->move_to(2, 2.5);
    cr->line_to(14, 2.5);
    cr->line_to(9.5, 8.5);
    cr->line_to(9.5, 13.5);
    cr->line_to(6.5, 12);
    cr->line_to(6.5, 8.5);
    cr->close_path();
    frame::setSource(cr, _color);
    cr->set_line_width(1.5);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    cr->stroke();
    return true;
  }

 private:
  Color _color;
};

// The funnel constant is a marker compared here and drawn by FunnelIcon, not looked up in the icon
// theme. An entry without an icon gets the question mark, so each row still has something in its
// icon column.
Gtk::Widget& menuIcon(const std::string& icon, Color fg) {
  if (icon == kFunnelOutlineIcon) return *Gtk::make_managed<FunnelIcon>(16, fg);
  return tintedIcon(icon.empty() ? "dialog-question-symbolic" : icon.c_str(), 16, fg);
}

// One row of the panel: icon and label; the current row tinted, outlined and bold in the primary colour.
Gtk::EventBox& menuRow(const WordListMenuEntry& entry, const AppThemeConfig& palette, std::function<void()> onTap) {
  // An event box, because a plain Gtk::Box has no window of its own to receive clicks. The widget
  // names use `entry.text`, the same string the menu reports as the choice, while `entry.label` is
  // what the user reads.
  auto* row = Gtk::make_managed<Gtk::EventBox>();
  row->set_name("e2e_menu_" + entry.text);
  row->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  box->set_border_width(9);
  const Color fg = entry.current ? palette.primary : palette.textPrimary;
  box->pack_start(menuIcon(entry.icon, fg), false, false);
  box->pack_start(cssLabel(entry.label,
                           "font-size: 13pt; color: " + cssOf(fg) + (entry.current ? "; font-weight: bold;" : ";"),
                           "e2e_menu_label_" + entry.text),
                  false, false);
  row->add(*box);
  if (entry.current)
    setWidgetCss(*row, "background-color: " + cssOf(palette.primary.withOpacity(0.12)) + "; border: 1px solid " +
                           cssOf(palette.primary.withOpacity(0.4)) + "; border-radius: 10px;");
  // The row acts when the primary button is released. Other buttons do nothing, but their release
  // is also consumed and goes no further up.
  row->signal_button_release_event().connect([onTap](GdkEventButton* e) {
    if (e->button == 1) onTap();
    return true;
  });
  return *row;
}

}  // namespace

// ---- the menu

std::shared_ptr<WordListMenu> WordListMenu::open(Gtk::Overlay& host, Gtk::Widget& anchor,
                                                 const std::vector<WordListMenuGroup>& groups,
                                                 std::function<void(std::optional<std::string>)> onClosed) {
  // The anchor's corner is converted to host coordinates. That needs a realized anchor sharing a
  // window with the host; otherwise nothing has been built yet and `onClosed` will not run, so the
  // caller has to handle the null itself.
  int x = 0, y = 0;
  if (!anchor.get_realized() || !anchor.translate_coordinates(host, 0, 0, x, y)) return nullptr;
  const int top = y + anchor.get_allocated_height() + 4;
  // The panel lines up with the anchor's right edge, kept 8 to 30 px from the host's. In a 400 px
  // host, an anchor ending at 390 gives 10, one ending at 400 gives 8, and one ending at 300 gives
  // 30.
  const int right = std::clamp(host.get_allocated_width() - (x + anchor.get_allocated_width()), 8, 30);
  // Leaves 24 px free below the panel: a 600 px host with `top` at 60 allows 516. A very short
  // host still gets 80, so the rows can be scrolled.
  const int maxHeight = std::max(80, host.get_allocated_height() - top - 24);

  // The constructor is private, which rules out std::make_shared.
  auto menu = std::shared_ptr<WordListMenu>(new WordListMenu());
  menu->_host = &host;
  menu->_onClosed = std::move(onClosed);
  std::weak_ptr<WordListMenu> weak = menu;

  const auto palette = currentPalette();
  auto* layer = Gtk::make_managed<Gtk::EventBox>();
  layer->set_name("dismiss_menu");
  layer->set_visible_window(true);
  layer->add_events(Gdk::BUTTON_PRESS_MASK);
  setWidgetCss(*layer, "background-color: transparent;");
  // A press with any button closes the menu. It is consumed here because it would otherwise climb
  // to the host, and WordListPage, as host, takes button 8 as "back".
  layer->signal_button_press_event().connect([weak](GdkEventButton*) {
    if (auto m = weak.lock()) m->close();
    return true;
  });

  FrostedGlassCardOptions look;
  look.borderRadius = 16;
  look.blurSigma = 7;
  look.padding = Insets::all(6);
  look.backgroundColor = palette.isDark ? Color(0xFF1E293B).withOpacity(0.82) : Color(0xFFFFFFFF).withOpacity(0.78);
  auto* card = Gtk::make_managed<FrostedGlassCard>(look);
  card->set_name("e2e_word_list_menu_panel");
  card->add_events(Gdk::BUTTON_PRESS_MASK);
  // Rows handle just the release, so their press climbs to the card. Stopping it here keeps the
  // layer's handler from closing the menu before the release can choose the row.
  card->signal_button_press_event().connect([](GdkEventButton*) { return true; });
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) {
      auto* hairline = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
      hairline->set_margin_top(3);
      hairline->set_margin_bottom(3);
      rows->pack_start(*hairline, false, false);
    }
    for (const auto& entry : groups[g])
      rows->pack_start(menuRow(entry, palette, [weak, text = entry.text] {
                         // The entry's text is captured by value, since `groups` is a reference
                         // that need not outlive open().
                         if (auto m = weak.lock()) m->close(text);
                       }),
                       false, false);
  }
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->set_propagate_natural_height(true);
  // The 12 are the card's 6 px padding above and below: with `maxHeight` 516 the rows may take
  // 504. Up to that limit the scroller is as tall as its rows, beyond it they scroll.
  scroller->set_max_content_height(maxHeight - 12);
  scroller->add(*rows);
  card->setChild(*scroller);

  // The clip grows from the panel's top-right corner, which stays in place.
  auto* clip = Gtk::make_managed<Gtk::ScrolledWindow>();
  // With the external policy the scrolled window shows no bars and does not demand its child's
  // size, so it can be smaller than the card and cut it off.
  clip->set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_EXTERNAL);
  clip->set_halign(Gtk::ALIGN_END);
  clip->set_valign(Gtk::ALIGN_START);
  clip->set_margin_top(top);
  clip->set_margin_end(right);
  clip->add(*card);
  // The card keeps its full width while the clip grows, so its labels are uncovered rather than
  // laid out anew at each step.
  card->set_size_request(kWidth, -1);
  layer->add(*clip);
  host.add_overlay(*layer);
  layer->show_all();
  int minimum = 0, natural = 0;
  // Measured after show_all(), because hidden widgets count as zero height. The result is the
  // height the animation ends at.
  card->get_preferred_height_for_width(kWidth, minimum, natural);
  const int height = std::min(std::max(natural, minimum), maxHeight);
  clip->set_size_request(1, 1);
  menu->_layer = layer;
  menu->_panel = card;

  const auto start = std::chrono::steady_clock::now();
  // Progress comes from the clock, not from a count of ticks, so late ticks make the motion
  // coarser but not longer. 80 ms after the start `t` is 80 / 160 = 0.5; returning false at 1 ends
  // the timer.
  menu->_tick = Glib::signal_timeout().connect(
      [weak, clip, start, height] {
        auto m = weak.lock();
        // Must come before `clip` is touched: it is a bare pointer into the layer, and the layer
        // is taken down after close().
        if (!m || m->_closed) return false;
        const double t = std::min(1.0, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                                           static_cast<double>(kEntry.count()));
        const double e = easeOutCubic(t);
        // An eased value of 0.5 gives a width of 172 * 0.5 = 86. The lower bound of 1 covers the
        // first ticks, where rounding could give 0.
        clip->set_size_request(std::max(1, static_cast<int>(std::lround(kWidth * e))),
                               std::max(1, static_cast<int>(std::lround(height * e))));
        return t < 1;
      },
      16);
  return menu;
}

// Stops the timer and nothing more. Taking the layer down and reporting to `_onClosed` happen in
// close(), so that has to run before the last reference is dropped.
WordListMenu::~WordListMenu() { _tick.disconnect(); }

// The flag is set before anything else, so a second tap, or a close() from within the callback,
// returns at once and the choice is reported a single time.
void WordListMenu::close(std::optional<std::string> choice) {
  if (_closed) return;
  _closed = true;
  _tick.disconnect();
  if (_layer) {
    _layer->hide();
    // Removed at the next idle moment, so that a row may close its own menu.
    // Bound to the host, so nothing runs when the host went first.
    auto& container = static_cast<Gtk::Container&>(*_host);
    // The layer is already hidden, so the user sees the menu vanish at once although its removal
    // waits. std::ref passes the widget by reference, as it cannot be copied into the slot.
    runBeforeNextFrame(sigc::bind(sigc::mem_fun(container, &Gtk::Container::remove), std::ref(*_layer)));
    _layer = nullptr;
  }
  // The callback is moved out first and called last, because it may drop the owner's reference to
  // this menu; no member is touched after it.
  if (auto fn = std::exchange(_onClosed, {})) fn(std::move(choice));
}

// ---- sort settings

Task<std::optional<WordSortAlg>> showSortSettingsDialog(SortChoiceRequest request) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 360, "e2e_sort_dialog");
  card.set_spacing(10);
  card.pack_start(cssLabel("词表排序设置", "color: " + cssOf(palette.textPrimary) + "; font-size: 17px; font-weight: bold;"),
                  Gtk::PACK_SHRINK);
  // Stays empty unless an option is tapped, so cancelling and tapping beside the card need no code
  // of their own to give "none".
  auto result = std::make_shared<std::optional<WordSortAlg>>();
  // The buttons are built before the dialog exists, so they share this slot, which is filled after
  // opening. It is weak so that the buttons do not keep the dialog alive.
  auto holder = std::make_shared<std::weak_ptr<GeneralDialog>>();
  for (const auto alg : request.options) {
    auto* leading = Gtk::make_managed<Gtk::Box>();
    card.pack_start(optionCard(*leading, WordSortAlgExt::label(alg), false, WordListPageState::sortDescription(alg),
                               alg == request.current, palette,
                               [result, holder, alg] {
                                 *result = alg;
                                 // The choice is stored before closing, since closing lets the
                                 // waiting coroutine go on and read it.
                                 if (auto d = holder->lock()) d->close();
                               },
                               std::string("e2e_sort_") + WordSortAlgExt::code(alg)),
                    Gtk::PACK_SHRINK);
  }
  auto& cancel = filledDialogButton("取消", "e2e_sort_cancel", raisedLook(palette.subtleBg, palette.textPrimary));
  cancel.signal_clicked().connect([holder] {
    if (auto d = holder->lock()) d->close();
  });
  card.pack_start(cancel, Gtk::PACK_SHRINK);
  card.show_all();
  auto dialog = GeneralDialog::open(card, {.barrierLabel = "dismiss_sort_dialog"});
  // Without a dialog there is nothing to wait for, and waiting on `closed` would not end.
  if (!dialog) co_return std::nullopt;
  *holder = dialog;
  Completion<bool> closed;
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  co_await closed.wait();
  co_return *result;
}

// ---- drill settings

Task<void> showDrillSettingsDialog(WordListPageState& state) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 360, "e2e_drill_settings_dialog");
  card.set_spacing(12);
  card.pack_start(cssLabel("说中文模式设置", "color: " + cssOf(palette.textPrimary) + "; font-size: 17px; font-weight: bold;"),
                  Gtk::PACK_SHRINK);
  // Just these two modes get the pass-rule row; in other modes the card holds its title and the
  // close button.
  const bool speaking = state.studyMode == WordListStudyMode::speakChinese || state.studyMode == WordListStudyMode::speakEnglish;
  if (speaking) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    texts->pack_start(styledLabel("语音识别通过规则", "color: " + cssOf(palette.textPrimary) + "; font-weight: bold;"), false, false);
    auto& subtitle = styledLabel(WordListPageState::asrPassRuleLabel(WordListPageState::asrPassRule()),
                                 "color: " + cssOf(palette.textSecondary) + ";", "e2e_asr_pass_rule_label");
    texts->pack_start(subtitle, false, false);
    row->pack_start(*texts, true, true);
    auto* picker = Gtk::make_managed<Gtk::ComboBoxText>();
    picker->set_name("e2e_asr_pass_rule");
    wheelScrollsPage(*picker);
    const auto& codes = WordListPageState::asrPassRuleCodes();
    for (const auto& code : codes) picker->append(code, WordListPageState::asrPassRuleLabel(code));
    const auto stored = WordListPageState::asrPassRule();
    // The stored rule is selected before the changed handler is connected, so opening the dialog
    // does not save it again. A stored code that is not in the list leaves the picker without a
    // selection, while the label above still describes it.
    if (std::find(codes.begin(), codes.end(), stored) != codes.end()) picker->set_active_id(stored);
    std::weak_ptr<WordListPageState> weak = state.shared_from_this();
    picker->signal_changed().connect([picker, &subtitle, weak] {
      const std::string code = picker->get_active_id();
      auto s = weak.lock();
      // The id is empty when no row is active, and the state may be gone by then; neither case has
      // anything to store.
      if (code.empty() || !s) return;
      engine::startTask(s->setAsrPassRule(code), [&subtitle, code](std::exception_ptr) {
        subtitle.set_text(WordListPageState::asrPassRuleLabel(code));
      });
    });
    row->pack_start(*picker, false, false);
    card.pack_start(*row, Gtk::PACK_SHRINK);
  }
  auto& close = filledDialogButton("关闭", "e2e_drill_settings_close", raisedLook(palette.primary, Color{0xFFFFFFFFu}));
  card.pack_start(close, Gtk::PACK_SHRINK);
  card.show_all();
  auto dialog = GeneralDialog::open(card, {.barrierLabel = "dismiss_drill_settings"});
  if (!dialog) co_return;
  // This button is connected after opening, so it can hold the dialog directly and needs no shared
  // slot as the sort dialog does.
  std::weak_ptr<GeneralDialog> weakDialog = dialog;
  close.signal_clicked().connect([weakDialog] {
    if (auto d = weakDialog.lock()) d->close();
  });
  Completion<bool> closed;
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  co_await closed.wait();
}

// ---- the first-use guide

WordListGuide::WordListGuide(std::optional<GuideRect> menuRect, bool speakingDrills, std::function<void()> onClose,
                             std::function<void()> onDismissForever)
    : _menuRect(menuRect) {
  set_name("e2e_word_list_guide");
  set_visible_window(true);
  set_app_paintable(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  // Closes on the release, and the press is swallowed separately, so neither half of the click
  // reaches the page beneath.
  signal_button_release_event().connect([onClose](GdkEventButton* e) {
    if (e->button == 1 && onClose) onClose();
    return true;
  });
  signal_button_press_event().connect([](GdkEventButton*) { return true; });

  // Taps on the card stay on the card.
  _card.set_name("e2e_word_list_guide_card");
  _card.set_visible_window(true);
  _card.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  _card.signal_button_press_event().connect([](GdkEventButton*) { return true; });
  _card.signal_button_release_event().connect([](GdkEventButton*) { return true; });
  _card.set_halign(Gtk::ALIGN_END);
  _card.set_valign(Gtk::ALIGN_START);
  _card.set_margin_end(16);
  // With a menu button at y 8 and 40 high, arrowTop() is 8 + 20 + 12 = 40 and the card starts at
  // 40 + 30 + 2 = 72. Without a rectangle it starts at 64 + 32 = 96.
  _card.set_margin_top(static_cast<int>(std::lround(arrowTop() + kArrowHeight + 2)));
  _card.set_size_request(std::min(kGuideCardWidth, 280), -1);
  setWidgetCss(_card, "background-color: " + cssOf(kGuideGreen) + "; border-radius: 14px;");

  const std::string white = "color: white;";
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  content->set_border_width(16);
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  head->pack_start(tintedIcon("dialog-information-symbolic", 20, Color{0xFFFFFFFFu}), false, false);
  head->pack_start(cssLabel("新手提示", white + " font-size: 16px; font-weight: bold;"), false, false);
  content->pack_start(*head, false, false);
  content->pack_start(styledLabel("这里有一些有趣的功能，你可以试试看:", white), false, false);
  std::vector<std::pair<const char*, const char*>> lines{{"view-list-symbolic", "词表浏览"}, {"audio-headphones-symbolic", "随身听"}};
  // Added in the middle, so the dictation line stays last with or without the speaking modes.
  if (speakingDrills) {
    lines.emplace_back("user-available-symbolic", "说中文");
    lines.emplace_back("audio-input-microphone-symbolic", "说英文");
  }
  lines.emplace_back("document-edit-symbolic", "默写");
  for (const auto& [icon, text] : lines) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    line->pack_start(tintedIcon(icon, 16, Color{0xFFFFFFFFu}), false, false);
    line->pack_start(cssLabel(text, white), false, false);
    content->pack_start(*line, false, false);
  }
  auto& never =
      filledDialogButton("不再显示", "e2e_word_list_guide_never", raisedLook(Color{0xFFFFFFFFu}, kGuideGreen));
  // The button does not take the guide down; the callback has to see to that.
  never.signal_clicked().connect([onDismissForever] {
    if (onDismissForever) onDismissForever();
  });
  content->pack_start(never, false, false);
  _card.add(*content);
  add(_card);
  show_all();
}

// Half the shaft's width left of the button's centre: x 300 and width 40 give 320 - 1.5 = 318.5.
// The fallback measures from the guide's right edge and so needs an allocation, which exists by
// the time on_draw() asks.
double WordListGuide::arrowLeft() const {
  if (_menuRect) return _menuRect->x + _menuRect->width / 2 - kArrowWidth / 2;
  return get_allocated_width() - 24 - kArrowWidth;
}

// Starts 12 px below the button's centre. The constructor calls this before any allocation, so it
// must depend on nothing but the rectangle. In the fallback, 56 is the height WordListPage
// requests for its app bar.
double WordListGuide::arrowTop() const {
  if (_menuRect) return _menuRect->y + _menuRect->height / 2 + 12;
  return 56 + 8;
}

bool WordListGuide::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  frame::setSource(cr, Color(0xFF000000).withOpacity(0.7));
  cr->paint();
  // The arrow: a shaft from the bottom centre up, and two head strokes 8 aside and 10 lower.
  const double cx = arrowLeft() + kArrowWidth / 2, top = arrowTop();
  cr->set_source_rgb(1, 1, 1);
  cr->set_line_width(kArrowWidth);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->move_to(cx, top + kArrowHeight);
  cr->line_to(cx, top);
  cr->move_to(cx, top);
  cr->line_to(cx - 8, top + 10);
  cr->move_to(cx, top);
  cr->line_to(cx + 8, top + 10);
  cr->stroke();
  // The base class draws the card, so it comes after the veil and the arrow; painted earlier, the
  // card would be darkened.
  return Gtk::EventBox::on_draw(cr);
}

}  // namespace vokra
