/*
 * Drives the walkman page state through fakes on a manual clock and checks which word and sentence
 * sounds start, when they start and what the state holds afterwards. A test usually sets up the
 * fakes first (sound lengths, bookmark, sentences, failures), then opens the harness with a word
 * list, stored settings as JSON and an optional start index. Opening already begins playback, and
 * advancing the clock lets the play loop go on. The exact moment of an action therefore matters:
 * it decides whether a pause, jump or panel opening lands inside a word or between two words.
 */
#include <gtest/gtest.h>

#include "app/global.h"
#include "tests/support/probes/walkman_page_state_probe.h"
#include "tests/support/walkman_fakes.h"

namespace vokra {
namespace {

using Plays = std::vector<std::string>;
using Times = std::vector<std::int64_t>;

// gtest builds a new fixture object for each TEST_F, so h starts unused in each test. Tests that
// loop over a table make a harness per case instead, because a shared one would carry its clock
// and recorded sounds from one case into the next.
class WalkmanPlaybackTest : public testing::Test {
 protected:
  test::WalkmanHarness h;
};

// Every time below is on the manual clock. A word ends 100 ms after its sound; the loop then polls
// every 100 ms until the interval has been counted, so with interval 0 words start 200 ms apart.
TEST_F(WalkmanPlaybackTest, PlaysRoundTheListAtTheStoredInterval) {
  // With interval 2000 a word that sounds at 0 is done at 100 and the next sound comes at 2100,
  // then 4200 and 6300. With 1500 it comes at 1600. In the manual case the repeat follows 500 ms
  // after the word is done, at 600, and nothing more comes in the minute that is run.
  struct Case {
    const char* name;
    std::optional<std::string> walkman;
    // The names are compared as a whole list, so the run must stop before the next sound is due.
    // With interval 0 a fifth word would start at 800, and 700 ms gives exactly four.
    std::int64_t runMs;
    Plays words;
    Times at;
  } cases[] = {
      {"interval 0 wraps after the last word", std::nullopt, 700, {"word:w0", "word:w1", "word:w2", "word:w0"},
       {0, 200, 400, 600}},
      {"three repeats 2000 ms apart, then the next word 2000 ms after the last",
       R"({"repeatCount":3,"playInterval":2000})", 6400, {"word:w0", "word:w0", "word:w0", "word:w1"},
       {0, 2100, 4200, 6300}},
      {"a stored interval that no pill offers", R"({"playInterval":1500})", 1700, {"word:w0", "word:w1"}, {0, 1600}},
      {"manual: nothing after the word", R"({"playInterval":2147483647,"repeatCount":2})", 60000,
       {"word:w0", "word:w0"}, {0, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WalkmanHarness run;
    run.open({"w0", "w1", "w2"}, c.walkman);
    run.clock.advance(c.runMs);
    EXPECT_EQ(run.sound->names(), c.words);
    EXPECT_EQ(run.sound->times(), c.at);
  }
}

// A jump stops the running sound, plays the new word with its full repeat count and keeps
// manualSwitch set until that word has been played through.
TEST_F(WalkmanPlaybackTest, AJumpPlaysAtOnceWithHalfSecondRepeatGaps) {
  h.open({"w0", "w1", "w2"}, R"({"playInterval":2147483647,"repeatCount":3})");
  h.clock.advance(5000);
  ASSERT_EQ(h.sound->names(), (Plays{"word:w0", "word:w0", "word:w0"}));
  // Only the recorded plays are dropped; the clock stays at 5000, so the times below count on from
  // there.
  h.sound->plays.clear();
  test::runUntilComplete(h.state->switchToNextWord());
  EXPECT_EQ(h.sound->cancels, 1);
  EXPECT_TRUE(h.state->manualSwitch);
  h.clock.advance(60000);
  EXPECT_EQ(h.sound->names(), (Plays{"word:w1", "word:w1", "word:w1"}));
  // The new word sounds 10 ms after the jump at 5000. Each repeat adds 100 ms to end the word and
  // a 500 ms gap: 5010, 5610, 6210.
  EXPECT_EQ(h.sound->times(), (Times{5010, 5610, 6210}));
  EXPECT_FALSE(h.state->manualSwitch);
  // The jump saved the cached word's position at once, and the play saved it again.
  ASSERT_FALSE(h.marks->saves.empty());
  EXPECT_EQ(h.marks->saves.back().position, 1);
  EXPECT_EQ(h.marks->saves.back().spell, "w1");

  // Backwards from the first word is the last word.
  test::runUntilComplete(WalkmanPageStateProbe::handleWordSwitch(*h.state, 0));
  test::runUntilComplete(h.state->switchToPreviousWord());
  EXPECT_EQ(h.state->currentIndex, 2);
  // nextIndex equals currentIndex here because the word just jumped to has not finished; it moves
  // on to the successor when a word is done.
  EXPECT_EQ(h.state->nextIndex, 2);
  test::runUntilComplete(WalkmanPageStateProbe::handleWordSwitch(*h.state, 7));  // beyond the end wraps to the first
  EXPECT_EQ(h.state->currentIndex, 0);
}

// A playSentenceCount of -1 plays as many sentences as the word has, and playSentence false wins
// over any count. The manual interval keeps the second word from sounding within the 3000 ms.
TEST_F(WalkmanPlaybackTest, PlaysTheChosenNumberOfSentences) {
  struct Case {
    const char* name;
    std::string walkman;
    Plays sounds;
  } cases[] = {
      {"two of five", R"({"playSentence":true,"playSentenceCount":2,"playInterval":2147483647})", {"word:w0", "sentence:d0", "sentence:d1"}},
      {"all five",
       R"({"playSentence":true,"playSentenceCount":-1,"playInterval":2147483647})",
       {"word:w0", "sentence:d0", "sentence:d1", "sentence:d2", "sentence:d3", "sentence:d4"}},
      {"sentence sounds off", R"({"playSentence":false,"playSentenceCount":-1,"playInterval":2147483647})", {"word:w0"}},
      {"a word without sentences", R"({"playSentence":true,"playSentenceCount":-1,"playInterval":2147483647})",
       {"word:w1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WalkmanHarness run;
    // The first expected sound also selects the setup: cases that begin with w0 give that word
    // five sentences, while the w1 case gives none to any word and starts at index 1.
    if (c.sounds.front() == "word:w0")
      for (const char* d : {"d0", "d1", "d2", "d3", "d4"}) run.sentencesOf["w0"].push_back(test::sentence(d));
    run.open({"w0", "w1"}, c.walkman, c.sounds.front() == "word:w1" ? 1 : 0);
    run.clock.advance(3000);
    EXPECT_EQ(run.sound->names(), c.sounds);
  }
}

// Both halves use the same settings and differ in whether a synthesiser is present. Without one
// the translation still takes up time, so the second sentence waits for two pauses of 300 ms.
TEST_F(WalkmanPlaybackTest, TranslationsAreSpokenWithoutTagsOrOnlyPausedWhereNothingSpeaks) {
  const std::string walkman = R"({"playSentence":true,"playChinese":true,"playSentenceCount":2,"sentencePlaySpeed":0.8})";
  {
    SCOPED_TRACE("no speech synthesis: a 300 ms pause after each sentence");
    test::WalkmanHarness run;
    run.sentencesOf["w0"] = {test::sentence("d0"), test::sentence("d1")};
    run.open({"w0", "w1"}, walkman);
    run.clock.advance(1000);
    // word at 0, +100 the first sentence, +300 its pause, +300 the translation's pause.
    EXPECT_EQ(run.sound->times("sentence:"), (Times{100, 700}));
    // Two entries for two sentences: the stored sentence speed is recorded for the sentence
    // sounds, and the word sound adds no entry.
    EXPECT_EQ(run.sound->speeds, (std::vector<double>{0.8, 0.8}));
  }
  {
    SCOPED_TRACE("a synthesiser speaks the plain translation");
    test::WalkmanHarness run;
    test::RecordingSpeech speech;
    run.speech = &speech;
    run.sentencesOf["w0"] = {test::sentence("d0"), test::sentence("d1")};
    run.open({"w0", "w1"}, walkman);
    run.clock.advance(1100);
    EXPECT_EQ(speech.spoken, (std::vector<std::string>{"中文d0", "中文d1"}));
  }
}

// A pause cancels the sound and leaves nextIndex on the interrupted word, so resuming starts that
// word again and not the sentence it stopped in.
TEST_F(WalkmanPlaybackTest, PausingInASentenceAndResumingReplaysTheWordFromItsStart) {
  // The word is done at 100, so the first sentence sounds from 100 to 1100 and the pause at 500
  // falls inside it.
  h.sound->sentenceMs = 1000;
  h.sentencesOf["w0"] = {test::sentence("d0"), test::sentence("d1")};
  h.open({"w0", "w1"}, R"({"playSentence":true,"playSentenceCount":2})");
  h.clock.advance(500);  // inside the first sentence
  h.state->pausePlayback();
  EXPECT_TRUE(h.state->paused);
  EXPECT_EQ(h.sound->cancels, 1);
  h.clock.advance(5000);
  EXPECT_EQ(h.sound->names(), (Plays{"word:w0", "sentence:d0"}));  // the stale step went no further
  EXPECT_FALSE(h.state->hasPendingTimer());
  EXPECT_EQ(h.state->nextIndex, 0);

  test::runUntilComplete(h.state->resumePlayback());
  h.clock.advance(150);
  EXPECT_EQ(h.sound->names(), (Plays{"word:w0", "sentence:d0", "word:w0", "sentence:d0"}));
  // The clock stood at 5500 on resuming, and the word starts 10 ms later, the same delay as after
  // a jump.
  EXPECT_EQ(h.sound->times().at(2), 5510);
  EXPECT_FALSE(h.state->paused);
}

// A play step that is still waiting when a jump happens wakes up later, and by then index,
// sentences and wordDone belong to another word. The step must notice this and leave them alone.
TEST_F(WalkmanPlaybackTest, AnInterruptedPlayStepWritesNothingAfterwards) {
  h.sound->wordMs = 1000;
  h.sentencesOf["w2"] = {test::sentence("d9")};
  h.open({"w0", "w1", "w2", "w3"});
  h.clock.advance(500);
  // The jump comes at 500, while w0 sounds until 1000, so two play steps overlap from here on.
  test::runUntilComplete(WalkmanPageStateProbe::handleWordSwitch(*h.state, 2));
  h.clock.advance(700);  // the stale step of w0 resumes at 1000 and ends at 1100
  EXPECT_EQ(h.sound->names(), (Plays{"word:w0", "word:w2"}));
  EXPECT_EQ(h.state->currentIndex, 2);
  EXPECT_EQ(h.state->nextIndex, 2);  // not w0's successor
  EXPECT_FALSE(h.state->wordDone);   // w2 still plays
  ASSERT_EQ(h.state->sentences.size(), 1u);
  EXPECT_EQ(h.state->sentences[0].englishDigest, "d9");
  // The clock reaches 2200. By then w2 is done and has set nextIndex to 3, while w3 cannot be done
  // yet with sounds of 1000 ms.
  h.clock.advance(1000);
  EXPECT_EQ(h.state->nextIndex, 3);
}

// A usable given index comes first, then a bookmark inside the list, then 0. A bookmark out of
// range is not clamped: 250 in a list of 100 words starts at 0, not at 99.
TEST_F(WalkmanPlaybackTest, StartsAtTheBookmarkTheGivenIndexOrTheFirstWord) {
  struct Case {
    const char* name;
    std::optional<int> mark;
    bool unreadable;
    std::optional<int> initial;
    int words;
    int start;
  } cases[] = {
      {"the bookmark", 3, false, {}, 10, 3},
      {"the given index wins over the bookmark", 3, false, 7, 10, 7},
      {"a negative index leaves the bookmark", 3, false, -1, 10, 3},
      {"a bookmark beyond a list that shrank", 250, false, {}, 100, 0},
      {"a negative bookmark", -4, false, {}, 10, 0},
      {"an unreadable bookmark", 3, true, {}, 10, 0},
      {"an unreadable bookmark and a given index", 3, true, 5, 10, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WalkmanHarness run;
    if (c.mark) {
      run.marks->mark = BookMarkVo{};
      run.marks->mark->position = *c.mark;
      run.marks->mark->sortAlg = "RANDOM";
    }
    run.marks->unreadable = c.unreadable;
    std::vector<std::string> spells;
    for (int i = 0; i < c.words; ++i) spells.push_back("w" + std::to_string(i));
    run.open(spells, std::nullopt, c.initial);
    EXPECT_TRUE(run.state->loaded);
    EXPECT_EQ(run.state->total, c.words);
    EXPECT_EQ(run.state->currentIndex, c.start);
    // No time has been advanced, so opening alone must have started the first sound.
    ASSERT_FALSE(run.sound->plays.empty());
    EXPECT_EQ(run.sound->plays.front().what, "word:w" + std::to_string(c.start));
    // The play saved its position with the bookmark's order and remembered the list.
    ASSERT_FALSE(run.marks->saves.empty());
    EXPECT_EQ(run.marks->saves.front().position, c.start);
    // The order comes from the bookmark even when the given index overrides its position; if the
    // bookmark cannot be read, the order falls back to ORIGINAL.
    EXPECT_EQ(run.marks->saves.front().sortAlg, c.mark && !c.unreadable ? std::optional<std::string>("RANDOM")
                                                                        : std::optional<std::string>("ORIGINAL"));
    ASSERT_FALSE(run.remembered.empty());
    EXPECT_EQ(run.remembered.front().first, "learning_words_list");
    EXPECT_EQ(run.remembered.front().second, "学习中");
  }
}

// Requests hold page offsets, with the page of the start word first. From 15, five words ahead is
// 20, which needs page 20; from 24, five back is 19, which needs page 0. From 30 the range 25 to
// 35 stays inside page 20.
TEST_F(WalkmanPlaybackTest, ReadsPagesOfTwentyAndTheNeighboursFiveWordsAhead) {
  struct Case {
    int start;
    std::vector<int> requests;
  } cases[] = {
      {3, {0}},
      {15, {0, 20}},       // within 5 of the next page
      {24, {20, 0}},       // within 5 of the previous page
      {30, {20}},
      {55, {40}},          // the last page has no successor
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    test::WalkmanHarness run;
    std::vector<std::string> spells;
    for (int i = 0; i < 58; ++i) spells.push_back("w" + std::to_string(i));
    run.open(spells, R"({"playInterval":2147483647})", c.start);
    EXPECT_EQ(run.words->requests, c.requests);
    EXPECT_TRUE(run.state->loadingPages.empty());
  }
  // A page that fails is logged and asked for again when needed; the missing word is skipped.
  test::WalkmanHarness run;
  std::vector<LogEntry> logs;
  auto sub = Global::logger().listen([&](const LogEntry& e) { logs.push_back(e); });
  std::vector<std::string> spells;
  for (int i = 0; i < 45; ++i) spells.push_back("w" + std::to_string(i));
  // Starting at 19 loads pages 0 and 20 at once, so the failure can be set up afterwards. Erasing
  // index 20 leaves w21 cached, and a single word is missing.
  run.open(spells, std::nullopt, 19);
  run.words->failing = {20};
  run.state->wordCache.erase(20);
  run.clock.advance(350);
  EXPECT_EQ(run.sound->names(), (Plays{"word:w19", "word:w21"}));
  // w20 was due at 200; skipping it costs one more poll of 100 ms, so w21 sounds at 300.
  EXPECT_EQ(run.sound->times(), (Times{0, 300}));
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const LogEntry& e) {
    // Pages are numbered from 0 in the message: offset 20 with twenty words a page is page 1.
    return e.level == LogLevel::error && e.message.find("第 1 页") != std::string::npos;
  }));
}

// What counts is the moment the panel opens. Between words it holds the loop until the panel
// closes; during a word playInPanel becomes true and the loop carries on.
TEST_F(WalkmanPlaybackTest, ThePanelHoldsPlaybackOnlyBetweenWords) {
  h.sound->wordMs = 300;
  h.open({"w0", "w1", "w2"});
  // The next word would start at 500, so 450 lies in the gap between the two words.
  h.clock.advance(450);  // w0 ended at 400
  h.state->toggleSettingPanel();
  EXPECT_FALSE(h.state->playInPanel);
  h.clock.advance(3000);
  EXPECT_EQ(h.sound->names(), (Plays{"word:w0"}));
  h.state->toggleSettingPanel(true);  // already open: nothing
  h.state->toggleSettingPanel(false);
  h.clock.advance(150);
  EXPECT_EQ(h.sound->names(), (Plays{"word:w0", "word:w1"}));

  // Opened during a word, playback goes on; the play button pauses and plays again.
  h.state->toggleSettingPanel(true);
  EXPECT_TRUE(h.state->playInPanel);
  h.clock.advance(1000);
  // A word now takes 500 ms from start to start: 300 of sound, 100 to end and one poll of 100. The
  // 1000 ms thus add two words to the two already played.
  EXPECT_EQ(h.sound->names().size(), 4u);
  h.state->togglePlayInPanel();
  EXPECT_TRUE(h.state->paused);
  h.clock.advance(3000);
  EXPECT_EQ(h.sound->names().size(), 4u);
  h.state->togglePlayInPanel();
  h.clock.advance(20);
  EXPECT_EQ(h.sound->names().size(), 5u);
}

// A failing word sound is kept quiet and holds its word, while a failure in speech shows a toast
// and ends the word without that hold.
TEST_F(WalkmanPlaybackTest, FailuresSkipToTheNextWord) {
  std::vector<LogEntry> logs;
  auto sub = Global::logger().listen([&](const LogEntry& e) { logs.push_back(e); });
  {
    SCOPED_TRACE("a word sound that fails holds its word a second, then goes on after 100 ms");
    test::WalkmanHarness run;
    run.sound->failingSpells = {"w0", "w1"};
    run.sentencesFail = true;
    run.open({"w0", "w1", "w2", "w3"});
    run.clock.advance(1150);
    EXPECT_EQ(run.sound->names(), (Plays{"word:w0"})) << "not five words a second";
    EXPECT_EQ(run.state->currentIndex, 0);
    run.clock.advance(1500);
    EXPECT_EQ(run.sound->names(), (Plays{"word:w0", "word:w1", "word:w2", "word:w3"}));
    // A failed sound costs 1000 ms, then 100 to end the word and 100 for the poll, so w1 follows
    // at 1200 and w2 at 2400. w2 plays normally, and w3 comes 200 ms later.
    EXPECT_EQ(run.sound->times(), (Times{0, 1200, 2400, 2600})) << "a sound that plays holds nothing more";
    EXPECT_TRUE(run.toasts->shown.empty());
  }
  {
    SCOPED_TRACE("any other failure: \"播放异常\" and the next word");
    test::WalkmanHarness run;
    test::RecordingSpeech speech;
    speech.fail = true;
    run.speech = &speech;
    run.sentencesOf["w0"] = {test::sentence("d0")};
    run.open({"w0", "w1"}, R"({"playChinese":true})");
    run.clock.advance(150);
    EXPECT_EQ(run.toasts->texts(ToastType::error), std::vector<std::string>{"播放异常"});
    EXPECT_TRUE(run.state->wordDone);
    EXPECT_EQ(run.state->nextIndex, 1);
  }
  {
    SCOPED_TRACE("an empty list plays nothing");
    test::WalkmanHarness run;
    run.open({});
    run.clock.advance(1000);
    EXPECT_TRUE(run.sound->plays.empty());
    EXPECT_EQ(run.state->total, 0);
    EXPECT_TRUE(run.state->loaded);
    EXPECT_FALSE(run.state->hasPendingTimer());
  }
  // The listener was added before the three blocks, so this searches the entries of all of them
  // for a debug message that names w0.
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const LogEntry& e) {
    return e.level == LogLevel::debug && e.message.find("w0") != std::string::npos;
  }));
}

// Builds the state by hand instead of through open(), because start() must receive a value that is
// not route parameters and fall back to resolving a source itself.
TEST_F(WalkmanPlaybackTest, WithoutRouteParametersItResolvesItsOwnSourceAndDisposesCleanly) {
  h.words = std::make_shared<test::SpellList>(std::vector<std::string>{"a", "b"});
  h.state = WalkmanPageState::create(h.deps());
  h.state->initState();
  engine::detach(h.state->start(std::string("not parameters")));
  EXPECT_EQ(h.resolved, 1);
  EXPECT_EQ(h.state->params->title, "今日单词");
  EXPECT_EQ(h.sound->names(), (Plays{"word:a"}));
  engine::detach(h.state->start({}));  // loads once
  EXPECT_EQ(h.resolved, 1);

  h.clock.advance(150);
  // Playing a word saves its position too, so the count is taken just before dispose() to single
  // out the one save that leaving adds.
  const auto saves = h.marks->saves.size();
  h.state->dispose();
  EXPECT_EQ(h.marks->saves.size(), saves + 1);  // the position is saved on leaving
  EXPECT_EQ(h.fullScreen, (std::vector<std::optional<bool>>{true, std::nullopt}));
  // At 150 the first word was done and b was due at 200; the long run shows that the loop does not
  // outlive dispose().
  h.clock.advance(5000);
  EXPECT_EQ(h.sound->names(), (Plays{"word:a"}));
}

}  // namespace
}  // namespace vokra
