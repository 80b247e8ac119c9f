// The finish screen in a 1280×720 window over recording fakes: the success view with the admin's
// pet card, the later visit with "再来一组" first, the failure card alone, and the spinner.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/finish/finish_page.h"
#include "app/page/finish/finish_page_widgets.h"
#include "app/router/app_router.h"
#include "app/services/toast_util.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/finish_fakes.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Steps resume on the main loop and the view rebuilds when idle: a loaded machine needs longer.
constexpr std::chrono::seconds kFinishStep{10};

// Sets up one finish page per test. The tests change the inherited fakes (user, hasDaka, plan,
// saved, saveGate) first and then call open(), which builds the page state over them. The two
// widget hooks are replaced by recorders, so a test can tell which stamp and which pet moods were
// asked for without drawing either.
class FinishPageTest : public testing::Test, protected test::FinishFakes {
 protected:
  void SetUp() override {
    ui.window.resize(1280, 720);
    ToastUtil::install(toasts);
    // The hooks are static and these lambdas capture the fixture, so TearDown has to clear them or
    // a later page would call into a destroyed test. The vector gets one entry per call, which
    // makes its size the number of stamps built.
    FinishPageWidgets::dakaStamp = [this](const DakaStampLook& look) -> Gtk::Widget* {
      stamps.push_back(look);
      auto* l = Gtk::make_managed<Gtk::Label>(look.isExtra ? "已加量" : "已打卡");
      l->set_name("e2e_test_stamp");
      return l;
    };
    FinishPageWidgets::guardianPet = [this](FinishPetMood mood, int height) -> Gtk::Widget* {
      petMoods.push_back(mood);
      auto* box = Gtk::make_managed<Gtk::Box>();
      box->set_size_request(height, height);
      return box;
    };
  }
  void TearDown() override {
    // The picture has to be taken before the root is emptied, or it would show a blank window.
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // The page goes first, and settle lets queued work finish while the hooks and toasts are still
    // installed; only then are these reset.
    page = nullptr;
    clearChildren(ui.root);
    ui.settle();
    FinishPageWidgets::dakaStamp = {};
    FinishPageWidgets::guardianPet = {};
    ToastUtil::install(nullptr);
  }

  // Opens the screen and, unless told not to, waits until it shows the check-in's outcome.
  void open(bool waitLoaded = true) {
    // The root owns the managed page once it is packed; the member is only a way to reach its
    // state.
    page = Gtk::make_managed<FinishPage>(FinishPageState::create({}, router, collaborators(), scheduler));
    ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    // Both conditions are needed: the state can be loaded while the tree still shows the spinner,
    // because the view is rebuilt later, when idle. An ASSERT leaves only this function, which
    // must therefore return void.
    if (waitLoaded) ASSERT_TRUE(test::waitFor([&] { return page->state().isLoaded() && !ui.find("e2e_finish_loading"); }, kFinishStep));
    ui.settle();
  }
  std::string text(const std::string& name) {
    auto* l = dynamic_cast<Gtk::Label*>(ui.find(name));
    return l ? std::string(l->get_text()) : "<none>";
  }

  // Declared first and so destroyed last, after the router and scheduler the page state was
  // created with. That is why TearDown removes the page itself instead of leaving it to the
  // window.
  test::DialogTestWindow ui;
  AppRouter router;
  test::FakeScheduler scheduler;
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::vector<DakaStampLook> stamps;
  std::vector<FinishPetMood> petMoods;
  FinishPage* page = nullptr;
};

TEST_F(FinishPageTest, TheSuccessViewShowsTheResultThePetAndTheActions) {
  user = makeUser(true);
  // One fruit in hand while the fruit figure below reads 3, so that figure is not this balance at
  // first. After the feeding it reads 1 - 1 = 0, not 3 - 1 = 2.
  user->cowDung = 1;
  open();
  ui.snapshot("finish-success.png");
  ASSERT_NE(ui.find("e2e_finish_page"), nullptr);
  EXPECT_EQ(text("e2e_finish_title"), "学习完成");
  EXPECT_EQ(text("e2e_finish_headline"), "打卡成功");
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_FALSE(stamps[0].isExtra);
  EXPECT_EQ(stamps[0].ink, Color(0xFFDC2626));
  EXPECT_EQ(text("e2e_finish_fruit"), "3");
  EXPECT_EQ(text("e2e_finish_score"), "+10");
  EXPECT_EQ(text("e2e_finish_streak"), "5");
  for (const char* t : {"打卡成果", "智慧果", "今日积分", "连续打卡", "天", "前往词表", "每日问题挑战", "生成打卡海报",
                        "进入我的小天地", "精神饱满", "Crisp! Worth remembering."})
    EXPECT_TRUE(ui.showsText(t)) << t;
  EXPECT_EQ(text("e2e_finish_pet_title"), "小宠物 · 嘟芽");
  EXPECT_EQ(text("e2e_finish_pet_evolution"), "再投喂 8 次就能进化");
  EXPECT_EQ(ui.find("e2e_finish_extra"), nullptr);
  EXPECT_FALSE(ui.showsText("给个好评"));

  // One 智慧果: exactly one feeding, then the button is disabled.
  auto* feed = ui.find("finish_feed_pet_btn");
  ASSERT_NE(feed, nullptr);
  EXPECT_TRUE(feed->get_sensitive());
  // The feeding finishes on the main loop, not inside the tap, so the mood text is awaited before
  // the toast and the balance are checked.
  ui.tap("finish_feed_pet_btn");
  ASSERT_TRUE(test::waitFor([&] { return text("e2e_finish_pet_mood") == "吃得开心"; }, kFinishStep));
  ui.settle();
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"已投喂 1 颗智慧果"});
  EXPECT_EQ(text("e2e_finish_fruit"), "0");
  EXPECT_EQ(text("e2e_finish_pet_mood"), "吃得开心");
  EXPECT_EQ(petMoods.back(), FinishPetMood::happy);
  // The button is looked up again because the body may have been rebuilt since the tap, and the
  // earlier pointer could then be stale.
  ASSERT_NE(ui.find("finish_feed_pet_btn"), nullptr);
  EXPECT_FALSE(ui.find("finish_feed_pet_btn")->get_sensitive());
  // The happy mood ends on the fake clock, so it cannot lapse during a slow step; the label itself
  // follows only when the main loop runs.
  scheduler.advance(2s);
  ASSERT_TRUE(test::waitFor([&] { return text("e2e_finish_pet_mood") == "精神饱满"; }, kFinishStep));
  EXPECT_EQ(text("e2e_finish_pet_mood"), "精神饱满");

  // A tap on the figure makes it wobble and does not cheer; one on the card beside it (on its texts) does.
  ASSERT_TRUE(ui.tap("e2e_finish_pet_figure"));
  // Settling first gives a mistaken cheer time to reach the label, so the unchanged mood means
  // something.
  ui.settle();
  EXPECT_EQ(text("e2e_finish_pet_mood"), "精神饱满");
  ASSERT_TRUE(ui.tap("e2e_finish_pet_title"));
  ASSERT_TRUE(test::waitFor([&] { return text("e2e_finish_pet_mood") == "吃得开心"; }, kFinishStep));
  EXPECT_EQ(text("e2e_finish_pet_mood"), "吃得开心");
  EXPECT_EQ(stamps.size(), 1u);  // the stamp is not rebuilt with the body
}

TEST_F(FinishPageTest, ALaterVisitOffersAnExtraBatchFirst) {
  // The check-in already exists today, which turns the same page into its extra form: another
  // headline, isExtra on the stamp, and neither metrics nor pet card.
  hasDaka = Result<bool>("SUCCESS", "获取成功", true, true);
  plan = {LearningWord{.wordId = "w1", .isExtra = true}};
  // open() builds the page without the router, so this push is what makes "/finish" the current
  // location from which the buttons navigate.
  router.push("/finish");
  open();
  EXPECT_EQ(text("e2e_finish_headline"), "加量完成");
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_TRUE(stamps[0].isExtra);
  EXPECT_EQ(ui.find("e2e_finish_metrics"), nullptr);
  EXPECT_EQ(ui.find("e2e_finish_pet_card"), nullptr);
  EXPECT_FALSE(ui.showsText("进入我的小天地"));
  // The 12 is not the length of the plan, which holds a single word here.
  EXPECT_TRUE(ui.showsText("趁状态正好，再背 12 个单词"));
  // "再来一组" is the first row of the group.
  auto* actions = dynamic_cast<Gtk::Container*>(ui.find("e2e_finish_actions"));
  ASSERT_NE(actions, nullptr);
  std::vector<std::string> texts;
  // The helper gathers the texts under the container in order, so the first one belongs to the top
  // row. The emptiness check must come before front(), which is undefined on an empty vector.
  test::DialogTestWindow::texts(*actions, texts);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "再来一组");

  ui.tap("e2e_finish_extra");
  // The location changes only after work on the main loop, so it is awaited, unlike the back
  // button, which navigates within the tap.
  ASSERT_TRUE(test::waitFor([&] { return router.currentLocation() == "/kivo"; }, kFinishStep));
  EXPECT_EQ(router.currentLocation(), "/kivo");
  EXPECT_EQ(router.stack().size(), 2u);
}

TEST_F(FinishPageTest, AFailedCheckInShowsOnlyItsMessage) {
  saved = Result<int>("ERROR", "保存打卡记录失败: disk I/O error", false);
  router.push("/finish");
  open();
  EXPECT_EQ(text("e2e_finish_failure_text"), "保存打卡记录失败: disk I/O error");
  EXPECT_EQ(ui.find("e2e_finish_headline"), nullptr);
  // The recorder was never called, so the success view was not built even for a moment before the
  // failure card.
  EXPECT_TRUE(stamps.empty());
  EXPECT_EQ(ui.find("e2e_finish_actions"), nullptr);
  EXPECT_EQ(ui.find("e2e_finish_metrics"), nullptr);
  EXPECT_FALSE(ui.showsText("打卡成功"));
  ui.snapshot("finish-failed.png");

  // Back opens the home shell on a fresh stack.
  ui.tap("e2e_finish_back");
  EXPECT_EQ(router.currentLocation(), "/index");
  EXPECT_EQ(router.stack().size(), 1u);
}

TEST_F(FinishPageTest, TheSpinnerShowsUntilTheCheckInIsDone) {
  // With the gate in place the save stays pending until complete() is called. Opening with the
  // usual wait would only run into the ten-second limit, hence open(false).
  saveGate.emplace();
  open(false);
  ui.settle();
  EXPECT_NE(ui.find("e2e_finish_loading"), nullptr);
  EXPECT_EQ(ui.find("e2e_finish_headline"), nullptr);
  saveGate->complete(true);
  // Waits for the headline itself, since the view follows the state only when idle; the spinner
  // must be gone in that same tree.
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_finish_headline") != nullptr; }, kFinishStep));
  EXPECT_EQ(ui.find("e2e_finish_loading"), nullptr);
  EXPECT_EQ(text("e2e_finish_headline"), "打卡成功");
}

}  // namespace
}  // namespace vokra
