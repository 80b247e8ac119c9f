/*
 * Runs the two setting pickers and draws the accent flag and badge. Each show() fills a PickerView
 * with option rows and two callbacks, one reading the current value and one saving a new one, then
 * awaits open(). A tap goes through tapped() to the save callback; the card is rebuilt so that the
 * highlight follows, and a returned value ends the dialog through finish(). Closing by any other
 * way yields nothing. The badge works without a dialog: its tap toggles the stored accent in a
 * task of its own.
 */
#include "app/widget/before_next_frame.h"
#include "app/widget/choice_pickers.h"

#include <gtkmm.h>

#include <cmath>

#include "app/services/dialogs/appearance_choice.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/services/prefs.h"
#include "app/theme/theme_css.h"

namespace vokra {

namespace {

constexpr int kPickerCardWidth = 380;

// One picker: a card of option rows whose highlight follows `current`, closing with a value.
template <class Value>
struct PickerView : std::enable_shared_from_this<PickerView<Value>> {
  // `leading` is a factory and not a widget because build() destroys the old rows, so every
  // rebuild needs a fresh leading widget.
  struct Option {
    Value value;
    std::function<Gtk::Widget&()> leading;
    std::string title;
    bool isDefault;
    std::string subtitle;
    std::string name;
  };
  std::string icon, title, subtitle, footnote, cardName;
  std::vector<Option> options;
  // Read again at every build(), which is how the highlight moves after a tap without the view
  // storing a selection.
  std::function<Value()> current;
  std::function<Task<std::optional<Value>>(Value)> select;  // nothing: stay open
  // Set by open() before build(), which dereferences it. Once the dialog is open the card belongs
  // to the dialog's layer.
  Gtk::Box* card = nullptr;
  std::shared_ptr<GeneralDialog> dialog;
  Completion<std::optional<Value>> result;
  bool busy = false;

  // The value goes in before close(), because close() runs the onClosed handler from open() at
  // once, and that handler completes the same result with nothing.
  void finish(std::optional<Value> v) {
    result.complete(std::move(v));
    if (dialog) dialog->close();
  }

  // Empties the card and fills it again from the options, so it serves both the first display and
  // each refresh after a tap.
  void build() {
    const AppThemeConfig palette = currentPalette();
    clearChildren(*card);
    styleFrostedCard(*card, palette);
    // The buttons hold the view weakly. They live in the card, and a strong reference there would
    // let the view's own widgets keep it alive.
    std::weak_ptr<PickerView> weak = this->weak_from_this();
    auto onClose = [weak] {
      if (auto v = weak.lock()) v->finish(std::nullopt);
    };
    card->pack_start(pickerHeader(icon, title, subtitle, palette, onClose), Gtk::PACK_SHRINK);
    const Value now = current();
    for (const Option& o : options) {
      const Value value = o.value;
      card->pack_start(optionCard(o.leading(), o.title, o.isDefault, o.subtitle, value == now, palette,
                                  [weak, value] {
                                    if (auto v = weak.lock()) v->tapped(value);
                                  },
                                  o.name),
                       Gtk::PACK_SHRINK);
    }
    if (!footnote.empty()) {
      auto* note = Gtk::make_managed<Gtk::Label>(footnote);
      note->set_line_wrap(true);
      note->set_xalign(0);
      setWidgetCss(*note, fontSizeCss(12) + " color: " + cssColor(palette.textMuted) + ";");
      card->pack_start(*note, Gtk::PACK_SHRINK);
    }
    // Done ends the picker without a value, just as the header's cross does; a chosen value comes
    // only through tapped().
    card->pack_start(doneButton(palette, onClose), Gtk::PACK_SHRINK);
    card->show_all();
  }

  void tapped(Value value) {
    // One save at a time: further taps are dropped until the running one has finished or failed.
    if (busy) return;
    busy = true;
    auto self = this->shared_from_this();
    // The coroutine lambda captures nothing and takes the view and value as parameters. Parameters
    // are copied into the coroutine frame, while captures would die with the temporary lambda at
    // the first suspension.
    engine::startTask(
        [](std::shared_ptr<PickerView> v, Value value) -> Task<void> {
          auto task = v->select(value);
          // The highlight moves before the save is awaited.
          runBeforeNextFrame([v] {
            // The rebuild destroys the row whose click handler is still running, hence the delay.
            // By the time it runs the dialog may have been closed, so that is checked first.
            if (v->dialog && v->dialog->isOpen()) v->build();
          });
          // An empty answer leaves the dialog open and takes taps again.
          std::optional<Value> chosen = co_await std::move(task);
          v->busy = false;
          if (chosen && v->dialog && v->dialog->isOpen()) v->finish(chosen);
        }(self, value),
        [self](std::exception_ptr e) {
          // A save that throws skips the reset inside the coroutine, so `busy` is cleared here
          // too; otherwise the picker would ignore further taps.
          self->busy = false;
          if (e) engine::reportUncaughtError(e);
        });
  }

  // Fills the card before showing it, then suspends until the dialog closes. Without a host no
  // dialog opens and the answer is nothing.
  Task<std::optional<Value>> open(Gtk::Overlay* host, const char* barrierLabel) {
    card = &frostedCard(currentPalette(), kPickerCardWidth, cardName);
    build();
    GeneralDialogOptions options;
    options.barrierLabel = barrierLabel;
    options.barrierOpacity = pickerBarrierOpacity(DarkMode::instance().themeStyle());
    dialog = GeneralDialog::open(*card, options, host);
    if (!dialog) co_return std::nullopt;
    auto keep = this->shared_from_this();
    // The handler holds the view, the view holds the dialog and the dialog holds the handler.
    // close() breaks that circle by moving the handlers out and dropping them after the call.
    dialog->onClosed([keep] { keep->result.complete(std::nullopt); });
    co_return co_await result.wait();
  }
};

Gtk::Widget& numberBadge(std::string text) {
  auto* badge = Gtk::make_managed<Gtk::Label>(text);
  // A 36 px square with an 18 px radius comes out as a circle.
  badge->set_size_request(36, 36);
  const AppThemeConfig palette = currentPalette();
  setWidgetCss(*badge, fontSizeCss(16) + " font-weight: 700; border-radius: 18px; color: " + cssColor(palette.primary) +
                           "; background-color: " + cssColor(palette.primary.withOpacity(0.12)) + ";");
  return *badge;
}

}  // namespace

// `choice` can be left out, in which case a default one is made. The callbacks share its
// ownership, so it lives as long as the view does.
Task<std::optional<std::int64_t>> MeaningDisplayDialog::show(Gtk::Overlay* host,
                                                              std::shared_ptr<MeaningDisplayChoice> choice) {
  if (!choice) choice = std::make_shared<MeaningDisplayChoice>();
  auto view = std::make_shared<PickerView<std::int64_t>>();
  view->icon = "view-list-symbolic";
  view->title = "释义展示";
  view->subtitle = "通用词典的释义最多显示几条";
  view->footnote = "在学词书里的定制释义永远全部展示，不受这里限制";
  view->cardName = "e2e_meaning_display_dialog";
  for (const MeaningLimitOption& o : meaningLimitOptions()) {
    // The badge text is copied into the factory, which runs again at each rebuild, after this loop
    // has ended.
    view->options.push_back({o.limit, [badge = std::string(o.badge)]() -> Gtk::Widget& { return numberBadge(badge); },
                             std::string(o.title), o.isDefault, std::string(o.subtitle),
                             "e2e_meaning_limit_" + std::to_string(o.limit)});
  }
  view->current = [choice] { return choice->currentLimit(); };
  view->select = [choice](std::int64_t limit) { return choice->select(limit); };
  co_return co_await view->open(host, "dismiss_meaning_display");
}

Task<std::optional<std::string>> PronunciationAccentDialog::show(Gtk::Overlay* host,
                                                                 std::shared_ptr<AccentChoice> choice) {
  if (!choice) choice = std::make_shared<AccentChoice>();
  auto view = std::make_shared<PickerView<std::string>>();
  view->icon = "audio-volume-high-symbolic";
  view->title = "发音口音";
  view->subtitle = "选择单词播放时的标准发音风格";
  view->cardName = "e2e_pronunciation_accent_dialog";
  for (const AccentOption& o : accentOptions()) {
    // Any code other than "uk" gets the US flag.
    const bool uk = o.code == "uk";
    view->options.push_back({std::string(o.code),
                             [uk]() -> Gtk::Widget& {
                               auto* flag = Gtk::make_managed<AccentFlag>(uk);
                               flag->set_name(uk ? "accent_flag_uk" : "accent_flag_us");
                               return *flag;
                             },
                             std::string(o.title), o.isDefault, std::string(o.subtitle),
                             "e2e_accent_" + std::string(o.code)});
  }
  view->current = [choice] { return choice->currentAccent(); };
  // This coroutine reads `choice` from the lambda's own capture. That holds because the lambda is
  // stored in the view, and tapped() keeps the view alive until the save ends.
  view->select = [choice](std::string code) -> Task<std::optional<std::string>> {
    co_return co_await choice->select(std::move(code));
  };
  co_return co_await view->open(host, "dismiss_pronunciation_accent");
}

// --- flags

AccentFlag::AccentFlag(bool isUk) : _isUk(isUk) { set_size_request(36, 36); }

// Paints in a fixed 36 px square matching the size request. Later strokes cover earlier ones, so
// the order of the layers matters.
bool AccentFlag::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double s = 36, r = s / 2;
  auto rgb = [&](uint32_t c, double a = 1) {
    cr->set_source_rgba(((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, a);
  };
  cr->save();
  // Radius 17, one pixel inside the edge, leaves room for the ring stroked at the end.
  cr->arc(r, r, r - 1, 0, 2 * M_PI);
  cr->clip();
  if (_isUk) {
    rgb(0x00247D);
    cr->paint();
    cr->set_line_cap(Cairo::LINE_CAP_SQUARE);
    // Each pass strokes a wide white band and then a narrower red one over it, leaving white
    // borders. The diagonals come first so that the upright cross covers them at the centre.
    for (auto [color, width] : {std::pair{0xFFFFFFu, 7.0}, {0xCF142Bu, 2.6}}) {
      rgb(color);
      cr->set_line_width(width);
      cr->move_to(0, 0);
      cr->line_to(s, s);
      cr->move_to(s, 0);
      cr->line_to(0, s);
      cr->stroke();
    }
    for (auto [color, width] : {std::pair{0xFFFFFFu, 8.0}, {0xCF142Bu, 4.5}}) {
      rgb(color);
      cr->set_line_width(width);
      cr->move_to(r, 0);
      cr->line_to(r, s);
      cr->move_to(0, r);
      cr->line_to(s, r);
      cr->stroke();
    }
  } else {
    const double stripe = s / 7;
    for (int i = 0; i < 7; ++i) {
      rgb(i % 2 == 0 ? 0xB22234 : 0xFFFFFF);
      cr->rectangle(0, i * stripe, s, stripe);
      cr->fill();
    }
    // The blue field spans four of the seven stripes: 36 / 7 * 4 is about 20.6 px high and 36 *
    // 0.52 about 18.7 px wide. The dots are placed as fractions of it, so the first sits near
    // (4.7, 6.2).
    const double cw = s * 0.52, ch = stripe * 4;
    rgb(0x1E3A8A);
    cr->rectangle(0, 0, cw, ch);
    cr->fill();
    rgb(0xFFFFFF);
    for (auto [fx, fy] : {std::pair{0.25, 0.30}, {0.72, 0.30}, {0.48, 0.52}, {0.25, 0.75}, {0.72, 0.75}}) {
      cr->arc(fx * cw, fy * ch, 1.3, 0, 2 * M_PI);
      cr->fill();
    }
  }
  // Drops the circular clip before the ring is stroked, so the clip cannot shave its outer half.
  cr->restore();
  cr->arc(r, r, r - 1, 0, 2 * M_PI);
  rgb(0xFFFFFF, 0.4);
  cr->set_line_width(1);
  cr->stroke();
  return true;
}

// --- badge

PronunciationAccentBadge::PronunciationAccentBadge(std::string label, bool isFallback, Color color, double fontSize,
                                                   std::function<void(const std::string&)> onToggled)
    : _text(std::move(label)), _isFallback(isFallback), _color(color), _fontSize(fontSize),
      _onToggled(std::move(onToggled)), _label(_text) {
  set_name("e2e_accent_badge");
  set_visible_window(false);
  // An empty label returns early: no child, no handlers and no theme subscription, so restyle() is
  // not run for it.
  if (_text.empty()) {
    set_no_show_all(true);  // takes no room, reacts to nothing
    hide();
    return;
  }
  add(_label);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::LEAVE_NOTIFY_MASK);
  signal_button_press_event().connect([this](GdkEventButton*) {
    _isPressed = true;
    restyle();
    return true;
  });
  // Leaving while pressed restores the full size, since the release may then happen elsewhere.
  signal_leave_notify_event().connect([this](GdkEventCrossing*) {
    if (_isPressed) {
      _isPressed = false;
      restyle();
    }
    return false;
  });
  signal_button_release_event().connect([this](GdkEventButton*) {
    _isPressed = false;
    restyle();
    // The task gets a copy of the callback and never touches `this`, so the badge may be destroyed
    // while the toggle is still being stored.
    auto onToggled = _onToggled;
    engine::startTask(
        [](std::function<void(const std::string&)> cb) -> Task<void> {
          const std::string code = co_await Prefs::togglePronunciationAccent();
          if (cb) cb(code);
        }(onToggled),
        [](std::exception_ptr e) {
          if (e) engine::reportUncaughtError(e);
        });
    return true;
  });
  _themeSubscription = DarkMode::instance().listen([this] { restyle(); });
  restyle();
}

// Recomputes the whole style from theme and press state. Pressing shrinks the text to nine tenths,
// so a size of 12 becomes 10.8.
void PronunciationAccentBadge::restyle() {
  const AccentBadgeColors c = accentBadgeColors(_color, _isFallback, DarkMode::instance().isDarkMode());
  const double size = _fontSize * (_isPressed ? 0.9 : 1.0);
  setWidgetCss(_label, fontSizeCss(size) + " font-weight: 600; padding: 0 3px; border-radius: 4px;"
                       " color: " + cssColor(c.text) + "; background-color: " + cssColor(c.fill) +
                       "; border: 0.5px solid " + cssColor(c.border) + ";");
}

}  // namespace vokra
