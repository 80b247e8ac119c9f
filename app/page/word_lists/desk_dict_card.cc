// The desk's book card, its stop-learning confirmation and the priority explanation.
#include <cmath>

#include "app/theme/dark_mode.h"
#include "app/theme/page_vibrancy.h"
#include "app/util/logger.h"
#include "app/page/word_lists/desk_section.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/flat_button.h"
#include "app/widget/tap_area.h"
#include "engine/async/runtime.h"
#include "engine/error_hooks.h"

namespace vokra {

namespace {

// The opacity is dropped: Color(0xFFE53935) gives "#E53935". Where transparency has to survive, as
// behind the priority tag, cssOf() is used instead.
std::string cardHex(Color c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.red(), c.green(), c.blue());
  return buf;
}

bool cardDarkStyle() {
  const auto style = DarkMode::instance().themeStyle();
  return style == AppThemeStyle::midnight || style == AppThemeStyle::twilight;
}

// Starts a coroutine from a signal handler, which cannot await it. An exception that escapes the
// task arrives in this callback and is thrown on from here; without the rethrow it would vanish
// silently.
void cardDetach(Task<void> task) {
  engine::startTask(std::move(task), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
}

Gtk::Button& wideButton(const std::string& text, const std::string& name, const std::string& css) {
  auto* b = Gtk::make_managed<Gtk::Button>(text);
  b->set_name(name);
  b->set_hexpand(true);
  setWidgetCss(*b, css);
  return *b;
}

enum class StopChoice { none, stop, stopAndClear };

// The confirmation; `choose` gets the learner's answer (none when dismissed).
std::shared_ptr<GeneralDialog> openStopDialog(const std::string& displayName, std::size_t heldOnly,
                                              std::function<void(StopChoice)> choose) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 360, "e2e_desk_stop_dialog");
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  box->set_margin_start(20);
  box->set_margin_end(20);
  box->set_margin_top(18);
  box->set_margin_bottom(18);
  card.pack_start(*box, true, true);
  // Shared by the button handlers and the close callback, which run after this function has
  // returned. It starts at none, so a dialog closed without a button counts as a refusal.
  auto chosen = std::make_shared<StopChoice>(StopChoice::none);
  std::shared_ptr<GeneralDialog> dialog;
  auto title = [&](const char* icon, const std::string& text, Color c) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    row->pack_start(tintedIcon(icon, 22, c), false, false);
    row->pack_start(cssLabel(text, "font-weight: bold; font-size: 17px;", "e2e_desk_stop_title"), false, false);
    box->pack_start(*row, false, false);
  };
  std::vector<std::pair<Gtk::Button*, StopChoice>> buttons;
  // A count above zero brings the three-way question: 3 puts the figure 3 into the note and offers
  // to clear those words too. With 0 there is nothing to clear, and a plain yes or no is enough.
  if (heldOnly > 0) {
    title("dialog-warning-symbolic", "确认停止学习", Color(0xFFE53935));
    box->pack_start(styledLabel("确定要将词书《" + displayName + "》从书桌移出（停止学习）吗？", "", "e2e_desk_stop_text"),
                    false, false);
    box->pack_start(cssLabel("存在学习中单词", "font-weight: bold; color: #E65100;"), false, false);
    box->pack_start(styledLabel("该词书中有 " + std::to_string(heldOnly) + " 个单词正在学习。", "", "e2e_desk_stop_note"),
                    false, false);
    auto& clear = wideButton("停止学习并清除学习中单词", "e2e_desk_stop_clear", "color: white; background: #E53935;");
    auto& only = wideButton("仅停止学习", "e2e_desk_stop_only", "");
    auto& cancel = wideButton("取消", "e2e_desk_stop_cancel", "");
    for (auto* b : {&clear, &only, &cancel}) box->pack_start(*b, false, false);
    buttons = {{&clear, StopChoice::stopAndClear}, {&only, StopChoice::stop}, {&cancel, StopChoice::none}};
  } else {
    title("list-remove-symbolic", "确认操作", palette.primary);
    box->pack_start(styledLabel("确实要将词书《" + displayName + "》从书桌移出？", "", "e2e_desk_stop_text"), false, false);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    auto& no = wideButton("否", "e2e_desk_stop_no", "");
    auto& yes = wideButton("是", "e2e_desk_stop_yes", "color: white; background: " + cardHex(palette.primary) + ";");
    row->pack_start(no, true, true);
    row->pack_start(yes, true, true);
    box->pack_start(*row, false, false);
    buttons = {{&no, StopChoice::none}, {&yes, StopChoice::stop}};
  }
  card.show_all();
  dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_desk_stop_barrier", .barrierOpacity = cardDarkStyle() ? 0.5 : 0.28});
  if (!dialog) return nullptr;
  // The buttons sit inside the dialog's own content, so a strong reference in their handlers could
  // keep the dialog alive through itself.
  std::weak_ptr<GeneralDialog> weak = dialog;
  for (auto [button, choice] : buttons) {
    // The answer is stored before close(), because the close callback reads it; the reverse order
    // could report none for a button that was pressed.
    button->signal_clicked().connect([weak, chosen, choice = choice] {
      *chosen = choice;
      if (auto d = weak.lock()) d->close();
    });
  }
  dialog->onClosed([chosen, choose] { choose(*chosen); });
  return dialog;
}

}  // namespace

// Builds the widgets once; later changes go through update(), which rewrites them in place. The
// card first shows zero counts and gets the real ones when loadCounts() finishes.
DictCard::DictCard(std::shared_ptr<DeskService> service, DeskActions actions, DeskDictItem item,
                   std::function<void()> onChanged)
    : _service(std::move(service)),
      _actions(std::move(actions)),
      _row(std::move(item.learningDict)),
      _dict(std::move(item.dict)),
      _onChanged(std::move(onChanged)) {
  set_name("desk_learning_dict_" + _dict.id);
  const auto palette = currentPalette();
  auto* outer = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  outer->set_margin_top(10);
  outer->set_margin_bottom(10);
  add(*outer);
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  outer->pack_start(*top, false, false);

  auto* ringHolder = Gtk::make_managed<Gtk::Overlay>();
  _ring = Gtk::make_managed<Gtk::DrawingArea>();
  _ring->set_size_request(40, 40);
  // Both shares are scaled by the same growth, so the arcs keep their proportion while the ring
  // opens: a mastered share of 0.4 is drawn as 0.35 at growth 0.875. The counts are read at each
  // draw, so queue_draw() is enough to show new ones.
  _ring->signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    const auto p = currentPalette();
    ThreeSegmentProgressPainter painter{.masteredFraction = _counts.masteredShare(_dict) * _growth,
                                        .takenFraction = _counts.takenShare(_dict) * _growth,
                                        .mastered = p.primary,
                                        .taken = p.primary.withOpacity(0.65),
                                        .track = cardDarkStyle() ? Color(0x1AFFFFFF) : p.primary.withOpacity(0.1),
                                        .separator = PageVibrancyConfig::defaults().cardColor(p)};
    painter.paint(cr, std::min(_ring->get_allocated_width(), _ring->get_allocated_height()));
    return true;
  });
  ringHolder->add(*_ring);
  _percent = &cssLabel("0%", "font-family: Roboto; font-size: 10pt; font-weight: bold; color: " + cardHex(palette.primary) + ";",
                       "e2e_desk_card_percent");
  ringHolder->add_overlay(*_percent);
  top->pack_start(*ringHolder, false, false);

  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
  auto* nameRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  auto& name = cssLabel(deskDictDisplayName(_dict.name), "font-weight: bold; color: " + cardHex(palette.textPrimary) + ";",
                        "e2e_desk_card_name");
  name.set_xalign(0);
  name.set_line_wrap(true);
  name.set_lines(2);
  name.set_ellipsize(Pango::ELLIPSIZE_END);
  nameRow->pack_start(name, false, false);
  // On a tint of the primary colour with its transparency kept: opaque, it would hide the text.
  auto& tagLabel = cssLabel("优先", "font-size: 10px; padding: 0 4px; border-radius: 4px; color: " + cardHex(palette.primary) +
                                         "; background: " + cssOf(palette.primary.withOpacity(0.14)) + ";",
                            "e2e_desk_card_tag_text");
  auto& tag = flatButton(tagLabel, "e2e_desk_card_tag");
  tag.signal_clicked().connect([] { PrivilegedDictExplanationDialog::show(); });
  // Keeps show_all() from revealing the tag, whose visibility belongs to update(). As show_all()
  // then skips the tag's contents as well, the label inside needs its own show(); without it the
  // tag could appear empty.
  tag.set_no_show_all(true);
  tagLabel.show();
  _tag = &tag;
  nameRow->pack_start(tag, false, false);
  texts->pack_start(*nameRow, false, false);
  _countLine = &cssLabel(_counts.countLine(_dict), "font-size: 12px; color: " + cardHex(palette.textSecondary) + ";",
                         "e2e_desk_card_counts");
  _countLine->set_xalign(0);
  texts->pack_start(*_countLine, false, false);
  top->pack_start(*texts, true, true);
  top->pack_end(tintedIcon("go-next-symbolic", 16, palette.textMuted), false, false);

  auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  // 52 is the ring's width of 40 plus the top row's spacing of 12, so these buttons start below
  // the book's name.
  bottom->set_margin_start(52);
  _toggleLabel = &cssLabel("", "", "e2e_desk_card_toggle_text");
  auto* toggleBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  toggleBox->pack_start(*_toggleLabel, false, false);
  _toggle = &flatButton(*toggleBox, "e2e_desk_card_toggle");
  _toggle->signal_clicked().connect([this] { cardDetach(togglePrivileged()); });
  bottom->pack_start(*_toggle, false, false);
  auto* stopBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  stopBox->pack_start(tintedIcon("list-remove-symbolic", 14, palette.textMuted), false, false);
  stopBox->pack_start(cssLabel("停学", "color: " + cardHex(palette.textMuted) + ";"), false, false);
  auto& stop = flatButton(*stopBox, "e2e_desk_card_stop");
  stop.signal_clicked().connect([this] { cardDetach(stopLearning()); });
  bottom->pack_end(stop, false, false);
  // Readable in every state: the priority texts are coloured, and the dark styles' card is dark.
  for (Gtk::Button* b : {&tag, _toggle, &stop}) keepFlatLook(*b, cssOf(palette.primary.withOpacity(0.08)));
  outer->pack_start(*bottom, false, false);

  // A tap on the rest of the card opens the book; the tag, the toggle and "停学" keep their taps.
  makeCardTappable(*this, [this, alive = _lifetime.token()] {
    if (alive) cardDetach(openList());
  });
  _growthStart = g_get_monotonic_time();
  add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    // Microseconds become milliseconds and then a fraction of the 800 ms entrance, clamped so that
    // a late frame lands exactly on 1. The cubic below starts fast and slows down: after 400 ms t
    // is 0.5 and the growth is already 1 - 0.125 = 0.875.
    const double t = std::clamp((g_get_monotonic_time() - _growthStart) / 1000.0 / 800.0, 0.0, 1.0);
    _growth = 1 - std::pow(1 - t, 3);
    _ring->queue_draw();
    // False at t = 1 removes the callback, so a finished ring asks for no more frames.
    return t < 1;
  });
  show_all();
  update();
  // Comes last because a finished load calls update(), which uses the ring, the labels and the tag
  // through the pointers set above.
  cardDetach(loadCounts());
}

DictCard::~DictCard() {
  // The dialog is not a child of the card and could otherwise stay on screen without it, for
  // example when the section rebuilds its list.
  if (_stopDialog) _stopDialog->close();
}

// Redraws what depends on _counts and _row and starts no work itself, so it can follow any change
// to either. Tag and toggle read the same flag and cannot disagree.
void DictCard::update() {
  const auto palette = currentPalette();
  _percent->set_text(_counts.percentText(_dict) + "%");
  _countLine->set_text(_counts.countLine(_dict));
  _tag->set_visible(_row.isPrivileged);
  _toggleLabel->set_text(_row.isPrivileged ? "● 优先取词中" : "○ 设为优先");
  setWidgetCss(*_toggleLabel, _row.isPrivileged ? "font-weight: bold; color: " + cardHex(palette.primary) + ";"
                                                : "color: " + cardHex(palette.textSecondary) + ";");
  _ring->queue_draw();
}

// Started once, by the constructor. _countsLoaded turns true only after a success, which tells a
// failed load from a book without progress, since both show zero counts.
Task<void> DictCard::loadCounts() {
  const auto alive = _lifetime.token();
  DeskCardCounts counts;
  try {
    counts = co_await _service->cardCounts(_row, _dict);
  } catch (...) {
    // A failing count leaves the card at 0 rather than escaping.
    appLogger().e("获取词书学习进度失败: " + engine::describeError(std::current_exception()));
    co_return;
  }
  // The section destroys its cards when it rebuilds the list, which can happen during the await;
  // past this check members of the card are touched.
  if (!alive) co_return;
  _counts = counts;
  _countsLoaded = true;
  update();
}

// The failure toasts are the app's, not the card's: they are taken before the await, since the card
// may be gone when the failure comes.
Task<void> DictCard::togglePrivileged() {
  const auto alive = _lifetime.token();
  auto service = _service;
  auto toastError = _actions.toastError;
  const LearningDict row = _row;  // the service reads it across its awaits
  try {
    const bool now = co_await service->togglePrivileged(row);
    if (!alive) co_return;
    _row.isPrivileged = now;
    update();
  } catch (...) {
    // This path needs no check of alive, because it works with the local copy of the toast
    // function. _row keeps its old value, so the card goes on showing the priority it had.
    appLogger().e("切换优先取词状态失败: " + engine::describeError(std::current_exception()));
    if (toastError) toastError("操作失败，请重试");
  }
}

// The await ends when the word list has closed, and the reload follows then, so that it picks up
// what the learner did there. The callbacks are copied first because the card may be gone by that
// time. A failure to open skips the reload.
Task<void> DictCard::openList() {
  auto onChanged = _onChanged;
  auto toastError = _actions.toastError;
  auto openDictList = _actions.openDictList;
  try {
    if (openDictList) co_await openDictList(_dict.id);
  } catch (...) {
    appLogger().e("打开词书失败: " + engine::describeError(std::current_exception()));
    if (toastError) toastError("无法打开词书");
    co_return;
  }
  if (onChanged) onChanged();
}

// Works in two steps: checkStop() finds the words concerned, then the dialog puts the question
// with their number. The stop itself starts from the answer, so this coroutine ends while the
// dialog is still open.
Task<void> DictCard::stopLearning() {
  const auto alive = _lifetime.token();
  auto service = _service;
  const auto check = co_await service->checkStop(_row);
  if (!alive) co_return;
  auto row = _row;
  auto onChanged = _onChanged;
  // The words captured here are the ones counted in the dialog: if it says 3, exactly those 3 are
  // passed on when the learner chooses to clear them.
  _stopDialog = openStopDialog(deskDictDisplayName(_dict.name), check.heldOnlyHere.size(),
                               [service, row, onChanged, words = check.heldOnlyHere, this, alive](StopChoice choice) {
                                 if (alive) _stopDialog.reset();
                                 if (choice == StopChoice::none || !alive) return;
                                 // An empty vector stands for stopping without clearing. onChanged
                                 // is handed to the service rather than called here, where the
                                 // stop has been started but need not have finished.
                                 cardDetach(service->stopLearning(
                                     row, choice == StopChoice::stopAndClear ? words : std::vector<std::string>{}, onChanged));
                               });
}

std::shared_ptr<GeneralDialog> PrivilegedDictExplanationDialog::show() {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 380, "e2e_privileged_dialog");
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  box->set_margin_start(20);
  box->set_margin_end(20);
  box->set_margin_top(18);
  box->set_margin_bottom(18);
  card.pack_start(*box, true, true);
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  head->pack_start(tintedIcon("starred-symbolic", 20, palette.primary), false, false);
  head->pack_start(cssLabel("什么是「优先取词」？", "font-weight: bold; font-size: 17px;"), false, false);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_privileged_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_image(tintedIcon("window-close-symbolic", 16, palette.textMuted));
  head->pack_end(*close, false, false);
  box->pack_start(*head, false, false);
  const std::pair<const char*, const char*> points[] = {
      {"每天优先学它", "多本词书并存时，系统每天的新词全先从这本词书抽取，帮你集中精力逐本攻克。"},
      {"学完无缝衔接", "当这本词书学完或没有新词时，会自动学习其他词书，每天的背词计划不中断。"}};
  // The icons pair with the points by index, so a new point needs an icon at the same place and a
  // higher loop bound.
  const char* icons[] = {"go-top-symbolic", "media-playlist-repeat-symbolic"};
  for (int i = 0; i < 2; ++i) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    row->pack_start(tintedIcon(icons[i], 18, palette.primary), false, false);
    auto* col = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    col->pack_start(styledLabel(points[i].first, "font-weight: bold;"), false, false);
    col->pack_start(styledLabel(points[i].second, "color: " + cardHex(palette.textSecondary) + ";"), false, false);
    row->pack_start(*col, true, true);
    box->pack_start(*row, false, false);
  }
  // The handler is empty because there is no dialog to close yet; closeIt is connected once the
  // dialog has been opened.
  auto& ok = doneButton(palette, [] {}, "我知道了");
  ok.set_name("e2e_privileged_ok");
  box->pack_start(ok, false, false);
  card.show_all();
  auto dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_privileged_barrier", .barrierOpacity = cardDarkStyle() ? 0.5 : 0.28});
  if (!dialog) return nullptr;
  std::weak_ptr<GeneralDialog> weak = dialog;
  auto closeIt = [weak] {
    if (auto d = weak.lock()) d->close();
  };
  close->signal_clicked().connect(closeIt);
  ok.signal_clicked().connect(closeIt);
  return dialog;
}

}  // namespace vokra
