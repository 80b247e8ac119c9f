// The study tab's screen over a fake data side, with the app's own start dialog, router and toasts.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/today_plan/today_plan_page.h"
#include "app/router/app_router.h"
#include "app/widget/router/router_view.h"
#include "tests/support/manual_scheduler.h"
#include "app/services/toast_util.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/today_plan/today_plan_fakes.h"

namespace vokra::test {
namespace {

class TodayPlanPageTest : public testing::Test {
 protected:
  void SetUp() override {
    TodayPlanPageState::recentlyDownloadedAt().clear();
    planWallpaperIsDark().set(std::nullopt);
    ToastUtil::install(toasts);
    source->user = planUser(AppClock::now());
    source->dicts = {{"0", {"15118", std::nullopt}}};
    source->dictsWithWords = {"0"};
    for (int i = 0; i < 15; ++i) source->words.push_back(planWord("w" + std::to_string(i), i < 10));
    while (goRouter().canPop()) goRouter().pop();
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    ToastUtil::install(nullptr);
    while (goRouter().canPop()) goRouter().pop();
  }
  void open(int width, int height) {
    ui.window.resize(width, height);
    page = TodayPlanPage::create({.source = source, .assetsDir = std::string(VOKRA_BUNDLE_DIR) + "/assets"});
    ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    iterateUntil([&] { return page->state().contentReady() && !page->state().isLoadingData(); }, std::chrono::seconds(5));
    ui.settle();
  }
  std::string text(const std::string& name) {
    auto* l = dynamic_cast<Gtk::Label*>(ui.find(name));
    return l ? std::string(l->get_text()) : "<none>";
  }

  DialogTestWindow ui;
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
  std::shared_ptr<FakePlanSource> source = std::make_shared<FakePlanSource>();
  TodayPlanPage* page = nullptr;
};

TEST_F(TodayPlanPageTest, StartingTodaysStudyFromTheNarrowScreen) {
  source->prefs[kPlanWallpaperPref] = "assets/images/wallpaper/glaze.jpg";
  open(400, 800);
  iterateUntil([&] { return ui.find("e2e_plan_wallpaper") != nullptr; }, std::chrono::seconds(5));  // read off the loop
  EXPECT_NE(ui.find("e2e_plan_wallpaper"), nullptr);
  // Published after the frame that shows the picture.
  iterateUntil([] { return planWallpaperIsDark().get().has_value(); }, std::chrono::seconds(10));
  EXPECT_EQ(planWallpaperIsDark().get(), std::optional<bool>(true));
  EXPECT_EQ(text("e2e_home_plan_text"), "今日 15 / 20 词");
  EXPECT_EQ(text("e2e_home_batch_text"), "每组 10 词");
  EXPECT_EQ(text("e2e_home_status"), "未开始");
  EXPECT_NE(ui.find("e2e_home_supplement"), nullptr);
  EXPECT_EQ(text("e2e_home_start_label"), "开始学习");
  EXPECT_NE(ui.find("e2e_home_pet_sleepy"), nullptr);
  ui.snapshot("today-plan-narrow.png");

  ASSERT_TRUE(ui.tap("e2e_home_start"));
  ui.settle();
  ASSERT_NE(ui.find("e2e_plan_start_dialog"), nullptr);
  EXPECT_TRUE(ui.showsText("开启今日学习旅程"));
  EXPECT_NE(ui.find("e2e_plan_start_rocket"), nullptr);
  ui.snapshot("today-plan-start-dialog.png");
  ui.tapAt(*ui.find("dismiss_start_confirm"), 3, 3);  // outside: a refusal
  ui.settle();
  EXPECT_EQ(ui.find("e2e_plan_start_dialog"), nullptr);
  EXPECT_TRUE(source->startedUsers.empty());
  EXPECT_TRUE(source->prefWrites.empty());
  EXPECT_EQ(goRouter().currentLocation(), "/first");

  ASSERT_TRUE(ui.tap("e2e_home_start"));
  ui.settle();
  ASSERT_TRUE(ui.tapButton("马上开始 →"));
  iterateUntil([&] { return goRouter().currentLocation() == "/kivo"; }, std::chrono::seconds(10));
  EXPECT_EQ(source->startedUsers, std::vector<std::string>{"u1"});
  EXPECT_EQ(source->prefs["KivoPageArgs"], R"({"fromPage":"before_kivo"})");
  EXPECT_EQ(source->syncRequests.back(), true);

  const int prepares = source->prepareCalls;
  goRouter().pop();  // back from the study screen: the plan reloads
  iterateUntil([&] { return source->prepareCalls == prepares && !page->state().isLoadingData(); }, std::chrono::seconds(10));
  ui.settle();
  EXPECT_EQ(text("e2e_home_plan_text"), "今日 15 词");
  EXPECT_EQ(ui.find("e2e_home_supplement"), nullptr);
  EXPECT_EQ(text("e2e_home_start_label"), "继续学习");
  ASSERT_TRUE(ui.tap("e2e_home_plan"));
  EXPECT_EQ(toasts->texts(), std::vector<std::string>{"今日学习已开始，设置已锁定"});
}

TEST_F(TodayPlanPageTest, TheWideWindowShowsTheThemeAndThePetSpeaks) {
  source->prefs[kPlanWallpaperPref] = "assets/images/wallpaper/glaze.jpg";
  open(1280, 720);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_plan_wallpaper"), nullptr);
  EXPECT_NE(ui.find("e2e_plan_theme_background"), nullptr);
  EXPECT_EQ(planWallpaperIsDark().get(), std::nullopt);

  ASSERT_TRUE(ui.tap("e2e_home_pet"));
  ui.settle();
  EXPECT_EQ(text("e2e_home_pet_speech"), kPetIntroLine);
  ui.snapshot("today-plan-wide.png");
}

// The window coming back to the front reloads the plan, and each step of the reload builds the layer
// anew: a click that comes right after one, before any layout, still reaches the start card.
TEST_F(TodayPlanPageTest, AClickRightAfterAReloadRebuiltTheLayerReachesTheStartCard) {
  open(1280, 720);
  Gtk::Widget* before = ui.find("e2e_home_start");
  ASSERT_NE(before, nullptr);
  // The card is built anew: the old one goes (a new one may take its address).
  bool beforeGone = false;
  g_object_weak_ref(G_OBJECT(before->gobj()), +[](gpointer gone, GObject*) { *static_cast<bool*>(gone) = true; },
                    &beforeGone);
  int rebuilds = 0;
  auto sub = page->state().listen([&] { ++rebuilds; });
  page->onAppResumed();
  iterateUntil([&] { return rebuilds > 0 && beforeGone; }, std::chrono::seconds(5));
  ASSERT_GT(rebuilds, 0);
  ASSERT_TRUE(beforeGone) << "the reload kept the old start card";
  Gtk::Widget* card = ui.find("e2e_home_start");
  ASSERT_NE(card, nullptr);
  clickOn(ui.window, *card);
  iterateUntil([&] { return ui.find("e2e_plan_start_dialog") != nullptr; }, std::chrono::seconds(5));
  EXPECT_NE(ui.find("e2e_plan_start_dialog"), nullptr);
}

// Each rebuild destroys the layer it replaces: the old one, with its track that listens to the plan
// and redraws, is finalized instead of living on behind the new one.
TEST_F(TodayPlanPageTest, ARebuildFinalizesTheLayerItReplaces) {
  open(400, 800);
  Gtk::Widget* start = ui.find("e2e_home_start");
  Gtk::Widget* track = findWidget(*page, "today_plan_track_area", false);
  ASSERT_NE(start, nullptr);
  ASSERT_NE(track, nullptr);
  FinalizeWatch startGone(*start), trackGone(*track);
  int rebuilds = 0;
  auto sub = page->state().listen([&] { ++rebuilds; });
  page->onAppResumed();
  iterateUntil([&] { return rebuilds > 0 && trackGone.finalized() && startGone.finalized(); }, std::chrono::seconds(5));
  EXPECT_TRUE(startGone.finalized());
  EXPECT_TRUE(trackGone.finalized()) << "the old track still listens to the plan";
  ui.settle();
  EXPECT_NE(ui.find("e2e_home_start"), nullptr) << "the new layer is up";
}

// A new size queues a rebuild for when the loop is idle; a page gone before then must not be rebuilt.
TEST_F(TodayPlanPageTest, APageGoneBeforeItsQueuedRebuildIsLeftAlone) {
  open(400, 800);
  Gtk::Allocation smaller(0, 0, 380, 760);
  page->size_allocate(smaller);
  ui.discard(*page);
  page = nullptr;
  test::settleWithin(std::chrono::milliseconds(50));  // the queued rebuild's turn
  EXPECT_NE(ui.find("root_view"), nullptr);
}

TEST_F(TodayPlanPageTest, ABookTooSmallOffersAnotherBook) {
  using R = Result<std::vector<std::int64_t>>;
  source->prepareResults.assign(3, R("VOKRA-0012", "未取到足够单词", false, std::vector<std::int64_t>{15, 0}));
  open(400, 800);
  EXPECT_TRUE(ui.showsText("词书单词量不足"));
  EXPECT_EQ(ui.find("e2e_home_start"), nullptr);
  ASSERT_NE(ui.find("e2e_home_select_book"), nullptr);
  ASSERT_NE(ui.find("e2e_home_accept_plan"), nullptr);
  ui.snapshot("today-plan-book-too-small.png");

  ASSERT_TRUE(ui.tap("e2e_home_accept_plan"));
  iterateUntil([&] { return goRouter().currentLocation() == "/kivo"; }, std::chrono::seconds(10));
  EXPECT_TRUE(source->startedUsers.empty());
}

// The download dialog's stand-in: counts its openings and closes at once.
class RecordingDownloads : public DictDownloadLauncher {
 public:
  bool isOpen() override { return false; }
  Task<void> show(std::vector<std::string> ids, std::function<void()>) override {
    shown.push_back(std::move(ids));
    co_return;
  }
  std::vector<std::vector<std::string>> shown;
};

// The plan as the home shell holds it: one tab of a stack under a bar of tabs, in a router's view.
class TodayPlanInShell : public TodayPlanPageTest {
 protected:
  void SetUp() override {
    TodayPlanPageTest::SetUp();
    source->dictsWithWords.clear();  // the common book still has to be downloaded
    DictDownloadLauncher::install(downloads);
    ScreenRegistry::registerScreen("/test", [this](const RoutePage&) -> Gtk::Widget* {
      auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
      tabs = Gtk::make_managed<Gtk::Stack>();
      plan = TodayPlanPage::create(
          {.source = source, .scheduler = &clock, .assetsDir = std::string(VOKRA_BUNDLE_DIR) + "/assets"});
      tabs->add(*plan, "plan", "学习");
      tabs->add(*Gtk::make_managed<Gtk::Label>("单词本页"), "lists", "单词本");
      auto* bar = Gtk::make_managed<Gtk::StackSwitcher>();
      bar->set_stack(*tabs);
      column->pack_start(*tabs, true, true);
      column->pack_end(*bar, false, false);
      column->show_all();
      return column;
    });
    ui.window.resize(1280, 720);
    ui.root.pack_start(view, true, true);
    view.show();
    router.go("/test");
    iterateUntil([&] { return plan && plan->get_mapped(); }, std::chrono::seconds(5));
    clock.advance(0);  // the first load's turn
    iterateUntil([&] { return plan->state().contentReady() && !plan->state().isLoadingData(); }, std::chrono::seconds(5));
    ui.settle();
  }
  void TearDown() override {
    TodayPlanPageTest::TearDown();
    ui.discard(view);
    ScreenRegistry::registerScreen("/test", {});
    DictDownloadLauncher::install(nullptr);
  }
  // A tab of the bar, tapped.
  void tapTab(const std::string& title) {
    Gtk::Button* button = nullptr;
    std::function<void(Gtk::Widget&)> search = [&](Gtk::Widget& w) {
      if (auto* b = dynamic_cast<Gtk::RadioButton*>(&w); b && !button) {
        auto* label = dynamic_cast<Gtk::Label*>(b->get_child());
        if (label && label->get_text() == title) button = b;
      }
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (Gtk::Widget* child : c->get_children()) search(*child);
    };
    search(ui.window);
    ASSERT_TRUE(button) << title;
    clickOn(ui.window, *button);
    ui.settle();
  }
  // Past the thirty seconds that keep a requested book from being asked again, the app comes back to
  // the front and the plan reloads.
  void laterTheAppResumes() {
    clock.advance(31'000);
    const int before = source->prepareCalls;
    plan->onAppResumed();
    iterateUntil([&] { return source->prepareCalls > before && !plan->state().isLoadingData(); },
                 std::chrono::seconds(5));
    ui.settle();
  }

  ManualScheduler clock;
  std::shared_ptr<RecordingDownloads> downloads = std::make_shared<RecordingDownloads>();
  AppRouter router;
  RouterView view{router};
  Gtk::Stack* tabs = nullptr;
  TodayPlanPage* plan = nullptr;
};

TEST_F(TodayPlanInShell, TheDownloadDialogOpensOnlyWhileThePlanIsThePageOnScreen) {
  ASSERT_EQ(downloads->shown.size(), 1u) << "shown at the first load";
  EXPECT_EQ(downloads->shown[0], std::vector<std::string>{"0"});
  struct Case {
    const char* name;
    std::function<void()> cover, uncover;
  } cases[] = {
      {"another tab is active", [&] { tapTab("单词本"); }, [&] { tapTab("学习"); }},
      {"a route is pushed over the shell",
       [&] {
         router.push("/game");  // a duel, say: a screen of its own over the shell
         iterateUntil([&] { return !view.transitionRunning() && !plan->get_mapped(); }, std::chrono::seconds(5));
       },
       [&] {
         router.pop();
         iterateUntil([&] { return !view.transitionRunning() && plan->get_mapped(); }, std::chrono::seconds(5));
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto before = downloads->shown.size();
    k.cover();
    ASSERT_FALSE(plan->get_mapped());
    laterTheAppResumes();
    laterTheAppResumes();
    EXPECT_EQ(downloads->shown.size(), before) << "no dialog over another screen";
    k.uncover();
    laterTheAppResumes();
    EXPECT_EQ(downloads->shown.size(), before + 1) << "the plan on screen again asks for the book";
  }
}

}  // namespace
}  // namespace vokra::test
