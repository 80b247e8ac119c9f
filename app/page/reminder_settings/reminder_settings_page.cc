/*
 * Lays out the reminder settings as cards and keeps them in step with ReminderSettingsState. Taps
 * and switch changes go to the state, its notifications come back through update(), and update()
 * rewrites every changing widget from it. The time row opens a separate picker dialog whose answer
 * returns through a callback guarded by the page's lifetime token. The permission is checked when
 * the page opens and, if a lifecycle is given, whenever the app resumes.
 */
#include "app/page/reminder_settings/reminder_settings_page.h"

#include <iomanip>

#include "app/my_app.h"
#include "app/router/app_router.h"
#include "app/startup/screen_wiring.h"
#include "app/widget/answer_dialog.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

// Labels are set as markup, where a bare & or < in the text would be read as syntax.
std::string esc(const std::string& s) { return Glib::Markup::escape_text(s); }

Gtk::Label& label(const std::string& text, bool bold = false, bool muted = false, const std::string& name = {}) {
  auto* l = Gtk::make_managed<Gtk::Label>();
  l->set_markup(bold ? "<b>" + esc(text) + "</b>" : esc(text));
  l->set_xalign(0);
  l->set_line_wrap(true);
  if (muted) l->get_style_context()->add_class("text-muted");
  if (!name.empty()) l->set_name(name);
  return *l;
}

Gtk::Image& icon(const char* name) {
  auto* i = Gtk::make_managed<Gtk::Image>();
  i->set_from_icon_name(name, Gtk::ICON_SIZE_BUTTON);
  return *i;
}

// A row: title over subtitle, then `trailing`; a tap anywhere runs `onTap`.
Gtk::EventBox& row(const std::string& name, const std::string& title, Gtk::Label& subtitle, Gtk::Widget& trailing,
                   std::function<void()> onTap) {
  // A plain box receives no input of its own, so an event box wraps the line and makes the whole
  // row tappable, gaps included.
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->set_name(name);
  box->add_events(Gdk::BUTTON_RELEASE_MASK);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  line->set_margin_start(16);
  line->set_margin_end(16);
  line->set_margin_top(14);
  line->set_margin_bottom(14);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
  texts->pack_start(label(title, true), false, false);
  texts->pack_start(subtitle, false, false);
  line->pack_start(*texts, true, true);
  trailing.set_valign(Gtk::ALIGN_CENTER);
  line->pack_end(trailing, false, false);
  box->add(*line);
  box->signal_button_release_event().connect([onTap = std::move(onTap)](GdkEventButton* e) {
    // Only the primary button runs the action, but a release of any button that reaches the row is
    // consumed.
    if (e->button == 1) onTap();
    return true;
  });
  return *box;
}

Gtk::Box& card(const std::string& name) {
  auto* c = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  c->set_name(name);
  c->get_style_context()->add_class("card");
  setWidgetCss(*c, "border-radius: 18px;");
  return *c;
}

// The inset line between two rows of a card.
Gtk::Widget& hairline() {
  // Inset on the left by the same 16 pixels as the row texts, and running to the card's right
  // edge.
  auto* line = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
  line->set_margin_start(16);
  setWidgetCss(*line, "background-color: rgba(100,116,139,0.18); min-height: 1px;");
  return *line;
}

}  // namespace

ReminderSettingsPage::ReminderSettingsPage(std::shared_ptr<ReminderSettingsState> state, AppLifecycle* lifecycle,
                                           DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _holder(holder) {
  set_name("e2e_reminder_page");
  auto* bar = Gtk::make_managed<AppAppBar>("学习提醒设置");
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  list->set_margin_start(16);
  list->set_margin_end(16);
  list->set_margin_top(16);
  list->set_margin_bottom(24);

  _banner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  _banner->set_name("e2e_reminder_permission_banner");
  // Keeps the page's final show_all from revealing the banner; update() shows it only when the
  // permission is missing.
  _banner->set_no_show_all(true);
  setWidgetCss(*_banner, "background-color: rgba(245,158,11,0.14); border-radius: 14px; padding: 12px 14px;");
  _banner->pack_start(icon("dialog-warning-symbolic"), false, false);
  auto* bannerTexts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  bannerTexts->pack_start(label("通知权限已关闭", true), false, false);
  bannerTexts->pack_start(label("开启后才能准时接收每日学习提醒。", false, true), false, false);
  _banner->pack_start(*bannerTexts, true, true);
  auto* link = Gtk::make_managed<Gtk::Button>("去开启");
  link->set_name("e2e_reminder_open_settings");
  link->set_relief(Gtk::RELIEF_NONE);
  link->set_valign(Gtk::ALIGN_CENTER);
  link->signal_clicked().connect([this] { _state->openSystemSettings(); });
  _banner->pack_end(*link, false, false);
  // The flag above also makes show_all on the banner itself do nothing, so its children are shown
  // one by one. Without this the banner would appear empty.
  for (auto* child : _banner->get_children()) child->show_all();
  list->pack_start(*_banner, false, false);

  auto& settings = card("e2e_reminder_settings_card");
  _switch = Gtk::make_managed<Gtk::Switch>();
  _switch->set_name("e2e_reminder_switch");
  // This fires for a click and for set_active in update() alike. The _updating flag lets through
  // only the user's change, so writing the state into the switch does not send it back as a new
  // setting.
  _switch->property_active().signal_changed().connect([this] {
    if (!_updating) _state->setEnabled(_switch->get_active());
  });
  // The switch takes its own clicks; a tap elsewhere on the row toggles.
  settings.pack_start(row("e2e_reminder_toggle_row", "每日学习提醒", label("每天定时提醒，保持连续打卡好习惯", false, true),
                          *_switch, [this] { _state->toggle(); }),
                      false, false);
  settings.pack_start(hairline(), false, false);
  _timeSubtitle = &label("", false, true, "e2e_reminder_time_subtitle");
  auto* timeTrailing = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  _time = &label("", true, false, "e2e_reminder_time");
  timeTrailing->pack_start(*_time, false, false);
  timeTrailing->pack_start(icon("go-next-symbolic"), false, false);
  _timeRow = &row("e2e_reminder_time_row", "提醒时间", *_timeSubtitle, *timeTrailing, [this] { pickTime(); });
  settings.pack_start(*_timeRow, false, false);
  list->pack_start(settings, false, false);

  auto& test = card("e2e_reminder_test_card");
  auto* testTrailing = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  _testSpinner = Gtk::make_managed<Gtk::Spinner>();
  _testSpinner->set_name("e2e_reminder_test_spinner");
  // Like the banner, the spinner's visibility is left to update(), which shows it in place of the
  // chevron while a test is being sent.
  _testSpinner->set_no_show_all(true);
  _testChevron = &icon("go-next-symbolic");
  testTrailing->pack_start(*_testSpinner, false, false);
  testTrailing->pack_start(*_testChevron, false, false);
  test.pack_start(row("e2e_reminder_test_row", "发送测试通知", label("测试通知能否在您的设备上正常弹出", false, true),
                      *testTrailing, [this] { _state->sendTestNotification(); }),
                  false, false);
  list->pack_start(test, false, false);

  auto* note = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  note->set_margin_start(6);
  auto& info = icon("dialog-information-symbolic");
  info.set_valign(Gtk::ALIGN_START);
  note->pack_start(info, false, false);
  auto& noteText = label("智能防打扰：如果您在当天已经完成了打卡学习，系统将自动将提醒顺延到次日，绝不在您学完后打扰您。",
                         false, true, "e2e_reminder_note");
  // Bounds the natural width, so that the long note wraps instead of asking for one very wide
  // line.
  noteText.set_max_width_chars(40);
  note->pack_start(noteText, true, true);
  list->pack_start(*note, false, false);

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Without horizontal scrolling the content has to fit the width, which makes the labels wrap;
  // only the height scrolls.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*list);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = scroller}, _holder), true, true);
  _stateSub = _state->listen([this] { update(); });
  // The lifecycle may be null; the page then works but does not notice a permission changed while
  // the app was away.
  if (lifecycle) {
    _lifecycleSub = lifecycle->addObserver([this](AppLifecycleState s) {
      // The user may return from the system settings with the permission switched either way, so
      // it is asked for again.
      if (s == AppLifecycleState::resumed) _state->checkPermission();
    });
  }
  // Order matters: show_all makes the chevron visible regardless of the state, and update() then
  // corrects it. The permission check comes last, when the listener is in place to receive its
  // result.
  show_all();
  update();
  _state->checkPermission();
}

ReminderSettingsPage::~ReminderSettingsPage() {
  // Invalidates the token before the picker is closed. If closing runs the picker's callback, it
  // returns at once instead of touching a page that is being destroyed.
  _lifetime.end();
  _state->pageGone();
  if (_picker) _picker->close();
}

// Copies the whole state into the widgets each time instead of tracking what changed, so it can be
// called at any moment and repeatedly.
void ReminderSettingsPage::update() {
  // Has to be raised before set_active, which emits its change signal during the call, and lowered
  // only afterwards.
  _updating = true;
  _banner->set_visible(!_state->permissionGranted());
  _switch->set_active(_state->enabled());
  _timeSubtitle->set_text(_state->timeSubtitle());
  _time->set_text(ReminderSettingsState::formatTimeOfDay(_state->time()));
  // With reminders off the time row takes no taps, and the lower opacity makes that visible.
  _timeRow->set_sensitive(_state->enabled());
  _timeRow->set_opacity(_state->enabled() ? 1.0 : 0.45);
  _testSpinner->set_visible(_state->sendingTest());
  // The animation is stopped as well as hidden, so it does not keep running out of sight.
  _testSpinner->property_active() = _state->sendingTest();
  _testChevron->set_visible(!_state->sendingTest());
  _updating = false;
}

// Opens the picker at the current time and keeps the dialog in _picker, so the destructor can
// close it if the page goes first.
void ReminderSettingsPage::pickTime() {
  if (!_state->enabled()) return;
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  // The callback holds the token by value, so it can test whether the page still exists without
  // reading a member.
  const auto token = _lifetime.token();
  _picker = showReminderTimePicker(_state->time(), _holder.isDarkMode(), palette.primary,
                                   [this, token](std::optional<ReminderTime> picked) {
                                     if (!token) return;
                                     // Lets go of the dialog before reporting, so the page no
                                     // longer counts it as open. An empty answer is passed on too,
                                     // and timePicked deals with it.
                                     _picker.reset();
                                     _state->timePicked(picked);
                                   });
}

// Builds the dialog without needing a page: the result goes to done, and the returned pointer lets
// the caller close it early. Null means that no dialog was opened.
std::shared_ptr<GeneralDialog> showReminderTimePicker(ReminderTime initial, bool dark, Color accent,
                                                      std::function<void(std::optional<ReminderTime>)> done) {
  // The card's colours depend only on dark or light, midnight or emerald; the caller's own theme
  // shows through the accent alone.
  const AppThemeConfig palette = AppThemeConfig::of(dark ? AppThemeStyle::midnight : AppThemeStyle::emerald);
  auto& picker = frostedCard(palette, 300, "e2e_reminder_time_picker");
  picker.pack_start(label("选择提醒时间", true), false, false);
  auto* dials = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  dials->set_halign(Gtk::ALIGN_CENTER);
  auto spin = [](const char* name, int max, int value) {
    // Runs from 0 to max in steps of 1, or 5 for a page step, without decimals.
    auto* s = Gtk::make_managed<Gtk::SpinButton>(Gtk::Adjustment::create(value, 0, max, 1, 5), 1, 0);
    s->set_name(name);
    gtk_orientable_set_orientation(GTK_ORIENTABLE(s->gobj()), GTK_ORIENTATION_VERTICAL);
    // Stepping past an end continues at the other: one up from 23 hours gives 0, one down from 0
    // minutes gives 59.
    s->set_wrap(true);
    s->set_numeric(true);
    // Two digits, as the time reads elsewhere.
    s->signal_output().connect([s] {
      // Pads with a zero, so 7 reads 07. Returning true tells GTK that the text is already set;
      // otherwise it would write its own unpadded form.
      s->set_text(Glib::ustring::format(std::setfill(L'0'), std::setw(2), s->get_value_as_int()));
      return true;
    });
    return s;
  };
  auto* hour = spin("e2e_reminder_picker_hour", 23, initial.hour);
  auto* minute = spin("e2e_reminder_picker_minute", 59, initial.minute);
  dials->pack_start(*hour, false, false);
  dials->pack_start(*Gtk::make_managed<Gtk::Label>(":"), false, false);
  dials->pack_start(*minute, false, false);
  picker.pack_start(*dials, false, false);
  const AnswerButtons buttons = packAnswerButtons(picker, accent);
  picker.show_all();
  auto opened = openAnswerDialog<ReminderTime>(
      picker, {.barrierLabel = "选择提醒时间", .barrierOpacity = dark ? 0.4 : 0.18}, buttons, std::move(done));
  // Without a dialog there is nothing to confirm, so the handler below is not connected.
  if (!opened.dialog) return nullptr;
  // The handler belongs to a button inside the dialog, so a strong pointer in it could keep the
  // dialog alive through its own content.
  std::weak_ptr<GeneralDialog> weak = opened.dialog;
  buttons.ok->signal_clicked().connect([weak, answer = opened.answer, hour, minute] {
    // Commits digits that were typed but not yet taken over as the value. An hour typed as 25 is
    // limited to 23 here; without this the previous value could be read.
    hour->update();
    minute->update();
    *answer = ReminderTime{hour->get_value_as_int(), minute->get_value_as_int()};
    // Closing comes after the answer is written, so whatever reads it on close finds the chosen
    // time.
    if (auto d = weak.lock()) d->close();
  });
  return opened.dialog;
}

// The raw lifecycle pointer is kept in the registered builder, so it must stay valid as long as
// the route can be opened. Each opening gets its own state object.
void registerReminderSettingsPage(AppLifecycle* lifecycle) {
  ScreenRegistry::registerScreen("/reminder_settings", [lifecycle](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<ReminderSettingsPage>(
        std::make_shared<ReminderSettingsState>(reminderSettingsAppDeps()), lifecycle);
  });
}

}  // namespace vokra
