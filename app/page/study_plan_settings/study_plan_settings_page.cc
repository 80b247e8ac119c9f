/*
 * Builds the screen that edits the study plan's numbers and keeps it in step with a shared state
 * object. Buttons, chips, dragging and the number dialog only write to that state; its
 * notification runs update(), which repaints the existing widgets from it. A locked plan gets
 * read-only badges instead of steppers. The back arrow and Escape go through leave(), which closes
 * the page after saving, a window close is held back until the save is done, and the destructor
 * saves if no save has started.
 */
#include "app/page/study_plan_settings/study_plan_settings_page.h"

#include <gdk/gdkkeysyms.h>

#include <cmath>

#include "app/router/app_router.h"
#include "app/startup/screen_wiring.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/answer_dialog.h"
#include "app/widget/before_next_frame.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/page_back_button.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

// The result becomes part of the widget names. batchSize breaks out to the last return, so every
// path returns a key, and with no default case a compiler can warn when a new setting is left out.
const char* keyOf(PlanSetting s) {
  switch (s) {
    case PlanSetting::wordsPerDay: return "words_per_day";
    case PlanSetting::minNewWords: return "min_new_words";
    case PlanSetting::batchSize: break;
  }
  return "batch_size";
}

// The text is parsed as Pango markup, so plain text has to go through markupEscaped() first: a
// bare "&" or "<" would make the markup invalid. An empty name leaves the widget's default name.
Gtk::Label& markupLabel(const std::string& markup, const std::string& name = {}) {
  auto* l = Gtk::make_managed<Gtk::Label>();
  l->set_markup(markup);
  if (!name.empty()) l->set_name(name);
  return *l;
}

std::string markupEscaped(const std::string& s) { return Glib::Markup::escape_text(s); }

// The page's back arrow asks this navigator to pop: it saves first.
class SavingNavigator : public PageNavigator {
 public:
  SavingNavigator(StudyPlanSettingsPage& page, PageNavigator* inner) : _page(page), _inner(inner) {}
  // The inner navigator may be null; the count is then 2, meaning this page and one beneath it to
  // go back to.
  size_t pageCount() const override { return _inner ? _inner->pageCount() : 2; }
  engine::Subscription listen(std::function<void()> fn) override {
    return _inner ? _inner->listen(std::move(fn)) : engine::Subscription();
  }
  void push(const std::string& location) override {
    if (_inner) _inner->push(location);
  }
  // Does not reach the inner navigator: leave() saves first and then closes the page through its
  // own exit.
  void pop() override { _page.leave(); }

 private:
  StudyPlanSettingsPage& _page;
  PageNavigator* _inner;
};

}  // namespace

// One setting's controls, updated in place so that a held button outlives the changes it makes.
struct StudyPlanSettingsPage::Stepper {
  PlanSetting setting;
  Gtk::Button* minus = nullptr;
  Gtk::Button* plus = nullptr;
  Gtk::Label* value = nullptr;
  Gtk::EventBox* valueBox = nullptr;
  std::vector<Gtk::Button*> chips;
  // The button handlers keep references to these two, and the drag handlers keep one to the whole
  // Stepper, so a Stepper must not move. That is why _steppers holds them by unique_ptr: the
  // vector may grow without changing their addresses.
  StepRepeater minusHold, plusHold;
  Glib::RefPtr<Gtk::GestureDrag> drag;
  // The drag's total offset at the previous update, needed to work out how far the pointer has
  // moved since.
  double lastOffset = 0;
  bool dragged = false;

  Stepper(PlanSetting s, Scheduler& scheduler) : setting(s), minusHold(scheduler), plusHold(scheduler) {}
};

StudyPlanSettingsPage::StudyPlanSettingsPage(std::shared_ptr<StudyPlanSettingsState> state, PlanSettingsExit exit,
                                             Scheduler& scheduler, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _exit(std::move(exit)), _scheduler(scheduler),
      _holder(holder) {
  set_name("e2e_plan_settings_page");
  // Made before the back button, which is given a bare pointer to it; the page owns it.
  _backNavigator = std::make_unique<SavingNavigator>(*this, PageNavigator::current());
  auto* back = Gtk::make_managed<PageBackButton>(Color(0xFFFFFFFF), 20, _backNavigator.get());
  back->set_name("e2e_plan_settings_back");
  auto* bar = Gtk::make_managed<AppAppBar>("学习计划设置", std::vector<Gtk::Widget*>{}, back, nullptr, _holder);

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(16);
  column->set_margin_bottom(24);
  // Loaded and locked are read only here, while the page is built. update() refreshes steppers but
  // adds no cards, so the state has to be loaded before it is handed to the constructor.
  if (_state->isLoaded()) {
    if (_state->isLocked()) {
      auto* banner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      banner->set_name("e2e_plan_settings_locked");
      auto* lock = Gtk::make_managed<Gtk::Image>();
      lock->set_from_icon_name("changes-prevent-symbolic", Gtk::ICON_SIZE_BUTTON);
      banner->pack_start(*lock, false, false);
      banner->pack_start(markupLabel(markupEscaped("今日学习已开始，设置已锁定")), false, false);
      setWidgetCss(*banner, "background-color: rgba(245,158,11,0.14); border-radius: 12px; padding: 10px 14px;");
      column->pack_start(*banner, false, false);
    }
    for (PlanSetting s : {PlanSetting::wordsPerDay, PlanSetting::minNewWords, PlanSetting::batchSize})
      column->pack_start(buildCard(s), false, false);
  }
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*column);
  auto* scaffold = Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = scroller}, _holder);
  pack_start(*scaffold, true, true);
  _stateSub = _state->listen([this] { update(); });
  // The chosen chips take the new style's accent; the bar and the cards follow by themselves.
  _holderSub = _holder.listen([this] {
    // The repaint is put off and may come due after the page has gone, so the token is tested
    // before the page is touched.
    runBeforeNextFrame([this, alive = _lifetime.token()] {
      if (alive) update();
    });
  });
  // buildStepper() leaves the values and chip labels blank; this first call fills them in without
  // waiting for a change of state.
  update();
  show_all();
}

StudyPlanSettingsPage::~StudyPlanSettingsPage() {
  // Must come first: closing the dialog below can run callbacks that hold a token, and they must
  // find it ended rather than work on a page that is being destroyed.
  _lifetime.end();
  _keyConnection.disconnect();
  _deleteConnection.disconnect();
  if (_dialog) _dialog->close();
  // Left without the back arrow, Escape or the window's close (the router popped it): save now.
  if (!_state->saveStarted()) _state->saveThen({});
}

Gtk::Widget& StudyPlanSettingsPage::buildCard(PlanSetting s) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->set_name(std::string("e2e_plan_settings_card_") + keyOf(s));
  card->get_style_context()->add_class("card");
  setWidgetCss(*card, "border-radius: 18px; padding: 16px;");
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  head->pack_start(markupLabel("<b>" + markupEscaped(_state->title(s)) + "</b>"), false, false);
  if (s == PlanSetting::minNewWords) {
    auto* help = Gtk::make_managed<Gtk::Button>();
    help->set_name("e2e_plan_settings_help");
    help->set_relief(Gtk::RELIEF_NONE);
    help->set_image_from_icon_name("help-about-symbolic", Gtk::ICON_SIZE_BUTTON);
    help->signal_clicked().connect([this] { openExplanation(); });
    head->pack_start(*help, false, false);
  }
  // A locked card shows its value as a badge and returns early. No Stepper is registered for it,
  // so update() passes it by and the text stays as it was when built.
  if (_state->isLocked()) {
    auto* badge = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    auto* lock = Gtk::make_managed<Gtk::Image>();
    lock->set_from_icon_name("changes-prevent-symbolic", Gtk::ICON_SIZE_MENU);
    badge->pack_start(*lock, false, false);
    badge->pack_start(markupLabel(markupEscaped(_state->valueText(s)), std::string("e2e_plan_settings_badge_") + keyOf(s)), false,
                      false);
    setWidgetCss(*badge, "background-color: rgba(100,116,139,0.14); border-radius: 10px; padding: 2px 8px;");
    head->pack_end(*badge, false, false);
    card->pack_start(*head, false, false);
    return *card;
  }
  card->pack_start(*head, false, false);
  card->pack_start(buildStepper(s), false, false);
  return *card;
}

Gtk::Widget& StudyPlanSettingsPage::buildStepper(PlanSetting s) {
  auto& st = *_steppers.emplace_back(std::make_unique<Stepper>(s, _scheduler));
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  const std::string key = keyOf(s);
  // Builds the minus or plus button. The lambda's own captures are used only during this call, but
  // the signal handlers keep a reference to hold, which lives in the Stepper.
  auto holdButton = [&](const char* icon, const char* name, StepRepeater& hold, int direction) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->set_name(std::string("e2e_plan_settings_") + key + "_" + name);
    b->set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
    b->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    // Steps on touch-down and while held, not on click.
    b->signal_button_press_event().connect(
        [this, &hold, s, direction](GdkEventButton* e) {
          // GDK sends an extra double-press event on top of the two ordinary presses; dropping it
          // makes a fast double click count as two steps. Returning true also keeps the event from
          // the button's own click handling.
          if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return true;
          // The limit is passed as a function, not as a value, so that it can be asked again as
          // the number moves. A direction of -1 tests the lower end, 1 the upper.
          hold.press([this, s, direction] { return direction < 0 ? _state->canStepDown(s) : _state->canStepUp(s); },
                     [this, s, direction] { _state->step(s, direction); });
          return true;
        },
        false);
    b->signal_button_release_event().connect(
        [&hold](GdkEventButton*) {
          hold.release();
          return true;
        },
        false);
    // If the grab is lost or the button is hidden while held, the release event may never arrive.
    // This handler and the unmap one below end the hold in those cases.
    b->signal_grab_broken_event().connect([&hold](GdkEventGrabBroken*) {
      hold.release();
      return false;
    });
    b->signal_unmap().connect([&hold] { hold.release(); });
    return b;
  };
  st.minus = holdButton("list-remove-symbolic", "minus", st.minusHold, -1);
  st.plus = holdButton("list-add-symbolic", "plus", st.plusHold, 1);

  st.valueBox = Gtk::make_managed<Gtk::EventBox>();
  st.valueBox->set_name("e2e_plan_settings_" + key + "_value");
  st.valueBox->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
  st.value = Gtk::make_managed<Gtk::Label>();
  auto* valueRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  valueRow->set_halign(Gtk::ALIGN_CENTER);
  valueRow->pack_start(*st.value, false, false);
  auto* edit = Gtk::make_managed<Gtk::Image>();
  edit->set_from_icon_name("document-edit-symbolic", Gtk::ICON_SIZE_MENU);
  valueRow->pack_start(*edit, false, false);
  st.valueBox->add(*valueRow);
  st.drag = Gtk::GestureDrag::create(*st.valueBox);
  st.drag->signal_drag_begin().connect([this, &st](double, double) {
    st.lastOffset = 0;
    st.dragged = false;
    _state->dragStart(st.setting);
  });
  st.drag->signal_drag_update().connect([this, &st](double offsetX, double) {
    // The gesture reports the offset from where the drag began, while dragUpdate() takes the
    // movement since the last call: offsets of 3, 7 and 12 are passed on as 3, 4 and 5.
    const double dx = offsetX - st.lastOffset;
    st.lastOffset = offsetX;
    // Up to 4 pixels still counts as a click. Once past that the flag stays set even if the
    // pointer returns to its start, so the release does not open the dialog.
    if (std::abs(offsetX) > 4) st.dragged = true;
    _state->dragUpdate(st.setting, dx);  // desktops give no haptic click
  });
  st.valueBox->signal_button_release_event().connect([this, &st](GdkEventButton* e) {
    if (e->button == 1 && !st.dragged) openNumberDialog(st.setting);
    st.dragged = false;
    return true;
  });
  row->pack_start(*st.minus, false, false);
  row->pack_start(*st.valueBox, true, true);
  row->pack_start(*st.plus, false, false);
  box->pack_start(*row, false, false);

  // Counts chips across all the rows, in the order in which they enter st.chips: with three chips
  // in the first row, the second row starts at 3. update() walks the same order.
  int index = 0;
  for (const auto& chipRow : _state->chips(s)) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    line->set_homogeneous(true);
    for (size_t i = 0; i < chipRow.size(); ++i, ++index) {
      auto* chip = Gtk::make_managed<Gtk::Button>();
      chip->set_name("e2e_plan_settings_" + key + "_chip_" + std::to_string(index));
      // A copy for the handler, because index goes on changing as the loop runs.
      const int at = index;
      chip->signal_clicked().connect([this, s, at] {
        // Looks the chip up again by its position at the time of the click, so the current value
        // and enabled flag count, not those from when the button was built.
        int n = 0;
        for (const auto& r : _state->chips(s))
          for (const auto& c : r)
            if (n++ == at && c.enabled) _state->setValue(s, c.value);
      });
      line->pack_start(*chip, true, true);
      st.chips.push_back(chip);
    }
    box->pack_start(*line, false, false);
  }
  return *box;
}

// Safe to repeat: it reads everything from the state and the theme and writes only to widgets, so
// any change can simply run all of it.
void StudyPlanSettingsPage::update() {
  const Color accent = AppThemeConfig::of(_holder.themeStyle()).primary;
  for (auto& st : _steppers) {
    const PlanSetting s = st->setting;
    const std::int64_t v = _state->value(s);
    // A minimum of 0 means no minimum, so words stand in for the number. For the other settings a
    // 0 would be shown as a figure.
    if (s == PlanSetting::minNewWords && v == 0) {
      st->value->set_markup("<span size=\"x-large\" weight=\"bold\">不限制</span>");
    } else {
      st->value->set_markup("<span font_family=\"Roboto\" size=\"xx-large\" weight=\"bold\">" + std::to_string(v) +
                            "</span> <span>" + (s == PlanSetting::batchSize ? "词/组" : "词") + "</span>");
    }
    st->minus->set_sensitive(_state->canStepDown(s));
    st->plus->set_sensitive(_state->canStepUp(s));
    int index = 0;
    for (const auto& row : _state->chips(s))
      for (const auto& c : row) {
        // Relies on chips(s) giving no more chips than when the buttons were built; an extra one
        // would index past the end of the vector.
        Gtk::Button* chip = st->chips[index++];
        chip->set_label(c.label);
        chip->set_sensitive(c.enabled);
        setWidgetCss(*chip, c.selected ? "background: " + cssColor(accent) + "; color: white; border-radius: 16px;"
                                       : "border-radius: 16px;");
      }
  }
}

void StudyPlanSettingsPage::leave() {
  // The save may finish after the page has gone. The token is tested first because _exit belongs
  // to the page, and stillShown() then keeps close() from popping some other page that has come on
  // top.
  const auto token = _lifetime.token();
  _state->saveThen([this, token] {
    if (token && _exit.stillShown()) _exit.close();
  });
}

void StudyPlanSettingsPage::openNumberDialog(PlanSetting s) {
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  const auto token = _lifetime.token();
  // The callback drops the page's pointer to the dialog before it sets the value. An empty
  // optional means no number was given, and the setting stays as it was.
  _dialog = showCustomNumberInputDialog(_state->value(s), palette.isDark, _state->dialogRange(s), palette.primary,
                                        _state->dialogHint(s), _state->dialogTitle(s),
                                        [this, token, s](std::optional<std::int64_t> v) {
                                          if (!token) return;
                                          _dialog.reset();
                                          if (v) _state->setValue(s, *v);
                                        });
}

void StudyPlanSettingsPage::openExplanation() {
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  auto& card = frostedCard(palette, 360, "e2e_plan_settings_explanation");
  const std::string title = "今日最少新词规则说明";
  card.pack_start(markupLabel("<span size=\"large\" weight=\"bold\">" + title + "</span>"), false, false);
  auto& body = styledLabel(
      "• 系统默认根据记忆遗忘曲线优先安排复习。当待复习词较多时，今日配额可能全部被复习词占满。\n\n"
      "• 设置此项后，系统每天会强制保留至少指定数量的新词，保障背词进度稳步向前。\n\n"
      "• 注意：若长期强行调高新词比例，会导致前置复习词延期，请根据实际复习负荷理性平衡。",
      fontSizeCss(14), "e2e_plan_settings_explanation_text");
  body.set_max_width_chars(30);
  card.pack_start(body, false, false);
  auto* ok = Gtk::make_managed<Gtk::Button>("我知道了");
  setWidgetCss(*ok, "background: " + cssColor(palette.primary) + "; color: white; border-radius: 12px; padding: 8px;");
  card.pack_start(*ok, false, false);
  card.show_all();
  _dialog = GeneralDialog::open(
      card, {.barrierLabel = title, .barrierOpacity = palette.isDark ? 0.4 : 0.18, .transition = std::chrono::milliseconds(200)});
  if (!_dialog) return;
  // The button sits inside the dialog's card, so a shared pointer in its handler would let the
  // dialog keep itself alive; a weak one does not.
  std::weak_ptr<GeneralDialog> weak = _dialog;
  ok->signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  const auto token = _lifetime.token();
  _dialog->onClosed([this, token] {
    if (token) _dialog.reset();
  });
}

// Runs when the page enters or leaves a window. The old window's handlers are dropped first, so
// moving between windows never leaves two sets connected. Out of a window, get_toplevel() gives a
// widget that is not a window, the cast yields null and nothing is connected.
void StudyPlanSettingsPage::on_hierarchy_changed(Gtk::Widget* previousToplevel) {
  Gtk::Box::on_hierarchy_changed(previousToplevel);
  _keyConnection.disconnect();
  _deleteConnection.disconnect();
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (!window) return;
  // Passing false connects ahead of the window's default handler, so Escape arrives here before
  // the focused widget gets the key.
  _keyConnection = window->signal_key_press_event().connect(sigc::mem_fun(*this, &StudyPlanSettingsPage::onKey), false);
  _deleteConnection =
      window->signal_delete_event().connect(sigc::mem_fun(*this, &StudyPlanSettingsPage::onWindowDelete), false);
}

// Escape works from the top down: with a dialog open the first press closes the dialog and a
// second one leaves the page. When another page is on top, the key is passed on untouched.
bool StudyPlanSettingsPage::onKey(GdkEventKey* event) {
  if (event->keyval != GDK_KEY_Escape || !_exit.stillShown()) return false;
  if (_dialog && _dialog->isOpen()) {
    _dialog->close();
    _dialog.reset();
  } else {
    leave();
  }
  return true;
}

bool StudyPlanSettingsPage::onWindowDelete(GdkEventAny*) {
  if (_state->saveFinished()) return false;
  // The window closes once the save is done; until then it stays.
  GtkWindow* window = GTK_WINDOW(get_toplevel()->gobj());
  // The reference keeps the window valid until the save calls back, and the callback gives it
  // back. It captures the window, not the page, so it needs no token. gtk_window_close() leads to
  // another delete event, which is let through above because saveFinished() is then true.
  g_object_ref(window);
  _state->saveThen([window] {
    gtk_window_close(window);
    g_object_unref(window);
  });
  return true;
}

// Opens the number dialog and returns it, or null if it could not be opened. The answer reaches
// the caller through done, not through the return value.
std::shared_ptr<GeneralDialog> showCustomNumberInputDialog(std::int64_t current, bool dark, PlanRange accepted,
                                                            Color accent, const std::string& hint,
                                                            const std::string& title,
                                                            std::function<void(std::optional<std::int64_t>)> done) {
  // Only dark or light is known here, so one of two fixed styles supplies the card's palette. The
  // accent is passed separately and can still match the user's own style.
  const AppThemeConfig palette = AppThemeConfig::of(dark ? AppThemeStyle::midnight : AppThemeStyle::emerald);
  auto& card = frostedCard(palette, 340, "e2e_plan_number_dialog");
  card.pack_start(markupLabel("<span size=\"large\" weight=\"bold\">" + markupEscaped(title) + "</span>"), false, false);
  auto& hintLabel = markupLabel(markupEscaped(hint));
  hintLabel.get_style_context()->add_class("text-muted");
  hintLabel.set_xalign(0);
  card.pack_start(hintLabel, false, false);
  auto* fieldRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  entry->set_name("e2e_plan_number_field");
  entry->set_placeholder_text("输入数量");
  // Only a hint for on-screen keyboards; it blocks nothing, so the filter below is still needed.
  entry->set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  entry->set_text(std::to_string(current));
  // Digits only.
  entry->signal_insert_text().connect(
      [entry](const Glib::ustring& text, int*) {
        // One wrong character rejects the whole insertion: pasting "12a" adds nothing, not "12".
        // Stopping the emission works because this handler runs before the default one that
        // inserts the text.
        for (gunichar c : text)
          if (c < '0' || c > '9') {
            entry->signal_insert_text().emission_stop();
            return;
          }
      },
      false);
  fieldRow->pack_start(*entry, true, true);
  fieldRow->pack_start(markupLabel("词"), false, false);
  card.pack_start(*fieldRow, false, false);
  auto& error = markupLabel("", "e2e_plan_number_error");
  error.set_xalign(0);
  setWidgetCss(error, "color: #EF4444; " + fontSizeCss(12));
  // Keeps the empty error line hidden when card.show_all() runs below; submit shows it explicitly
  // once there is a message.
  error.set_no_show_all(true);
  card.pack_start(error, false, false);
  const AnswerButtons buttons = packAnswerButtons(card, accent);
  card.show_all();

  auto opened = openAnswerDialog<std::int64_t>(
      card, {.barrierLabel = title, .barrierOpacity = dark ? 0.4 : 0.18, .transition = std::chrono::milliseconds(200)},
      buttons, std::move(done));
  if (!opened.dialog) return nullptr;
  std::weak_ptr<GeneralDialog> weak = opened.dialog;
  // readCustomNumber() yields either a message or a number. A message is shown and the dialog
  // stays open for another try; a number is stored in the shared answer before close(), so it is
  // already there when the dialog ends. The raw entry and error pointers hold because the handlers
  // belong to widgets on the same card.
  auto submit = [weak, entry, &error, accepted, answer = opened.answer] {
    const auto read = readCustomNumber(entry->get_text(), accepted);
    if (const auto* message = std::get_if<std::string>(&read)) {
      error.set_text(*message);
      error.show();
      return;
    }
    *answer = std::get<std::int64_t>(read);
    if (auto d = weak.lock()) d->close();
  };
  buttons.ok->signal_clicked().connect(submit);
  entry->signal_activate().connect(submit);
  entry->grab_focus();
  // Selects the whole current number, so that typing replaces it instead of adding digits to it.
  entry->select_region(0, -1);
  return opened.dialog;
}

void registerStudyPlanSettingsPage(AppRouter& router) {
  ScreenRegistry::registerScreen("/study_plan_settings", [&router](const RoutePage& page) -> Gtk::Widget* {
    // The key identifies this one opening of the page. stillShown compares it with the router's
    // top entry, which matters because close pops whatever is on top. Each opening also gets a
    // fresh state object.
    const auto key = page.key;
    return Gtk::make_managed<StudyPlanSettingsPage>(
        std::make_shared<StudyPlanSettingsState>(studyPlanSettingsAppDeps()),
        PlanSettingsExit{.stillShown = [&router, key] { return router.top().key == key; },
                         .close = [&router] { router.pop(); }});
  });
}

}  // namespace vokra
