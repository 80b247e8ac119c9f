// Answering in a study session without a screen: the judge of typed answers, the grade from the
// response time and help taken, the move to the next word, grade changes, hints and the AI referee
// (a scripted referee that answers when told).

#include <gtest/gtest.h>

#include <deque>

#include "app/services/study/word_detail_page_args.h"
#include "app/util/fsrs/fsrs.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/integration/state/kivo/kivo_test_access.h"
#include "tests/support/bundled_matching_assets.h"
#include "tests/support/meaning_items.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::KivoFixture;

// Verdicts from a script; with `hold`, a call waits until release().
class ScriptedReferee final : public AiReferee {
 public:
  // The prefix marks this kind of call in the shared log. A bare answer in `asked` therefore shows
  // that the word meaning judge was the one called.
  Task<WordEnglishVerdict> judgeWordEnglish(std::vector<std::string>, std::string, std::string, std::string,
                                            std::string answer) override {
    asked.push_back("english " + answer);
    co_return WordEnglishVerdict{};
  }
  // Works in a fixed order: log the answer, wait if held, then take the next scripted verdict.
  // Since the verdict is taken after the wait, a test may still add one while the call is held.
  Task<WordMeaningVerdict> judgeWordMeaning(std::string, std::string, std::string, std::string answer,
                                            std::optional<std::vector<std::string>>) override {
    asked.push_back(answer);
    if (hold) co_await hold->wait();
    // An empty script is valid and gives a default verdict. Tests below rely on this as a plain
    // rejection that carries no explanation and no look-alike word.
    if (meanings.empty()) co_return WordMeaningVerdict{};
    auto v = meanings.front();
    meanings.pop_front();
    co_return v;
  }
  Task<SentenceVerdict> judgeSentenceTranslation(std::optional<std::string>, std::string, std::string, std::string,
                                                 std::string answer) override {
    asked.push_back("sentence " + answer);
    co_return SentenceVerdict{};
  }
  // Used up from the front, one verdict for each word meaning call; the two other judges do not
  // touch it.
  std::deque<WordMeaningVerdict> meanings;
  std::vector<std::string> asked;
  // Without a value, calls answer at once. A test arms it with emplace() before the call starts
  // and lets the call go on with complete(true).
  std::optional<Completion<bool>> hold;
};

class KivoAnswering : public KivoFixture {
 protected:
  // The base class is set up first, then the referee and the pass rule are put in place, all
  // before a test body opens its session.
  void SetUp() override {
    KivoFixture::SetUp();
    test::useBundledPinyinReadings();
    referee = &scripted;
    // Under ONE a single matched meaning finishes the word. A test that needs another rule
    // overwrites this before it calls session().
    config.asrPassRule = "ONE";
  }

  // A word whose merged meaning is `meaning`, at the check step `step`.
  GetWordResult wordWith(const std::string& spell, const std::string& meaning, const std::string& step) {
    // This writes one field shared by the whole fixture, so the last call decides the step for
    // words loaded later. Two words at different steps need the second one built after the first
    // has loaded.
    stepOverride = ThreeGroupConfig{.check = step, .correct = {"EnSentence2Ch"}, .wrong = {"En2Ch"}};
    auto r = wordResult(spell);
    // Replaces the meanings that wordResult() supplied, leaving a single item. Meaning addresses
    // in the tests therefore have item index 0, and the second number counts the parts between the
    // "；" marks.
    r.learningWord->word.meaningItems = std::vector<MeaningItemVo>{test::meaningItem("n.", meaning)};
    return r;
  }
  KivoNotifier& session(std::vector<GetWordResult> words) {
    std::vector<Result<GetWordResult>> results;
    for (auto& w : words) results.push_back(ok(std::move(w)));
    return loaded(std::move(results));
  }
  // Writes the state directly, without going through the notifier's own actions, so a test can put
  // a session into a situation without playing the steps that lead there.
  void set(KivoNotifier& n, const KivoStatePatch& patch) { n.setState(n.state().copyWith(patch)); }
  std::vector<std::string> toastsWith(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& t : toasts.shown)
      if (t.find(part) != std::string::npos) out.push_back(t);
    return out;
  }

  ScriptedReferee scripted;
};

// Each row feeds a step, a response time and the help taken into the grading and checks both the
// grade and its text. No answer is typed, so matching and delays play no part.
TEST_F(KivoAnswering, GradeFromResponseTimeAndHelp) {
  struct Case {
    const char* name;
    const char* step;
    std::optional<int> seconds;  // none: no start time
    int hints;
    bool translation;
    bool wordMeaning;
    // Becomes the opening of the reason text. The value "AI裁判" also changes the wording that
    // follows, as the referee row shows.
    const char* source;
    FsrsRating rating;
    // Compared as a whole. The text names the grade from the time before help lowers it: one hint
    // at 5 s reads 轻松, while the resulting rating is good.
    const char* reason;
  };
  // Word steps turn from easy to good between 7 s and 8 s, and sentence steps from good to hard
  // between 39 s and 40 s. One hint costs one level, and two hints give again whatever the time.
  // Seeing the translation costs one level in En2Ch but gives again in Ch2En. Without a start time
  // the grade stays good, even with two hints.
  const Case cases[] = {
      {"7 s", "En2Ch", 7, 0, false, false, "键盘输入", FsrsRating::easy, "键盘输入，响应时间: 7s，判定为轻松"},
      {"8 s", "En2Ch", 8, 0, false, false, "键盘输入", FsrsRating::good, "键盘输入，响应时间: 8s，判定为良好"},
      {"18 s", "En2Ch", 18, 0, false, false, "键盘输入", FsrsRating::hard, "键盘输入，响应时间: 18s，判定为模糊"},
      {"sentence 23 s", "EnSentence2Ch", 23, 0, false, false, "手写输入", FsrsRating::easy,
       "手写输入，响应时间: 23s，判定为轻松"},
      {"sentence 39 s", "ChSentence2En", 39, 0, false, false, "手写输入", FsrsRating::good,
       "手写输入，响应时间: 39s，判定为良好"},
      {"sentence 40 s", "EnSentence2Ch", 40, 0, false, false, "手写输入", FsrsRating::hard,
       "手写输入，响应时间: 40s，判定为模糊"},
      {"one hint", "Ch2En", 5, 1, false, false, "键盘输入", FsrsRating::good,
       "键盘输入，响应时间: 5s，判定为轻松，由于使用了一次提示或查看了例句辅助，评分下调一级"},
      {"two hints", "Ch2En", 5, 2, false, false, "键盘输入", FsrsRating::again,
       "键盘输入，由于使用了大量提示或查看了翻译答案，评分: 忘记"},
      {"En2Ch translation lowers", "En2Ch", 10, 0, true, false, "键盘输入", FsrsRating::hard,
       "键盘输入，响应时间: 10s，判定为良好，由于使用了一次提示或查看了例句辅助，评分下调一级"},
      {"En2Ch word meanings", "En2Ch", 3, 0, false, true, "键盘输入", FsrsRating::again,
       "键盘输入，由于使用了大量提示或查看了翻译答案，评分: 忘记"},
      {"Ch2En translation", "Ch2En", 3, 0, true, false, "键盘输入", FsrsRating::again,
       "键盘输入，由于使用了大量提示或查看了翻译答案，评分: 忘记"},
      {"hard lowers to again", "Ch2En", 30, 1, false, false, "键盘输入", FsrsRating::again,
       "键盘输入，响应时间: 30s，判定为模糊，由于使用了一次提示或查看了例句辅助，评分下调一级"},
      {"referee", "En2Ch", 9, 0, false, false, "AI裁判", FsrsRating::good, "AI裁判判定回答正确 (答题耗时: 9s)，判定为良好"},
      {"no start time", "En2Ch", std::nullopt, 2, false, false, "键盘输入", FsrsRating::good,
       "键盘输入，初始评分: 良好"},
  };
  // All cases share this one session, so each case has to set the step, both help flags, the hint
  // count and the start time. A field left out would keep the value of the row before.
  auto& n = session({wordWith("apple", "苹果", "En2Ch")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, so that time spent on earlier rows does not count. The 7 s row
    // starts 7400 ms back, which leaves almost 600 ms before the count would reach 8 and change
    // the grade.
    const DateTime now = AppClock::now();
    // 400 ms past the whole seconds: the seconds are truncated.
    set(n, {.studyStep = std::string(c.step), .showSentenceTranslation = c.translation,
            .showSentenceWordMeaning = c.wordMeaning, .hintTapCount = c.hints,
            .wordStartTime = c.seconds ? Clearable<std::optional<DateTime>>(
                                             now.subtract(std::chrono::milliseconds(*c.seconds * 1000 + 400)))
                                       : Clearable<std::optional<DateTime>>(std::nullopt)});
    const auto graded = KivoTestAccess::calculateRating(n, c.source);
    EXPECT_EQ(graded.rating, c.rating);
    EXPECT_EQ(graded.reason, c.reason);
  }
}

// Checks two functions side by side: how many parts a rule asks for, and whether a number of
// matched parts passes. They differ when there are no parts at all.
TEST_F(KivoAnswering, RequiredPartsAndThePassTest) {
  struct Case {
    const char* rule;
    int total;
    int required;
    int matched;
    bool passes;
  };
  // HALF rounds up, so 3 parts need 2. ONE asks for 1 even when there are 0 parts, so such a word
  // cannot pass with 0 matches. With 0 parts HALF passes and ALL does not, though both require 0.
  // An unknown rule acts like ONE.
  const Case cases[] = {
      {"ONE", 0, 1, 0, false}, {"ONE", 1, 1, 1, true},  {"ONE", 3, 1, 1, true},   {"HALF", 0, 0, 0, true},
      {"HALF", 1, 1, 0, false}, {"HALF", 3, 2, 1, false}, {"HALF", 3, 2, 2, true}, {"ALL", 0, 0, 0, false},
      {"ALL", 1, 1, 1, true},  {"ALL", 3, 3, 2, false},  {"ALL", 3, 3, 3, true},   {"OTHER", 3, 1, 1, true},
  };
  // One session serves all rules because the rule is read from the state's cache, which the loop
  // rewrites; config.asrPassRule stays ONE throughout.
  auto& n = session({wordWith("apple", "苹果", "En2Ch")});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " " + std::to_string(c.total) + "/" + std::to_string(c.matched));
    set(n, {.asrPassRuleCache = std::string(c.rule)});
    EXPECT_EQ(KivoTestAccess::requiredMatchCount(n, c.total), c.required);
    // Comparing matched with required is not enough to predict this: for ALL with no parts, 0 of 0
    // would look complete, yet the result must be false.
    EXPECT_EQ(KivoTestAccess::isAsrPassSync(n, c.total, c.matched), c.passes);
  }
}

// Case, spaces and hyphens do not count: "Ice Cream" and "ice-cream" both come down to the same
// eight letters, while "icecreams" has one letter more.
TEST_F(KivoAnswering, Ch2EnSpellingIsJudgedByItsLetters) {
  // Keeps the session on this word after the pass, so the grade and the accepted answer can still
  // be read.
  config.autoJumpAfterCorrectCh2En = false;
  auto& n = session({wordWith("ice-cream", "冰淇淋", "Ch2En")});
  EXPECT_EQ(n.state().studyStep, "Ch2En");
  n.meaningController().setText("icecreams");
  // 200 ms is past the 150 ms check, so the answer has been judged and refused here and is not
  // merely waiting.
  clockScheduler->advance(200);
  EXPECT_FALSE(n.state().hasFinishedAnswering) << "extra letters are wrong";
  EXPECT_TRUE(toasts.shown.empty()) << "a wrong spelling gets no message";

  n.meaningController().setText("Ice Cream");
  clockScheduler->advance(149);
  EXPECT_FALSE(n.state().hasFinishedAnswering) << "checked 150 ms after the last change";
  clockScheduler->advance(1);
  const auto& s = n.state();
  EXPECT_TRUE(s.hasFinishedAnswering);
  EXPECT_EQ(s.lastFsrsRating, FsrsRating::easy);
  // The scheduler has moved 200 + 149 + 1 = 350 ms, which is cut down to whole seconds and gives
  // 0s.
  EXPECT_EQ(s.lastFsrsRatingReason, "键盘输入，响应时间: 0s，判定为轻松");
  EXPECT_TRUE(s.fsrsItem) << "the preview of the grade";
  ASSERT_TRUE(n.acceptedAnswer());
  EXPECT_EQ(n.acceptedAnswer()->rating, FsrsRating::easy);
  // The grade is accepted but still pending: it leaves the session with the fetch of the next
  // word.
  EXPECT_TRUE(n.hasUnsubmittedAnswer());
}

// Text that the hints put into the field must not count as the learner's spelling, even when it is
// the complete word.
TEST_F(KivoAnswering, AfterTheFullHintTheSpellingIsNotGraded) {
  auto& n = session({wordWith("apple", "苹果", "Ch2En")});
  n.giveALittleHint();
  n.giveALittleHint();
  EXPECT_EQ(n.meaningController().text(), "ap");
  EXPECT_EQ(n.state().wordWrapper->hintLetterCount, 2);
  // Fills in the whole word but does not raise the tap count, which stays at the 2 from the
  // single-letter hints.
  n.giveFullHint();
  EXPECT_EQ(n.state().hintTapCount, 2);
  EXPECT_EQ(n.meaningController().text(), "apple");
  // Longer than the 150 ms spelling check. Without the rule for the full hint, "apple" in the
  // field would be graded here.
  clockScheduler->advance(200);
  EXPECT_FALSE(n.state().hasFinishedAnswering);
  EXPECT_EQ(n.state().lastFsrsRating, std::nullopt);
  n.clearHint();
  EXPECT_EQ(n.state().wordWrapper->hintLetterCount, 0);
  EXPECT_EQ(n.state().hintTapCount, 2) << "clearing the letters keeps the grade lowered";
  EXPECT_EQ(n.meaningController().text(), "");
}

// The meaning has two parts, 苹果 and 苹果树, and rule ONE needs one of them, so naming the first is
// enough to pass.
TEST_F(KivoAnswering, DictationPassesAfterTheIdleDelayUnlessALatinLetterIsIn) {
  config.autoJumpAfterCorrectEn2Ch = false;
  auto& n = session({wordWith("apple", "苹果；苹果树", "En2Ch")});
  ASSERT_TRUE(n.state().isChineseDictation);
  // 苹果 is already in the text, so the Latin letter is what holds back the pass.
  n.meaningController().setText("苹果a");
  clockScheduler->advance(100);
  EXPECT_FALSE(n.state().hasFinishedAnswering) << "text with a Latin letter waits for a submit";

  n.meaningController().setText("苹果");
  // The delay is read from judgeDelays(), so the check at one millisecond before and at the edge
  // itself follows the value in use.
  clockScheduler->advance(KivoNotifier::judgeDelays(true).typedPassIdle.count() - 1);
  EXPECT_FALSE(n.state().hasFinishedAnswering);
  clockScheduler->advance(1);
  const auto& s = n.state();
  EXPECT_TRUE(s.hasFinishedAnswering);
  // rfind with position 0 tests for a prefix. The rest of the reason, which holds the time, is
  // left open.
  EXPECT_EQ(s.lastFsrsRatingReason.value_or("").rfind("键盘输入，", 0), 0u);
  // Addresses count from zero: {0, 1} is 苹果树 in the first item. The named part {0, 0} must not be
  // listed as revealed.
  EXPECT_EQ(s.wordWrapper->revealedMeaningParts, (std::vector<MeaningPartAddress>{{0, 1}}))
      << "the meaning not named is shown";

  EXPECT_EQ(KivoNotifier::judgeDelays(false).typedPassIdle, 700ms);
  EXPECT_EQ(KivoNotifier::judgeDelays(false).wordPassSilence, 300ms);
  EXPECT_EQ(KivoNotifier::judgeDelays(false).spellingSuccess, 500ms);
}

TEST_F(KivoAnswering, DictationProgressAndAMeaningNamedTwice) {
  // Has to replace ONE before the session opens; with ONE the first submit would already finish
  // the word.
  config.asrPassRule = "ALL";
  auto& n = session({wordWith("apple", "苹果；香蕉；橙子", "En2Ch")});
  // Two meanings written together without a separator are both found, giving 2 of 3.
  n.meaningController().setText("苹果香蕉");
  drive(n.submitTypedMeaning());
  EXPECT_EQ(n.meaningMatchProgress(), (std::optional<std::pair<int, int>>{{2, 3}}));
  EXPECT_EQ(n.state().dictationMatchedCount, 2);
  EXPECT_EQ(n.state().dictationRequiredCount, 3);
  EXPECT_FALSE(n.state().hasFinishedAnswering);

  // A repeat of a counted meaning neither raises the count nor is treated as wrong. The learner
  // gets a message to go on, and the referee is not asked.
  n.meaningController().setText("苹果");
  drive(n.submitTypedMeaning());
  EXPECT_EQ(toasts.shown.back(), "info: 已答对 2/3，继续写出其他释义");
  EXPECT_TRUE(scripted.asked.empty());

  // The field now holds just the third meaning. The pass at 3 of 3 shows that matches from earlier
  // submits are kept when the text is replaced.
  n.meaningController().setText("橙子");
  drive(n.submitTypedMeaning());
  EXPECT_TRUE(n.state().hasFinishedAnswering);
  EXPECT_EQ(n.meaningMatchProgress(), std::nullopt);
}

// En2Ch moves on after a fixed wait and Ch2En after the word's audio ends. One session goes
// through both, with apple first and pear second.
TEST_F(KivoAnswering, MovingOnAfterACorrectAnswer) {
  config.autoJumpAfterCorrectEn2Ch = true;
  config.autoJumpAfterCorrectCh2En = true;
  auto& n = session({wordWith("apple", "苹果", "En2Ch")});
  source.script.push_back(ok(wordWith("pear", "梨", "Ch2En")));  // the track read when pear comes
  n.meaningController().setText("苹果");
  clockScheduler->advance(20);
  ASSERT_TRUE(n.state().hasFinishedAnswering);
  // The 990 ms stop and the 100 ms step after it bracket the moment of moving on: no fetch by 1010
  // ms after typing, and one by 1110 ms.
  clockScheduler->advance(990);
  EXPECT_EQ(source.calls.size(), 1u) << "En2Ch moves on 1000 ms after the answer";
  clockScheduler->advance(100);
  ASSERT_EQ(source.calls.size(), 2u);
  // The fetch of the next word carries the grade of the word being left, so this is apple's grade,
  // not pear's.
  EXPECT_EQ(source.calls[1].fsrsRating, FsrsRating::easy);
  ASSERT_EQ(n.state().word->spell, "pear");

  source.script.push_back(ok(wordResult("plum")));
  audio.holdPlayback.emplace();
  n.meaningController().setText("pear");
  clockScheduler->advance(150);
  ASSERT_TRUE(n.state().hasFinishedAnswering);
  // Far beyond the 1000 ms of En2Ch, so a fixed timer of that length cannot be what moves this
  // step on.
  clockScheduler->advance(5000);
  EXPECT_EQ(source.calls.size(), 2u) << "Ch2En waits for the word's audio";
  audio.holdPlayback->complete(true);
  // Advancing by 0 runs what is queued without letting time pass, which shows that no further
  // delay follows the audio.
  clockScheduler->advance(0);
  EXPECT_EQ(source.calls.size(), 3u) << "and then moves on at once";
}

TEST_F(KivoAnswering, AMasteredPreviewFliesAndMovesOnWithoutAutoJump) {
  auto word = wordWith("apple", "苹果", "Ch2En");
  // A reference into `word`, so the values land in the object that session() receives. They must
  // be set before that call, which copies it.
  auto& lw = *word.learningWord;
  lw.stability = 150;
  lw.difficulty = 4;
  lw.state = 2;
  lw.scheduledDays = 150;
  // Puts the last review 150 days back, as long as the scheduled interval. The same number is
  // expected below as daysSinceLastReview.
  lw.lastLearningDate = AppClock::now().subtract(std::chrono::hours(24 * 150));
  std::vector<std::string> flown;
  auto& n = session({word});
  // Set before the answer is typed, because the hook has already been called when the spelling
  // check passes at 150 ms.
  n.setMasteredFlyHook([&](const std::string& s) { flown.push_back(s); });
  source.script.push_back(ok(wordResult("pear")));
  n.meaningController().setText("apple");
  clockScheduler->advance(150);
  ASSERT_TRUE(n.state().fsrsItem);
  EXPECT_GE(n.state().fsrsItem->stability, 120);
  EXPECT_EQ(n.state().daysSinceLastReview, 150);
  EXPECT_EQ(flown, (std::vector<std::string>{"apple"}));
  // Counted from the pass, 349 + 1 = 350 ms bring the next fetch, which is 500 ms after typing.
  clockScheduler->advance(349);
  EXPECT_EQ(source.calls.size(), 1u);
  clockScheduler->advance(1);
  EXPECT_EQ(source.calls.size(), 2u);
}

// Auto jump is switched on here, so it is the history index that keeps the session on the word.
// The answer is still judged, but leaves no grade to submit.
TEST_F(KivoAnswering, ALookBackNeverMovesOn) {
  config.autoJumpAfterCorrectCh2En = true;
  auto& n = session({wordWith("apple", "苹果", "Ch2En")});
  set(n, {.historyIndex = 0});
  n.meaningController().setText("apple");
  clockScheduler->advance(5000);
  EXPECT_TRUE(n.state().hasFinishedAnswering);
  EXPECT_EQ(source.calls.size(), 1u);
  EXPECT_FALSE(n.hasUnsubmittedAnswer());
}

// Until the grade is stored, a change replaces the rating, its reason and the preview inside the
// session, and no regrade request is sent.
TEST_F(KivoAnswering, ChangingAnOpenGradeOnlyChangesThePendingGrade) {
  auto& n = session({wordWith("apple", "苹果", "Ch2En")});
  n.meaningController().setText("apple");
  clockScheduler->advance(150);
  ASSERT_EQ(n.state().lastFsrsRating, FsrsRating::easy);
  drive(n.updateFsrsRating(FsrsRating::good));
  EXPECT_EQ(n.state().lastFsrsRating, FsrsRating::good);
  EXPECT_EQ(n.state().lastFsrsRatingReason, "手动修正本次评分: 良好");
  // The preview is worked out again from the new grade, not adjusted from the easy one. Here it
  // equals a first review graded good.
  EXPECT_EQ(n.state().fsrsItem, FSRS().init(FsrsRating::good));
  EXPECT_EQ(n.acceptedAnswer()->rating, FsrsRating::good);
  EXPECT_FALSE(n.acceptedAnswer()->alreadyPersisted);
  EXPECT_TRUE(source.regraded.empty());
}

// A stored grade is changed by going back to the state before today's review and applying the new
// grade there. Working from the current state would count today's review twice.
TEST_F(KivoAnswering, ChangingAStoredGradeReplaysTodaysLogs) {
  const DateTime today8 = DateTime::local(2026, 12, 15, 8, 0);
  // The word as it stands after today's review: stability 3 agrees with log t1, and its 3 reps
  // include that review.
  db->learningWords().insert(LearningWord{.userId = "u1", .wordId = "w-apple", .addDay = 1, .addTime = test::kKivoT0,
                                          .learningOrder = 1, .stability = 3, .difficulty = 5, .reps = 3,
                                          .lapses = 1, .state = 2, .isTodayNewWord = false, .learnedTimes = 3,
                                          .createTime = test::kKivoT0});
  // The last log before today. Its stability, difficulty and interval are the starting point of
  // the replay.
  db->learningLogs().insert(LearningLog{.id = "old", .userId = "u1", .wordId = "w-apple", .rating = 3,
                                        .stability = 2, .difficulty = 5, .elapsedDays = 0, .scheduledDays = 2,
                                        .createTime = DateTime::local(2026, 12, 12, 9, 0)});
  db->learningLogs().insert(LearningLog{.id = "t1", .userId = "u1", .wordId = "w-apple", .rating = 3,
                                        .stability = 3, .difficulty = 5, .elapsedDays = 3, .scheduledDays = 3,
                                        .createTime = today8});
  auto word = wordWith("apple", "苹果", "Ch2En");
  word.learningWord->isTodayNewWord = false;
  auto& n = session({word});
  ASSERT_EQ(n.state().todayLatestRating, FsrsRating::good);
  EXPECT_FALSE(n.hasUnsubmittedAnswer()) << "the grade of today's log is stored";

  drive(n.updateFsrsRating(FsrsRating::hard));
  // Stability 2, difficulty 5 and interval 2 come from the old log. Reps are 3 - 1 = 2, because
  // today's review is taken back, and lapses stay at 1.
  const FSRSItem base{.stability = 2, .difficulty = 5, .elapsedDays = 0, .scheduledDays = 2, .reps = 2, .lapses = 1,
                      .nextState = FsrsState::review};
  // Three days lie between the 12th and the 15th, as in log t1, although the two times are an hour
  // short of 72 hours apart.
  const FSRSItem expected = FSRS().next(base, FsrsRating::hard, 3);
  ASSERT_EQ(source.regraded.size(), 1u);
  EXPECT_EQ(source.regraded[0].rating, FsrsRating::hard);
  EXPECT_EQ(source.regraded[0].targetStep, expected);
  // There is one log today, so the replay has one step, and its end result equals that step.
  EXPECT_EQ(source.regraded[0].replayed, expected);
  EXPECT_EQ(n.state().todayLatestRating, FsrsRating::hard);
  EXPECT_EQ(n.state().todayLatestScheduledDays, expected.scheduledDays);
  ASSERT_TRUE(n.acceptedAnswer());
  EXPECT_TRUE(n.acceptedAnswer()->alreadyPersisted);

  source.script.push_back(ok(wordResult("pear")));
  // A grade is passed in here and must still be dropped: it was stored by the regrade, and sending
  // it again would record the review a second time.
  EXPECT_TRUE(drive(n.getNextWord(true, {.fsrsRating = FsrsRating::hard})));
  EXPECT_EQ(source.calls.back().fsrsRating, std::nullopt) << "the next fetch carries no grade";
}

// Revealing the answer fixes the grade at again. Opening the detail page afterwards changes the
// reason but keeps that grade until the next fetch submits it.
TEST_F(KivoAnswering, GivingUpAndStudyingAgain) {
  auto& n = session({wordWith("apple", "苹果", "Ch2En")});
  EXPECT_EQ(n.studyAgainRating(), FsrsRating::good);
  n.revealAnswerAndMarkWrong();
  EXPECT_EQ(n.state().lastFsrsRating, FsrsRating::again);
  EXPECT_EQ(n.state().lastFsrsRatingReason, "手动查看答案");
  EXPECT_TRUE(n.state().isLatestAnswerWrongToday);
  EXPECT_TRUE(n.hasSeenAnswer());

  // Detached instead of driven, because the test itself plays the part of the detail page through
  // onClosed and onNextWord below.
  engine::detach(n.studyAgain());
  clockScheduler->advance(0);
  ASSERT_EQ(router.log.back().location, "/word_detail");
  // The pointer form of any_cast gives null for another type, so the assertion below catches a
  // wrong argument. The pointer refers to the entry inside the router's log.
  const auto* args = std::any_cast<WordDetailPageArgs>(&router.log.back().extra);
  ASSERT_TRUE(args);
  EXPECT_TRUE(args->isThisAnswerWrong);
  EXPECT_TRUE(args->showNextWordButton);
  EXPECT_EQ(n.state().lastFsrsRatingReason, "主动点击了再学学，保留本次作答评分: 忘记");
  // The next word must be in the script before the callbacks run, since onNextWord leads to the
  // fetch.
  source.script.push_back(ok(wordResult("pear")));
  args->onClosed(true);
  args->onNextWord();
  clockScheduler->advance(100);
  ASSERT_EQ(source.calls.size(), 2u);
  EXPECT_EQ(source.calls[1].fsrsRating, FsrsRating::again);
  EXPECT_EQ(n.state().word->spell, "pear");
}

TEST_F(KivoAnswering, ShorteningParenthesesAndTheAnswerModeSwitch) {
  // Each closed pair is shortened by itself, so the text between two pairs survives. An opening
  // parenthesis without its partner leaves the text as it was.
  EXPECT_EQ(KivoNotifier::hideParenthesesContent("n. 苹果(水果)；苹果树(植物)"), "n. 苹果(...)；苹果树(...)");
  EXPECT_EQ(KivoNotifier::hideParenthesesContent("v. 跑(步"), "v. 跑(步");
  auto& n = session({wordWith("apple", "苹果", "En2Ch")});
  n.updateAnswerMode(AnswerMode::choose);
  EXPECT_EQ(n.state().answerMode, AnswerMode::choose);
  EXPECT_FALSE(n.state().isChineseDictation);
  // The choice can be read back without the session, so it is kept outside the session's state as
  // well.
  EXPECT_EQ(AnswerModes::readPreferred(false), AnswerMode::choose);
  set(n, {.studyStep = std::string("EnSentence2Ch")});
  // The request is ignored, not replaced by another mode: the mode chosen before stays.
  n.updateAnswerMode(AnswerMode::write);
  EXPECT_EQ(n.state().answerMode, AnswerMode::choose) << "a sentence step offers no writing";
}

// ---- the AI referee ---------------------------------------------------------------------------------

TEST_F(KivoAnswering, RefereeKeysAndDebounce) {
  // The keys drop spaces and punctuation, Chinese marks included, but keep digits. The English key
  // also lowers the case.
  EXPECT_EQ(KivoNotifier::meaningAnswerKey(" 好！"), "好");
  EXPECT_EQ(KivoNotifier::meaningAnswerKey("水 果, ok 1"), "水果ok1");
  EXPECT_EQ(KivoNotifier::englishAnswerKey(" Ice-Cream 2 "), "icecream2");

  auto& n = session({wordWith("apple", "苹果", "En2Ch")});
  // In dictation a wrong submit asks the referee at once; outside it the 1500 ms wait applies,
  // which is what this test measures.
  n.updateAnswerMode(AnswerMode::choose);  // outside dictation
  EXPECT_FALSE(KivoTestAccess::scheduleWordAiRefereeCheck(n, {"好！"}));
  n.meaningController().setText("好！");
  drive(n.submitTypedMeaning());
  clockScheduler->advance(2000);
  EXPECT_TRUE(scripted.asked.empty()) << "a key of one character is never sent";

  // The spaces around the meaning check that it is trimmed before it is matched to part {0, 0} and
  // shown as the explanation.
  scripted.meanings.push_back({.intendedMeaning = " 苹果 ", .isCorrect = true});
  EXPECT_TRUE(KivoTestAccess::scheduleWordAiRefereeCheck(n, {"红果"}));
  // 红果 has waited 1000 of its 1500 ms when 水果 replaces it. The log below holds just 水果, so the
  // first attempt was dropped and not sent late.
  clockScheduler->advance(1000);
  EXPECT_TRUE(KivoTestAccess::scheduleWordAiRefereeCheck(n, {"水果"})) << "a new attempt restarts the wait";
  clockScheduler->advance(1499);
  EXPECT_TRUE(scripted.asked.empty());
  clockScheduler->advance(1);
  EXPECT_EQ(scripted.asked, (std::vector<std::string>{"水果"}));
  const auto& s = n.state();
  EXPECT_TRUE(s.hasFinishedAnswering);
  // The matched part comes from the verdict's intended meaning, since the answer 水果 is not itself
  // a meaning of the word.
  EXPECT_EQ(s.wordWrapper->matchedMeaningParts, (std::vector<MeaningPartAddress>{{0, 0}}));
  EXPECT_EQ(s.wordWrapper->aiExplanation, "苹果");
  EXPECT_TRUE(s.wordWrapper->passedByAi);
  EXPECT_FALSE(s.isAiEvaluating);
  EXPECT_EQ(s.lastFsrsRatingReason.value_or("").rfind("AI裁判判定回答正确", 0), 0u);
}

TEST_F(KivoAnswering, RefereeLimitRejectedAnswersAndUnavailableVerdicts) {
  auto& n = session({wordWith("apple", "苹果", "En2Ch")});
  n.updateAnswerMode(AnswerMode::choose);
  // A verdict with an unavailable reason is shown as a message and does not finish the word.
  scripted.meanings.push_back({.unavailableReason = std::string("AI裁判响应超时")});
  ASSERT_TRUE(KivoTestAccess::scheduleWordAiRefereeCheck(n, {"香果"}));
  clockScheduler->advance(1500);
  EXPECT_EQ(toasts.shown.back(), "info: AI裁判响应超时 (4000ms)");
  EXPECT_FALSE(n.state().hasFinishedAnswering);
  EXPECT_EQ(n.aiRefereeCallCount(), 1) << "a call without a verdict counts";

  ASSERT_TRUE(KivoTestAccess::scheduleWordAiRefereeCheck(n, {"甜果"}));
  clockScheduler->advance(1500);  // rejected without explanation
  // Scheduling still returns true for a repeat. The refusal comes when the wait ends, as a message
  // instead of a call, and does not use up one of the calls.
  ASSERT_TRUE(KivoTestAccess::scheduleWordAiRefereeCheck(n, {"甜果"}));
  clockScheduler->advance(1500);
  EXPECT_EQ(toasts.shown.back(), "info: 这个答案刚刚已经判过了，换一个试试 (4000ms)");
  EXPECT_EQ(scripted.asked.size(), 2u) << "a rejected answer is not sent again";

  // 香果 and 甜果 made two calls, and these three bring the total to five. The next attempt is turned
  // down already when it is scheduled.
  for (const char* answer : {"甲果", "乙果", "丙果"}) {
    ASSERT_TRUE(KivoTestAccess::scheduleWordAiRefereeCheck(n, {answer}));
    clockScheduler->advance(1500);
  }
  EXPECT_EQ(n.aiRefereeCallCount(), 5);
  EXPECT_FALSE(KivoTestAccess::scheduleWordAiRefereeCheck(n, {"丁果"})) << "the sixth attempt sends nothing";
  clockScheduler->advance(2000);
  EXPECT_EQ(scripted.asked.size(), 5u);
}

TEST_F(KivoAnswering, AWrongDictationAnswerAsksTheRefereeAtOnce) {
  auto& n = session({wordWith("apple", "苹果", "En2Ch")});
  // A wrong verdict that names a confused word gets its own message. The second answer finds the
  // script empty and so gets the general error.
  scripted.meanings.push_back({.confusedWord = std::string("maple"), .isCorrect = false});
  n.meaningController().setText("枫树");
  // No time is advanced before the referee's log is checked, so the call does not go through the
  // debounce.
  drive(n.submitTypedMeaning());
  EXPECT_EQ(scripted.asked, (std::vector<std::string>{"枫树"}));
  EXPECT_EQ(toasts.shown.back(), "info: 「枫树」是单词 maple 的意思，注意区分形近词 (4000ms)");
  n.meaningController().setText("木头");
  drive(n.submitTypedMeaning());
  EXPECT_EQ(toasts.shown.back(), "error: 答案不正确或未写完整") << "rejected without a look-alike word";
}

TEST_F(KivoAnswering, ALateVerdictChangesNothing) {
  auto& n = session({wordWith("apple", "苹果", "En2Ch"), wordWith("pear", "梨", "En2Ch")});
  source.script.push_back(ok(wordWith("pear", "梨", "En2Ch")));
  n.updateAnswerMode(AnswerMode::choose);
  scripted.hold.emplace();
  // The verdict has to be a positive one: a rejection would leave the word unfinished anyway, and
  // the test could not tell whether it was applied.
  scripted.meanings.push_back({.isCorrect = true});
  // The last argument skips the wait, so the call is already open on the next line without moving
  // the clock.
  ASSERT_TRUE(KivoTestAccess::scheduleWordAiRefereeCheck(n, {"水果"}, true));
  EXPECT_TRUE(n.state().isAiEvaluating);
  EXPECT_TRUE(drive(n.getNextWord(true)));
  ASSERT_EQ(n.state().word->spell, "pear");
  // Lets apple's verdict arrive while pear is showing. If it were applied to the current word,
  // pear would be finished and graded without an answer.
  scripted.hold->complete(true);
  clockScheduler->advance(0);
  EXPECT_FALSE(n.state().hasFinishedAnswering);
  EXPECT_EQ(n.state().lastFsrsRating, std::nullopt);
  EXPECT_FALSE(n.state().wordWrapper->passedByAi);
}

}  // namespace
}  // namespace vokra
