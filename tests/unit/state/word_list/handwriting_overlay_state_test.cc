// The handwriting overlay's judging and writing over a manual clock, a lookup and a player of the
// test's: the d / cl repair and the letters-only verdict, the warning for another local word, hints
// cleared by the pen, the free strip's return after the last pen-up, and a correct answer that plays
// the word and moves on.

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/services/study/word_wrapper.h"
#include "app/state/word_list/handwriting_overlay_state.h"
#include "app/util/completion.h"
#include "engine/async/runtime.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"

namespace vokra::test {
namespace {

using State = HandwritingOverlayState;

// Runs one overlay state against a fixture that plays the page around it. SetUp wires the state's
// callbacks to vectors and counters, give() hands it a word with an index and the page's
// callbacks, and judge() runs one judging to its end. Work that the state puts off with afterFrame
// stays in a queue until runFrames() is called, so a test can look at the state before and after
// the frame. Timers move only when the manual scheduler is advanced.
WordRow overlayWord(const std::string& spell, const std::string& meaning = "") {
  auto word = std::make_shared<WordVo>();
  word->id = "id-" + spell;
  word->spell = spell;
  if (!meaning.empty()) word->meaningStr = meaning;
  return std::make_shared<WordWrapper>(word);
}

class HandwritingOverlayTest : public testing::Test {
 protected:
  void SetUp() override {
    state = State::create({.scheduler = &scheduler,
                           .lookUpWord = [this](std::string spelling) -> Task<std::shared_ptr<WordVo>> {
                             // Recorded before the search, so a lookup that finds nothing still
                             // counts as asked.
                             lookedUp.push_back(spelling);
                             const auto it = dictionary.find(spelling);
                             if (it == dictionary.end()) co_return nullptr;
                             // The word carries the dictionary's spelling rather than the one
                             // asked for: "co" comes back as "CO", and "cats" as "cat".
                             co_return overlayWord(it->second.first, it->second.second)->word;
                           },
                           .playWord = [this](const WordVo& w) -> Task<void> {
                             played.push_back(w.spell);
                             // Thrown after the spelling is recorded, so played lists the word
                             // whether or not playback succeeds.
                             if (playFails) throw std::runtime_error("no sound");
                             co_return;
                           },
                           .afterFrame = [this](std::function<void()> fn) { frames.push_back(std::move(fn)); },
                           .openWordDetail = [this](std::shared_ptr<WordVo> w) { opened.push_back(w->spell); }});
    state->setBoardClearer([this] { ++boardCleared; });
    current = overlayWord("clock");
    give(current, 3);
  }
  // Replaces word, index and callbacks in one call, as when the page moves on. A null word stands
  // for a page without a current word.
  void give(WordRow word, int index) {
    state->setInputs({.currentWord = word,
                      .currentIndex = index,
                      .onHint = [this](const WordRow& w) { hinted.push_back(w->word->spell); },
                      .onClearHint = [this](const WordRow& w) {
                        // The page is what lowers the count. Without this line the word would keep
                        // its hints, and a second touch would have something to clear again.
                        w->hintLetterCount = 0;
                        hintsCleared.push_back(w->word->spell);
                      },
                      .onClose = [this] { ++closed; },
                      .onNext = [this](int i) { next.push_back(i); }});
  }
  void judge(const std::string& text) { runUntilComplete(state->judge(text)); }
  void runFrames() {
    // The queue is emptied before its callbacks run, so a callback that asks for another frame
    // neither disturbs this loop nor runs until the next runFrames().
    auto pending = std::exchange(frames, {});
    for (auto& f : pending) f();
    // Drains what the callbacks started on the main loop without blocking. The bound of 1000 keeps
    // a source that re-arms itself from hanging the test.
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  }

  // Declared before state, which was given its address, so the fixture lets go of the state before
  // the scheduler is destroyed.
  ManualScheduler scheduler;
  std::shared_ptr<State> state;
  WordRow current;
  // spelling looked up -> (spelling found, its meaning)
  std::map<std::string, std::pair<std::string, std::string>> dictionary;
  std::vector<std::string> lookedUp, played, hinted, hintsCleared, opened;
  std::vector<std::function<void()>> frames;
  std::vector<int> next;
  bool playFails = false;
  int boardCleared = 0, closed = 0;
};

TEST_F(HandwritingOverlayTest, TheRecognisedTextIsRepairedIntoTheFieldAndJudgedByItsLettersOnly) {
  struct Case {
    const char* target;
    const char* recognised;
    const char* field;
    bool correct;
  } cases[] = {
      {"clock", "dock", "clock", true},            // the d stands where the target has cl
      {"cloud", "doud", "cloud", true},            // the first d is nearest the cl, the second the d
      {"add", "add", "add", true},                 // no cl in the target: nothing changes
      {"Well-being", "wellbeing", "wellbeing", true},  // case and non-letters do not count
      {"CLOCK", "DOCK", "CLOCK", true},            // an upper-case D becomes CL
      {"clod", "dod", "clod", true},               // the second d is nearest the d
      {"idle", "idle", "idle", true},
      {"apple", "appel", "appel", false},
      {"cloud", "", "", false},                    // the board was cleared
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " <- " + c.recognised);
    // A fresh row per case, because pronunciationRevealed would stay true from an earlier correct
    // one.
    current = overlayWord(c.target);
    give(current, 0);
    judge(c.recognised);
    // Checked before the frame runs: the repaired text is written while judging, whereas the
    // reveal and the move to the next word wait for the frame.
    EXPECT_EQ(current->spellController().text(), c.field);
    runFrames();
    EXPECT_EQ(current->pronunciationRevealed, c.correct);
    EXPECT_EQ(next, c.correct ? std::vector<int>{0} : std::vector<int>{});
    // next is a member and collects across cases, so one case's index would otherwise fail the
    // following one.
    next.clear();
  }
}

TEST_F(HandwritingOverlayTest, ARepairTieGoesToTheDAndACLSpellingAlsoReadsAsD) {
  EXPECT_EQ(State::repairDCl("dcl", "dd"), "dcl") << "each d takes the nearest position";
  // The d at index 2 stands 1 from the d and 1 from the cl, whichever comes first in the target.
  EXPECT_EQ(State::repairDCl("adxcl", "xxd"), "xxd");
  // The cl starts at 0 and the d stands at 4, so the recognised d at 2 is 2 away from both and
  // stays a d.
  EXPECT_EQ(State::repairDCl("clxxd", "xxd"), "xxd");
  // The recognised d at 1 is 1 away from the cl at 0 and 2 away from the d at 3, so it becomes cl.
  EXPECT_EQ(State::repairDCl("clxd", "xd"), "xcl");
  EXPECT_TRUE(State::isCorrect("clock", "dock")) << "every cl of the spelling may be read as d";
  EXPECT_TRUE(State::isCorrect("o'clock", "O'DOCK"));
  // Only a d may stand for the pair; a cl that lost its c matches neither "clock" nor "dock".
  EXPECT_FALSE(State::isCorrect("clock", "lock"));
}

TEST_F(HandwritingOverlayTest, ACorrectAnswerRevealsPlaysClearsTheBoardAndMovesOnEvenWhenPlaybackFails) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "playback fails" : "playback ends");
    playFails = fails;
    played.clear();
    next.clear();
    boardCleared = 0;
    current = overlayWord("clock");
    give(current, 3);
    judge("dock");
    EXPECT_FALSE(current->pronunciationRevealed) << "the work waits for the next frame";
    EXPECT_TRUE(next.empty());
    // The learner's next input already counts for the next word.
    give(overlayWord("pear"), 4);
    runFrames();
    // current is still the "clock" row, since the "pear" row went straight to give(). The delayed
    // work must act on the row that was judged.
    EXPECT_TRUE(current->pronunciationRevealed);
    EXPECT_EQ(played, std::vector<std::string>{"clock"});
    EXPECT_EQ(boardCleared, 1);
    EXPECT_EQ(next, std::vector<int>{3}) << "the index of the word judged";
  }
}

TEST_F(HandwritingOverlayTest, AnotherLocalWordOfTwoLettersOrMoreIsNamedWithItsMeanings) {
  dictionary["cat"] = {"cat", "猫"};
  dictionary["co"] = {"CO", "一氧化碳\n公司"};
  dictionary["cats"] = {"cat", "猫"};  // found through a variant: not what was written
  // The cases cover a plain hit, a hit in another case whose line break becomes a space, a
  // variant, a miss and a text too short to look up.
  struct Case {
    const char* written;
    const char* warning;  // "" for none
    const char* meaning;
    bool lookedUp;
  } cases[] = {
      {"cat", "注意，你写成了另一个单词: cat", "猫", true},
      {"Co", "注意，你写成了另一个单词: CO", "一氧化碳 公司", true},
      {"cats", "", "", true},
      {"zzz", "", "", true},
      {"a", "", "", false},  // one letter: no lookup, and any warning goes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    judge("cat");  // a warning stands before each case
    ASSERT_TRUE(state->similarWord());
    // Forgets the lookup made for the standing warning, so what is left belongs to the case's own
    // text.
    lookedUp.clear();
    judge(c.written);
    EXPECT_EQ(state->warningTitle(), c.warning);
    EXPECT_EQ(state->warningMeaning(), c.meaning);
    EXPECT_EQ(!lookedUp.empty(), c.lookedUp);
  }
  judge("cat");
  state->openSimilarWord();
  EXPECT_EQ(opened, std::vector<std::string>{"cat"});
  EXPECT_TRUE(state->similarWord()) << "opening the word leaves the warning";
  state->dismissWarning();
  EXPECT_FALSE(state->similarWord());
}

TEST_F(HandwritingOverlayTest, ARightAnswerOrAnEmptyBoardDropsTheWarning) {
  dictionary["cat"] = {"cat", "猫"};
  // "dock" is repaired to "clock" and counts as right, while "" is a cleared board; both end the
  // warning raised by "cat".
  for (const char* then : {"dock", ""}) {
    SCOPED_TRACE(then);
    judge("cat");
    ASSERT_TRUE(state->similarWord());
    judge(then);
    EXPECT_FALSE(state->similarWord());
    EXPECT_EQ(current->spellController().text(), std::string(then) == "dock" ? "clock" : "");
  }
}

TEST_F(HandwritingOverlayTest, ThePenUndoAndClearingRemoveHintsAndWarningButNothingElse) {
  dictionary["cat"] = {"cat", "猫"};
  using Touch = std::function<void(State&)>;
  const std::pair<const char*, Touch> touches[] = {
      {"pen down", [](State& s) { s.onStartWriting(); }},
      {"undo or clear", [](State& s) { s.clearHints(); }},
  };
  for (const auto& [name, touch] : touches) {
    SCOPED_TRACE(name);
    hintsCleared.clear();
    // Hints and a warning must both stand before the touch, so that one touch is seen to remove
    // the two together.
    current->hintLetterCount = 2;
    judge("cat");
    touch(*state);
    EXPECT_EQ(current->hintLetterCount, 0);
    EXPECT_FALSE(state->similarWord());
    EXPECT_EQ(hintsCleared, std::vector<std::string>{"clock"});
    // With neither hints nor a warning, the page is not asked again.
    touch(*state);
    // Still the one entry from the first touch.
    EXPECT_EQ(hintsCleared.size(), 1u);
  }
  state->onHintPressed();
  EXPECT_EQ(hinted, std::vector<std::string>{"clock"});
  state->onClosePressed();
  EXPECT_EQ(closed, 1);
}

TEST_F(HandwritingOverlayTest, WithoutACurrentWordNothingChanges) {
  dictionary["cat"] = {"cat", "猫"};
  judge("cat");
  give(nullptr, 40);
  judge("dock");
  judge("");
  runFrames();
  EXPECT_TRUE(state->similarWord()) << "the warning stays as it was";
  // The single lookup is the "cat" judged while "clock" was still current.
  EXPECT_EQ(lookedUp.size(), 1u);
  EXPECT_TRUE(next.empty());
  state->onHintPressed();
  EXPECT_TRUE(hinted.empty());
}

TEST_F(HandwritingOverlayTest, TheFreeStripReturnsHalfASecondAfterTheLastPenUp) {
  EXPECT_EQ(state->rightInset(), State::kFreeStrip);
  int changes = 0;
  // Counts notifications, so a second pen-down on a board that is already wide must not announce a
  // change.
  auto sub = state->listen([&] { ++changes; });
  state->onStartWriting();
  EXPECT_EQ(state->rightInset(), 0);
  state->onPenUp();
  scheduler.advance(300);
  state->onStartWriting();  // a new stroke within the 500 ms
  state->onPenUp();
  // If the first pen-up's timer were still running, it would fire 200 ms into this step and bring
  // the strip back early.
  scheduler.advance(499);
  EXPECT_EQ(state->rightInset(), 0) << "500 ms count from the last pen-up";
  scheduler.advance(1);
  EXPECT_EQ(state->rightInset(), State::kFreeStrip);
  EXPECT_EQ(changes, 2) << "one change each way";
  // A stroke that never lifts keeps the board wide.
  state->onStartWriting();
  // No pen-up means no timer, however far the clock moves.
  scheduler.advance(2000);
  EXPECT_EQ(state->rightInset(), 0);
}

TEST_F(HandwritingOverlayTest, AfterTheOverlayWentLateLookupsAndTimersChangeNothing) {
  // Holds the lookup open, so that the state can be disposed while judge() is waiting for its
  // answer.
  Completion<bool> gate;
  auto slow = State::create({.scheduler = &scheduler,
                             .lookUpWord = [&](std::string s) -> Task<std::shared_ptr<WordVo>> {
                               co_await gate.wait();
                               co_return overlayWord(s)->word;
                             },
                             .playWord = {},
                             .afterFrame = [](std::function<void()>) {},
                             .openWordDetail = [](std::shared_ptr<WordVo>) {}});
  slow->setInputs({.currentWord = current, .currentIndex = 0});
  bool judged = false;
  engine::startTask(slow->judge("cat"), [&](std::exception_ptr) { judged = true; });
  slow->onStartWriting();
  slow->onPenUp();
  slow->dispose();
  gate.complete(true);
  iterateUntil([&] { return judged; }, std::chrono::seconds(5));
  // Goes past the 500 ms of the pen-up made before dispose; an inset still at 0 shows that the
  // timer had no effect.
  scheduler.advance(600);
  EXPECT_TRUE(judged);
  EXPECT_FALSE(slow->similarWord());
  EXPECT_EQ(slow->rightInset(), 0);
}

}  // namespace
}  // namespace vokra::test
