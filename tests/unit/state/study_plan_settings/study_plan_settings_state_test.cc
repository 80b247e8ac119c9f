// The study plan settings over a user row in memory: the values read at opening (clamped, with the
// out-of-range stored ones saved on leaving), the minimum held at or below words per day, stepper
// and drag steps, the chips' rules, the number dialog's checks, the save's order and the hold repeat
// on a fake clock.
#include "app/state/study_plan_settings/study_plan_settings_state.h"

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"

namespace vokra {
namespace {

using Calls = std::vector<std::string>;
using S = PlanSetting;

// The fake dependencies each append one line to `calls`, so a test can compare which writes
// happened and in what order. They do not write back to `user`: a state sees the row that withUser
// put there, also after a save.
class PlanSettings : public testing::Test {
 protected:
  // Puts a new row in place of the old one. A test that calls this twice builds a new state with
  // make() afterwards, so that the opening values are read from the new row. `started` is what
  // locks the page.
  void withUser(std::int64_t wordsPerDay, std::optional<std::string> config, bool started = false) {
    user = std::make_shared<User>(User{.id = "u1", .userName = "u1", .wordsPerDay = wordsPerDay,
                                       .todayStudyStarted = started, .studyConfig = std::move(config)});
  }
  std::shared_ptr<StudyPlanSettingsState> make() {
    StudyPlanSettingsState::Deps d;
    d.user = [this] { return user; };
    d.updateWordsPerDay = [this](std::string id, std::int64_t n) -> Task<void> {
      calls.push_back("words " + id + " " + std::to_string(n));
      co_return;
    };
    d.reloadUser = [this]() -> Task<void> {
      calls.push_back("reload");
      co_return;
    };
    d.requestSync = [this] { calls.push_back("sync"); };
    // The word "sentence" appears in the recorded line when autoPlaySentence is set, so a test can
    // check that a setting it did not touch survives the save.
    d.saveConfig = [this](StudyConfig c) -> Task<void> {
      calls.push_back("config min " + std::to_string(c.minNewWordsPerDay) + " batch " + std::to_string(c.batchSize) +
                      (c.autoPlaySentence ? " sentence" : ""));
      co_return;
    };
    return std::make_shared<StudyPlanSettingsState>(std::move(d));
  }
  // Clears the record first, so the result holds the calls of this save alone and a test may save
  // the same state more than once.
  Calls save(StudyPlanSettingsState& s) {
    calls.clear();
    test::runUntilComplete(s.saveSettingsIfChanged());
    return calls;
  }

  std::shared_ptr<User> user;
  Calls calls;
};

TEST_F(PlanSettings, OpeningReadsClampedValuesAndLeavingStoresTheClampedOnes) {
  struct Case {
    const char* name;
    std::int64_t wordsPerDay;
    const char* config;
    std::int64_t shownMin, shownBatch;
    Calls saved;
  } cases[] = {
      {"in range: nothing to store", 20, R"({"minNewWordsPerDay": 5, "batchSize": 10})", 5, 10, {}},
      {"batch size 0", 20, R"({"batchSize": 0})", 0, 1, {"config min 0 batch 1"}},
      {"batch size 600", 20, R"({"batchSize": 600})", 0, 500, {"config min 0 batch 500"}},
      {"minimum above words per day", 20, R"({"minNewWordsPerDay": 30, "batchSize": 10})", 20, 10,
       {"config min 20 batch 10"}},
      {"no configuration", 20, nullptr, 0, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The null config has to become nullopt before a string is built from it, as constructing
    // std::string from a null pointer is undefined.
    withUser(c.wordsPerDay, c.config ? std::optional<std::string>(c.config) : std::nullopt);
    auto s = make();
    EXPECT_TRUE(s->isLoaded());
    EXPECT_EQ(s->value(S::minNewWords), c.shownMin);
    EXPECT_EQ(s->value(S::batchSize), c.shownBatch);
    // No setter runs between opening and saving, so a write here comes from clamping alone: a
    // stored batch size of 600 shows as 500 and is written as 500. A missing configuration shows
    // the defaults 0 and 10 and is not written.
    EXPECT_EQ(save(*s), c.saved);
  }
}

TEST_F(PlanSettings, WithoutAUserTheDefaultsShowAndNothingIsStored) {
  // withUser is not called, so the user getter returns a null pointer.
  auto s = make();
  EXPECT_EQ(s->value(S::wordsPerDay), 20);
  EXPECT_EQ(s->valueText(S::minNewWords), "不限制");
  EXPECT_EQ(s->valueText(S::batchSize), "10 词/组");
  EXPECT_FALSE(s->isLocked());
  // Even a value changed by hand must lead to no call, as there is no row to store it in.
  s->setValue(S::wordsPerDay, 50);
  EXPECT_EQ(save(*s), Calls{});
}

TEST_F(PlanSettings, TheLockedPageStoresNothing) {
  // On an open page a stored batch size of 0 is written back as 1, so an empty list here shows
  // that the lock holds back the clamped values too.
  withUser(20, R"({"batchSize": 0})", true);
  auto s = make();
  EXPECT_TRUE(s->isLocked());
  EXPECT_EQ(s->valueText(S::wordsPerDay), "20 词");
  EXPECT_EQ(save(*s), Calls{});
}

TEST_F(PlanSettings, WordsPerDayIsStoredAndRefreshedBeforeTheConfiguration) {
  withUser(30, R"({"minNewWordsPerDay": 20, "batchSize": 10, "autoPlaySentence": true})");
  auto s = make();
  // The stored minimum of 20 no longer fits under 10 words per day and is pulled down with it.
  s->setValue(S::wordsPerDay, 10);
  EXPECT_EQ(s->value(S::minNewWords), 10) << "lowering words per day lowers the minimum";
  s->setValue(S::wordsPerDay, 30);
  EXPECT_EQ(s->value(S::minNewWords), 10) << "raising it does not raise the minimum";
  // Words per day went 30, 10, 30 and gives no "words" line, while the minimum went from 20 to 10
  // and stayed there, so the configuration alone is written.
  EXPECT_EQ(save(*s), (Calls{"config min 10 batch 10 sentence"}))
      << "words per day back at its start value counts as unchanged";
  // The second save writes the configuration again although it has not changed since the first
  // one: a save does not become the new starting point to compare with.
  s->setValue(S::wordsPerDay, 40);
  EXPECT_EQ(save(*s), (Calls{"words u1 40", "reload", "sync", "config min 10 batch 10 sentence"}));
}

TEST_F(PlanSettings, TheSaveRunsOnceHoweverOftenThePageIsLeft) {
  withUser(20, std::nullopt);
  auto s = make();
  s->setValue(S::batchSize, 20);
  int closed = 0;
  // Both calls come before the loop has run the save to its end. The second must join the running
  // save: two callbacks, but one "config" line in the record.
  s->saveThen([&] { ++closed; });
  s->saveThen([&] { ++closed; });
  test::iterateUntil([&] { return s->saveFinished(); }, std::chrono::seconds(2));
  EXPECT_EQ(closed, 2);
  // The loop is not turned between this call and the check, so the callback has to run inside
  // saveThen itself.
  s->saveThen([&] { ++closed; });
  EXPECT_EQ(closed, 3) << "after the save, at once";
  EXPECT_EQ(calls, Calls{"config min 0 batch 20"});
}

TEST_F(PlanSettings, SteppersStayInTheirRanges) {
  withUser(999, std::nullopt);
  auto s = make();
  EXPECT_TRUE(s->canStepUp(S::wordsPerDay));
  s->step(S::wordsPerDay, +1);
  EXPECT_EQ(s->value(S::wordsPerDay), 1000);
  EXPECT_FALSE(s->canStepUp(S::wordsPerDay));
  s->step(S::wordsPerDay, +1);
  EXPECT_EQ(s->value(S::wordsPerDay), 1000);

  // A stored 0 lies below the range: minus is disabled from the start, and a single plus lands on
  // 2, not on 1.
  withUser(0, std::nullopt);
  s = make();
  EXPECT_FALSE(s->canStepDown(S::wordsPerDay));
  s->step(S::wordsPerDay, +1);
  EXPECT_EQ(s->value(S::wordsPerDay), 2);
  EXPECT_FALSE(s->canStepDown(S::minNewWords));
  // Three presses with words per day at 2: the minimum goes 0, 1, 2 and then stays at 2.
  s->step(S::minNewWords, +1);
  s->step(S::minNewWords, +1);
  s->step(S::minNewWords, +1);
  EXPECT_EQ(s->value(S::minNewWords), 2) << "the minimum's plus stops at words per day";
  EXPECT_FALSE(s->canStepUp(S::minNewWords));
}

TEST_F(PlanSettings, MinimumChipsNeedEnoughWordsPerDay) {
  // Four words per day is below each numbered chip (5, 10, 20, 30), so those are disabled. The
  // last chip carries words per day itself as its value and stays enabled.
  withUser(4, std::nullopt);
  auto s = make();
  std::vector<std::string> seen;
  // A chip is written as its label, then "-" when disabled and "*" when selected.
  for (const auto& row : s->chips(S::minNewWords))
    for (const auto& c : row) seen.push_back(c.label + (c.enabled ? "" : "-") + (c.selected ? "*" : ""));
  EXPECT_EQ(seen, (std::vector<std::string>{"不限制*", "5词-", "10词-", "20词-", "30词-", "全学新词"}));
  const PlanChip all = s->chips(S::minNewWords)[1][2];
  s->setValue(S::minNewWords, all.value);
  EXPECT_EQ(s->value(S::minNewWords), 4);
  EXPECT_TRUE(s->chips(S::minNewWords)[1][2].selected);
  EXPECT_EQ(s->dialogHint(S::minNewWords), "范围 0 ~ 4 词 (0 为不限制)");
}

TEST_F(PlanSettings, DragStepsOncePerUpdatePastItsThreshold) {
  struct Case {
    std::int64_t batch;
    double dx;
    std::int64_t after;
  } cases[] = {
      {30, 7.9, 30},  {30, 8, 31},   {31, 8, 33},  {50, 7, 50},   {51, 6, 53},
      {100, 6, 102},  {101, 6, 106}, {120, 40, 125}, {120, -6, 115}, {498, 9, 500},
  };
  // The cases pin threshold and step on both sides of their limits: 8 is needed at 30 and 31,
  // while 6 is enough from 51 on. The step is 1 at 30, 2 from 31 to 100 and 5 from 101. One update
  // moves one step however far it goes (120 by 40 gives 125), and 498 + 5 stops at 500.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.batch) + " by " + std::to_string(c.dx));
    withUser(20, R"({"batchSize": )" + std::to_string(c.batch) + "}");
    auto s = make();
    s->dragStart(S::batchSize);
    // The return value tells whether the value moved.
    EXPECT_EQ(s->dragUpdate(S::batchSize, c.dx), c.after != c.batch);
    EXPECT_EQ(s->value(S::batchSize), c.after);
  }
  // Distance gathers over updates and what passes the threshold is dropped.
  withUser(20, std::nullopt);
  auto s = make();
  s->dragStart(S::wordsPerDay);
  // 5 alone is too short, 5 + 5 = 10 moves 20 to 21, and the count then starts again, so the next
  // 5 is too short once more.
  EXPECT_FALSE(s->dragUpdate(S::wordsPerDay, 5));
  EXPECT_TRUE(s->dragUpdate(S::wordsPerDay, 5));
  EXPECT_FALSE(s->dragUpdate(S::wordsPerDay, 5));
  EXPECT_EQ(s->value(S::wordsPerDay), 21);
  s->dragStart(S::wordsPerDay);  // a new drag starts from nothing
  EXPECT_FALSE(s->dragUpdate(S::wordsPerDay, -7));
}

TEST(PlanNumberDialog, AcceptsWholeNumbersInItsRange) {
  struct Case {
    const char* text;
    PlanRange range;
    // Holds the number when the text is accepted and the message to show when it is not.
    std::variant<std::int64_t, std::string> result;
  } cases[] = {
      {"501", {2, 500}, std::string("范围必须在 2 ~ 500 之间")},
      {"1", {2, 500}, std::string("范围必须在 2 ~ 500 之间")},
      {"abc", {2, 500}, std::string("请输入有效整数")},
      {"", {2, 500}, std::string("请输入有效整数")},
      {"12a", {2, 500}, std::string("请输入有效整数")},
      {"99999999999999999999", {0, 20}, std::string("请输入有效整数")},
      {" 42 ", {2, 500}, std::int64_t{42}},
      {"500", {2, 500}, std::int64_t{500}},
      {"0", {0, 20}, std::int64_t{0}},
  };
  // Text that does not parse as a whole gets the integer message: "12a" is not read as 12, and
  // twenty digits overflow 64 bits and count as unreadable, not as out of range. Spaces around the
  // number are ignored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readCustomNumber(c.text, c.range), c.result);
  }
}

TEST(PlanStepHold, RepeatsFrom420MsUntilTheButtonIsDisabled) {
  test::ManualScheduler clock;
  int value = 498;
  std::vector<std::int64_t> stepsAt;
  StepRepeater hold(clock);
  // The first function says whether the button is still enabled, the second makes one step. The
  // first step runs inside press, at time 0.
  hold.press([&] { return value < 500; },
             [&] {
               ++value;
               stepsAt.push_back(clock.nowMs());
             });
  EXPECT_EQ(value, 499);
  // One millisecond short of the hold delay; the next advance completes the 420.
  clock.advance(419);
  EXPECT_EQ(value, 499);
  clock.advance(1);
  EXPECT_EQ(value, 500);
  // The value reached 500 at 420 ms, so the condition is now false. The repeat must end without
  // another step and leave no timer behind.
  clock.advance(70);
  EXPECT_FALSE(hold.running());
  EXPECT_EQ(clock.pendingCalls(), 0u);
  EXPECT_EQ(stepsAt, (std::vector<std::int64_t>{0, 420}));

  // Released before the hold delay: one step only.
  value = 10;
  // The same repeater is used again after it ended by itself. Release at 300 ms must cancel the
  // waiting repeat, so the further 1000 ms add nothing to the one step made on press.
  hold.press([] { return true; }, [&] { ++value; });
  clock.advance(300);
  hold.release();
  clock.advance(1000);
  EXPECT_EQ(value, 11);
  // A disabled button ignores the press.
  hold.press([] { return false; }, [&] { ++value; });
  EXPECT_EQ(value, 11);
  EXPECT_FALSE(hold.running());
}

}  // namespace
}  // namespace vokra
