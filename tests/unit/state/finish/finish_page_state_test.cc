// The finish screen's state over recording fakes: the check-in sequence and its branches (first
// visit, day already checked in, viewer mode, failed save, failed roll), the follow-up actions, the
// poster's figures, the extra batch, and the admin's pet with feeding and cheering.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/db/tables/users.h"
#include "app/model/index_page_args.h"
#include "app/router/app_router.h"
#include "app/services/toast_util.h"
#include "app/state/finish/finish_page_state.h"
#include "app/util/app_clock.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/finish_fakes.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Runs the finish screen's state against recording fakes and checks which collaborators it calls,
// in which order, and what the screen then shows. The fakes append a line to a shared call list
// and answer from fields that a test sets before acting. Most tests create a state, run loadData()
// to its end and then use the follow-up actions on it. Gates hold a fake call open to test a
// second tap or a closed screen, and a fake scheduler moves time for the cheer. User, pet and
// router are shared with the state, so a test can change them after loading.
class FinishPageStateTest : public testing::Test, protected test::FinishFakes {
 protected:
  void SetUp() override { ToastUtil::install(toasts); }
  // Toasts and the clock offset are set through static calls and would carry over into later tests
  // if they were not put back.
  void TearDown() override {
    ToastUtil::install(nullptr);
    AppClock::setOffsetForTesting({});
  }

  // Builds the state without starting the sequence, for tests that must act before or during
  // loadData().
  std::shared_ptr<FinishPageState> make(std::any extra = {}) {
    return FinishPageState::create(std::move(extra), router, collaborators(), scheduler);
  }
  // Expects the state to be loaded even when the check-in fails, since a failure is also a
  // finished load with its own card. EXPECT is used because gtest's ASSERT can't stand in a
  // function that returns a value.
  std::shared_ptr<FinishPageState> loaded(std::any extra = {}) {
    auto s = make(std::move(extra));
    runUntilComplete(s->loadData());
    EXPECT_TRUE(s->isLoaded());
    return s;
  }
  static Strings titles(const FinishPageState& s) {
    Strings out;
    for (const auto& a : s.actions()) out.push_back(a.title);
    return out;
  }
  Strings toastTexts(ToastType type) const { return toasts->texts(type); }

  AppRouter router;
  test::FakeScheduler scheduler;
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
};

TEST_F(FinishPageStateTest, TheFirstVisitChecksInRollsAndChecksBadgesInOrder) {
  user = makeUser(true);
  reminderThrows = true;  // only logged: the sequence goes on
  auto s = loaded();
  // The full order is pinned. The record is saved before the user is reloaded, the dice are thrown
  // after that, and the tracking call carries the roll, here 3. The pet comes last and is read
  // because this user is an admin.
  EXPECT_EQ(calls, (Strings{"hasDakaToday u1", "saveDakaRecord", "reloadUser", "setLoggedInUser u1",
                            "scheduleDailyReminder", "throwDice", "trackFinishDaka 3 6", "checkStreakDays celebrate",
                            "checkStudyTimeBadge", "checkStudyPerformance", "loadPetState u1"}));
  EXPECT_TRUE(s->succeeded());
  EXPECT_FALSE(s->alreadyDakaToday());
  // The count shown is the roll of 3.
  EXPECT_EQ(s->cowDungCount(), 3);
  EXPECT_EQ(s->todayScore(), 10);
  EXPECT_EQ(s->streakDays(), 5);
  EXPECT_EQ(s->headline(), "打卡成功");
  EXPECT_EQ(titles(*s), (Strings{"前往词表", "每日问题挑战", "生成打卡海报", "进入我的小天地"}));
  // The reminder threw, and the user must not see an error for it.
  EXPECT_TRUE(toastTexts(ToastType::error).empty());
}

TEST_F(FinishPageStateTest, OutcomesOfTheSequence) {
  // Holds the fakes' answers first, then the calls and the screen values that must follow from
  // them.
  struct Case {
    const char* name;
    std::any extra;
    bool loggedIn;
    Result<bool> hasDaka;
    bool extraWordInPlan;
    Result<int> saved;
    Result<int> dice;
    Strings calls;
    bool success;
    std::string message;  // the result's (or the failure card's) text
    std::int64_t fruit, score;
    std::string errorToast;
  };
  const Result<bool> no{"SUCCESS", "获取成功", true, false};
  const Result<bool> yes{"SUCCESS", "获取成功", true, true};
  // A failed query is not taken as "already checked in": its case expects the whole sequence, so
  // saving the record decides.
  const Result<bool> queryFailed{"ERROR", "查询打卡状态失败: locked", false};
  const Result<int> ok{"SUCCESS", "保存成功", true, 1};
  const Result<int> roll5{"SUCCESS", "保存成功", true, 5};
  // For a roll of 5. The pet is not loaded in these cases, unlike in the admin's test above.
  const Strings fullRun = {"hasDakaToday u1", "saveDakaRecord", "reloadUser", "setLoggedInUser u1",
                           "scheduleDailyReminder", "throwDice", "trackFinishDaka 5 6", "checkStreakDays celebrate",
                           "checkStudyTimeBadge", "checkStudyPerformance"};
  // Viewer mode makes no calls and shows fixed figures, 4 fruits and 10 points, although the fake
  // would roll 5. It needs a JSON true, so the string "true" takes the normal path. Without a user
  // the day is not queried but the save is still tried, and its error is shown. A failed roll
  // loses the fruit and the tracking call, while the score and the badge checks remain.
  const Case cases[] = {
      {"already checked in", {}, true, yes, false, ok, roll5, {"hasDakaToday u1", "todayLearningWords u1"}, true,
       "学习完成", 0, 0, ""},
      {"already checked in with an extra word", {}, true, yes, true, ok, roll5,
       {"hasDakaToday u1", "todayLearningWords u1"}, true, "加量完成", 0, 0, ""},
      {"the query failed: the check-in decides", {}, true, queryFailed, false, ok, roll5, fullRun, true, "保存成功", 5,
       10, ""},
      {"viewer mode", nlohmann::json{{"fromPageViewer", true}}, true, yes, false, ok, roll5, {}, true,
       "页面查看器模式（模拟打卡，数据未入库）", 4, 10, ""},
      {"viewer flag not true", nlohmann::json{{"fromPageViewer", "true"}}, true, no, false, ok, roll5, fullRun, true,
       "保存成功", 5, 10, ""},
      {"the save failed", {}, true, no, false, Result<int>("ERROR", "保存打卡记录失败: disk I/O error", false),
       roll5, {"hasDakaToday u1", "saveDakaRecord"}, false, "保存打卡记录失败: disk I/O error", 0, 0, ""},
      {"the save failed without a message", {}, true, no, false, Result<int>("ERROR", "", false), roll5,
       {"hasDakaToday u1", "saveDakaRecord"}, false, "打卡失败", 0, 0, ""},
      {"nobody logged in", {}, false, no, false, Result<int>("ERROR", "用户未登录", false), roll5, {"saveDakaRecord"},
       false, "用户未登录", 0, 0, ""},
      {"no dice chance left", {}, true, no, false, ok, Result<int>("ERROR", "没有掷骰子机会", false),
       {"hasDakaToday u1", "saveDakaRecord", "reloadUser", "setLoggedInUser u1", "scheduleDailyReminder", "throwDice",
        "checkStreakDays celebrate", "checkStudyTimeBadge", "checkStudyPerformance"},
       true, "保存成功", 0, 10, "没有掷骰子机会"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    toasts->shown.clear();
    user = c.loggedIn ? makeUser() : nullptr;
    hasDaka = c.hasDaka;
    // One of the two words may be an extra one. On a day already checked in, that single word
    // turns the headline from 打卡成功 into 加量完成.
    plan = {LearningWord{.wordId = "w1", .isExtra = false}, LearningWord{.wordId = "w2", .isExtra = c.extraWordInPlan}};
    saved = c.saved;
    dice = c.dice;
    auto s = loaded(c.extra);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(s->succeeded(), c.success);
    // A success takes its text from the check-in result, a failure from the failure card, where an
    // empty message is replaced by 打卡失败.
    EXPECT_EQ(c.success ? s->dakaResult()->msg.value_or("") : s->failureText(), c.message);
    EXPECT_EQ(s->cowDungCount(), c.fruit);
    EXPECT_EQ(s->todayScore(), c.score);
    EXPECT_EQ(s->headline(), c.extraWordInPlan ? "加量完成" : "打卡成功");
    EXPECT_EQ(toastTexts(ToastType::error), c.errorToast.empty() ? Strings{} : Strings{c.errorToast});
    // The length alone is not enough, because a failed save also leaves two calls. The second call
    // tells the two apart.
    const bool already = c.calls.size() == 2 && c.calls[1] == "todayLearningWords u1";
    EXPECT_EQ(s->alreadyDakaToday(), already);
    // The first action depends on the day: another batch if it was already checked in, the word
    // lists after a fresh check-in.
    if (c.success) EXPECT_EQ(titles(*s).front(), already ? "再来一组" : "前往词表");
  }
}

TEST_F(FinishPageStateTest, TheSequenceRunsOnceAndStopsWhenTheScreenGoes) {
  // Holds the save open, so the sequence stands in the middle when the second loadData() arrives
  // and when the screen closes.
  saveGate.emplace();
  auto s = make();
  engine::detach(s->loadData());
  engine::detach(s->loadData());  // while the first runs
  test::iterateFor(std::chrono::milliseconds(5));
  EXPECT_EQ(calls, (Strings{"hasDakaToday u1", "saveDakaRecord"}));
  s->close();
  // The save now succeeds after the close. The sequence must stop there: no user reload, no dice,
  // no toast from a screen that is gone.
  saveGate->complete(true);
  test::iterateFor(std::chrono::milliseconds(5));
  EXPECT_EQ(calls, (Strings{"hasDakaToday u1", "saveDakaRecord"}));
  EXPECT_FALSE(s->isLoaded());
  runUntilComplete(s->loadData());  // finished: not again
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(FinishPageStateTest, TheActionRowsFollowTheDayAndTheRole) {
  hasDaka = Result<bool>("SUCCESS", "获取成功", true, true);
  challengeAnswered = true;
  auto s = loaded();
  // A copy taken while the challenge counts as answered. The later check calls actions() again, as
  // the rows are worked out anew from the current flags.
  const auto rows = s->actions();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].subtitle, "趁状态正好，再背 12 个单词");
  EXPECT_EQ(rows[0].key, "finish_extra_again_btn");
  EXPECT_EQ(rows[0].identifier, "e2e_finish_extra");
  EXPECT_EQ(rows[1].identifier, "e2e_finish_word_list");
  EXPECT_EQ(rows[2].key, "finish_daily_challenge_btn");
  EXPECT_EQ(rows[2].subtitle, "今日已完成挑战 · 查看题目与解析");
  challengeAnswered = false;
  EXPECT_EQ(s->actions()[2].subtitle, "每天一题，答对赢 +1 智慧果 🍒");
  EXPECT_FALSE(s->showsPetCard());  // a learner
  // The role is read from the user at the time of the question, so no second load is needed.
  user->isAdmin = true;
  EXPECT_TRUE(s->showsPetCard());
  EXPECT_EQ(titles(*s).back(), "进入我的小天地");

  s->goWordLists();
  ASSERT_NE(router.top().extraAs<IndexPageArgs>(), nullptr);
  // The tab travels in the page's arguments, and the stack holds one page, so there is no finish
  // screen to go back to.
  EXPECT_EQ(router.top().extraAs<IndexPageArgs>()->tab, NavTabKey::wordLists);
  EXPECT_EQ(router.stack().size(), 1u);
  s->openFarm();
  EXPECT_EQ(router.currentLocation(), "/farm");
  s->goHome();
  EXPECT_EQ(router.stack().size(), 1u);
  EXPECT_EQ(router.currentLocation(), "/index");
  // Going home carries no arguments, so no tab is asked for, and the farm page opened above is
  // gone from the stack.
  EXPECT_FALSE(router.top().extra.has_value());
}

TEST_F(FinishPageStateTest, ThePosterTakesTheUserOrItsDefaults) {
  // Moves the app's clock to 01:30 local time on 7 March. In zones further than an hour and a half
  // ahead of UTC the UTC date is still the 6th, so a poster using UTC would fail there.
  AppClock::setOffsetForTesting(DateTime::local(2026, 3, 7, 1, 30).difference(DateTime::now()));
  struct Case {
    const char* name;
    std::function<void(User&)> edit;
    bool loggedIn;
    PosterData expected;
  };
  // The name falls back from nick name to user name to 学习者, with an empty string counting as
  // missing. The ratio is shown as a rounded percentage, 0.505 as 51, while 0 is treated as no
  // ratio and gives 98. A real 1.0 still gives 100.
  const Case cases[] = {
      {"no user", {}, false, {"学习者", 1, 30, 98, 0, "2026.03.07"}},
      {"nick name, ratio as percent", [](User& u) { u.nickName = "小明"; u.dakaRatio = 0.505; u.wordsPerDay = 40;
                                          u.masteredWordsCount = 321; },
       true, {"小明", 5, 40, 51, 321, "2026.03.07"}},
      {"empty nick name, no ratio", [](User& u) { u.nickName = ""; u.dakaRatio = 0.0; u.wordsPerDay = 20; }, true,
       {"learner1", 5, 20, 98, 0, "2026.03.07"}},
      {"no names", [](User& u) { u.userName = ""; u.dakaRatio = 1.0; u.wordsPerDay = 20; }, true,
       {"学习者", 5, 20, 100, 0, "2026.03.07"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    user = c.loggedIn ? makeUser() : nullptr;
    // The case without a user has no edit, and calling an empty std::function would throw.
    if (c.edit) c.edit(*user);
    // Uses make() and not loaded(): the poster's figures come from the user and the clock and
    // don't need the check-in sequence.
    EXPECT_EQ(make()->posterData(), c.expected);
  }
}

TEST_F(FinishPageStateTest, TheExtraBatchOpensTheStudyScreenOrToastsWhy) {
  hasDaka = Result<bool>("SUCCESS", "获取成功", true, true);
  // Puts the finish page on top of the first page. A stack of 2 after the study screen opens then
  // proves a replacement, since a push would give 3.
  router.push("/finish");
  auto s = loaded();
  // Keeps the first request pending so that the second tap really overlaps it.
  extraGate.emplace();
  engine::detach(s->startExtraStudy());
  engine::detach(s->startExtraStudy());  // a second tap while the first runs
  extraGate->complete(true);
  test::iterateFor(std::chrono::milliseconds(5));
  EXPECT_EQ(calls.back(), R"(writePref KivoPageArgs {"fromPage":"before_kivo"})");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "prepareExtraStudy"), 1);
  EXPECT_EQ(router.currentLocation(), "/kivo");
  EXPECT_EQ(router.stack().size(), 2u);  // replaced, not pushed

  // Without the gate the fake answers at once. The same state is used again, so these calls also
  // show that the guard against a second tap was released.
  extraGate.reset();
  for (auto [msg, toast] : {std::pair<std::string, std::string>{"词书已没有更多单词可供加量", "词书已没有更多单词可供加量"},
                            {"", "加量失败"}}) {
    calls.clear();
    extra = Result<std::int64_t>("VOKRA-0012", msg, false);
    runUntilComplete(s->startExtraStudy());
    EXPECT_EQ(toastTexts(ToastType::error).back(), toast);
    // A refusal stops after the preparation: no preference is written for the study screen.
    EXPECT_EQ(calls, Strings{"prepareExtraStudy"});
  }
}

TEST_F(FinishPageStateTest, ThePetCardShowsItsStageAndFeedingSpendsTheBalance) {
  user = makeUser(true);
  // Enough for exactly one feeding, so the second attempt below meets an empty balance.
  user->cowDung = 1;
  auto s = loaded();
  EXPECT_EQ(s->petTitle(), "小宠物 · 嘟芽");
  EXPECT_EQ(s->petEvolutionLine(), "再投喂 8 次就能进化");
  EXPECT_EQ(s->petMoodTitle(), "精神饱满");
  EXPECT_EQ(s->petMoodLine(), "Crisp! Worth remembering.");
  EXPECT_TRUE(s->canFeed());

  runUntilComplete(s->feedPet());
  EXPECT_EQ(toastTexts(ToastType::success), Strings{"已投喂 1 颗智慧果"});
  // Before the feeding this would show the roll. Afterwards it shows the user's balance, 1 - 1 =
  // 0.
  EXPECT_EQ(s->cowDungCount(), 0);  // the balance replaces the roll
  EXPECT_EQ(s->petEvolutionLine(), "再投喂 7 次就能进化");
  EXPECT_EQ(s->petMoodTitle(), "吃得开心");
  EXPECT_EQ(s->petMoodLine(), "Yummy! You mastered 12 words today.");
  EXPECT_FALSE(s->isFeeding());
  EXPECT_FALSE(s->canFeed());
  runUntilComplete(s->feedPet());
  EXPECT_EQ(toastTexts(ToastType::info), Strings{"智慧果不够了，明天打卡再来喂它"});
  // The attempt without fruit is turned away before the fake is called, so the count stays at 1.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "feedPet"), 1);

  // The last feeding before a threshold evolves the pet; at the last stage it only counts.
  user->cowDung = 2;
  // Feeding number 140 takes the pet from stage index 3 to its last stage. The one after that
  // brings the total to 141 and gives the plain feeding toast again. The balance of 2 pays for
  // both.
  pet.totalFeedings = 139;
  pet.stageIndex = 3;
  runUntilComplete(s->feedPet());
  EXPECT_EQ(toastTexts(ToastType::success).back(), "小宠物进化成了「记忆巨兽」");
  EXPECT_EQ(s->petTitle(), "小宠物 · 记忆巨兽");
  EXPECT_EQ(s->petEvolutionLine(), "已经长到最终形态了");
  runUntilComplete(s->feedPet());
  EXPECT_EQ(toastTexts(ToastType::success).back(), "已投喂 1 颗智慧果");
  EXPECT_EQ(s->petState()->totalFeedings, 141);

  feedThrows = true;
  user->cowDung = 3;
  runUntilComplete(s->feedPet());
  EXPECT_EQ(toastTexts(ToastType::error), Strings{"投喂失败，请稍后再试"});
  // The feeding flag must be cleared after a throw too, or the pet could not be fed again.
  EXPECT_FALSE(s->isFeeding());
}

TEST_F(FinishPageStateTest, APetThatCannotBeLoadedStartsAtTheFirstStage) {
  user = makeUser(true);
  petLoadThrows = true;
  auto s = loaded();
  // The state keeps no pet after the failed read, and the title and evolution line fall back to
  // those of a pet at its start.
  EXPECT_FALSE(s->petState().has_value());
  EXPECT_EQ(s->petTitle(), "小宠物 · 嘟芽");
  EXPECT_EQ(s->petEvolutionLine(), "再投喂 8 次就能进化");
  // A learner's pet is never read.
  calls.clear();
  user = makeUser(false);
  loaded();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "loadPetState u1"), 0);
}

TEST_F(FinishPageStateTest, ACheerLastsTwoSecondsFromTheLastTap) {
  user = makeUser(true);
  auto s = loaded();
  int changes = 0;
  auto sub = s->listen([&] { ++changes; });
  s->cheerPet();
  EXPECT_EQ(s->petMood(), FinishPetMood::happy);
  EXPECT_EQ(changes, 1);
  // The second cheer comes at 1500 ms and moves the end from 2000 to 3500 ms. The next advance
  // reaches 3499, still happy, and the last millisecond ends it.
  scheduler.advance(std::chrono::milliseconds(1500));
  s->cheerPet();  // restarts the period without a rebuild
  EXPECT_EQ(changes, 1);
  scheduler.advance(std::chrono::milliseconds(1999));
  EXPECT_EQ(s->petMood(), FinishPetMood::happy);
  scheduler.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(s->petMood(), FinishPetMood::excited);
  EXPECT_EQ(changes, 2);
  // Starts a new period so that close() has a pending timer to cancel.
  s->cheerPet();
  s->close();  // closing cancels the timer
  EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(FinishPageStateTest, ARightChallengeAnswerShowsTheCurrentBalance) {
  auto s = loaded();
  EXPECT_EQ(s->cowDungCount(), 3);
  // Changes the balance behind the state's back. The call below makes the screen show 9 in place
  // of the roll of 3.
  user->cowDung = 9;
  s->challengeAnswered();
  EXPECT_EQ(s->cowDungCount(), 9);
}

}  // namespace
}  // namespace vokra
