/*
 * Builds the login screen and keeps it in step with its state: the constructor lays out the
 * widgets, subscribes update() and then starts the state's load. Button presses go to the state,
 * and the changes it announces come back through update(). A double tap on the brand block leads
 * through brandReleased() and openInfoDialog() to showInfoDialog(), with a task in between that
 * gathers the app information. A lifetime token guards the end of that task, so it touches the
 * page only while the page exists. The builders of both login routes are registered at the end.
 */
#include "app/page/login/login_page.h"

#include <algorithm>
#include <cmath>

#include "app/page/login/agreement_line.h"
#include "app/page/login/email_login_page.h"
#include "app/router/app_router.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/router/router_view.h"
#include "engine/async/runtime.h"
#include "engine/binding.h"

namespace vokra {

namespace {

constexpr const char* kLogoAsset = "images/logo.png";

// Paints a white disc and the logo clipped to it. The picture is loaded once, in the constructor;
// while _logo is null, on_draw() stops after the disc.
class BrandLogo : public Gtk::DrawingArea {
 public:
  explicit BrandLogo(int size) : _size(size) {
    set_size_request(size, size);
    set_halign(Gtk::ALIGN_CENTER);
    try {
      const std::string path = engine::Binding::ensureInitialized().assetsDir() + "/" + kLogoAsset;
      // Loaded at twice the drawn size with the aspect kept, which leaves spare pixels for dense
      // screens: a 200x100 file at size 80 becomes 160x80. Testing for the file first keeps a
      // missing asset from raising an exception.
      if (Glib::file_test(path, Glib::FILE_TEST_IS_REGULAR))
        _logo = Gdk::Pixbuf::create_from_file(path, size * 2, size * 2, true);
    } catch (const Glib::Error&) {
      _logo.reset();  // an unreadable logo leaves the disc empty
    }
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double s = _size, r = s / 2;
    cr->arc(r, r, r, 0, 2 * M_PI);
    cr->set_source_rgb(1, 1, 1);
    // The circle has to stay the current path for clip(); a plain fill() would clear it, and the
    // empty clip would hide the logo.
    cr->fill_preserve();
    cr->clip();
    if (_logo) {
      // Fits the longer side to the diameter and centres the shorter one. A 160x80 picture at size
      // 80 gets scale 0.5 and a shift of (0, 20). The shift is in unscaled units, so translate()
      // must come before scale().
      const double scale = s / std::max(_logo->get_width(), _logo->get_height());
      cr->translate((s - _logo->get_width() * scale) / 2, (s - _logo->get_height() * scale) / 2);
      cr->scale(scale, scale);
      Gdk::Cairo::set_source_pixbuf(cr, _logo, 0, 0);
      cr->paint();
    }
    return true;
  }

 private:
  int _size;
  Glib::RefPtr<Gdk::Pixbuf> _logo;
};

Gtk::Button& minorButton(const std::string& text, const std::string& name, Color colour) {
  auto* b = Gtk::make_managed<Gtk::Button>(text);
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*b, "color: " + cssOf(colour) + "; font-size: 14px; padding: 4px 14px;");
  return *b;
}

Gtk::Label& infoLine(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& l = styledLabel(text, css, name);
  l.set_selectable(false);
  return l;
}

}  // namespace

Gtk::Widget& brandLogo(int size) { return *Gtk::make_managed<BrandLogo>(size); }

LoginPage::LoginPage(std::shared_ptr<LoginPageState> state, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _holder(holder) {
  set_name("e2e_login_page");
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  body->set_margin_start(24);
  body->set_margin_end(24);
  body->set_margin_bottom(28);

  // The brand block sits in the upper part: GTK shares free space evenly between expanding children,
  // so one spacer above and two below give it a third above and two thirds below.
  body->pack_start(*Gtk::make_managed<Gtk::Box>(), true, true);

  // Boxes and labels have no window of their own to receive clicks, so an event box wraps the
  // block. Its window stays invisible so that it paints no background over the page.
  auto* brand = Gtk::make_managed<Gtk::EventBox>();
  brand->set_name("e2e_login_brand");
  brand->set_visible_window(false);
  brand->set_halign(Gtk::ALIGN_CENTER);
  brand->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  auto* brandBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  auto& logo = brandLogo(80);
  logo.set_name("e2e_login_logo");
  brandBox->pack_start(logo, false, false);
  auto& title = cssLabel("嘟嘟单词", "font-size: 28px; font-weight: bold; color: " + cssOf(palette.textPrimary) + ";",
                         "e2e_login_title");
  title.set_margin_top(8);
  brandBox->pack_start(title, false, false);
  brandBox->pack_start(
      cssLabel("进步而非完美", "font-size: 15px; letter-spacing: 2px; color: " + cssOf(palette.textSecondary) + ";",
               "e2e_login_tagline"),
      false, false);
  brand->add(*brandBox);
  brand->signal_button_release_event().connect([this](GdkEventButton* e) {
    if (e->button == 1) brandReleased();
    return true;
  });
  body->pack_start(*brand, false, false);
  for (int i = 0; i < 2; ++i) body->pack_start(*Gtk::make_managed<Gtk::Box>(), true, true);
  auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  actions->set_halign(Gtk::ALIGN_CENTER);
  auto& email = minorButton("邮箱登录", "e2e_login_email_button", palette.textPrimary);
  email.signal_clicked().connect([this] { _state->onEmailLoginPressed(); });
  actions->pack_start(email, false, false);
  auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_VERTICAL);
  divider->set_margin_top(10);
  divider->set_margin_bottom(10);
  setWidgetCss(*divider, "background-color: " + cssOf(palette.textMuted.withOpacity(0.5)) + "; min-width: 1px;");
  actions->pack_start(*divider, false, false);
  _guestButton = &minorButton(_state->guestButtonText(), "e2e_login_guest_button", palette.textPrimary);
  _guestButton->signal_clicked().connect([this] { _state->pressGuestLogin(); });
  actions->pack_start(*_guestButton, false, false);
  body->pack_start(*actions, false, false);

  std::weak_ptr<LoginPageState> weak = _state;
  // Turns a state method into a callback that holds the state weakly: the agreement line does not
  // keep it alive, and a click after it is gone does nothing. std::shared_ptr has no ->* operator,
  // hence s.get().
  auto call = [weak](void (LoginPageState::*fn)()) {
    return [weak, fn] {
      if (auto s = weak.lock()) (s.get()->*fn)();
    };
  };
  _agreement = Gtk::make_managed<AgreementLine>(
      "e2e_login", palette,
      AgreementLineActions{.toggle = call(&LoginPageState::toggleAgreement),
                           .openProtocol = call(&LoginPageState::showProtocolPage),
                           .openPrivacy = call(&LoginPageState::showPrivacyPage)});
  _agreement->set_margin_top(8);
  body->pack_start(*_agreement, false, false);

  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.body = body}, _holder), true, true);
  // update() dereferences _agreement and _guestButton, so listening may start only once both
  // exist. The direct call below fills in the first values without waiting for the load.
  _stateSub = _state->listen([this] { update(); });
  show_all();
  update();
  engine::startTask(_state->loadData(), [](std::exception_ptr e) {
    if (e) engine::reportUncaughtError(e);
  });
}

// The lifetime ends first, so an information task that finishes later returns before it touches a
// member. The dialog is closed too, because its switch button holds a pointer to this page.
LoginPage::~LoginPage() {
  _lifetime.end();
  _state->close();
  if (_infoDialog) _infoDialog->close();
}

void LoginPage::update() {
  _agreement->setTicked(_state->agreed());
  _guestButton->set_label(_state->guestButtonText());
}

// Zero in _lastBrandRelease means that no first tap is pending. Releases at 1.0 s and 1.3 s are
// 300,000 µs apart, within kDoubleTapUs, and open the dialog; the reset to zero makes a third at
// 1.5 s count as a new first tap. A release that comes too late replaces the old one as the first
// tap.
void LoginPage::brandReleased() {
  const gint64 now = g_get_monotonic_time();
  if (_lastBrandRelease != 0 && now - _lastBrandRelease <= kDoubleTapUs) {
    _lastBrandRelease = 0;
    openInfoDialog();
  } else {
    _lastBrandRelease = now;
  }
}

void LoginPage::openInfoDialog() {
  // Two guards are needed: the flag covers the time while the information is loading, when no
  // dialog exists yet, and isOpen() covers the time after that.
  if (_gatheringInfo || (_infoDialog && _infoDialog->isOpen())) return;
  _gatheringInfo = true;
  const auto token = _lifetime.token();
  // The task returns no value, so its result travels in this shared box. It stays empty when
  // loading fails, and then no dialog opens.
  auto gathered = std::make_shared<std::optional<AppInfo>>();
  // The coroutine takes its data as parameters, which are copied into its frame. Captures would
  // die with the temporary lambda at the end of this statement, while the task may still be
  // waiting.
  engine::startTask(
      [](std::shared_ptr<LoginPageState> s, std::shared_ptr<std::optional<AppInfo>> out) -> Task<void> {
        *out = co_await s->loadAppInfo();
      }(_state, gathered),
      [this, token, gathered](std::exception_ptr e) {
        if (!token) return;
        // Cleared after a failure as well, so that a later double tap can try again.
        _gatheringInfo = false;
        if (e) engine::reportUncaughtError(e);
        if (*gathered) showInfoDialog(**gathered);
      });
}

// The card is built first, then opened, and its buttons are connected last, because closing needs
// the handle that open() returns. For the same reason doneButton() is given an empty action.
void LoginPage::showInfoDialog(const AppInfo& info) {
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  auto& card = frostedCard(palette, 360, "e2e_login_info_dialog");
  const std::string text = "font-size: 14px; color: " + cssOf(palette.textPrimary) + ";";
  card.pack_start(cssLabel("应用信息", "font-size: 18px; font-weight: bold; color: " + cssOf(palette.textPrimary) + ";"),
                  false, false);

  auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  lines->set_margin_top(12);
  lines->set_margin_bottom(12);
  lines->pack_start(infoLine("版本: " + info.versionName + " (" + info.buildNumber + ")", text, "e2e_login_info_version"),
                    false, false);
  auto* profileRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto& profile = infoLine("环境: " + _state->activeProfile(), text, "e2e_login_info_profile");
  profileRow->pack_start(profile, true, true);
  auto* switchButton = Gtk::make_managed<Gtk::Button>("切换");
  switchButton->set_name("e2e_login_info_switch");
  switchButton->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*switchButton, "color: " + cssOf(palette.primary) + "; font-size: 13px; padding: 2px 12px;");
  profileRow->pack_end(*switchButton, false, false);
  lines->pack_start(*profileRow, false, false);
  lines->pack_start(infoLine("数据库版本: " + std::to_string(info.schemaVersion), text, "e2e_login_info_schema"), false,
                    false);
  if (!info.changes.empty()) {
    auto& heading = infoLine("版本更新说明:", text + " font-weight: bold;", "e2e_login_info_changes");
    heading.set_margin_top(6);
    lines->pack_start(heading, false, false);
    const std::string note = "font-size: 12px; color: " + cssOf(palette.textMuted) + ";";
    for (const auto& c : info.changes) lines->pack_start(infoLine("• " + c, note, "e2e_login_info_note"), false, false);
  }
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The list takes its natural height up to 360 pixels and scrolls beyond that, so long release
  // notes cannot push the button below out of the card.
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(360);
  scroller->add(*lines);
  card.pack_start(*scroller, true, true);

  auto& ok = doneButton(palette, [] {}, "确定");
  ok.set_name("e2e_login_info_ok");
  card.pack_start(ok, false, false);
  card.show_all();

  _infoDialog = GeneralDialog::open(card, {.barrierLabel = "应用信息", .barrierOpacity = 0.3});
  if (!_infoDialog) return;
  // The handlers live in widgets inside the dialog's card, so they hold the dialog weakly rather
  // than prolong its life.
  std::weak_ptr<GeneralDialog> weak = _infoDialog;
  ok.signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  // The label may be captured by reference because it sits in the same card as this button.
  switchButton->signal_clicked().connect([this, weak, &profile] {
    profile.set_text("环境: " + _state->switchProfile());
    if (auto d = weak.lock()) d->close();
  });
}

// The builders run later, on navigation, and hold the router by reference, so it must outlive
// their use. Each run creates a fresh state; the e-mail page's state also receives the route's
// extra data.
void registerLoginPages(AppRouter& router) {
  ScreenRegistry::registerScreen("/login", [&router](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<LoginPage>(LoginPageState::create(router));
  });
  ScreenRegistry::registerScreen("/email_login", [&router](const RoutePage& page) -> Gtk::Widget* {
    return Gtk::make_managed<EmailLoginPage>(EmailLoginPageState::create(page.extra, router));
  });
}

}  // namespace vokra
