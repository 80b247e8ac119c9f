/*
 * Builds the legal document pages, the page explaining the study day and a picture test page, and
 * registers their routes. The legal page hands theme changes to a follower, while the study day
 * page throws its content away and builds it anew. The test picture loads in a detached coroutine
 * that ends in finish() or fail(); finish() starts a fade which drawPicture() paints frame by
 * frame. A lifetime token keeps that coroutine from touching a widget that is gone.
 */
#include "app/page/document_pages.h"

#include <gdkmm/general.h>

#include <chrono>
#include <cmath>

#include "app/api/config.h"
#include "app/router/app_router.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/easing.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/dynamic_clock_text.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "app/widget/frame/page_back_button.h"
#include "app/widget/max_width_bin.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/word_image_picture.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

// A center widget is centred on the whole bar and not on the space beside the back button, so no
// spacer is needed on the right.
Gtk::Box& plainBar(const std::string& title, Color color) {
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  bar->set_size_request(-1, 56);
  auto* back = Gtk::make_managed<PageBackButton>(color, 19);
  bar->pack_start(*back, Gtk::PACK_SHRINK);
  auto* label = Gtk::make_managed<Gtk::Label>(title);
  label->set_name("e2e_page_title");
  setWidgetCss(*label, fontSizeCss(18) + " font-weight: 700; color: " + cssColor(color) + ";");
  bar->set_center_widget(*label);
  return *bar;
}

}  // namespace

LegalDocumentPage::LegalDocumentPage(std::string title, std::string documentAsset, std::string androidDocumentAsset)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _documentAsset(std::move(documentAsset)) {
  (void)androidDocumentAsset;  // the Android variant of the document
  set_name("e2e_legal_document_page");
  const AppThemeConfig palette = currentPalette();
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  body->set_halign(Gtk::ALIGN_FILL);
  body->set_margin_start(16);
  body->set_margin_end(16);
  body->set_margin_top(4);
  body->set_margin_bottom(16);
  // No in-app web view on this platform: the card holds no document.
  FrostedGlassCardOptions cardOptions;
  cardOptions.borderRadius = 20;
  cardOptions.padding = Insets::all(0);
  auto* card = Gtk::make_managed<FrostedGlassCard>(cardOptions);
  card->set_name("e2e_legal_document_card");
  // Without content the card would have almost no height, so it asks for at least 200 px.
  card->set_size_request(-1, 200);
  // At most 720 wide, and as narrow as the window.
  auto* limit = Gtk::make_managed<MaxWidthBin>(720);
  limit->add(*card);
  body->pack_start(*limit, Gtk::PACK_EXPAND_WIDGET);
  auto* scaffold = Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = &plainBar(title, palette.textPrimary),
                                                                    .body = body});
  pack_start(*scaffold, Gtk::PACK_EXPAND_WIDGET);
  // The follower sees the opening theme before the page starts listening for changes.
  followTheme();
  _subscription = DarkMode::instance().listen([this] { followTheme(); });
  show_all();
}

// Passes the dark flag and the primary colour to the follower and acts only when observe() returns
// true.
void LegalDocumentPage::followTheme() {
  const AppThemeConfig palette = currentPalette();
  if (_follower.observe(palette.isDark, palette.primary)) {
    // The script (documentThemeScript) would run in the document's web view; there is none here.
    appLogger().d("文档主题已变更，无网页视图可更新: " + _documentAsset);
  }
}

// The callback given to _look rebuilds the page; the direct call supplies the first content.
StudyDateRulesPage::StudyDateRulesPage() : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _look([this] { build(); }) {
  set_name("e2e_study_date_rules_page");
  build();
}

void StudyDateRulesPage::build() {
  // build() can run again on the same page, so the old content must go first or the new would be
  // added below it.
  clearChildren(*this);
  const AppThemeConfig palette = currentPalette();
  const bool dark = palette.isDark;
  setWidgetCss(*this, "background-color: " + cssColor(Color(dark ? 0xFF0F141C : 0xFFF8FAFC)) + ";");
  const Color text = Color(dark ? 0xFFFFFFFF : 0xFF0F172A);
  const Color sub = Color(dark ? 0xFF94A3B8 : 0xFF64748B);
  pack_start(plainBar("学习日期说明", text), Gtk::PACK_SHRINK);
  // The study day and the time zone below both come from this one reading and so describe the same
  // instant.
  const DateTime t = AppClock::now();
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  column->set_margin_start(20);
  column->set_margin_end(20);
  column->set_margin_top(10);
  column->set_margin_bottom(40);
  // Appends a card to the column at once and returns it for filling, so cards stand in the order
  // of the calls. The lambdas here capture locals by reference and are used only inside build().
  auto card = [&](const std::string& css) {
    auto* c = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    setWidgetCss(*c, "padding: 16px; border-radius: 18px; " + css);
    column->pack_start(*c, Gtk::PACK_SHRINK);
    return c;
  };
  // Inside this lambda t is the text and hides the DateTime t above.
  auto label = [](const std::string& t, const std::string& css, const std::string& name = {}) {
    return &styledLabel(t, css, name);
  };
  const std::string heading = fontSizeCss(16) + " font-weight: 700; color: " + cssColor(text) + ";";
  const std::string body = fontSizeCss(14) + " color: " + cssColor(sub) + ";";
  // The tint of the primary colour fades across the card, from 16% to 6% on dark styles and from
  // 10% to 3% on light ones.
  auto* rule = card("background-image: linear-gradient(135deg, " + cssColor(palette.primary.withOpacity(dark ? 0.16 : 0.10)) +
                    ", " + cssColor(palette.primary.withOpacity(dark ? 0.06 : 0.03)) + "); border: 1px solid " +
                    cssColor(palette.primary.withOpacity(0.3)) + ";");
  rule->pack_start(*label("☾  凌晨 03:00 跨天", heading), Gtk::PACK_SHRINK);
  rule->pack_start(*label("每日以凌晨 03:00 判定跨天。凌晨 3 点前学习打卡，均计入前一天。", body), Gtk::PACK_SHRINK);
  const std::string plainCard = "background-color: " + cssColor(dark ? Color(0xFF18202F) : Color(0xFFFFFFFF)) + ";";
  auto* live = card(plainCard);
  live->pack_start(*label("实时对照", heading), Gtk::PACK_SHRINK);
  // Each row goes into the live card, which must exist before this lambda is called. The name sits
  // at the left and the value at the right edge.
  auto row = [&](const std::string& name, Gtk::Widget& value) {
    auto* r = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    r->pack_start(*label(name, body), Gtk::PACK_SHRINK);
    r->pack_end(value, Gtk::PACK_SHRINK);
    live->pack_start(*r, Gtk::PACK_SHRINK);
  };
  auto* clock = Gtk::make_managed<DynamicClockText>();
  clock->set_name("e2e_rules_clock");
  setWidgetCss(*clock, "font-family: Roboto; " + fontSizeCss(13) + " font-weight: 700; color: " +
                           cssColor(Color(dark ? 0xFFFFFFFF : 0xFF1E293B)) + ";");
  row("系统时间", *clock);
  // By the rule printed in the first card, 02:30 still belongs to the day before, while 03:00
  // opens the new one.
  row("归属日期", *label(formatStudyDay(DateUtils::businessDate(t)),
                        "font-weight: 700; color: " + cssColor(palette.primary) + ";", "e2e_rules_study_day"));
  row("当前时区", *label(localTimeZoneText(t), "color: " + cssColor(text) + ";", "e2e_rules_zone"));
  auto* roaming = card(plainCard);
  roaming->pack_start(*label("时区漫游", heading), Gtk::PACK_SHRINK);
  roaming->pack_start(*label("跨时区按设备本地时间计算，进度单向推进，不会倒退。", body), Gtk::PACK_SHRINK);
  scroller->add(*column);
  pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

namespace {
constexpr int kTestImageSide = 150;
constexpr auto kTestImageFade = std::chrono::milliseconds(1500);
}  // namespace

// The picture is the base of the overlay and sets its size; the spinner and the error icon lie
// centred above it.
TestPageImage::TestPageImage(std::string url) : _error(&tintedIcon("dialog-error-symbolic", 40, Color(0xFFF44336))) {
  set_name("e2e_test_image_view");
  _picture.set_size_request(kTestImageSide, kTestImageSide);
  _picture.signal_draw().connect(sigc::mem_fun(*this, &TestPageImage::drawPicture));
  add(_picture);
  _spinner.set_name("e2e_test_image_loading");
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(_spinner, "color: " + cssColor(Color(0xFF536DFE)) + ";");  // indigo accent
  _spinner.start();
  add_overlay(_spinner);
  _error->set_name("e2e_test_image_error");
  _error->set_halign(Gtk::ALIGN_CENTER);
  _error->set_valign(Gtk::ALIGN_CENTER);
  // The page's show_all() would otherwise show the error icon during loading; only fail() reveals
  // it.
  _error->set_no_show_all(true);
  add_overlay(*_error);
  // The lambda captures nothing on purpose. Its parameters are copied into the coroutine's frame,
  // while captures would live in a temporary that is gone after this statement, though the
  // coroutine is still waiting for the download.
  engine::detach([](TestPageImage* self, engine::Lifetime::Token token, std::string url) -> Task<void> {
    try {
      auto pixbuf = co_await fetchUprightPicture(url);
      // The widget may have been destroyed during the wait, so the token is checked before self is
      // used.
      if (!token) co_return;
      self->finish(std::move(pixbuf));
    } catch (...) {
      // A failure can also arrive after the widget is gone, so the same check comes first here.
      if (!token) co_return;
      appLogger().w("测试图片加载失败: " + url, std::current_exception());
      self->fail();
    }
  }(this, _lifetime.token(), std::move(url)));
}

TestPageImage::~TestPageImage() {
  // Ending the lifetime makes a download still under way stop at its token check. The tick
  // callback uses this object too and is removed if a fade is running; an id of 0 means there is
  // none.
  _lifetime.end();
  if (_fadeTick) _picture.remove_tick_callback(_fadeTick);
}

void TestPageImage::finish(Glib::RefPtr<Gdk::Pixbuf> pixbuf) {
  _pixbuf = std::move(pixbuf);
  _state = State::loaded;
  _spinner.stop();
  _spinner.hide();
  // The fade runs on the frame clock from the first frame that shows the picture.
  _fadeTick = _picture.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    // A negative start means that no frame has been seen yet, so the fade begins with the first
    // tick and not with the end of the download.
    if (_fadeStart < 0) _fadeStart = now;
    // Frame times are in microseconds, so the fade is converted to 1,500,000 of them. After
    // 750,000 t is 0.5, and a quadratic ease-in gives an opacity of 0.25. The cast to double
    // prevents an integer division, which would stay at 0 until the end.
    const double t = static_cast<double>(now - _fadeStart) /
                     std::chrono::duration_cast<std::chrono::microseconds>(kTestImageFade).count();
    _opacity = easeInQuad(t);
    _picture.queue_draw();
    if (t < 1) return true;
    // Returning false removes the callback; clearing the id first keeps the destructor from
    // removing it a second time.
    _fadeTick = 0;
    return false;
  });
}

void TestPageImage::fail() {
  _state = State::failed;
  _spinner.stop();
  _spinner.hide();
  // A direct show() works despite the no-show-all flag, which only affects show_all().
  _error->show();
}

bool TestPageImage::drawPicture(const Cairo::RefPtr<Cairo::Context>& cr) {
  // There is nothing to paint while loading, after a failed download or at the very start of the
  // fade. Returning false lets GTK go on with its normal drawing.
  if (!_pixbuf || _opacity <= 0) return false;
  const double w = _picture.get_allocated_width(), h = _picture.get_allocated_height();
  frame::roundedRect(cr, 0, 0, w, h, 10);
  cr->clip();
  // Cover: the picture fills the box, its overflow cut off evenly.
  const double pw = _pixbuf->get_width(), ph = _pixbuf->get_height();
  // The larger ratio makes the picture cover both sides. For a 300 by 200 picture in a 150 by 150
  // box the ratios are 0.5 and 0.75; 0.75 gives 225 by 150, and the shift of -37.5 px cuts the
  // same amount off left and right.
  const double scale = std::max(w / pw, h / ph);
  // The shift comes before the scaling because it is measured in widget pixels; the other way
  // round it would be scaled too.
  cr->translate((w - pw * scale) / 2, (h - ph * scale) / 2);
  cr->scale(scale, scale);
  Gdk::Cairo::set_source_pixbuf(cr, _pixbuf, 0, 0);
  cr->paint_with_alpha(_opacity);
  return false;
}

TestPage::TestPage(std::optional<std::string> imageUrl) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  set_name("e2e_test_page");
  // Without a context the bar keeps its fixed green gradient.
  auto* bar = Gtk::make_managed<GradientBar>(
      "Image Test", [] { return GradientBar::Look{{Color(0xFF18BA7C), Color(0xFF109E69)}, std::nullopt}; }, nullptr,
      nullptr, std::vector<Gtk::Widget*>{}, nullptr, 18);
  pack_start(*bar, Gtk::PACK_SHRINK);
  // The overlay and the drawing area have no input window of their own, so an event box around
  // them receives the click.
  auto* tap = Gtk::make_managed<Gtk::EventBox>();
  tap->set_name("e2e_test_image");
  tap->set_halign(Gtk::ALIGN_CENTER);
  tap->set_valign(Gtk::ALIGN_CENTER);
  // Without an address the page loads the test picture under the configured image base.
  tap->add(*Gtk::make_managed<TestPageImage>(imageUrl.value_or(Config::imgBaseUrl() + "test/image_test.jpg")));
  // The hand over the picture, which is what answers a click.
  tap->signal_realize().connect([tap] {
    // A cursor is set on the GDK window, which exists only once the widget is realized.
    tap->get_window()->set_cursor(Gdk::Cursor::create(tap->get_display(), "pointer"));
  });
  tap->signal_button_release_event().connect([this](GdkEventButton*) {
    appLogger().d("测试图片被点击");
    auto* dialog = new Gtk::MessageDialog("Image view by the vokra team", false, Gtk::MESSAGE_INFO, Gtk::BUTTONS_OK);
    // get_toplevel() returns a plain widget when the page is not inside a window, hence the
    // checked cast.
    if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel())) dialog->set_transient_for(*top);
    // The dialog is shown without blocking and no parent owns it, so it deletes itself on its
    // response, which closing the window also sends.
    dialog->signal_response().connect([dialog](int) { delete dialog; });
    dialog->show();
    return true;
  });
  pack_start(*tap, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

// Only builders are stored, so each page is made when its route is opened. "/test" passes no
// address and so shows the default picture.
void registerDocumentPages() {
  ScreenRegistry::registerScreen("/privacy", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<LegalDocumentPage>("隐私政策", "assets/privacy.html", "assets/privacy_android.html");
  });
  ScreenRegistry::registerScreen("/protocol", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<LegalDocumentPage>("用户使用协议", "assets/protocol.html", "assets/protocol_android.html");
  });
  ScreenRegistry::registerScreen("/study_date_rules",
                                 [](const RoutePage&) -> Gtk::Widget* { return Gtk::make_managed<StudyDateRulesPage>(); });
  ScreenRegistry::registerScreen("/test", [](const RoutePage&) -> Gtk::Widget* { return Gtk::make_managed<TestPage>(); });
}

}  // namespace vokra
