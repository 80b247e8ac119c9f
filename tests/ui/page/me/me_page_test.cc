// The Me tab over its state, a real database file and the fake app server, driven by real clicks:
// the spinner until the figures are there, the profile and achievement cards, the 30-day strip, the
// settings card's header and menu for a learner, an administrator and the guest.
#include "app/page/me/me_page.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/page/me/me_daka_strip.h"
#include "app/page/me/me_page_links.h"
#include "app/page/me/me_settings_card.h"
#include "app/router/app_router.h"
#include "app/services/notifications/notification_util.h"
#include "app/services/sync/sync_log_service.h"
#include "app/services/user/user_bo.h"
#include "app/state/me/me_page_texts.h"
#include "app/widget/cairo_text.h"
#include "app/widget/router/router_view.h"
#include "tests/integration/services/user/user_test_base.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::kNow;
using test::runUntilComplete;

// Runs the whole Me page over a fixture database and a scripted server, with a router whose
// location tells which page a click opened. A test logs a user in, calls show() or showLoaded()
// and, for the menu, openSettings(); replies and preferences meant for the first load have to be
// set before that. Widgets are looked up by name each time, because the page may build its cards
// again while a test runs.
class MePageView : public test::UserFileTest {
 protected:
  void SetUp() override {
    test::UserFileTest::SetUp();
    server.on("GET", "/getUserRank.do", FakeReply::result(87.5));
    // The second count is the 2 that the settings header's pill shows, and later the support
    // tile's.
    server.on("GET", "/getMsgCounts.do", FakeReply::result({{"first", 0}, {"second", 2}}));
    socketEnv->online = false;
    ui.window.set_default_size(900, 860);
  }
  void TearDown() override {
    // Taken before the page is discarded, so the picture shows what the failing test saw.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    test::settleWithin(50ms);  // loads still running see the disposed state
    test::UserFileTest::TearDown();
  }
  MePage& show() {
    auto c = MePageState::Collaborators::app();
    c.userBo = &bo;
    c.syncLog = &syncLog;
    // Sync requests are answered with nothing, and the download dialog below is a null pointer, so
    // neither starts work of its own during a test.
    c.requestSync = [] {};
    c.requestSyncAndWait = []() -> Task<void> { co_return; };
    c.socket = &socket;
    c.downloadDialog = [] { return std::shared_ptr<DictDownloadDialogPort>(); };
    c.tabs = &tabs;
    MePageOptions options;
    options.env.router = &router;
    options.env.dialogHost = &ui.overlay;
    // Logging out only counts here, so the test can check that switching accounts asked for it
    // once.
    options.env.logout = [this]() -> Task<void> {
      ++logouts;
      co_return;
    };
    // The page is managed by the container it is packed into, and it holds the state moved into
    // it. The fixture's pointer is only a view of it, reset in TearDown after the discard.
    page = Gtk::make_managed<MePage>(MePageState::create(std::move(c)), std::move(options));
    ui.root.pack_start(*page, true, true);
    page->show();
    return *page;
  }
  // Shows the page and waits for its first load.
  MePage& showLoaded() {
    show();
    // A non-fatal check, since the fatal ones cannot be used in a function that returns a value.
    // The name is looked for as well as the flag, so the content is on screen and not merely
    // loaded.
    EXPECT_TRUE(test::waitFor([&] { return !page->state().loading() && ui.find("e2e_me_name"); }, 8s));
    ui.settle();
    return *page;
  }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  // Opens the settings card by a click on its header.
  void openSettings() {
    screen.click("e2e_me_settings_header");
    // Both animations have to end, the revealer's and the arrow's, or a following click would aim
    // at a tile that is still moving. The revealer is looked up on each poll because the card can
    // be replaced.
    ASSERT_TRUE(test::waitFor([&] {
      auto* r = dynamic_cast<Gtk::Revealer*>(ui.find("e2e_me_settings_revealer"));
      return r && r->get_child_revealed() && page->settingsCard()->arrowTurn() == 1;
    }, 8s));
    ui.settle();
  }
  // The menu's tiles as shown, top to bottom: (key, title).
  std::vector<std::pair<std::string, std::string>> tiles() {
    std::vector<std::pair<std::string, std::string>> out;
    auto* menu = dynamic_cast<Gtk::Container*>(ui.find("e2e_me_menu"));
    if (!menu) return out;
    const std::string prefix = "e2e_me_tile_";
    for (Gtk::Widget* child : menu->get_children()) {
      const std::string name = child->get_name();
      // Only children whose name starts with the prefix count, and only while mapped. For
      // e2e_me_tile_theme the key is theme, and the title is read from the label
      // e2e_me_tile_theme_title.
      if (name.rfind(prefix, 0) != 0 || !child->get_mapped()) continue;
      const std::string key = name.substr(prefix.size());
      out.emplace_back(key, label(name + "_title"));
    }
    return out;
  }
  bool hasDivider(const std::string& key) {
    Gtk::Widget* row = ui.find("e2e_me_tile_" + key + "_row");
    // A row that cannot be found also reads as having no divider.
    return row && row->get_style_context()->has_class("me-tile-divider");
  }
  void setStatus(const DateTime& day, UserDayStatus status) {
    // Writes the status straight through the DAO, past the rules of a real check-in, and for user
    // u1 only.
    runUntilComplete(db->dao<UserStudyDailyStatsDao>().updateDayStatus("u1", day, status));
  }

  UserBo bo;
  SyncLogService syncLog{localParamsSyncLogStore([] { return MyDatabase::instance(); })};
  // Has to be declared before the socket, which is built from it.
  std::shared_ptr<test::FakeSocketEnvironment> socketEnv = std::make_shared<test::FakeSocketEnvironment>("http://127.0.0.1:9");
  SocketIoClient socket{socketEnv};
  LiveTabStates tabs;
  AppRouter router;
  int logouts = 0;
  test::DialogTestWindow ui;
  // The page's column is scrolled so that a control is in view before it is clicked.
  test::ScreenDriver screen{
      ui.window,
      {.scroll = test::Scroll{.in = {"e2e_me_scroll"}, .edge = test::Scroll::Edge::top, .margin = 100, .always = true},
       .afterClick = test::AfterClick::briefly}};
  MePage* page = nullptr;
};

TEST_F(MePageView, ShowsASpinnerUntilLoadedThenTheProfileFiguresAndTheThirtyDays) {
  auto u = userRow("u1");
  // The blanks around the name check that the card trims it. The times are chosen for their
  // format: 3660 seconds read 1h 1m, and 7200 read 2h without minutes.
  u.nickName = "  小明  ";
  u.dakaDayCount = 5;
  u.todayLearningSeconds = 3660;
  u.totalLearningSeconds = 7200;
  logIn(u);
  ASSERT_TRUE(runUntilComplete(bo.getDayStatuses()).success);  // the one backfill runs before the records below
  // The strip ends with today, so these three days become the cells 29, 28 and 27.
  setStatus(kNow, UserDayStatus::dakaed);
  setStatus(DateTime::local(2026, 12, 14, 9, 0), UserDayStatus::loggedIn);
  setStatus(DateTime::local(2026, 12, 13, 9, 0), UserDayStatus::studied);

  show();
  auto* spinner = dynamic_cast<Gtk::Spinner*>(test::findWidget(ui.window, "e2e_me_spinner", false));
  ASSERT_TRUE(spinner);
  EXPECT_EQ(dynamic_cast<Gtk::Stack*>(spinner->get_parent())->get_visible_child_name(), "loading");
  EXPECT_EQ(server.requestsTo("/getUserRank.do").size(), 0u) << "nothing loads before the first frame";

  // The strip paints its texts with cairo, so they are no labels to be read by name. The log has
  // to exist before the strip is first drawn in order to catch them.
  CairoTextLog drawn;
  ASSERT_TRUE(test::waitFor([&] { return label("e2e_me_rank") == "87.5%"; }, 8s));
  ui.settle();
  ui.snapshot("me-page-learner-closed.png");
  EXPECT_EQ(ui.find("e2e_me_spinner"), nullptr) << "the spinner is gone";
  EXPECT_EQ(label("e2e_me_name"), "小明");
  EXPECT_EQ(label("e2e_me_daka_days"), "5");
  EXPECT_EQ(label("e2e_me_mastered"), "0");
  EXPECT_EQ(label("e2e_me_focus_text"), "今日 1h 1m · 累计 2h");
  EXPECT_EQ(label("e2e_me_badge_wall_subtitle"), "点亮成就图鉴");
  EXPECT_EQ(ui.find("e2e_me_worn_badges"), nullptr) << "no worn badges, no badge group";
  const std::string quote = label("e2e_me_quote");
  // Only the opening quotation mark is checked; the wording of the quote is left open.
  EXPECT_EQ(quote.rfind("“", 0), 0u) << quote;

  // Today's check-in is the bottom-right cell in the primary colour with a white "今天"; the logged-in
  // day before it is drawn and counted like a day without study.
  EXPECT_EQ(label("e2e_me_legend_dakaed"), "已打卡 (1)");
  EXPECT_EQ(label("e2e_me_legend_studied"), "未打卡 (1)");
  // The three figures add up to the 30 cells: one checked in, one studied and 28 others, among
  // them the day that was only logged in.
  EXPECT_EQ(label("e2e_me_legend_other"), "未学习 (28)");
  MeDakaStrip& strip = *page->dakaStrip();
  ASSERT_EQ(strip.cellCount(), 30u);
  const auto palette = AppThemeConfig::of(DarkMode::instance().themeStyle());
  EXPECT_EQ(strip.cellFill(29), palette.primary);
  EXPECT_FALSE(strip.cellHasBorder(29));
  EXPECT_EQ(strip.todayInk(), Color(0xFFFFFFFF));
  EXPECT_EQ(strip.cellFill(28), Color(0xFFF1F5F9)) << "LOGGEDIN is filled as NOT_LOGIN";
  EXPECT_TRUE(strip.cellHasBorder(28));
  EXPECT_EQ(strip.cellFill(27), palette.dakaStudiedColor());
  EXPECT_TRUE(drawn.contains("今天"));

  const double w = strip.get_allocated_width();
  const auto last = strip.cellRect(29), first = strip.cellRect(0);
  // Ten cells share the width left after 36 pixels of gaps, nine gaps of 4. A strip 436 wide would
  // have cells of 40 × 36.
  EXPECT_NEAR(last.get_width(), (w - 36) / 10, 1);
  EXPECT_NEAR(last.get_height(), (w - 36) / 10 * 0.9, 1);
  EXPECT_NEAR(last.get_x() + last.get_width(), w, 1) << "the last cell ends the third row";
  EXPECT_EQ(first.get_x(), 0);
  // Cell 29 is the tenth of the third row, so at least two full cell heights lie above it.
  EXPECT_GT(last.get_y(), 2 * last.get_height());
  // What is on screen there: the primary colour left of the text.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, strip.get_allocated_width(), strip.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  // The widget is drawn onto a surface in memory, so the pixels read do not depend on what covers
  // the window.
  gtk_widget_draw(GTK_WIDGET(strip.gobj()), cr->cobj());
  // Cairo requires a flush before the surface's memory is read directly.
  surface->flush();
  // Four pixels in from the cell's left edge at half its height: inside the fill, but before the
  // centred text begins.
  const int px = last.get_x() + 4, py = last.get_y() + last.get_height() / 2;
  const unsigned char* p = surface->get_data() + py * surface->get_stride() + px * 4;
  // ARGB32 stores each pixel as one native 32-bit word, so on a little-endian machine the bytes
  // run blue, green, red, alpha.
  EXPECT_NEAR(p[2], palette.primary.red(), 3);
  EXPECT_NEAR(p[1], palette.primary.green(), 3);
  EXPECT_NEAR(p[0], palette.primary.blue(), 3);
}

TEST_F(MePageView, TheThreeLatestWornBadgesShowAndTheProfileShortcutsOpenTheirPages) {
  logIn(userRow("u1"));
  const char* codes[] = {"VOCAB_FINISH_BOOK", "PERFECT_SCORE", "EASY_FLOW", "DAWN_LEARN", "NIGHT_LEARN"};
  // The badges are dated 1 to 5 December in the order of the codes, and the third, EASY_FLOW, is
  // not worn. That leaves NIGHT_LEARN, DAWN_LEARN and PERFECT_SCORE as the latest three worn,
  // while VOCAB_FINISH_BOOK is worn but cut off as the fourth.
  for (int i = 0; i < 5; ++i) {
    const DateTime at = DateTime::local(2026, 12, 1 + i, 9, 0);
    db->userBadges().insert(UserBadge{.id = std::string("b-") + codes[i], .userId = "u1", .badgeCode = codes[i],
                                      .unlockedAt = at, .isEquipped = i != 2, .createTime = at, .updateTime = at});
  }
  showLoaded();
  // The subtitle counts the badge that is not worn too.
  EXPECT_EQ(label("e2e_me_badge_wall_subtitle"), "已点亮 5 枚勋章");
  auto* group = dynamic_cast<Gtk::Container*>(ui.find("e2e_me_worn_badges"));
  ASSERT_TRUE(group);
  std::vector<std::string> shown;
  // The badges sit in the group's first child, and the order of its children is the order shown.
  for (Gtk::Widget* b : dynamic_cast<Gtk::Container*>(group->get_children().at(0))->get_children())
    shown.push_back(b->get_name());
  EXPECT_EQ(shown, (std::vector<std::string>{"e2e_me_worn_badge_NIGHT_LEARN", "e2e_me_worn_badge_DAWN_LEARN",
                                             "e2e_me_worn_badge_PERFECT_SCORE"}))
      << "worn only, most recently updated first, three at most";

  // The first load has already asked for the rank, so the reload is recognised by one request more
  // than this.
  const auto loads = server.requestsTo("/getUserRank.do").size();
  screen.click("e2e_me_worn_badges");
  ASSERT_TRUE(test::waitFor([&] { return router.currentLocation() == "荣耀勋章墙"; }, 8s));
  router.pop();
  ASSERT_TRUE(test::waitFor([&] { return server.requestsTo("/getUserRank.do").size() == loads + 1; }, 8s))
      << "the page loads again when the wall closes";

  screen.click("e2e_me_level_chip");
  ASSERT_TRUE(test::waitFor([&] { return router.currentLocation() == "成长之路"; }, 8s));
  router.pop();
  screen.click("e2e_me_review_distribution");
  ASSERT_TRUE(test::waitFor([&] { return router.currentLocation() == "复习分布图"; }, 8s));
  router.pop();
  screen.click("e2e_me_focus_time");
  ASSERT_TRUE(test::waitFor([&] { return router.currentLocation() == "/study_stats"; }, 8s));
}

TEST_F(MePageView, ADarkStyleBuildsTheCardsAgainAndKeepsTheOpenCardAndThePlaceScrolledTo) {
  logIn(userRow("u1"));
  showLoaded();
  openSettings();
  const auto before = tiles();
  // Scrolled down with the wheel to the theme's tile, where the style is chosen.
  ASSERT_TRUE(ui.find("e2e_me_tile_theme"));
  ui.wheelIntoView(*ui.find("e2e_me_tile_theme"), 0);
  ui.settle();
  const auto scrolled = [&] {
    auto* s = dynamic_cast<Gtk::ScrolledWindow*>(ui.find("e2e_me_scroll"));
    // Without the widget the value is -1, which lies more than a pixel from the positive place
    // checked below, so a missing scroller cannot pass as an unchanged position.
    return s ? s->get_vadjustment()->get_value() : -1.0;
  };
  const double place = scrolled();
  ASSERT_GT(place, 0) << "the window shows the tile without scrolling";
  // Kept only to compare addresses. Once the style changes the old card may be destroyed, so it
  // must not be used for anything else.
  Gtk::Widget* oldCard = page->settingsCard();
  DarkMode::instance().setThemeStyle(AppThemeStyle::midnight);
  ASSERT_TRUE(test::waitFor([&] { return page->settingsCard() != oldCard && !tiles().empty(); }, 8s));
  ui.settle();
  EXPECT_TRUE(test::waitFor([&] { return std::abs(scrolled() - place) < 1; }, 8s))
      << "the page jumped from " << place << " to " << scrolled();
  ui.snapshot("me-page-midnight-open.png");
  EXPECT_EQ(tiles(), before) << "the card stays open with the same menu";
  EXPECT_EQ(label("e2e_me_settings_toggle"), "收起");
  EXPECT_EQ(label("e2e_me_tile_theme_trailing"), std::string(AppThemeStyle(AppThemeStyle::midnight).label()));
  EXPECT_EQ(page->dakaStrip()->cellFill(0), Color(0xFFFFFFFF).withOpacity(0.08)) << "dark palettes fill with white";
}

// A style chosen in its dialog while the card is open: the header keeps what an open card shows (收起,
// no reminder, no pill), and closing the card brings the reminder back.
TEST_F(MePageView, AStyleChosenWithTheCardOpenKeepsTheOpenHeader) {
  // Starts from a known style, so that choosing sunset is sure to be a change.
  DarkMode::instance().setThemeStyle(AppThemeStyle::emerald);
  logIn(userRow("u1"));
  runUntilComplete(Prefs::write(NotificationUtil::kHourKey, 20));
  runUntilComplete(Prefs::write(NotificationUtil::kMinuteKey, 0));
  showLoaded();
  // showLoaded() does not wait for the message counts. Seeing the pill here first means that its
  // absence later comes from the open card and not from a count still on its way.
  ASSERT_TRUE(test::waitFor([&] { return label("e2e_me_header_pill") == "2"; }, 8s));
  openSettings();
  ASSERT_EQ(ui.find("e2e_me_header_reminder"), nullptr);
  screen.click("e2e_me_tile_theme");
  const std::string tile = "e2e_theme_tile_" + std::string(AppThemeStyle(AppThemeStyle::sunset).code());
  ASSERT_TRUE(test::waitFor([&] { return ui.find(tile) != nullptr; }, 8s));
  ui.settle();
  // Clicked directly, because the screen driver would first scroll the page's column, and the
  // dialog's tiles are not in it.
  test::clickOn(ui.window, *ui.find(tile));
  ASSERT_TRUE(test::waitFor([&] { return DarkMode::instance().themeStyle() == AppThemeStyle::sunset; }, 8s));
  // The style changes before the cards show it, so the tile's new text is waited for as well; only
  // then do the header checks look at the restyled card.
  ASSERT_TRUE(test::waitFor([&] {
    return label("e2e_me_tile_theme_trailing") == std::string(AppThemeStyle(AppThemeStyle::sunset).label());
  }, 8s));
  ui.settle();
  ui.snapshot("me-page-restyled-open.png");
  EXPECT_EQ(label("e2e_me_settings_toggle"), "收起");
  EXPECT_EQ(ui.find("e2e_me_header_reminder"), nullptr) << "the reminder stands beside 收起";
  EXPECT_EQ(ui.find("e2e_me_header_pill"), nullptr);

  ASSERT_TRUE(ui.find("e2e_dialog_done"));
  // The dialog lies over the page and has to be closed before the card's header can be clicked.
  test::clickOn(ui.window, *ui.find("e2e_dialog_done"));
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_theme_select_dialog") == nullptr; }, 8s));
  ui.settle();
  screen.click("e2e_me_settings_header");
  ASSERT_TRUE(test::waitFor([&] { return label("e2e_me_settings_toggle") == "展开"; }, 8s));
  EXPECT_TRUE(test::waitFor([&] { return ui.find("e2e_me_header_reminder") != nullptr; }, 8s));
  EXPECT_EQ(label("e2e_me_header_reminder_text"), "每天 20:00");
}

TEST_F(MePageView, TheLargestTextSizeChosenInItsDialogGrowsThePagesTextsAtOnce) {
  logIn(userRow("u1"));
  showLoaded();
  openSettings();
  const std::vector<std::string> names = {"e2e_me_name", "e2e_me_tile_font_scale_title", "e2e_me_tile_theme_title"};
  std::vector<double> before;
  for (const auto& name : names) {
    Gtk::Widget* w = ui.find(name);
    ASSERT_TRUE(w) << name;
    // The sizes are measured from the live widgets in the order of names, so before[0] belongs to
    // the nick name.
    before.push_back(test::fontPx(*w));
  }
  screen.click("e2e_me_tile_font_scale");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_font_tile_large") != nullptr; }, 8s));
  ui.settle();
  test::clickOn(ui.window, *ui.find("e2e_font_tile_large"));
  ASSERT_TRUE(test::waitFor([&] { return DarkMode::instance().fontScale() == AppFontScale::large; }, 8s));
  // While the dialog stays open the page below has grown already.
  ASSERT_TRUE(test::waitFor([&] {
    Gtk::Widget* w = ui.find("e2e_me_name");
    // Growth of more than a tenth only tells that the new size has arrived. The exact factor is
    // checked for each text below.
    return w && test::fontPx(*w) > before[0] * 1.1;
  }, 8s)) << "the page follows the new size without a restart";
  ui.settle();
  ui.snapshot("me-page-large-text.png");
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // Looked up afresh, since the widgets measured before the change may have been replaced.
    Gtk::Widget* w = ui.find(names[i]);
    ASSERT_TRUE(w);
    EXPECT_NEAR(test::fontPx(*w), before[i] * AppFontScale(AppFontScale::large).factor(), 0.6);
  }
  EXPECT_EQ(label("e2e_me_tile_font_scale_trailing"), "大");
  EXPECT_EQ(label("e2e_me_settings_toggle"), "收起") << "the settings card stays open";
}

TEST_F(MePageView, WithoutARankTheThirdFigureReadsTheFallbackAndZeroReadsZero) {
  logIn(userRow("u1"));
  // Replaced before the page is shown, so the very first load already gets the failure.
  server.on("GET", "/getUserRank.do", FakeReply::failedResult("ERROR", "无排名"));
  showLoaded();
  // A failed rank gives no text of its own to wait for. The request for the message counts,
  // followed by a short pause, serves as the sign that the load has got past it.
  ASSERT_TRUE(test::waitFor([&] { return server.requestsTo("/getMsgCounts.do").size() == 1; }, 8s));
  test::settleWithin(50ms);
  EXPECT_EQ(label("e2e_me_rank"), "98.5%");

  // Zero is a real rank and must not be taken for a missing one, which would show 98.5% again.
  server.on("GET", "/getUserRank.do", FakeReply::result(0));
  engine::detach(page->state().loadData());
  ASSERT_TRUE(test::waitFor([&] { return label("e2e_me_rank") == "0.0%"; }, 8s));
}

TEST_F(MePageView, TheClosedCardShowsPillAndReminderAndOpenedTheLearnerHasEighteenTiles) {
  logIn(userRow("u1"));
  // An hour and a minute of one digit each check the padding: 7 and 5 read 07:05.
  runUntilComplete(Prefs::write(NotificationUtil::kHourKey, 7));
  runUntilComplete(Prefs::write(NotificationUtil::kMinuteKey, 5));
  showLoaded();
  ASSERT_TRUE(test::waitFor([&] { return label("e2e_me_header_pill") == "2"; }, 8s));
  EXPECT_EQ(label("e2e_me_header_reminder_text"), "每天 07:05");
  EXPECT_EQ(label("e2e_me_settings_toggle"), "展开");
  EXPECT_TRUE(tiles().empty()) << "the menu is hidden while the card is closed";

  openSettings();
  ui.snapshot("me-page-learner-open.png");
  EXPECT_EQ(label("e2e_me_settings_toggle"), "收起");
  EXPECT_EQ(ui.find("e2e_me_header_pill"), nullptr) << "the pill leaves the header";
  EXPECT_EQ(ui.find("e2e_me_header_reminder"), nullptr);
  EXPECT_EQ(label("e2e_me_support_pill"), "2") << "and sits on the support tile";
  std::vector<std::pair<std::string, std::string>> expected;
  // The expected tiles come from meMenuEntries itself, so the check is that the card shows that
  // list completely and in its order.
  for (const auto& e : meMenuEntries(false)) expected.emplace_back(e.key, e.title);
  EXPECT_EQ(tiles(), expected);
  EXPECT_EQ(label("e2e_me_tile_reminder_trailing"), "每天 07:05");
  EXPECT_EQ(label("e2e_me_tile_nav_bar_trailing"), "全部常驻");
  EXPECT_EQ(label("e2e_me_tile_accent_trailing"), "美音");
  EXPECT_EQ(label("e2e_me_tile_meaning_display_trailing"), "全部显示");
  EXPECT_EQ(label("e2e_me_tile_cloud_sync_trailing"), "已是最新");
  EXPECT_FALSE(hasDivider("unregister")) << "the learner's last tile has no line";
  EXPECT_TRUE(hasDivider("protocol"));
  {
    // The full-screen switch (on by default): a round white knob at the end of a track in the primary colour.
    Gtk::Widget* fullScreen = ui.find("e2e_me_full_screen_switch");
    ASSERT_NE(fullScreen, nullptr);
    const int w = fullScreen->get_allocated_width(), h = fullScreen->get_allocated_height();
    // pixelAt gives red, green and blue from the high byte down. Each has to be above 0xF0 rather
    // than equal to 0xFF, which leaves room for softened edges.
    auto white = [&](int x, int y) {
      const unsigned c = test::pixelAt(*fullScreen, x, y);
      return (c >> 16 & 0xFF) > 0xF0 && (c >> 8 & 0xFF) > 0xF0 && (c & 0xFF) > 0xF0;
    };
    // Goes along the middle row and keeps the first and the last white pixel; -1 means none was
    // found.
    int left = -1, right = -1;
    for (int x = 0; x < w; ++x) {
      if (!white(x, h / 2)) continue;
      if (left < 0) left = x;
      right = x;
    }
    ASSERT_GE(left, 0) << "a white knob";
    EXPECT_GT(left, w / 3) << "at the end of the track";
    // The knob is then measured along the column through its centre, where a circle is as high as
    // it is wide.
    const int middle = (left + right) / 2;
    int top = -1, bottom = -1;
    for (int y = 0; y < h; ++y) {
      if (!white(middle, y)) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    EXPECT_NEAR(right - left, bottom - top, 2) << "round, not an ellipse";
    // Halfway between the left end and the knob lies bare track: with the knob starting at 24, the
    // pixel at 12 is read. The palette colour drops its alpha byte for the comparison.
    const unsigned track = test::pixelAt(*fullScreen, left / 2, h / 2);
    EXPECT_EQ(track, AppThemeConfig::of(DarkMode::instance().themeStyle()).primary.argb & 0xFFFFFF)
        << "the track in the primary colour";
  }

  // The learner's support tile opens the messages and reloads when they close.
  const auto loads = server.requestsTo("/getMsgCounts.do").size();
  screen.click("e2e_me_tile_support");
  ASSERT_TRUE(test::waitFor([&] { return router.currentLocation() == "/msg"; }, 8s));
  router.pop();
  ASSERT_TRUE(test::waitFor([&] { return server.requestsTo("/getMsgCounts.do").size() == loads + 1; }, 8s));

  screen.click("e2e_me_settings_header");
  // The arrow has to be back at its start and the pill in the header again before the closed card
  // is checked.
  ASSERT_TRUE(test::waitFor([&] { return page->settingsCard()->arrowTurn() == 0 && ui.find("e2e_me_header_pill"); }, 8s));
  EXPECT_EQ(label("e2e_me_settings_toggle"), "展开");
}

TEST_F(MePageView, AnAdministratorSeesTwentyFourTilesAndAdvancingTimeMovesTheDate) {
  auto u = userRow("u1");
  u.isAdmin = true;
  logIn(u);
  showLoaded();
  openSettings();
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& e : meMenuEntries(true))
    expected.emplace_back(e.key, e.tile == MeMenuTile::advanceTime ? "快进时间 (当前: 2026-12-15)" : e.title);
  EXPECT_EQ(tiles(), expected);
  // For the learner this tile was the last and had no line. Here the administrator's tiles follow
  // it, and the last of those goes without.
  EXPECT_TRUE(hasDivider("unregister")) << "the administrator's deletion tile has its line";
  EXPECT_FALSE(hasDivider("admin"));
  ui.snapshot("me-page-admin-open.png");

  screen.click("e2e_me_tile_advance_time");
  // One click moves the fixture's date on by a day, from 15 to 16 December, and the tile's own
  // title follows.
  ASSERT_TRUE(test::waitFor([&] { return label("e2e_me_tile_advance_time_title") == "快进时间 (当前: 2026-12-16)"; }, 8s));
  EXPECT_EQ(session.toasts().texts(ToastType::success),
            (std::vector<std::string>{"时间已快进1天，新日期: 2026-12-16"}));

  // Pages of other modules open as a plain page titled by the tile until their module installs them.
  screen.click("e2e_me_tile_feature_wall");
  ASSERT_TRUE(test::waitFor([&] { return router.currentLocation() == "需求墙"; }, 8s));
  router.pop();
  screen.click("e2e_me_tile_ai_model");
  ASSERT_TRUE(test::waitFor([&] { return router.currentLocation() == "/ai_activation"; }, 8s));
  router.pop();
  screen.click("e2e_me_tile_switch_account");
  ASSERT_TRUE(test::waitFor([&] { return router.currentLocation() == "/login"; }, 8s));
  // Switching accounts runs the logout hook once on its way to the login page.
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(router.stack().size(), 1u) << "the login replaces the stack";
}

TEST_F(MePageView, TheGuestsSupportTileAsksToLogInInsteadOfOpeningTheMessages) {
  auto guest = userRow("guest");
  guest.nickName = "游客";
  logIn(guest);
  showLoaded();
  openSettings();
  screen.click("e2e_me_tile_support");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_me_guest_prompt") != nullptr; }, 8s));
  ui.settle();
  ui.snapshot("me-page-guest-prompt.png");
  EXPECT_EQ(label("e2e_me_guest_title"), "温馨提示");
  EXPECT_EQ(label("e2e_me_guest_text"), "当前处于游客模式，登录后方可提交意见并接收客服回复。\n\n是否前往登录？");
  EXPECT_TRUE(ui.find("dismiss_guest_login"));
  EXPECT_EQ(router.currentLocation(), "/first") << "no messages page";

  // The prompt lies over the page, outside the scrolled column, so its buttons are clicked
  // directly.
  test::clickOn(ui.window, *ui.find("e2e_me_guest_cancel"));
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_me_guest_prompt") == nullptr; }, 8s));
  EXPECT_EQ(router.currentLocation(), "/first");

  // Cancelling removed the prompt, so the tile has to be clicked again to reach the button that
  // goes to the login page.
  screen.click("e2e_me_tile_support");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_me_guest_go") != nullptr; }, 8s));
  ui.settle();
  test::clickOn(ui.window, *ui.find("e2e_me_guest_go"));
  ASSERT_TRUE(test::waitFor([&] { return router.currentLocation() == "/login"; }, 8s));
}

TEST(MePageLinksOpen, AnInstalledOpenerARegisteredRouteOrAPlainPageTitledByTheTile) {
  AppRouter router;
  struct Case {
    MePageLink link;
    bool install;
    bool registerRoute;
    std::string location;
  };
  // Each row says what is set up for a link and where opening it should lead. With neither an
  // opener nor a screen, the location is the tile's title.
  const Case cases[] = {
      {MePageLink::syncLogViewer, true, false, "sync-log"},
      {MePageLink::healthCheck, false, false, "数据健康检查"},
      {MePageLink::admin, false, true, "/admin"},
      {MePageLink::farm, false, false, "我的小天地"},
      {MePageLink::pageViewer, true, true, "sync-log"},  // the installed opener wins over the route
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MePageLinks::title(c.link));
    // The opener pushes a page under a name of its own, so the location tells that it ran and not
    // the route.
    if (c.install) MePageLinks::install(c.link, [](AppRouter& r) { r.pushPage("sync-log", {}); });
    const char* route = MePageLinks::route(c.link);
    // No router view exists in this test, so the builder can return no widget; what matters for
    // open is that the route is registered.
    if (c.registerRoute) ScreenRegistry::registerScreen(route, [](const RoutePage&) -> Gtk::Widget* { return nullptr; });
    bool closed = false;
    // The callback runs when the task ends, whether normally or by an exception, and only notes
    // that it has ended.
    engine::startTask(MePageLinks::open(c.link, router), [&closed](std::exception_ptr) { closed = true; });
    test::settleWithin(10ms);
    EXPECT_EQ(router.currentLocation(), c.location);
    EXPECT_FALSE(closed) << "open completes only when the page has gone";
    router.pop();
    EXPECT_NO_THROW(test::iterateUntil([&] { return closed; }, 2s));
    // Openers and screens are registered globally. They are taken out again so that the next case
    // and other tests start without them.
    MePageLinks::install(c.link, {});
    if (c.registerRoute) ScreenRegistry::registerScreen(route, {});
  }
}

}  // namespace
}  // namespace vokra
