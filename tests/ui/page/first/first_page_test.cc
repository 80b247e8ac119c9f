// The splash over its gate with recording collaborators: the consent dialog after the first frame and
// its buttons under real clicks, the status line in its three looks, and the breathing logo.
#include "app/page/first/first_page.h"

#include "app/model/privacy_consent.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/db/tables/users.h"
#include "app/model/guest_user.h"
#include "app/page/first/splash_spinner.h"
#include "app/state/first/models/first_frame_text.h"
#include "app/widget/dialog_kit.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::iterateUntil;

// Runs the splash page against collaborators that record calls or answer from the fixture's
// fields, then checks the widgets and the records. A test sets the fields, show() builds a page
// over a fresh state made from deps(), and clicks drive the gate from consent to navigation, exit
// or an error line. Since the collaborators read the fields when called, a test can change an
// outcome between two clicks. The logo and spinner tests need no window: they check a scale and
// painted pixels as plain functions of time and turn.
const std::string kAssets = std::string(VOKRA_BUNDLE_DIR) + "/assets";

class Splash : public testing::Test {
 protected:
  // The picture is taken while the page is still attached. The page then goes before the fixture's
  // fields, because the lambdas in its state capture this fixture, and the short settle lets
  // pending loop work run first.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    test::settleWithin(20ms);
  }

  // Builds a new set of collaborators on each call, all tied to the same fixture fields, so a
  // second page in one test sees what the first one left behind, such as an accepted version.
  FirstPageState::Deps deps() {
    return FirstPageState::Deps{
        .readAcceptedVersion = [this] { return stored; },
        .writeAcceptedVersion = [this](std::int64_t v) -> Task<bool> {
          written.push_back(v);
          // The write feeds the read, so a state that asks again gets the version just accepted.
          stored = v;
          co_return true;
        },
        .version = [] { return FirstPageState::Version{"2.4.0", "110"}; },
        .refreshContentFlags = []() -> Task<void> { co_return; },
        .checkForUpdate = [](std::int64_t) -> Task<std::optional<UpdateCheckResult>> { co_return std::nullopt; },
        .downloadUpdate = [](UpdateInfo) -> Task<void> { co_return; },
        .linuxUrl = [] { return std::string("http://127.0.0.1:9/pkg"); },
        .lastLoggedInUser = [this]() -> Task<std::optional<User>> {
          // This message comes back on the status line behind the login prefix, as "登录失败: database
          // is locked".
          if (userLoadFails) throw std::runtime_error("database is locked");
          co_return std::nullopt;
        },
        .loggedInUser = []() -> Task<Result<UserVo>> { co_return Result<UserVo>("401", "用户未登录", false); },
        .setLoggedInUser = [](std::string) -> Task<void> { co_return; },
        .logout = []() -> Task<void> { co_return; },
        .go = [this](std::string_view location, std::any) { navigations.emplace_back(location); },
        .push = [this](std::string_view location) { pushes.emplace_back(location); },
        .startupError = [this] { return startupError; },
        .exitProcess = [this](int status) { exits.push_back(status); },
        .debugPrint = [](const std::string&) {},
        .logError = [](const std::string&, std::exception_ptr, const std::string&) {},
        .scheduler = &scheduler,
    };
  }

  // Settles before returning, so the first steps of the gate may already be over. A test that
  // wants the very first look builds its page by hand instead.
  FirstPage& show() {
    page = Gtk::make_managed<FirstPage>(std::make_shared<FirstPageState>(deps()), nullptr, 0, kAssets);
    ui.root.pack_start(*page, true, true);
    page->show();
    ui.settle();
    return *page;
  }
  Gtk::Widget* shown(const std::string& name) { return test::findWidget(ui.window, name); }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }

  test::DialogTestWindow ui;
  test::FakeScheduler scheduler;
  FirstPage* page = nullptr;
  std::optional<std::int64_t> stored;
  std::optional<std::string> startupError;
  bool userLoadFails = false;
  std::vector<std::int64_t> written;
  std::vector<std::string> navigations, pushes;
  std::vector<int> exits;
};

TEST_F(Splash, ConsentDialogOpensAfterTheFirstFrameAndOnlyItsButtonsAnswer) {
  show();
  ASSERT_NO_THROW(iterateUntil([&] { return shown("e2e_privacy_dialog") != nullptr; }, 5s));
  ui.settle();
  ui.snapshot("splash-consent.png");
  EXPECT_EQ(text("e2e_privacy_title"), "服务协议与隐私政策");
  EXPECT_EQ(text("e2e_privacy_note"), "点击“同意并继续”即表示您已阅读并接受上述协议。");
  EXPECT_TRUE(ui.showsText("《用户协议》"));
  EXPECT_TRUE(ui.showsText(" 与 "));
  EXPECT_EQ(text("e2e_first_version"), "") << "the version is read after the consent; no line before it";

  Gtk::Widget* barrier = shown("privacy_consent");
  ASSERT_NE(barrier, nullptr);
  test::clickOn(ui.window, *barrier, 8, 8);  // outside the card
  ui.settle();
  EXPECT_NE(shown("e2e_privacy_dialog"), nullptr) << "a tap outside does not close it";

  // Both links push their route and leave the dialog open; the accept button is still there to be
  // clicked afterwards.
  test::clickOn(ui.window, *shown("e2e_privacy_protocol_link"));
  test::clickOn(ui.window, *shown("e2e_privacy_policy_link"));
  EXPECT_EQ(pushes, (std::vector<std::string>{"/protocol", "/privacy"}));

  test::clickOn(ui.window, *shown("e2e_privacy_accept"));
  // Navigation comes after the consent is stored and the stored user is looked up. With no last
  // user the gate ends at /login, so waiting for it covers the whole path.
  ASSERT_NO_THROW(iterateUntil([&] { return !navigations.empty(); }, 5s));
  ui.settle();
  EXPECT_EQ(written, std::vector<std::int64_t>{kCurrentPrivacyVersion});
  EXPECT_EQ(shown("e2e_privacy_dialog"), nullptr);
  EXPECT_EQ(navigations, std::vector<std::string>{"/login"});
  EXPECT_EQ(text("e2e_first_version"), "版本 2.4.0(110)");
  EXPECT_TRUE(exits.empty());
}

TEST_F(Splash, DecliningEndsTheProcessWithStatusZero) {
  show();
  ASSERT_NO_THROW(iterateUntil([&] { return shown("e2e_privacy_decline") != nullptr; }, 5s));
  ui.settle();
  // exitProcess just records its status here, so the test carries on after the click and can check
  // that declining stored no consent.
  test::clickOn(ui.window, *shown("e2e_privacy_decline"));
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_TRUE(written.empty());
}

TEST_F(Splash, StatusLine) {
  // A stored version equal to the current one lets the gate pass without asking, so no dialog
  // covers the status line.
  stored = kCurrentPrivacyVersion;
  {
    SCOPED_TRACE("a start-up error set before the first redraw");
    startupError = "应用初始化失败：disk full";
    // Both failures are armed at once, so the text below shows that the start-up error takes
    // precedence over the login's.
    userLoadFails = true;
    show();
    ASSERT_NO_THROW(iterateUntil([&] { return shown("e2e_first_retry") != nullptr; }, 5s));
    EXPECT_EQ(shown("e2e_privacy_dialog"), nullptr);
    EXPECT_EQ(text("e2e_first_status"), "应用初始化失败：disk full");
    EXPECT_EQ(test::colourOf(*shown("e2e_first_status")), "#ff5252");
    EXPECT_EQ(shown("e2e_first_spinner"), nullptr);
    ASSERT_NE(shown("e2e_first_retry"), nullptr);
    ui.snapshot("splash-startup-error.png");
  }
  {
    SCOPED_TRACE("the automatic login's error once the start-up error is gone");
    // Cleared before the retry, so the user lookup, which still fails, is what supplies the next
    // message.
    startupError.reset();
    test::clickOn(ui.window, *shown("e2e_first_retry"));
    ASSERT_NO_THROW(iterateUntil([&] { return text("e2e_first_status") == "登录失败: database is locked"; }, 5s))
        << text("e2e_first_status");
    EXPECT_NE(shown("e2e_first_retry"), nullptr);
    EXPECT_TRUE(navigations.empty());
  }
  ui.discard(*page);
  {
    SCOPED_TRACE("no error: a spinner in the primary colour over the step's text");
    userLoadFails = false;
    startupError.reset();
    // Built without show(), whose settling could carry the gate past its first step. Waiting for a
    // single draw catches the preparing text and the spinner.
    page = Gtk::make_managed<FirstPage>(std::make_shared<FirstPageState>(deps()), nullptr, 0, kAssets);
    ui.root.pack_start(*page, true, true);
    page->show();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(ui.window.gobj()));
    EXPECT_EQ(text("e2e_first_status"), FirstPageState::kPreparing);
    EXPECT_NE(shown("e2e_first_spinner"), nullptr);
    EXPECT_EQ(shown("e2e_first_retry"), nullptr);
    EXPECT_EQ(test::colourOf(*shown("e2e_first_spinner")), "#0b7c9e");
    EXPECT_EQ(test::colourOf(*shown("e2e_first_status")), "#3e4a52");
  }
}

// The runner lays these texts out ahead in these fonts; a label that drifted from them would make it
// load the wrong fonts.
TEST_F(Splash, TheFirstFrameTextsAreTheLabelsInTheFontsTheToolkitGivesThem) {
  page = Gtk::make_managed<FirstPage>(std::make_shared<FirstPageState>(deps()), nullptr, 0, kAssets);
  ui.root.pack_start(*page, true, true);
  page->show();
  // The loop has not been run since show(), so the labels must already carry their text and font
  // at this point.
  for (const SplashText& t : splashFirstFrameTexts()) {
    SCOPED_TRACE(t.widgetName);
    auto* label = dynamic_cast<Gtk::Label*>(shown(t.widgetName));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->get_text(), t.text);
    // The font is read from the label's Pango context, where the style sheet has been applied. The
    // returned string belongs to the caller, hence the g_free after the comparison.
    char* font = pango_font_description_to_string(pango_context_get_font_description(label->get_pango_context()->gobj()));
    EXPECT_EQ(std::string(font), splashFontDescription(t.font));
    g_free(font);
  }
}

TEST(SplashLogo, BreathesThreePercentEveryFourSeconds) {
  struct Case {
    std::int64_t ms;
    double scale;
  };
  // The points fit 1 + 0.03·|sin(π·ms/4000)|: 1000 ms gives sin(π/4), a scale of about 1.0212,
  // 2000 ms the peak of 1.03, and 7000 ms mirrors 1000 ms on the way down.
  for (const Case& c : std::vector<Case>{{0, 1.0},
                                         {2000, 1.03},
                                         {4000, 1.0},
                                         {6000, 1.03},
                                         {8000, 1.0},
                                         {1000, 1 + 0.03 * std::sin(M_PI / 4)},
                                         {7000, 1 + 0.03 * std::sin(M_PI / 4)}}) {
    SCOPED_TRACE(c.ms);
    EXPECT_NEAR(FirstPage::breathingScale(c.ms), c.scale, 1e-9);
  }
}

// The ring painted 20 px across in an opaque colour: the round head opaque, the tail fading
// counter-clockwise behind it, the gap clockwise of the head clear, and the whole turning clockwise.
TEST(SplashSpinner, HeadLeadsClockwiseWithTheTailFadingBehindIt) {
  struct Case {
    double turn;
    int x, y;
    // Both bounds are inclusive. The ranges leave room for edge smoothing, while 0 to 0 demands a
    // pixel that was not painted at all.
    int minAlpha, maxAlpha;
    const char* what;
  };
  // The later turns repeat the first positions rotated: at 0.25 the head has moved from (10, 3) to
  // (17, 10), and the top now has the range that (3, 10) had at turn 0.
  const std::vector<Case> cases{
      {0, 10, 3, 250, 255, "the head at the top"},
      {0, 3, 10, 200, 255, "a quarter turn behind the head, still near opaque"},
      {0, 10, 17, 90, 170, "half a turn behind, half faded"},
      {0, 17, 10, 5, 60, "three quarters behind, nearly gone"},
      {0, 13, 4, 0, 0, "the gap ahead of the head"},
      {0, 10, 10, 0, 0, "the hole in the middle"},
      {0.25, 17, 10, 250, 255, "a quarter turn on: the head at the right"},
      {0.25, 10, 3, 200, 255, "a quarter turn on: just behind the head at the top"},
      {0.25, 10, 17, 5, 60, "a quarter turn on: the tail's end at the bottom"},
      {0.5, 10, 17, 250, 255, "half a turn on: the head at the bottom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 20, 20);
    auto cr = Cairo::Context::create(surface);
    // The source is opaque, so any alpha below 255 comes from the spinner's fade or its edges.
    cr->set_source_rgb(0.04, 0.49, 0.62);
    SplashSpinner::paint(cr, 20, c.turn);
    // Cairo may hold back drawing, so the surface is flushed before its bytes are read directly.
    surface->flush();
    // A pixel is a native-endian 32-bit word with alpha in the top byte, which is byte 3 on a
    // little-endian machine. With a stride of 80, pixel (10, 3) has its alpha at 3·80 + 10·4 + 3 =
    // 283.
    const int alpha = surface->get_data()[c.y * surface->get_stride() + c.x * 4 + 3];
    EXPECT_GE(alpha, c.minAlpha);
    EXPECT_LE(alpha, c.maxAlpha);
  }
}

}  // namespace
}  // namespace vokra
