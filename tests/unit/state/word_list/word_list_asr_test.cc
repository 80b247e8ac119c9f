// The word list's voice drill with the speech capability linked in: the controller's levels and
// texts, starts that collapse into one, the loading card only for a new language, the result handler
// taken back from the study screen, results refused while a dialog or the guide is open, the lifecycle
// and the primed phrases, restarts after selection mode and loads, and the pass rule's counts.

#include "app/state/word_list/word_list_recognition.h"
#include "engine/async/runtime.h"
#include "tests/unit/state/word_list/voice_drill_fixture.h"

namespace vokra::test {
namespace {

using Mode = WordListStudyMode;
using Strings = std::vector<std::string>;
using WordListAsrTest = VoiceDrillFixture;

TEST(WordListAsrController, KeepsTheSixteenNewestLevelsAndNotifiesUntilDisposed) {
  FakeRecognizer recognizer;
  Asr asr(&recognizer, [](const std::string&) {});
  engine::Observable<double> meter;
  WordListAsrController c(asr, &meter);
  int notified = 0;
  auto sub = c.listen([&] { ++notified; });
  for (int i = 1; i <= 20; ++i) meter.set(i / 20.0);
  ASSERT_EQ(c.waveLevels().size(), WordListAsrController::kWaveLevels);
  // Twenty levels from 1/20 to 20/20 go in and sixteen are kept, so the oldest left is the fifth.
  EXPECT_DOUBLE_EQ(c.waveLevels().front(), 5 / 20.0) << "the four oldest dropped";
  EXPECT_DOUBLE_EQ(c.waveLevels().back(), 1.0);
  EXPECT_DOUBLE_EQ(c.meterLevelNotifier().get(), 1.0);
  c.setResult("苹果", true);
  c.resetResult();
  EXPECT_EQ(c.asrResult(), "");
  EXPECT_EQ(c.handlingAsrChinese(), "");
  // One notification after twenty levels, a result and a reset: listeners are not told of each
  // level, and must follow meterLevelNotifier for that.
  EXPECT_EQ(notified, 1);
  c.dispose();
  meter.set(0.3);
  c.resetResult();
  EXPECT_EQ(notified, 1) << "nothing once disposed";
  EXPECT_DOUBLE_EQ(c.meterLevelNotifier().get(), 1.0) << "the level is no longer followed";
}

TEST_F(WordListAsrTest, AStartWhileAnotherIsProcessedIsDroppedAndTheCardShowsOnlyForANewLanguage) {
  auto& s = open({"pear", "plum"});
  s.studyMode = Mode::speakEnglish;
  // Holds the first start inside the fake, so that the second one meets it under way.
  gate.emplace();
  bool firstDone = false;
  // startTask runs the start up to the gate before it returns, which is why the next line can
  // already count it. The callback ignores the exception pointer, so firstDone means ended, not
  // succeeded.
  engine::startTask(s.startAsr(AsrLanguage::english), [&](std::exception_ptr) { firstDone = true; });
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(s.asrController().isAsrProcessing());
  EXPECT_TRUE(s.isAsrModelLoading()) << "the first start is in a new language";
  // This completes although the gate is still closed. A start that queued behind the first would
  // keep the call from returning.
  runUntilComplete(s.startAsr(AsrLanguage::english));  // a second press meanwhile
  EXPECT_EQ(starts.size(), 1u) << "dropped, not queued";
  gate->complete(true);
  iterateUntil([&] { return firstDone; }, std::chrono::seconds(5));
  EXPECT_FALSE(s.asrController().isAsrProcessing());
  EXPECT_FALSE(s.isAsrModelLoading());

  gate.reset();
  runUntilComplete(s.startAsr(AsrLanguage::english));
  s.studyMode = Mode::speakChinese;
  runUntilComplete(s.startAsr(AsrLanguage::chinese));
  runUntilComplete(s.startAsr(AsrLanguage::chinese));
  // One entry for each start that got through: English is new, then repeated, then Chinese is new,
  // then repeated. The dropped press left no entry.
  EXPECT_EQ(loadingAtStart, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(s.asrController().lastAsrLanguage(), AsrLanguage::chinese);
}

TEST_F(WordListAsrTest, EveryStartTakesTheResultsBackFromTheStudyScreenEvenADroppedOne) {
  auto& s = open({"pear", "plum"});
  current(Mode::speakChinese, 0);
  row(0)->word->meaningItems = meaningItemsOf("梨；梨树");
  std::vector<std::string> studyScreen;
  // Stands for the study screen taking over: the recogniser's results go to one handler, so the
  // page stops hearing until it installs its own again.
  runUntilComplete(asr.initAsr([&](const std::string& t) { studyScreen.push_back(t); }));
  hear("梨");
  EXPECT_EQ(studyScreen, Strings{"梨"});
  EXPECT_FALSE(row(0)->recognizedText);
  s.asrController().setAsrProcessing(true);  // a start under way: this one is dropped
  // Even a dropped start must install the page's handler before it gives up. Otherwise results
  // would keep going to the other screen while the row waits for them.
  runUntilComplete(s.startAsr(AsrLanguage::chinese));
  s.asrController().setAsrProcessing(false);
  hear("梨树");
  EXPECT_EQ(studyScreen.size(), 1u);
  EXPECT_EQ(row(0)->recognizedText, "梨树");
  EXPECT_EQ(s.asrResult(), "梨树");
  EXPECT_EQ(s.handlingAsrChinese(), "梨树");
}

TEST_F(WordListAsrTest, AResultWhileADialogOrTheGuideIsOpenOrAfterThePageWentChangesNothing) {
  using Setup = std::function<void(WordListPageState&)>;
  const std::pair<const char*, Setup> cases[] = {
      {"status filter dialog", [](WordListPageState& s) { s.isDialogOpen = true; }},
      {"first-use guide", [](WordListPageState& s) { s.showGuide = true; }},
      {"page gone", [](WordListPageState& s) { s.dispose(); }},
  };
  for (const auto& [name, setup] : cases) {
    SCOPED_TRACE(name);
    auto& s = open({"pear", "plum"});
    current(Mode::speakChinese, 0);
    const WordRow pear = row(0);  // held: a disposed page lets its rows go
    pear->word->meaningItems = meaningItemsOf("梨；梨树");
    setup(s);
    // "梨" is one of the row's meanings, so it would count as a match if the result were let
    // through. That makes the empty checks below meaningful.
    hear("梨");
    EXPECT_FALSE(pear->recognizedText);
    EXPECT_TRUE(pear->matchedMeaningParts.empty());
    EXPECT_EQ(s.asrResult(), "");
    // Moves the clock on so that a delayed step to the next row would show; the position must
    // still be 0.
    scheduler.advance(2000);
    EXPECT_EQ(s.getBookMarkUiPosition(), 0);
    // In the last case this is the second dispose of the same page, so disposing has to bear being
    // repeated. Resetting keeps TearDown from doing it once more.
    state->dispose();
    state.reset();
  }
}

TEST_F(WordListAsrTest, ResumingRestartsOnlyTheVoiceModesWithTheWordsPhrasesAndPausingFreesTheMicrophone) {
  struct Case {
    Mode mode;
    const char* start;  // "" when nothing starts
  } cases[] = {
      {Mode::hideChinese, ""},
      {Mode::dictation, ""},
      {Mode::speakChinese, "zh-CN 告诉|讲述"},
      {Mode::translateSentence, "zh-CN 告诉|讲述"},
      {Mode::speakEnglish, "en-US tell sb|tell somebody"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nameOf(c.mode));
    auto& s = open({"tell sb", "plum"});
    // The phrases are derived from this text: the bracketed part is dropped and the rest is split
    // at the semicolon, giving 告诉 and 讲述. For English the spelling is used, with "sb" also written
    // out as "somebody".
    row(0)->word->meaningItems = meaningItemsOf("告诉（某人）；讲述");
    current(c.mode, 0);
    // Making the row current clears the starts but not the sessions, so releases made so far are
    // dropped here.
    sessions.clear();
    s.didChangeAppLifecycleState(AppLifecycleState::inactive);
    s.didChangeAppLifecycleState(AppLifecycleState::resumed);
    settleAsrLoop();
    EXPECT_EQ(starts, *c.start ? Strings{c.start} : Strings{});
    // Going inactive and coming back must not release the microphone; only the paused state below
    // does.
    EXPECT_TRUE(sessions.empty());
    s.didChangeAppLifecycleState(AppLifecycleState::paused);
    settleAsrLoop();
    EXPECT_EQ(sessions, Strings{"release"});
    state->dispose();
  }
}

TEST_F(WordListAsrTest, LeavingSelectionModeAndTheEndOfALoadRestartRecognitionButNotDuringAStart) {
  auto& s = open({"pear", "plum"});
  current(Mode::speakChinese, 0);
  s.enterSelectionMode();
  s.exitSelectionMode();
  settleAsrLoop();
  EXPECT_EQ(starts.size(), 1u);
  s.asrController().setAsrProcessing(true);
  s.restoreAsrIfNeeded("test");
  settleAsrLoop();
  EXPECT_EQ(starts.size(), 1u) << "a start is under way";
  s.asrController().setAsrProcessing(false);
  runUntilComplete(s.controller()->loadData({}, [&](const std::string& reason) { s.restoreAsrIfNeeded(reason); }));
  settleAsrLoop();
  // One start came from leaving selection mode and one from the end of the load. The request made
  // while a start was marked as under way was dropped, not kept for later, or there would be
  // three.
  EXPECT_EQ(starts.size(), 2u);
}

// HALF rounds up: of 3 parts 1 is too few and 2 pass, and of 4 parts 2 pass. Without parts, ALL
// would hold trivially at 0 of 0, so that case has to be refused explicitly. An unknown rule name
// still lets 1 of 2 pass.
TEST(WordListRecognitionJudge, ThePassRuleCountsMeaningPartsAndAllNeverPassesAWordWithoutParts) {
  struct Case {
    const char* rule;
    int total, matched;
    bool passes;
  } cases[] = {
      {"ONE", 4, 1, true},  {"ONE", 4, 0, false}, {"HALF", 4, 1, false}, {"HALF", 4, 2, true},
      {"HALF", 3, 2, true}, {"HALF", 3, 1, false}, {"ALL", 3, 2, false}, {"ALL", 3, 3, true},
      {"ALL", 0, 0, false}, {"ONE", 0, 0, false}, {"odd", 2, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " " + std::to_string(c.matched) + "/" + std::to_string(c.total));
    EXPECT_EQ(WordListRecognitionJudge::meaningsPass(c.rule, c.total, c.matched), c.passes);
  }
}

TEST(WordListRecognitionJudge, TheRecognisersTextIsReadAsJsonOrPlainText) {
  const auto json = parseRecognisedSpeech(R"({"candidates":["梨子","李子"],"isFinal":true})");
  // The first candidate is the best one, and the others stay available in their order.
  EXPECT_EQ(json.best, "梨子");
  EXPECT_EQ(json.candidates, (Strings{"梨子", "李子"}));
  EXPECT_TRUE(json.isFinal);
  // Text that is not JSON is trimmed, becomes the sole candidate and is not treated as final.
  const auto plain = parseRecognisedSpeech(" 梨子 ");
  EXPECT_EQ(plain.best, "梨子");
  EXPECT_EQ(plain.candidates, Strings{"梨子"});
  EXPECT_FALSE(plain.isFinal);
}

}  // namespace
}  // namespace vokra::test
