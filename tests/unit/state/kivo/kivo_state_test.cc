// The session state's copy rule for Chinese dictation, its equality and the UI signature the screen
// rebuilds on; the page arguments' JSON form.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app/services/study/unsupported_study_step_exception.h"
#include "app/state/kivo/models/kivo_page_args.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/state/kivo/models/kivo_state_ui_signature.h"
#include "tests/support/meaning_items.h"

namespace vokra {
namespace {

using test::wordOf;

// The rule has three branches. With the board open, the passed flag and counts stand. With it
// closed, En2Ch in write mode is dictation and keeps the counts. Any other closed combination
// turns the flag off and sets both counts to 0.
TEST(KivoState, DictationFollowsStepModeAndBoardWhateverIsPassed) {
  struct Case {
    const char* name;
    const char* step;
    AnswerMode mode;
    bool board;
    bool passedDictation;
    bool dictation;
    std::int64_t counts;  // the counts after passing 2 / 3
  } cases[] = {
      {"En2Ch writing is dictation even when false is passed", "En2Ch", AnswerMode::write, false, false, true, 2},
      {"En2Ch choosing is never dictation", "En2Ch", AnswerMode::choose, false, true, false, 0},
      {"Ch2En with the board closed zeroes everything", "Ch2En", AnswerMode::write, false, true, false, 0},
      {"the open board takes what is passed", "Ch2En", AnswerMode::write, true, true, true, 2},
      {"the open board takes false too", "En2Ch", AnswerMode::write, true, false, false, 2},
      {"a sentence step without the board", "EnSentence2Ch", AnswerMode::choose, false, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy starts from an open board with dictation on and counts of 7 and 8. A value wrongly
    // carried over from the old state would therefore show up in the checks.
    KivoState start;
    start = start.copyWith({.studyStep = "Ch2En", .showHandwritingBoard = true, .isChineseDictation = true,
                            .dictationMatchedCount = 7, .dictationRequiredCount = 8});
    ASSERT_TRUE(start.isChineseDictation);
    // Where zeros are expected, 2 and 5 are passed, so a zero can come neither from the arguments
    // nor from the starting state.
    const auto s = start.copyWith({.studyStep = c.step, .answerMode = c.mode, .showHandwritingBoard = c.board,
                                   .isChineseDictation = c.passedDictation, .dictationMatchedCount = 2,
                                   .dictationRequiredCount = c.counts == 0 ? 5 : 3});
    EXPECT_EQ(s.isChineseDictation, c.dictation);
    EXPECT_EQ(s.dictationMatchedCount, c.counts);
    EXPECT_EQ(s.dictationRequiredCount, c.counts == 0 ? 0 : 3);
  }
}

TEST(KivoState, ClosingTheBoardOnCh2EnZeroesTheCountsWhateverIsPassed) {
  KivoState s = KivoState{}.copyWith({.studyStep = "Ch2En", .showHandwritingBoard = true,
                                      .isChineseDictation = true, .dictationMatchedCount = 1,
                                      .dictationRequiredCount = 2});
  // Only the board flag is passed. The rule must run on the merged state, since the step and the
  // counts of 1 and 2 come from the old one.
  const auto closed = s.copyWith({.showHandwritingBoard = false});
  EXPECT_FALSE(closed.isChineseDictation);
  EXPECT_EQ(closed.dictationMatchedCount, 0);
  EXPECT_EQ(closed.dictationRequiredCount, 0);
  // The rule holds on a copy that changes nothing of it, too.
  KivoState open = s;
  // The board is still open in this copy, so running the rule again leaves the required count at
  // 2.
  EXPECT_EQ(open.copyWith({.hintTapCount = 1}).dictationRequiredCount, 2);
}

// An empty optional has two meanings in copyWith. For a clearable field such as the word or the
// selected answer it erases the value; for a Keep field such as dataLoaded it is the same as
// leaving the field out.
TEST(KivoState, CopyWithKeepsOmittedFieldsAndClearsOnlyClearableOnes) {
  const auto w = wordOf("w1", "apple");
  const auto s = KivoState{}.copyWith({.dataLoaded = true, .word = w, .selectedAnswerIndex = 2,
                                       .loadError = "x"});
  EXPECT_TRUE(s.dataLoaded);
  EXPECT_EQ(s.word, w);
  const auto cleared = s.copyWith({.word = std::nullopt, .selectedAnswerIndex = std::nullopt});
  EXPECT_EQ(cleared.word, nullptr);
  EXPECT_EQ(cleared.selectedAnswerIndex, std::nullopt);
  EXPECT_TRUE(cleared.dataLoaded) << "none for a Keep field keeps it";
  EXPECT_EQ(cleared.loadError, "x");
  const auto kept = s.copyWith({.dataLoaded = std::nullopt});
  EXPECT_TRUE(kept.dataLoaded);
}

TEST(KivoState, InitialValues) {
  const KivoState s;
  EXPECT_EQ(s.answerMode, AnswerMode::write);
  EXPECT_EQ(s.historyIndex, -1);
  EXPECT_TRUE(s.buttonsEnabled);
  EXPECT_EQ(s.asrPassRuleCache, "ONE");
  // Both keys are present from the start with the value false. An empty map would not compare
  // equal to this one.
  EXPECT_EQ(s.playingStates, (std::map<std::string, bool>{{"word", false}, {"sentence", false}}));
  EXPECT_TRUE(s.autoJumpAfterCorrectCh2En && s.autoJumpAfterCorrectEn2Ch && s.autoJumpAfterCorrectChSentence2En &&
              s.autoJumpAfterCorrectEnSentence2Ch);
}

// Comparing two states does not reveal a change of spelling success, so code that must react to it
// has to compare signatures. The hint tap count, by contrast, does take part in equality.
TEST(KivoState, SpellingSuccessIsOutsideEqualityButInsideTheSignature) {
  const auto a = KivoState{}.copyWith({.word = wordOf("w1", "apple"), .studyStep = "Ch2En"});
  const auto b = a.copyWith({.isSpellingSuccess = true});
  EXPECT_EQ(a, b);
  EXPECT_NE(KivoStateUiSignature(a), KivoStateUiSignature(b));
  EXPECT_NE(a, a.copyWith({.hintTapCount = 1}));
}

TEST(KivoState, AHintGivenInPlaceChangesSignatureAndEquality) {
  auto w = wordOf("w1", "apple");
  const auto a = KivoState{}.copyWith({.word = w, .wordWrapper = std::make_shared<WordWrapper>(w)});
  // The signature copies the hint count out of the wrapper when it is built. If it held on to the
  // wrapper instead, it would change along with it and the comparison below could not tell before
  // from after.
  const KivoStateUiSignature before(a);
  const KivoState snapshot = a;  // shares the wrapper, as consecutive states do
  // The state is const, but it holds the wrapper by pointer, so this change reaches the snapshot
  // as well. Comparing the two states afterwards would show no difference; only a signature taken
  // earlier does.
  a.wordWrapper->hintLetterCount += 1;
  EXPECT_NE(KivoStateUiSignature(a), before);
  // Both signatures are built after the change from the same wrapper, so they carry equal values
  // and must hash alike.
  EXPECT_EQ(std::hash<KivoStateUiSignature>{}(KivoStateUiSignature(a)),
            std::hash<KivoStateUiSignature>{}(KivoStateUiSignature(snapshot)));
  // The state equality sees the wrapper through its digest, so a state with a fresh wrapper differs.
  const auto other = a.copyWith({.wordWrapper = std::make_shared<WordWrapper>(w)});
  EXPECT_NE(a, other);
  a.wordWrapper->matchedMeaningParts.push_back({0, 0});
  // Matched meaning parts enter the signature as their number, here one after the push.
  EXPECT_EQ(KivoStateUiSignature(a).matchedMeaningPartCount, 1u);
}

TEST(KivoState, SignatureNamesTheErrorTypeAndTheWordId) {
  const auto s = KivoState{}.copyWith(
      {.word = wordOf("w9", "pear"),
       .loadErrorCause = std::make_exception_ptr(UnsupportedStudyStepException({"Foo2Bar"}))});
  const KivoStateUiSignature sig(s);
  EXPECT_EQ(sig.wordId, "w9");
  ASSERT_TRUE(sig.loadErrorCauseType);
  // The type name is searched and not compared whole, because its exact spelling, with namespace
  // or mangling, depends on the compiler.
  EXPECT_NE(sig.loadErrorCauseType->find("UnsupportedStudyStepException"), std::string::npos);
  // Only the cause is replaced, so the differing signature must come from the error. Clearing the
  // cause afterwards leaves the type empty.
  const auto other = s.copyWith({.loadErrorCause = std::make_exception_ptr(std::runtime_error("x"))});
  EXPECT_NE(KivoStateUiSignature(other), sig);
  EXPECT_EQ(KivoStateUiSignature(s.copyWith({.loadErrorCause = std::nullopt})).loadErrorCauseType, std::nullopt);
}

TEST(KivoState, AutoJumpFlagOfTheStep) {
  // En2Ch alone is true. A step that read En2Ch's flag in place of its own would therefore fail
  // one of the first three checks.
  const auto flags = KivoState{}.copyWith({.autoJumpAfterCorrectCh2En = false, .autoJumpAfterCorrectEn2Ch = true,
                                           .autoJumpAfterCorrectChSentence2En = false,
                                           .autoJumpAfterCorrectEnSentence2Ch = false});
  EXPECT_FALSE(flags.copyWith({.studyStep = "Ch2En"}).autoJumpAfterCorrect());
  EXPECT_FALSE(flags.copyWith({.studyStep = "ChSentence2En"}).autoJumpAfterCorrect());
  EXPECT_FALSE(flags.copyWith({.studyStep = "EnSentence2Ch"}).autoJumpAfterCorrect());
  EXPECT_TRUE(flags.copyWith({.studyStep = "En2Ch"}).autoJumpAfterCorrect());
  EXPECT_TRUE(flags.autoJumpAfterCorrect()) << "no step uses En2Ch's flag";
  // An unknown step name falls back in the same way as a missing step.
  EXPECT_TRUE(flags.copyWith({.studyStep = "Foo"}).autoJumpAfterCorrect());
}

TEST(KivoPageArgs, JsonForm) {
  EXPECT_EQ(KivoPageArgs{"before_kivo"}.toJson(), R"({"fromPage":"before_kivo"})");
  // A missing page is written as an explicit null, not left out, while reading also accepts an
  // object without the key.
  EXPECT_EQ(KivoPageArgs{}.toJson(), R"({"fromPage":null})");
  EXPECT_EQ(KivoPageArgs::fromJson("{}").fromPage, std::nullopt);
  EXPECT_EQ(KivoPageArgs::fromJson(R"({"fromPage":"word_detail","x":1})").fromPage, "word_detail");
  EXPECT_EQ(KivoPageArgs::fromJson(KivoPageArgs{"a"}.toJson()).fromPage, "a");
  // A present value that is not a string is an error and not treated as missing, and so is a
  // document that is not an object. Unknown keys are ignored, as the "x" above shows.
  EXPECT_THROW(KivoPageArgs::fromJson(R"({"fromPage":3})"), std::invalid_argument);
  EXPECT_THROW(KivoPageArgs::fromJson("[1]"), std::invalid_argument);
}

}  // namespace
}  // namespace vokra
