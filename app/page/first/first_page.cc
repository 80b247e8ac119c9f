/*
 * Builds the splash screen and keeps it in step with its state object. The constructor lays out
 * logo, texts, status area and version line, subscribes to the state, starts the logo's breathing
 * on the frame clock and asks for the privacy check after a first draw. State changes arrive in
 * update(), which rewrites the labels, swaps the spinner for the retry button and opens or closes
 * the consent dialog. Route changes merely show or hide that dialog. The buttons and links report
 * back to the state, so the page decides nothing about what happens next.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/first/first_page.h"

#include <cmath>
#include <numbers>

#include "app/page/first/splash_spinner.h"
#include "app/router/app_router.h"
#include "app/startup/screen_wiring.h"
#include "app/state/first/models/first_frame_text.h"
#include "app/theme/theme_css.h"
#include "app/util/logger.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/router/router_view.h"
#include "engine/binding.h"

namespace vokra {

namespace {

constexpr int kLogoSize = 80;
// At scale 1.03 the logo is 82.4 across, which leaves 0.8 free on each side. Raise this together
// with kLogoSize or the swing in breathingScale(), or the circle outgrows its area.
constexpr int kLogoRoom = 84;  // the logo at its largest, 3 % over its size
constexpr Color kErrorRed{0xFFFF5252};
constexpr std::int64_t kBreathMs = 4000;

// A link-coloured word that runs `onTap` when clicked.
Gtk::EventBox& link(const std::string& text, Color colour, const std::string& name, std::function<void()> onTap) {
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->set_name(name);
  box->add_events(Gdk::BUTTON_RELEASE_MASK);
  box->add(cssLabel(text, "color: " + cssColor(colour) + "; font-weight: 600;"));
  box->signal_button_release_event().connect([onTap = std::move(onTap)](GdkEventButton* e) {
    if (e->button == 1) onTap();
    return true;
  });
  // The cursor is set on the box's GdkWindow, which does not exist until the box is realized.
  box->signal_realize().connect([box] {
    if (auto w = box->get_window()) w->set_cursor(Gdk::Cursor::create(box->get_display(), Gdk::HAND2));
  });
  return *box;
}

}  // namespace

// Folds the time into a cycle of 8000 ms and runs it forth and back. The second modulo lifts
// negative times into range: -1000 becomes 7000, so t is 0.25 and the scale about 1.021, the same
// as at 1000. As the sine is 0 at both t = 0 and t = 1, the logo swells twice per cycle, with
// peaks of 1.03 at 2000 and 6000 ms and rest size at 4000.
double FirstPage::breathingScale(std::int64_t ms) {
  const std::int64_t phase = ((ms % (2 * kBreathMs)) + 2 * kBreathMs) % (2 * kBreathMs);
  const double t = phase < kBreathMs ? phase / double(kBreathMs) : (2 * kBreathMs - phase) / double(kBreathMs);
  return 1.0 + 0.03 * std::sin(std::numbers::pi * t);
}

FirstPage::FirstPage(std::shared_ptr<FirstPageState> state, AppRouter* router, std::uint64_t pageKey,
                     std::string assetsDir, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _router(router), _pageKey(pageKey),
      _holder(holder) {
  set_name("e2e_first_page");
  if (assetsDir.empty()) assetsDir = engine::Binding::ensureInitialized().assetsDir();
  // An unreadable picture is logged and leaves _logo null; drawLogo() then paints nothing, while
  // the area keeps its room and the page still starts.
  try {
    _logo = Gdk::Pixbuf::create_from_file(assetsDir + "/images/logo.png");
  } catch (const Glib::Error& e) {
    appLogger().w("启动页图标无法读取: " + std::string(e.what()));
  }
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  column->set_halign(Gtk::ALIGN_CENTER);
  column->set_valign(Gtk::ALIGN_CENTER);
  _logoArea = Gtk::make_managed<Gtk::DrawingArea>();
  _logoArea->set_name("e2e_first_logo");
  _logoArea->set_size_request(kLogoRoom, kLogoRoom);
  _logoArea->set_halign(Gtk::ALIGN_CENTER);
  _logoArea->signal_draw().connect(sigc::mem_fun(*this, &FirstPage::drawLogo), false);
  column->pack_start(*_logoArea, false, false);
  auto& title = cssLabel(kSplashTitle, splashFontCss(kSplashTitleFont) + " color: " + cssColor(palette.textPrimary) + ";",
                         "e2e_first_title");
  title.set_margin_top(18);
  column->pack_start(title, false, false);
  auto& tagline = cssLabel(kSplashTagline,
                           splashFontCss(kSplashTaglineFont) + " letter-spacing: 2px; color: " +
                               cssColor(palette.textMuted) + ";",
                           "e2e_first_tagline");
  tagline.set_margin_top(6);
  column->pack_start(tagline, false, false);

  auto* statusArea = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  statusArea->set_name("e2e_first_status_area");
  statusArea->set_margin_top(36);
  // A minimum size: the texts below hold still while spinner, message and button come and go
  // within 72 units of height.
  statusArea->set_size_request(280, 72);
  _spinner = Gtk::make_managed<SplashSpinner>();
  _spinner->set_name("e2e_first_spinner");
  _spinner->set_size_request(20, 20);
  _spinner->set_halign(Gtk::ALIGN_CENTER);
  setWidgetCss(*_spinner, "color: " + cssColor(palette.primary) + ";");
  statusArea->pack_start(*_spinner, false, false);
  _status = &cssLabel("", splashFontCss(kSplashStatusFont), "e2e_first_status");
  _status->set_justify(Gtk::JUSTIFY_CENTER);
  _status->set_line_wrap(true);
  _status->set_max_width_chars(36);
  statusArea->pack_start(*_status, false, false);
  _retry = Gtk::make_managed<Gtk::Button>("重试");
  _retry->set_name("e2e_first_retry");
  _retry->set_halign(Gtk::ALIGN_CENTER);
  _retry->signal_clicked().connect([this] { _state->checkPrivacyAndProceed(); });
  statusArea->pack_start(*_retry, false, false);
  column->pack_start(*statusArea, false, false);

  _version = &cssLabel("", splashFontCss(kSplashVersionFont) + " color: " + cssColor(palette.textMuted) + ";",
                       "e2e_first_version");
  _version->set_margin_top(24);
  column->pack_start(*_version, false, false);

  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.body = column}, _holder), true, true);
  // Has to come before update(), because show_all() would also show the retry button that update()
  // hides.
  show_all();

  _stateSub = _state->listen([this] { update(); });
  if (_router) _routerSub = _router->listen([this](const RouteChange&) { syncDialog(); });
  // The callback goes with the logo's widget.
  _logoArea->add_tick_callback([this, token = _lifetime.token()](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    // Returning false removes the tick callback once the destructor has ended the lifetime.
    if (!token) return false;
    const gint64 now = clock->get_frame_time();
    if (_breathStart < 0) _breathStart = now;
    // Frame times are in microseconds, and breathingScale() takes milliseconds counted from the
    // first tick.
    _logoScale = breathingScale((now - _breathStart) / 1000);
    _logoArea->queue_draw();
    return true;
  });
  // The gate runs once the first frame is on screen.
  signal_draw().connect(
      [this, token = _lifetime.token()](const Cairo::RefPtr<Cairo::Context>&) {
        // The handler stays connected and runs on each later draw, so this flag keeps the check to
        // a single request. Returning false lets the drawing go on.
        if (_gateAsked) return false;
        _gateAsked = true;
        runBeforeNextFrame([this, token] {
          if (token) _state->checkPrivacyAndProceed();
        });
        return false;
      },
      true);
  update();
}

// The lifetime ends first, so callbacks still waiting find their token dead before anything else
// is torn down. The dialog is not packed into this page, and its buttons hold a plain pointer to
// the page, so it has to be closed here.
FirstPage::~FirstPage() {
  _lifetime.end();
  _state->pageGone();
  if (_dialog) _dialog->close();
}

// Clips to a circle in widget units, then scales the picture to fill it. At scale 1 in an area of
// 84, x and y are 2 and the circle has radius 40 around (42, 42).
bool FirstPage::drawLogo(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!_logo) return false;
  const double size = kLogoSize * _logoScale;
  const double x = (_logoArea->get_allocated_width() - size) / 2, y = (_logoArea->get_allocated_height() - size) / 2;
  cr->save();
  cr->arc(x + size / 2, y + size / 2, size / 2, 0, 2 * std::numbers::pi);
  cr->clip();
  cr->translate(x, y);
  cr->scale(size / _logo->get_width(), size / _logo->get_height());
  // Set after translate and scale, because Cairo fixes a source to the coordinates in force when
  // it is set.
  Gdk::Cairo::set_source_pixbuf(cr, _logo, 0, 0);
  cr->paint();
  cr->restore();
  return false;
}

void FirstPage::update() {
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  const auto status = _state->status();
  _status->set_text(status.text);
  setWidgetCss(*_status, splashFontCss(kSplashStatusFont) + " color: " +
                             cssColor(status.isError ? kErrorRed : palette.textSecondary) + ";");
  _spinner->set_visible(!status.isError);
  _spinner->setRunning(!status.isError);
  _retry->set_visible(status.isError);
  // Empty until the version is known: the row keeps its place, so nothing moves when it fills in.
  _version->set_text(_state->versionLine().value_or(""));
  if (_state->privacyDialogOpen() && !_dialog) openDialog();
  // The member is emptied before close() runs, so an update() nested in the closing would find no
  // dialog to close again.
  if (!_state->privacyDialogOpen() && _dialog) std::exchange(_dialog, nullptr)->close();
}

void FirstPage::syncDialog() {
  // The agreement and the policy open over the splash; the dialog waits beneath until they close.
  if (!_dialog || !_dialog->barrier() || !_router) return;
  // Comparing keys rather than paths ties the dialog to this very page on the stack.
  _dialog->barrier()->set_visible(_router->top().key == _pageKey);
}

void FirstPage::openDialog() {
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  auto& card = frostedCard(palette, 340, "e2e_privacy_dialog");
  card.set_valign(Gtk::ALIGN_CENTER);
  card.set_halign(Gtk::ALIGN_CENTER);
  const std::string ink = "color: " + cssColor(palette.textPrimary) + ";";
  card.pack_start(cssLabel("服务协议与隐私政策", "font-size: 18px; font-weight: 700; " + ink, "e2e_privacy_title"), false,
                  false);
  card.pack_start(styledLabel("请阅读并接受：", "font-size: 14px; " + ink), false, false);
  auto* links = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  links->pack_start(link("《用户协议》", palette.primary, "e2e_privacy_protocol_link", [this] { _state->openProtocol(); }),
                    false, false);
  links->pack_start(cssLabel(" 与 ", "font-size: 14px; " + ink), false, false);
  links->pack_start(link("《隐私政策》", palette.primary, "e2e_privacy_policy_link",
                         [this] { _state->openPrivacyPolicy(); }),
                    false, false);
  card.pack_start(*links, false, false);
  auto& note = styledLabel("点击“同意并继续”即表示您已阅读并接受上述协议。",
                           "font-size: 12px; color: " + cssColor(palette.textMuted) + ";", "e2e_privacy_note");
  note.set_max_width_chars(28);
  card.pack_start(note, false, false);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  buttons->set_homogeneous(true);
  buttons->set_margin_top(6);
  auto* decline = Gtk::make_managed<Gtk::Button>("不同意");
  decline->set_name("e2e_privacy_decline");
  setWidgetCss(*decline, "border-radius: 14px; min-height: 44px; " + ink);
  // Neither button closes the dialog itself. They tell the state, and update() closes it once
  // privacyDialogOpen() turns false.
  decline->signal_clicked().connect([this] { _state->declinePrivacy(); });
  auto& accept = doneButton(palette, [this] { _state->acceptPrivacy(); }, "同意并继续");
  accept.set_name("e2e_privacy_accept");
  buttons->pack_start(*decline, true, true);
  buttons->pack_start(accept, true, true);
  card.pack_start(*buttons, false, false);
  card.show_all();
  _dialog = GeneralDialog::open(card, {.barrierLabel = "privacy_consent", .barrierOpacity = 0.35,
                                       .barrierDismissible = false});
  // Another route may already lie over the splash when the dialog opens, with no route change to
  // come that would hide it.
  syncDialog();
}

// Each call of the factory makes a page with a state of its own. The router is held by reference
// and must outlive the registration.
void registerFirstPage(AppRouter& router) {
  ScreenRegistry::registerScreen("/first", [&router](const RoutePage& page) -> Gtk::Widget* {
    return Gtk::make_managed<FirstPage>(std::make_shared<FirstPageState>(firstPageAppDeps()), &router,
                                        page.key);
  });
}

}  // namespace vokra
