// The word lookup card's star and pronunciation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/util/completion.h"
#include "app/services/toast_util.h"
#include "app/services/word_lookup/word_search_sheet_state.h"
#include "engine/async/runtime.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Each change is recorded before it waits on the gate, so a test can look at `calls` while the
// answer is still pending. The answer is read from `next` after the wait, which lets a case choose
// it any time before the gate opens.
class FakeLookup : public WordLookup {
 public:
  Task<SearchWordResult> searchWordLocalOnly(std::string) override { co_return SearchWordResult{}; }
  Task<RawWordChange> addRawWord(std::string spell) override {
    calls.push_back("add " + spell);
    co_await gate.wait();
    co_return next;
  }
  Task<RawWordChange> deleteRawWord(std::string id) override {
    calls.push_back("delete " + id);
    co_await gate.wait();
    co_return next;
  }
  // One opening serves a whole test: the gate stays complete, so later changes pass it at once.
  void open() { gate.complete(true); }
  std::vector<std::string> calls;
  RawWordChange next{true, std::nullopt};
  Completion<bool> gate;
};

// Playback lasts as long as the fake clock says. It records the spelling, then suspends until a
// test has advanced the clock by `length`, so a 60 s sound costs no real time.
class FakeSounds : public WordSounds {
 public:
  FakeSounds(std::chrono::milliseconds length, Scheduler& clock) : length(length), clock(clock) {}
  Task<void> playWordSound(WordVo w) override {
    played.push_back(w.spell);
    co_await delayOn(clock, length);
  }
  void playAddSuccessSound() override { ++effects; }
  std::chrono::milliseconds length;
  // Held by reference, so the clock has to outlive the fake and each playback still suspended on
  // it.
  Scheduler& clock;
  std::vector<std::string> played;
  int effects = 0;
};

class WordSearchSheetStateTest : public testing::Test {
 protected:
  // WordSounds is left alone here. The cases that need sound install their own fake, and the
  // tear-down removes it for all of them.
  void SetUp() override {
    lookup = std::make_shared<FakeLookup>();
    WordLookup::install(lookup);
    ToastUtil::install(toasts);
  }
  void TearDown() override {
    WordLookup::install(nullptr);
    WordSounds::install(nullptr);
    ToastUtil::install(nullptr);
  }
  // Builds a card for one fixed word. The play limits can be shortened, and the card runs on the
  // fake clock. Reported changes end up in the fixture's `changes`, so the fixture has to outlive
  // the callback.
  std::shared_ptr<WordSearchSheetState> sheet(bool inBook,
                                              std::chrono::milliseconds minPlay = WordSearchSheetState::kMinPlay,
                                              std::chrono::milliseconds maxPlay = WordSearchSheetState::kMaxPlay) {
    WordVo w;
    w.id = "w1";
    w.spell = "abandon";
    w.britishPronounce = "əˈbændən";
    // The list is optional and has to exist before the loop can append to it.
    w.meaningItems.emplace();
    // The rows are chosen to need merging: the third has the same part of speech as the first once
    // its trailing "；" is dropped, and it repeats the meaning 抛弃.
    for (auto [pos, text] : {std::pair{"v.", "放弃，抛弃"}, {"n.", "放纵"}, {"v.；", "抛弃；离开"}}) {
      MeaningItemVo m;
      m.ciXing = pos;
      m.meaning = text;
      w.meaningItems->push_back(m);
    }
    return WordSearchSheetState::create(w, inBook, [this](bool v) { changes.push_back(v); }, minPlay, maxPlay,
                                        clock);
  }
  // Declared first and therefore destroyed last, after the other members of the fixture.
  test::FakeScheduler clock;
  std::shared_ptr<FakeLookup> lookup;
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::vector<bool> changes;
};

// The star goes from on to off and back. Removal is sent with the word's id, "w1", and adding with
// its spelling, "abandon", so the two calls can't be swapped unnoticed.
TEST_F(WordSearchSheetStateTest, RemoveThenAddReportsBothChanges) {
  auto s = sheet(true);
  lookup->open();
  test::runUntilComplete(s->toggleRawWord());
  EXPECT_FALSE(s->isInRawWord());
  EXPECT_EQ(toasts->texts(ToastType::info), std::vector<std::string>{"已移出生词本"});
  // Installed only after the removal, so the single effect counted below comes from the add. The
  // length of 0 ms plays no part, because the success sound doesn't wait on the clock.
  auto sounds = std::make_shared<FakeSounds>(0ms, clock);
  WordSounds::install(sounds);
  test::runUntilComplete(s->toggleRawWord());
  EXPECT_TRUE(s->isInRawWord());
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
  EXPECT_EQ(lookup->calls, (std::vector<std::string>{"delete w1", "add abandon"}));
  EXPECT_EQ(sounds->effects, 1);
}

// The gate is still closed when the second tap comes, so it meets a change in flight and has to be
// dropped. If it were queued instead, a delete would follow the add in `calls`.
TEST_F(WordSearchSheetStateTest, ADoubleTapSendsOneChange) {
  auto s = sheet(false);
  engine::detach(s->toggleRawWord());
  engine::detach(s->toggleRawWord());
  EXPECT_TRUE(s->isToggling());
  lookup->open();
  test::iterateUntil([&] { return !s->isToggling(); }, 1s);
  EXPECT_EQ(lookup->calls, std::vector<std::string>{"add abandon"});
  EXPECT_EQ(changes, std::vector<bool>{true});
}

// A message from the lookup wins over the default text, and without one the default depends on the
// direction of the change. In each case the star keeps its old value and the callback isn't run.
TEST_F(WordSearchSheetStateTest, FailuresShowTheMessageOrTheDefault) {
  struct Case {
    bool inBook;
    std::optional<std::string> msg;
    const char* toast;
  } cases[] = {{false, "用户未登录", "用户未登录"},
               {false, std::nullopt, "加入生词本失败"},
               {true, std::nullopt, "移出生词本失败"}};
  lookup->open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toast);
    // The recorder is shared by the cases, so it is emptied to let the exact comparison below see
    // one toast only.
    toasts->shown.clear();
    lookup->next = {false, c.msg};
    auto s = sheet(c.inBook);
    test::runUntilComplete(s->toggleRawWord());
    EXPECT_EQ(s->isInRawWord(), c.inBook);
    EXPECT_EQ(toasts->texts(ToastType::error), std::vector<std::string>{c.toast});
  }
  EXPECT_TRUE(changes.empty());
}

// The card closes while the add is still waiting at the gate. The answer then ends the toggling
// state, which the loop waits for, but must not reach the owner's callback.
TEST_F(WordSearchSheetStateTest, AClosedCardIsNotCalledBack) {
  auto s = sheet(false);
  engine::detach(s->toggleRawWord());
  s->close();
  lookup->open();
  test::iterateUntil([&] { return !s->isToggling(); }, 1s);
  EXPECT_TRUE(changes.empty());
}

// The card is given limits of 75 ms and 250 ms. A 5 ms sound is over long before the minimum, so
// the pulse goes on to about 75 ms; a 60 s sound is cut off at about 250 ms. The lower bounds sit
// 1 ms below the limits.
TEST_F(WordSearchSheetStateTest, PlayingPulsesAtLeastTheMinimumAndAtMostTheMaximum) {
  struct Case {
    const char* name;
    std::chrono::milliseconds sound;
    std::chrono::milliseconds low, high;
  } cases[] = {{"a short sound keeps pulsing the minimum", 5ms, 74ms, 200ms},
               {"a sound that never ends is released at the maximum", 60s, 249ms, 600ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sounds = std::make_shared<FakeSounds>(c.sound, clock);
    WordSounds::install(sounds);
    auto s = sheet(false, 75ms, 250ms);
    engine::detach(s->playAudio());
    EXPECT_TRUE(s->isPlaying());
    std::chrono::milliseconds took{0};
    // Time moves in steps of 1 ms, so `took` is the number of steps until the pulse stopped. The 5
    // s bound ends the loop if it doesn't stop, and the upper check then fails.
    for (; s->isPlaying() && took < 5s; took += 1ms) clock.advance(1ms);
    EXPECT_GE(took, c.low);
    EXPECT_LT(took, c.high);
    EXPECT_EQ(sounds->played, std::vector<std::string>{"abandon"});
    clock.advance(c.sound);  // the sound itself ends too, so no playback is left suspended
  }
}

// The "v." and "v.；" items become one row, with 抛弃 listed once: 放弃，抛弃 and 抛弃；离开 give 放弃，抛弃；离开. The
// "n." row comes first although a verb was added first, so the rows don't follow the order of
// input.
TEST_F(WordSearchSheetStateTest, MeaningsMergedAndPhonetic) {
  auto s = sheet(false);
  const auto rows = s->meaningRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], std::make_pair(std::string("n."), std::string("放纵")));
  EXPECT_EQ(rows[1], std::make_pair(std::string("v."), std::string("放弃，抛弃；离开")));
  EXPECT_EQ(s->phonetic(), "əˈbændən");
}

}  // namespace
}  // namespace vokra
