// One study session without a screen: opening and closing, putting words on screen with their track,
// step and options, the timers after a word, the fetch's drop rules, and every kind of result that
// ends the session by a route change.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/services/prefs.h"
#include "app/state/kivo/models/kivo_state_ui_signature.h"
#include "tests/integration/state/kivo/kivo_fixture.h"

namespace vokra {
namespace {

using test::KivoFixture;

// Runs a study session against scripted fakes: a word source that hands out prepared results in
// order, recorders for audio, routes and toasts, and a clock that moves as the tests advance it.
// loaded() opens a session and loads its first word, so source.calls[0] is that load and calls[1]
// the first getNextWord. Tests that need just the outcome of a getNextWord pass it to drive(),
// while tests of a moment in between use startTask() and move the clock by hand. State is read
// from the notifier, effects from the recorders.
class KivoSession : public KivoFixture {};

// The arguments are read from the preferences when the session opens, and a missing entry gives
// "unknown". Closing removes the entry, so arguments written for one visit cannot leak into the
// next.
TEST_F(KivoSession, OpensWithUnknownArgumentsAndRemovesThemAtTheEnd) {
  auto& n = open();
  EXPECT_EQ(n.args().fromPage, "unknown");
  EXPECT_EQ(audio.registered, &n);
  EXPECT_EQ(recognizer.listeners.count(&n), 1u);
  EXPECT_EQ(n.state().answerMode, AnswerMode::write);
  close();
  // The notifier is read after close(), so it has to outlive its session here. That also keeps the
  // address comparison below meaningful, since freed memory could be handed to the second session.
  EXPECT_TRUE(n.disposed());
  EXPECT_EQ(recognizer.listeners.count(&n), 0u);
  EXPECT_EQ(audio.calls.back(), "intent 00");

  test::runUntilComplete(Prefs::write(KivoPageArgs::kPrefKey, KivoPageArgs{"before_kivo"}.toJson()));
  auto& again = open();
  EXPECT_EQ(again.args().fromPage, "before_kivo");
  EXPECT_NE(&again, &n) << "a new visit starts a new session";
  close();
  EXPECT_EQ(Prefs::read<std::string>(KivoPageArgs::kPrefKey), std::nullopt);
}

// Both delays count from the word appearing. The clock goes 199 (silent), 200 (audio), 499
// (buttons still off), 500 (buttons on), so each limit is checked one millisecond before and
// exactly on it.
TEST_F(KivoSession, FirstWordOnScreenThenAudioAt200AndButtonsAt500) {
  auto& n = loaded({ok(wordResult("apple", 0, true, {"pear", "plum"}))});
  const auto& s = n.state();
  ASSERT_TRUE(s.word);
  EXPECT_EQ(s.word->spell, "apple");
  EXPECT_TRUE(s.dataLoaded);
  EXPECT_EQ(s.studyStep, "En2Ch");
  EXPECT_TRUE(s.isChineseDictation) << "En2Ch in the write mode starts in Chinese dictation";
  EXPECT_FALSE(s.buttonsEnabled);
  EXPECT_EQ(source.calls.size(), 1u);
  // The first load asks for the current word; moving on is requested by getNextWord(true).
  EXPECT_FALSE(source.calls[0].gotoNext);
  EXPECT_EQ(source.progressAsked, (std::vector<std::string>{"En2Ch:w-apple"}));
  EXPECT_EQ(audio.calls.front(), "register KivoNotifier");
  EXPECT_NE(std::find(audio.calls.begin(), audio.calls.end(), "configure"), audio.calls.end());

  clockScheduler->advance(199);
  EXPECT_TRUE(audio.played.empty());
  clockScheduler->advance(1);
  EXPECT_EQ(audio.played, (std::vector<std::string>{"apple"}));
  EXPECT_FALSE(n.state().buttonsEnabled);
  clockScheduler->advance(299);
  EXPECT_FALSE(n.state().buttonsEnabled);
  clockScheduler->advance(1);
  EXPECT_TRUE(n.state().buttonsEnabled);
}

// The sound of apple is due at 200 ms and the next word is requested at 100 ms, so pear replaces
// apple before that timer fires. A timer left running would play a second sound during the 1000 ms
// that follow.
TEST_F(KivoSession, ASecondWordWithin200msPlaysOnlyItsOwnAudio) {
  auto& n = loaded({ok(wordResult("apple")), ok(wordResult("pear"))});
  clockScheduler->advance(100);
  EXPECT_TRUE(drive(n.getNextWord(true)));
  EXPECT_EQ(n.state().word->spell, "pear");
  EXPECT_TRUE(source.calls[1].gotoNext);
  // The request names the word being left, because a grade sent with it belongs to that word and
  // not to the one coming back.
  EXPECT_EQ(source.calls[1].ratedWordId, "w-apple");
  clockScheduler->advance(1000);
  EXPECT_EQ(audio.played, (std::vector<std::string>{"pear"}));
}

// 下一词 waits its 50 ms and the step engine's answer, nothing more: the word left may still be
// sounding and the stop of its sound may never answer.
TEST_F(KivoSession, TheNextWordIsOnScreen50msAfterThePressWhateverItsSoundDoes) {
  auto& n = loaded({ok(wordResult("apple")), ok(wordResult("pear"))});
  audio.holdPlayback.emplace();
  // 250 ms is past the 200 ms audio delay, so apple is already playing, and the held playback
  // keeps it from finishing.
  clockScheduler->advance(250);
  ASSERT_EQ(audio.played, std::vector<std::string>{"apple"}) << "apple sounds and its playback goes on";
  // From here a request to stop the sound gets no answer. If getNextWord waited for that answer,
  // done would stay false at 50 ms.
  audio.hangCancel = true;
  bool done = false;
  // Started without being driven to its end, so the clock can be stopped at 49 ms, inside the
  // wait.
  engine::startTask(n.getNextWord(true), [&](std::exception_ptr) { done = true; });
  clockScheduler->advance(49);
  EXPECT_EQ(n.state().word->spell, "apple");
  EXPECT_TRUE(n.state().isGettingNextWord);
  clockScheduler->advance(1);
  EXPECT_TRUE(done);
  EXPECT_EQ(n.state().word->spell, "pear");
  EXPECT_FALSE(n.state().isGettingNextWord);
  EXPECT_TRUE(n.state().dataLoaded);
}

// Closing comes before both the 200 ms audio step and the 500 ms button step. Advancing 1000 ms
// passes both due times, so a step that survived the close would show up as a played word or as
// enabled buttons.
TEST_F(KivoSession, LeavingThePageCancelsThePendingButtonAndAudioSteps) {
  auto& n = loaded({ok(wordResult("apple"))});
  close();
  clockScheduler->advance(1000);
  EXPECT_TRUE(audio.played.empty());
  EXPECT_FALSE(n.state().buttonsEnabled);
}

TEST_F(KivoSession, ASecondNextWordWhileTheFetchRunsIsDropped) {
  auto& n = loaded({ok(wordResult("apple")), ok(wordResult("pear"))});
  source.hold = true;
  bool firstDone = false;
  engine::startTask(n.getNextWord(true), [&](std::exception_ptr) { firstDone = true; });
  // 60 ms is past the 50 ms wait, so the request has reached the source and hangs there; the count
  // of two is the first load plus this one.
  clockScheduler->advance(60);
  ASSERT_EQ(source.calls.size(), 2u);
  EXPECT_TRUE(n.state().isGettingNextWord);
  // isGettingNextWord is still set, so this call returns false without reaching the source. A
  // queued call would instead skip a word once the first one finished.
  EXPECT_FALSE(drive(n.getNextWord(true)));
  EXPECT_EQ(source.calls.size(), 2u) << "dropped, not queued";
  source.release();
  EXPECT_TRUE(firstDone);
  EXPECT_FALSE(n.state().isGettingNextWord);
  EXPECT_EQ(n.state().word->spell, "pear");
}

// Once an answer is accepted, the session moves on only with that same grade. Here easy is
// accepted: a call with good is dropped, a call without a grade is dropped, and the call with easy
// goes through. The dropped calls leave the accepted answer in place, otherwise the third call
// could not succeed.
TEST_F(KivoSession, AGradeMustMatchTheAcceptedAnswer) {
  auto& n = loaded({ok(wordResult("apple")), ok(wordResult("pear")), ok(wordResult("plum"))});
  n.acceptAnswer(FsrsRating::easy);
  EXPECT_FALSE(drive(n.getNextWord(true, {.fsrsRating = FsrsRating::good})));
  EXPECT_TRUE(logged("getNextWord: 丢弃重复/迟到的作答提交 (word=apple, rating=FsrsRating.good)"));
  EXPECT_EQ(source.calls.size(), 1u);
  EXPECT_FALSE(drive(n.getNextWord(true))) << "an accepted answer cannot be left without its grade";
  EXPECT_TRUE(logged("getNextWord: 丢弃无评分的作答后流转 (word=apple)"));

  EXPECT_TRUE(drive(n.getNextWord(true, {.fsrsRating = FsrsRating::easy})));
  ASSERT_EQ(source.calls.size(), 2u);
  EXPECT_EQ(source.calls[1].fsrsRating, FsrsRating::easy);
  EXPECT_EQ(n.acceptedAnswer(), std::nullopt) << "a new word has no accepted answer";

  // The grade must still match to pass the check, but it is taken out of the request, so the
  // source gets no rating and the answer is not stored twice.
  n.acceptAnswer(FsrsRating::hard, /*alreadyPersisted=*/true);
  EXPECT_TRUE(drive(n.getNextWord(true, {.fsrsRating = FsrsRating::hard})));
  EXPECT_EQ(source.calls[2].fsrsRating, std::nullopt) << "a grade stored by the grade change is not stored again";
}

// A new day is handled as a route change and not as a load error: the call returns false and
// loadError stays empty. The toast has its own wording, not the message carried by the result.
TEST_F(KivoSession, NewDayGoesHomeWithAnInfoToast) {
  auto& n = loaded({ok(wordResult("apple")), {"NEW_DAY", "新的一天", false}});
  EXPECT_FALSE(drive(n.getNextWord(true)));
  EXPECT_EQ(toasts.shown, (std::vector<std::string>{"info: 已进入新的一天，请重新开始学习"}));
  EXPECT_EQ(router.summary(), (std::vector<std::string>{"go /index"}));
  EXPECT_EQ(n.state().loadError, std::nullopt);
  EXPECT_EQ(n.state().word->spell, "apple") << "the word on screen stays when a fetch fails";
}

TEST_F(KivoSession, AFailedResultBecomesTheErrorAndRetryLoadsAgain) {
  // The failed result carries no message, so the default text is used both for loadError and for
  // the toast. The second scripted result is kept for the retry.
  auto& n = loaded({{"ERROR", std::nullopt, false}, ok(wordResult("apple"))});
  EXPECT_EQ(n.state().loadError, "获取单词失败");
  EXPECT_TRUE(n.state().dataLoaded);
  EXPECT_EQ(toasts.shown, (std::vector<std::string>{"error: 获取单词失败"}));
  drive(n.loadData());
  EXPECT_EQ(n.state().loadError, std::nullopt);
  EXPECT_EQ(n.state().word->spell, "apple");
}

// A finished result carries no word and the step index -1. The session must not look up a step for
// it; it leaves a text in loadError, no word, and replaces the route so that going back does not
// return to the ended session.
TEST_F(KivoSession, FinishedReplacesTheRouteByTheFinishScreen) {
  GetWordResult done;
  done.finished = true;
  done.stepIndex = -1;
  auto& n = loaded({ok(done)});
  EXPECT_EQ(n.state().loadError, "学习已完成");
  EXPECT_EQ(n.state().word, nullptr);
  EXPECT_EQ(router.summary(), (std::vector<std::string>{"replace /finish"}));
  EXPECT_EQ(listChanges, 1);
}

TEST_F(KivoSession, TheListStepOpensTheBatchSummaryWhoseNextGroupStartsANewSession) {
  source.script.push_back(ok(wordResult("apple", 5)));  // past the end of [En2Ch, List]: the last step
  auto& n = open();
  drive(n.loadData());
  EXPECT_EQ(n.state().loadError, "正在跳转到单词列表...");
  EXPECT_FALSE(n.state().dataLoaded) << "the loading page stays until the route changes";
  EXPECT_TRUE(router.log.empty()) << "the route changes on the next turn of the loop";
  // Advancing by zero runs calls that are already due without letting time pass, which is enough
  // for the deferred route change.
  clockScheduler->advance(0);
  ASSERT_EQ(router.summary(), (std::vector<std::string>{"replace /word_list"}));
  // The pointer form of any_cast gives null on another type, so a wrong extra fails the assertion
  // below instead of throwing.
  const auto* args = std::any_cast<GroupSummaryArgs>(&router.log[0].extra);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->appBarTitle, "本组小结");
  EXPECT_EQ(args->wordProgressLabel, "掌握度");
  EXPECT_FALSE(args->showDelBtn);
  EXPECT_EQ(args->bookMarkBatchId, 3);
  EXPECT_EQ(args->bookMarkPosition, 3);
  EXPECT_EQ(args->continueButton.label, "下一组");
  EXPECT_EQ(args->continueButton.identifier, "e2e_study_next_group");
  // The callback is copied out before the session closes and before the router log grows, so the
  // press does not go through a pointer into the log.
  auto press = args->continueButton.onPressed;
  close();  // the summary replaced the study screen
  // The button is pressed after the session has closed, so its callback must work without a live
  // session. It completes the list step and then opens the study page; that work is asynchronous,
  // hence the wait for the second route entry.
  press();
  test::iterateUntil([&] { return router.log.size() == 2; }, std::chrono::seconds(5));
  EXPECT_EQ(source.listCompletions, 1);
  EXPECT_EQ(router.summary().back(), "replace /kivo");
}

TEST_F(KivoSession, AnUnsupportedStepShowsItsGuideAndNoAudio) {
  // The step name appears in the message shown to the user, so the test sets a name that no build
  // can support.
  stepOverride = ThreeGroupConfig{.check = "Foo2Bar"};
  auto& n = loaded({ok(wordResult("apple"))});
  EXPECT_EQ(n.state().loadError, "这个词的轨道里有本版本不支持的环节（Foo2Bar），请升级 App 后继续。");
  EXPECT_EQ(n.state().word, nullptr);
  const auto type = KivoStateUiSignature(n.state()).loadErrorCauseType;
  ASSERT_TRUE(type);
  // Searched as a part of the text, so a namespace or other decoration around the type name does
  // not matter.
  EXPECT_NE(type->find("UnsupportedStudyStepException"), std::string::npos);
  clockScheduler->advance(1000);
  EXPECT_TRUE(audio.played.empty());
}

// Thirty sessions are enough to see each position: with a uniform shuffle the chance that one of
// the three never comes up is about 3 * (2/3)^30, or 1.6 in 100,000.
TEST_F(KivoSession, ChoiceOptionsAreTheWordAndTheOthersInRandomOrder) {
  std::set<std::int64_t> positions;
  for (int i = 0; i < 30; ++i) {
    auto& n = loaded({ok(wordResult("apple", 0, true, {"pear", "plum"}))});
    const auto& s = n.state();
    ASSERT_TRUE(s.words);
    ASSERT_EQ(s.words->size(), 3u);
    ASSERT_TRUE(s.correctAnswerIndex);
    // correctAnswerIndex counts from 1, so 1 stands for words[0]. The comparison is between
    // pointers: the option is the very object on screen, not an equal copy.
    EXPECT_EQ((*s.words)[*s.correctAnswerIndex - 1], s.word) << "the correct option is the word on screen";
    std::set<std::string> spells;
    for (const auto& w : *s.words) spells.insert(w->spell);
    EXPECT_EQ(spells, (std::set<std::string>{"apple", "pear", "plum"}));
    positions.insert(*s.correctAnswerIndex);
    close();
  }
  EXPECT_EQ(positions, (std::set<std::int64_t>{1, 2, 3}));
}

// With this setting one option is removed and the none-right entry is appended, so the count stays
// at three. Removing position 0 leaves [pear, plum, none], where none is correct at 3; removing
// position 1 leaves [apple, plum, none], where apple is correct at 1.
TEST_F(KivoSession, NoneRightIsLastAndCorrectExactlyWhenTheWordWasRemoved) {
  config.enableAllWrong = true;
  struct Case {
    const char* name;
    std::deque<std::size_t> draws;  // the shuffle's two draws, then the removed position
    std::int64_t correct;
  } cases[] = {
      // The shuffle keeps [apple, pear, plum] (swap 2<->2, 1<->1).
      {"the word removed", {2, 1, 0}, 3},
      {"another option removed", {2, 1, 1}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the load, because the options are drawn while the word is being loaded. Each case
    // copies its own draws.
    randoms = c.draws;
    auto& n = loaded({ok(wordResult("apple", 0, true, {"pear", "plum"}))});
    const auto& s = n.state();
    ASSERT_TRUE(s.words);
    ASSERT_EQ(s.words->size(), 3u);
    EXPECT_EQ(s.words->back()->spell, "[ 都不对 ]");
    EXPECT_EQ(s.words->back()->meaningStr, "[ 都不对 ]");
    EXPECT_EQ(s.correctAnswerIndex, c.correct);
    close();
  }
}

// A word and one other would make two options, which is too few. Both fields stay empty together,
// so a correct index never appears without a list.
TEST_F(KivoSession, OneOtherWordGivesNoOptions) {
  auto& n = loaded({ok(wordResult("apple", 0, true, {"pear"}))});
  EXPECT_EQ(n.state().words, std::nullopt);
  EXPECT_EQ(n.state().correctAnswerIndex, std::nullopt);
}

TEST_F(KivoSession, TodaysLatestAgainMarksTheWordAndTheStoredModeFallsBack) {
  // Two grades on the same day: Good at 8:00 and Again at 9:00. The first one selects the track,
  // the later one sets the marks for today, so mixing them up would change either the step or
  // isLatestAnswerWrongToday.
  db->learningLogs().insert(LearningLog{.id = "l1", .userId = "u1", .wordId = "w-apple", .rating = 3, .stability = 1,
                                        .difficulty = 5, .elapsedDays = 1, .scheduledDays = 4,
                                        .createTime = DateTime::local(2026, 12, 15, 8, 0)});
  db->learningLogs().insert(LearningLog{.id = "l2", .userId = "u1", .wordId = "w-apple", .rating = 1, .stability = 1,
                                        .difficulty = 5, .elapsedDays = 1, .scheduledDays = 1,
                                        .createTime = DateTime::local(2026, 12, 15, 9, 0)});
  test::runUntilComplete(Prefs::write(AnswerModes::kWordModeKey, std::string("speak")));
  // Review word, first grade today Good: [En2Ch, (no correct steps), List]; step 0 is En2Ch.
  auto& n = loaded({ok(wordResult("apple", 0, false))});
  const auto& s = n.state();
  EXPECT_TRUE(s.isLatestAnswerWrongToday);
  EXPECT_EQ(s.todayLatestRating, FsrsRating::again);
  EXPECT_EQ(s.todayLatestScheduledDays, 1);
  EXPECT_EQ(s.answerMode, AnswerMode::write) << "speak is not offered here";
  EXPECT_EQ(audio.keepWarm.back(), false);
}

TEST_F(KivoSession, AWordWithoutSpellingIsCompletedFromTheDatabase) {
  auto r = wordResult("plum");
  // Only the spelling is cleared; the id is still there to find the row by. The meaning controller
  // must get its target after the completion, or it would compare against an empty spelling.
  r.learningWord->word.spell.clear();
  auto& n = loaded({ok(r)});
  ASSERT_TRUE(n.state().word);
  EXPECT_EQ(n.state().word->spell, "plum");
  EXPECT_EQ(n.meaningController().targetSpelling(), "plum");
}

// The fetch first waits 50 ms and then gives the recogniser at most 1500 ms to stop. At 1549 ms it
// is still waiting and at 1550 ms it is done: a timeout is logged and the next word is loaded
// anyway.
TEST_F(KivoSession, AHungRecogniserStopHoldsTheFetchAt1500msAtMost) {
  auto& n = loaded({ok(wordResult("apple")), ok(wordResult("pear"))});
  recognizer.hangStop = true;
  bool done = false;
  engine::startTask(n.getNextWord(true), [&](std::exception_ptr) { done = true; });
  clockScheduler->advance(50 + 1499);
  EXPECT_FALSE(done);
  clockScheduler->advance(1);
  EXPECT_TRUE(done);
  EXPECT_EQ(n.state().word->spell, "pear");
  EXPECT_TRUE(logged("getNextWord: clean up ASR failed or timed out"));
}

}  // namespace
}  // namespace vokra
