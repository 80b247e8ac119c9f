// The session's audio decisions, choice answers and spoken answers without a screen: a recording
// audio session and a fake recogniser whose results the test speaks through the engine's callback.

#include <gtest/gtest.h>

#include "app/services/word/word_meanings.h"
#include "app/services/study/word_detail_page_args.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/integration/state/kivo/kivo_test_access.h"
#include "tests/support/bundled_matching_assets.h"
#include "tests/support/meaning_items.h"
#include "tests/support/phoneme_fixture.h"

namespace vokra {
namespace {

using test::KivoFixture;

class KivoAudioAnswers : public KivoFixture {
 protected:
  // ONE lets a single matched meaning pass, so the tests with spoken and typed meanings need just
  // one correct part.
  void SetUp() override {
    KivoFixture::SetUp();
    test::useBundledPinyinReadings();
    config.asrPassRule = "ONE";
  }

  // A word with meaning `meaning` and one example sentence, at check step `step`.
  GetWordResult wordAt(const std::string& spell, const std::string& meaning, const std::string& step,
                       std::vector<std::string> others = {}) {
    // Shared by the fixture and overwritten on each call, so it applies to the word that is loaded
    // next.
    stepOverride = ThreeGroupConfig{.check = step, .correct = {"EnSentence2Ch"}, .wrong = {"En2Ch"}};
    auto r = wordResult(spell, 0, true, std::move(others));
    auto item = test::meaningItem("n.", meaning);
    // The sentence is filled from the `english` and `chinese` members at the time of the call. A
    // test that wants another sentence has to change them before it calls wordAt().
    SentenceVo sentence;
    sentence.english = english;
    sentence.chinese = chinese;
    // This digest turns up again in the recorded plays, which is how a test sees that the right
    // sentence was requested.
    sentence.englishDigest = "digest-1";
    item.sentences = std::vector<SentenceVo>{sentence};
    r.learningWord->word.meaningItems = std::vector<MeaningItemVo>{item};
    return r;
  }
  // Loads exactly one word by placing it in the source's script first. Tests that run several
  // cases call close() before they open the next session.
  KivoNotifier& session(GetWordResult word) {
    source.script.push_back(ok(word));
    return loaded({});
  }
  void set(KivoNotifier& n, const KivoStatePatch& patch) { n.setState(n.state().copyWith(patch)); }

  // The <b> pair marks the key word of the sentence; sentence scoring and the recogniser's hint
  // phrases both have to cope with the marks.
  std::string english = "I like <b>apple</b> pie";
  std::string chinese = "我喜欢<b>苹果</b>派";
  test::SamplePhonemeDictionary phonemes;
};

// ---- automatic playback ---------------------------------------------------------------------------

TEST_F(KivoAudioAnswers, WhatPlaysByItselfPerStepAndSetting) {
  struct Case {
    std::string step;
    bool word;
    bool sentence;
    // Each entry reads word part, plus sign, sentence part, and "-" stands for a part left out. On
    // a sentence step the word switch has no effect: with the sentence switched off, nothing
    // plays.
    std::vector<std::string> plays;
  } cases[] = {
      {"En2Ch", true, true, {"word+sentence digest-1"}},
      {"En2Ch", true, false, {"word+- digest-1"}},
      {"Ch2En", true, true, {}},
      {"EnSentence2Ch", true, true, {"-+sentence digest-1"}},
      {"EnSentence2Ch", true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step + (c.word ? " word" : "") + (c.sentence ? " sentence" : ""));
    // The recorder is shared by all cases, so plays from the row before must be cleared.
    audio.plays.clear();
    // Both switches are set before the session opens, because automatic playback starts from
    // loading the word, without a further call.
    config.autoPlayWord = c.word;
    config.autoPlaySentence = c.sentence;
    auto& n = session(wordAt("apple", "苹果", c.step));
    ASSERT_EQ(n.state().studyStep, c.step);
    clockScheduler->advance(250);
    EXPECT_EQ(audio.plays, c.plays);
    // Must hold also in the rows where nothing plays; otherwise the session would go on waiting
    // for audio that does not come.
    EXPECT_FALSE(n.wordAudioPending());
    close();
  }
}

TEST_F(KivoAudioAnswers, APlaybackThatOutlivesItsWordDoesNotOpenTheMicrophone) {
  auto& n = session(wordAt("apple", "苹果", "En2Ch"));
  set(n, {.answerMode = AnswerMode::speak});
  audio.holdPlayback.emplace();
  clockScheduler->advance(250);
  ASSERT_EQ(audio.plays.size(), 1u);
  // The count is taken while the first playback is still held, so a later difference can come only
  // from what happens after this point.
  const auto intents = audio.intents.size();
  // The action itself plays nothing. What matters is that starting it makes the held playback out
  // of date.
  engine::detach(n.playWithAnimation([]() -> Task<void> { co_return; }, "word"));  // a sound button moves the token
  audio.holdPlayback->complete(true);
  clockScheduler->advance(0);
  EXPECT_EQ(audio.intents.size(), intents) << "the end of a stale playback leaves the intent alone";
  EXPECT_TRUE(logged("放弃自动衔接 ASR"));
  EXPECT_FALSE(n.wordAudioPending()) << "but the microphone may open again for the word";
  // Adds exactly one intent, which shows that the stale playback blocked just its own follow-up
  // and not later requests.
  n.handleTabChangeForAsr();
  EXPECT_EQ(audio.intents.size(), intents + 1);
}

TEST_F(KivoAudioAnswers, CorrectSoundOncePerWordAndNeverTwiceWithin800ms) {
  auto& n = session(wordAt("apple", "苹果", "En2Ch"));
  KivoTestAccess::playCorrectSound(n);
  KivoTestAccess::playCorrectSound(n);
  EXPECT_EQ(audio.effects, (std::vector<std::string>{"correct.wav 1.0/1.0"}));

  set(n, {.hasFinishedAnswering = true});
  n.hideAnswer();  // practising again: the sound may play again, but not as an echo
  // AppClock runs on real time as well, so the steps keep clear of the 800 ms edge.
  clockScheduler->advance(700);
  // hideAnswer() has lifted the limit of once per word, so at 700 ms it is the time limit alone
  // that refuses the sound.
  KivoTestAccess::playCorrectSound(n);
  EXPECT_EQ(audio.effects.size(), 1u);
  // 700 + 100 = 800 ms after the first sound it may play again. The refused call in between did
  // not restart the wait.
  clockScheduler->advance(100);
  KivoTestAccess::playCorrectSound(n);
  EXPECT_EQ(audio.effects.size(), 2u);
  // Called with no time passing since the last sound, so the flag overrides both limits.
  KivoTestAccess::playCorrectSound(n, true);
  EXPECT_EQ(audio.effects.size(), 3u) << "forced, it always plays";
}

TEST_F(KivoAudioAnswers, TheKeyboardOrTheGuideMakesAnsweringInactive) {
  auto& n = session(wordAt("apple", "苹果", "Ch2En"));
  set(n, {.answerMode = AnswerMode::speak});
  // Sends the current state to the audio session directly, so the test has a first intent to
  // compare with before it changes anything.
  KivoTestAccess::syncAudioHardware(n);
  ASSERT_FALSE(audio.intents.empty());
  EXPECT_TRUE(audio.intents.back().answering);
  EXPECT_TRUE(audio.intents.back().speakTab);
  EXPECT_EQ(audio.intents.back().language, AsrLanguage::english);
  EXPECT_EQ(audio.intents.back().phrases, (std::vector<std::string>{"apple"}));

  // The keyboard turns off `answering` alone; the speak tab stays selected, so hiding the keyboard
  // restores the earlier intent.
  n.updateKeyboardVisibility(true);
  EXPECT_FALSE(audio.intents.back().answering);
  EXPECT_TRUE(audio.intents.back().speakTab);
  n.updateKeyboardVisibility(false);
  EXPECT_TRUE(audio.intents.back().answering);
  // The keyboard is hidden again by now, so the guide is the only reason left for answering to be
  // inactive.
  n.setGuideShowing(true);
  EXPECT_FALSE(audio.intents.back().answering);
}

TEST_F(KivoAudioAnswers, HintPhrasesOfASentenceStep) {
  english = "I like <b>sb's</b> pie";
  auto& n = session(wordAt("apple", "苹果", "ChSentence2En"));
  KivoTestAccess::syncAudioHardware(n);
  EXPECT_EQ(audio.intents.back().language, AsrLanguage::englishSentence);
  EXPECT_FALSE(audio.intents.back().speakTab) << "a sentence step listens only while push-to-talk is held";
  // The marks are removed and the apostrophe becomes a space, so "sb's" turns into "sb s". After
  // the sentence come its single words, then a variant with "sb" written out as "somebody". Order
  // counts and repeats stay in: "apple", "sb" and "s" each appear twice.
  EXPECT_EQ(audio.intents.back().phrases,
            (std::vector<std::string>{"apple", "I like sb s pie", "I", "like", "sb", "s", "pie", "apple",
                                      "I like somebody s pie", "sb", "s"}));
}

TEST_F(KivoAudioAnswers, PlayingMarksAreClearedAlsoWhenTheActionFails) {
  auto& n = session(wordAt("apple", "苹果", "En2Ch"));
  std::vector<bool> seen;
  auto sub = n.listen([&](const KivoState& s) { seen.push_back(s.playingStates.at("sentence")); });
  const auto seq = n.wordSeq();
  std::string failure;
  engine::startTask(n.playWithAnimation(
                        []() -> Task<void> {
                          throw std::runtime_error("no sound");
                          // Never reached, but it makes the lambda a coroutine. The exception is
                          // then held in the task and surfaces when the task is awaited, not when
                          // the lambda is called.
                          co_return;
                        },
                        "sentence"),
                    [&](std::exception_ptr e) { failure = e ? engine::describeError(e) : "none"; });
  EXPECT_NE(failure.find("no sound"), std::string::npos) << "the action's error reaches the caller";
  // The mark goes on once and off once, so a failed action does not leave the sentence shown as
  // playing.
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_GT(n.wordSeq(), seq);
}

TEST_F(KivoAudioAnswers, CleanupBeforeLeavingGivesUpAfter1500ms) {
  auto& n = session(wordAt("apple", "苹果", "En2Ch"));
  // The recogniser's stop does not finish, so the time limit is what has to end the cleanup.
  recognizer.hangStop = true;
  bool done = false;
  // `done` turns true only when the task ends without an exception, so the test also shows that
  // the timeout is logged and not passed on to the caller.
  engine::startTask(KivoTestAccess::cleanupAudioAndAsrBeforeLeaving(n), [&](std::exception_ptr e) { done = !e; });
  clockScheduler->advance(1499);
  EXPECT_FALSE(done);
  clockScheduler->advance(1);
  EXPECT_TRUE(done);
  EXPECT_TRUE(logged("showWordDetail: clean up ASR/playback failed or timed out"));
}

// ---- choices ---------------------------------------------------------------------------------------

TEST_F(KivoAudioAnswers, AWrongChoiceFailsSoundsAndOpensTheDetailWithAgain) {
  // Keeps automatic word playback out of a test that checks which sounds the taps make.
  config.autoPlayWord = false;
  auto& n = session(wordAt("apple", "苹果", "En2Ch", {"pear", "plum"}));
  auto none = std::make_shared<WordVo>();
  none->spell = WordVo::kNoneRight;
  auto pear = std::make_shared<WordVo>();
  pear->spell = "pear";
  set(n, {.correctAnswerIndex = 1, .words = WordVoList{n.state().word, pear, none}});

  // Choices count from 1: apple is 1, pear 2 and the "none is right" entry 3. Tapping 2 while 1 is
  // correct is therefore a wrong answer.
  drive(n.onAnswerClicked(2));
  EXPECT_EQ(n.state().selectedAnswerIndex, 2);
  EXPECT_EQ(audio.effects, (std::vector<std::string>{"failed.mp3 1.5/0.1"}));
  clockScheduler->advance(0);
  ASSERT_FALSE(router.log.empty());
  EXPECT_EQ(router.summary().back(), "push /word_detail");
  EXPECT_TRUE(std::any_cast<WordDetailPageArgs>(router.log.back().extra).isThisAnswerWrong);
  EXPECT_EQ(n.state().lastFsrsRating, FsrsRating::again);
  EXPECT_EQ(n.state().lastFsrsRatingReason, "选错了答案");
  ASSERT_TRUE(n.acceptedAnswer());
  EXPECT_EQ(n.acceptedAnswer()->rating, FsrsRating::again);

  // The first tap has settled the grade, so even the correct choice does not improve it now. Tap 3
  // is the entry without a word to pronounce, and tap 9 lies beyond the list; neither makes a
  // sound.
  drive(n.onAnswerClicked(1));
  drive(n.onAnswerClicked(3));
  drive(n.onAnswerClicked(9));
  EXPECT_EQ(audio.pronounced, (std::vector<std::string>{"apple"})) << "later taps only pronounce, never 都不对";
  EXPECT_EQ(n.acceptedAnswer()->rating, FsrsRating::again);
  EXPECT_EQ(router.log.size(), 1u);
}

// The correct index is set by hand, so the tap does not depend on how the choices were ordered on
// loading. The reason must name a choice question, and no detail page opens.
TEST_F(KivoAudioAnswers, ARightChoiceGradesAsAChoice) {
  auto& n = session(wordAt("apple", "苹果", "En2Ch", {"pear", "plum"}));
  set(n, {.correctAnswerIndex = 2});
  drive(n.onAnswerClicked(2));
  ASSERT_TRUE(n.acceptedAnswer());
  EXPECT_NE(n.state().lastFsrsRatingReason.value_or("").find("选择题"), std::string::npos);
  EXPECT_TRUE(router.log.empty());
}

// ---- spoken answers ------------------------------------------------------------------------------

TEST_F(KivoAudioAnswers, ASpokenMeaningWithCandidatesIsJudgedAsFinal) {
  auto& n = session(wordAt("apple", "苹果", "En2Ch"));
  set(n, {.answerMode = AnswerMode::speak});
  // The engine's result is JSON with several candidates, and they are kept in the order given.
  recognizer.say(R"({"isFinal": true, "candidates": ["苹果", "平果"], "best": "苹果"})");
  EXPECT_EQ(n.state().currentAsrCandidates, (std::vector<std::string>{"苹果", "平果"}));
  EXPECT_FALSE(n.acceptedAnswer()) << "a spoken meaning passes once the learner stops talking";
  // Being marked final is not enough for a spoken meaning: the pass comes after a silence, which
  // these 400 ms cover.
  clockScheduler->advance(400);
  ASSERT_TRUE(n.acceptedAnswer());
  EXPECT_NE(n.state().lastFsrsRatingReason.value_or("").find("语音识别"), std::string::npos);
}

TEST_F(KivoAudioAnswers, AStammeredLetterIsCleanedAway) {
  auto& n = session(wordAt("apple", "苹果", "Ch2En"));
  // Plain text is accepted as well as JSON. In contrast to a spoken meaning, a spoken spelling
  // passes here without any time going by.
  recognizer.say("a a a apple");
  EXPECT_EQ(n.state().currentAsrCandidates, (std::vector<std::string>{"apple"}));
  EXPECT_TRUE(n.acceptedAnswer()) << "the cleaned text spells the word";
}

TEST_F(KivoAudioAnswers, ResultsAreDroppedWhileTheGuideShows) {
  auto& n = session(wordAt("apple", "苹果", "Ch2En"));
  n.setGuideShowing(true);
  recognizer.say("apple");
  EXPECT_FALSE(n.acceptedAnswer());
  // The candidates are checked too, because a result that is merely not graded could still appear
  // on the screen.
  EXPECT_TRUE(n.state().currentAsrCandidates.empty());
}

TEST_F(KivoAudioAnswers, WhatWentToTheRefereeIsStrippedFromLaterResults) {
  // "apple" is wrong for the word cat, so it is not accepted and goes on towards the referee.
  auto& n = session(wordAt("cat", "猫", "Ch2En"));
  recognizer.say(R"({"isFinal": true, "candidates": ["apple"]})");
  clockScheduler->advance(0);
  EXPECT_EQ(n.state().currentAsrCandidates, (std::vector<std::string>{"apple"}));
  clockScheduler->advance(1500);  // the referee's debounce notes what it was handed

  // The capital and the full stop do not make this a new answer. Nothing is left once the noted
  // text is removed, so the shown candidates stay as they were.
  recognizer.say(R"({"isFinal": false, "candidates": ["Apple."]})");
  clockScheduler->advance(0);
  EXPECT_EQ(n.state().currentAsrCandidates, (std::vector<std::string>{"apple"})) << "only a repeat: dropped";
  // The noted "apple" is cut from the front of "apple pie", and just the new part "pie" is kept.
  recognizer.say(R"({"isFinal": true, "candidates": ["apple pie"]})");
  clockScheduler->advance(0);
  EXPECT_EQ(n.state().currentAsrCandidates, (std::vector<std::string>{"pie"}));
}

TEST_F(KivoAudioAnswers, MergingRecognisedPieces) {
  struct Case {
    std::string previous, incoming;
    bool english;
    std::string merged;
  } cases[] = {
      {"I like", "like apples", true, "I like apples"},
      {"hello", "world", true, "hello world"},
      {"", "world peace", true, "world peace"},
      {"I like apples", "apples", true, "I like apples"},
      {"我喜欢", "喜欢苹果", false, "我喜欢苹果"},
      {"我喜欢", "苹果", false, "我喜欢 苹果"},
      {"", "苹果", false, "苹果"},
      {"我喜欢", "喜欢，苹果", false, "我喜欢苹果"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KivoNotifier::mergeAsrText(c.previous, c.incoming, c.english), c.merged)
        << c.previous << " + " << c.incoming;
  }
}

TEST_F(KivoAudioAnswers, HeardNothingHintAfter1500msClearedByTheNextResult) {
  auto& n = session(wordAt("apple", "苹果", "En2Ch"));
  KivoTestAccess::scheduleHeardNothingHint(n);
  clockScheduler->advance(1499);
  EXPECT_FALSE(n.state().asrRoundHeardNothing);
  clockScheduler->advance(1);
  EXPECT_TRUE(n.state().asrRoundHeardNothing);
  // A wrong meaning clears the hint as well: what counts is that something was heard, not that it
  // was correct.
  recognizer.say("香蕉");
  EXPECT_FALSE(n.state().asrRoundHeardNothing);
}

TEST_F(KivoAudioAnswers, RecogniserStateArrivesOnTheNextTurn) {
  auto& n = session(wordAt("apple", "苹果", "En2Ch"));
  // With exactly one listener registered, begin() below is sure to be the session's own.
  ASSERT_EQ(recognizer.listeners.size(), 1u);
  // Calls the listener as the engine would. The state must not change inside this call, only once
  // the scheduler runs the next turn.
  recognizer.listeners.begin()->second(AsrState::started);
  EXPECT_EQ(n.state().asrState, AsrState::unknown);
  clockScheduler->advance(0);
  EXPECT_EQ(n.state().asrState, AsrState::started);
}

// ---- push-to-talk ------------------------------------------------------------------------------------

TEST_F(KivoAudioAnswers, PushToTalkInsertsAtTheCursor) {
  auto& n = session(wordAt("apple", "苹果", "EnSentence2Ch"));
  auto& field = n.sentenceAnswerController();
  // The cursor counts characters, not bytes: position 3 lies after 我喜欢 and before 派.
  field.setTextWithCursor("我喜欢派", 3);
  drive(n.startPttAsr());
  EXPECT_TRUE(n.state().isPttPressed);
  EXPECT_TRUE(audio.intents.back().bypass);
  // A partial result is shown in the field straight away, without spaces around it.
  recognizer.say(R"({"isFinal": false, "candidates": ["吃"]})");
  EXPECT_EQ(field.text(), "我喜欢吃派");

  // The final text replaces the partial 吃 instead of being added to it, and is set off by spaces
  // from the text on both sides.
  recognizer.finalText = "吃苹果";
  drive(n.stopPttAsr());
  EXPECT_FALSE(n.state().isPttPressed);
  EXPECT_EQ(field.text(), "我喜欢 吃苹果 派");
  EXPECT_EQ(n.state().currentAsrCandidates, (std::vector<std::string>{"我喜欢 吃苹果 派"}));
}

TEST_F(KivoAudioAnswers, APassWhileHeldWaitsForTheRelease) {
  auto& n = session(wordAt("apple", "苹果", "EnSentence2Ch"));
  drive(n.startPttAsr());
  // The result is final and matches the whole sentence, so the held button is what keeps it from
  // being accepted.
  recognizer.say(R"({"isFinal": true, "candidates": ["我喜欢苹果派"]})");
  EXPECT_TRUE(n.state().isScorePassed);
  EXPECT_FALSE(n.acceptedAnswer()) << "held: only noted";
  drive(n.stopPttAsr());
  EXPECT_TRUE(n.acceptedAnswer()) << "the release judges the field";
}

TEST_F(KivoAudioAnswers, AStaleReleaseChangesNothing) {
  auto& n = session(wordAt("apple", "苹果", "EnSentence2Ch"));
  drive(n.startPttAsr());
  // Holds the first release inside the recogniser's stop, which leaves time for a second press
  // before it ends.
  recognizer.holdStop.emplace();
  bool released = false;
  engine::startTask(n.stopPttAsr(), [&](std::exception_ptr) { released = true; });
  n.clearHint();  // lets go of the button without a release
  drive(n.startPttAsr());
  ASSERT_TRUE(n.state().isPttPressed);
  // This text would pass if the old release were to use it, so the empty field and the missing
  // grade below show that it was thrown away.
  recognizer.finalText = "我喜欢苹果派";
  recognizer.holdStop->complete(true);
  clockScheduler->advance(0);
  EXPECT_TRUE(released);
  EXPECT_TRUE(n.state().isPttPressed) << "the new press goes on";
  EXPECT_TRUE(n.sentenceAnswerController().text().empty());
  EXPECT_FALSE(n.acceptedAnswer());
}

// ---- sentence answers ------------------------------------------------------------------------------

TEST_F(KivoAudioAnswers, SentenceThresholdsWithAndWithoutKeywords) {
  // Ten ideographs with the key word marked: every answer character is worth 10 points.
  chinese = "<b>苹果</b>很好吃我们都喜欢";
  // With the key word, 60 passes and 59 does not. Without it, 80 is too low and 90 is enough. The
  // last row has 10 of 17 characters right, which is 58.8 and rounds to 59.
  struct Case {
    std::string reference;
    std::string answer;
    int score;
    bool passed;
  } cases[] = {
      {chinese, "苹果很好吃我", 60, true},
      {chinese, "很好吃我们都喜欢", 80, false},        // no key word
      {chinese, "果很好吃我们都喜欢", 90, true},        // high enough without it
      {"<b>苹果</b>很好吃我们大家都非常非常喜欢吃", "苹果很好吃我们大家都", 59, false},  // 10 of 17
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    chinese = c.reference;
    // The word's meaning 梨子 differs from the marked 苹果, so the key word can come only from the
    // marks in the sentence.
    auto& n = session(wordAt("apple", "梨子", "EnSentence2Ch"));
    drive(n.checkAsrResult({.asrInput = c.answer, .isFinal = true, .isVoice = true}));
    EXPECT_EQ(n.state().currentScore, c.score);
    EXPECT_EQ(n.state().isScorePassed, c.passed);
    EXPECT_EQ(n.acceptedAnswer().has_value(), c.passed);
    close();
  }
}

TEST_F(KivoAudioAnswers, ANonFinalSpokenPassIsOnlyShown) {
  auto& n = session(wordAt("apple", "苹果", "EnSentence2Ch"));
  // A spoken result that is not final may still change, so the passing score is shown but no grade
  // is taken.
  drive(n.checkAsrResult({.asrInput = "我喜欢苹果派", .isFinal = false, .isVoice = true}));
  EXPECT_TRUE(n.state().isScorePassed);
  EXPECT_FALSE(n.acceptedAnswer());
  // The same words, now final and with a full stop. The earlier score must not cause this result
  // to be skipped as already judged.
  drive(n.checkAsrResult({.asrInput = "我喜欢苹果派。", .isFinal = true, .isVoice = true}));
  EXPECT_TRUE(n.acceptedAnswer());
}

}  // namespace
}  // namespace vokra
