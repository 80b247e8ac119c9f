// The question cards' rules without a display: which card a step shows, the phonetic line, the
// playback notice, the translation mask, the part-of-speech filter and sizes, the popularity dots,
// the cloze sentence, compact meanings and the picture gate.

#include "app/state/kivo/models/question_cards.h"

#include <gtest/gtest.h>

#include "app/state/kivo/models/kivo_state.h"
#include "tests/support/meaning_items.h"

namespace vokra {
namespace {

using question::Card;

// Runs the card rules on plain state values, so no display, event loop or notifier takes part.
// stateAt builds the state behind the card, question word and mask tests: a study step plus a word
// result that may lack its learning word. The other tests hand phonetics, playback statuses,
// meaning items, sentences or pictures straight to the question functions. Where a test walks a
// table, SCOPED_TRACE names the row, so a failure tells which input broke.
KivoState stateAt(std::optional<std::string> step, bool withLearningWord = true) {
  KivoState s;
  s.studyStep = std::move(step);
  auto r = std::make_shared<GetWordResult>();
  if (withLearningWord) {
    // Without the flag the result still exists and only its learning word is missing, which is a
    // different case from a state that got no result at all.
    r->learningWord = LearningWordVo{};
    r->learningWord->word.spell = "stop";
  }
  // Each call makes a result of its own, so a test may change it through the state without
  // touching another state.
  s.currentGetWordResult = r;
  return s;
}

SentenceVo sentence(std::optional<std::string> english) {
  SentenceVo s;
  s.english = std::move(english);
  return s;
}

TEST(QuestionCards, StepPicksTheCardAndOnlyListGetsTheStandaloneLines) {
  struct Case {
    std::optional<std::string> step;
    bool learningWord;
    Card card;
    bool standalone;
  };
  // A card needs both a step that has one and a learning word: "Story" fails on the first, the
  // last two rows on the second. "List" shares the word card with "En2Ch" and differs only in the
  // standalone lines.
  const Case cases[] = {
      {"En2Ch", true, Card::word, false},          {"List", true, Card::word, true},
      {"Ch2En", true, Card::meaning, false},       {"EnSentence2Ch", true, Card::enSentence, false},
      {"ChSentence2En", true, Card::chSentence, false}, {"Story", true, Card::none, false},
      {std::nullopt, true, Card::none, false},     {"En2Ch", false, Card::none, false},
      {"Ch2En", false, Card::none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step.value_or("(none)") + (c.learningWord ? "" : " without learning word"));
    EXPECT_EQ(question::cardFor(stateAt(c.step, c.learningWord)), c.card);
    EXPECT_EQ(question::showsStandaloneLines(c.step), c.standalone);
  }
  // No result is assigned here, so cardFor has to deal with that before it looks for a learning
  // word.
  KivoState noResult;
  noResult.studyStep = "En2Ch";
  EXPECT_EQ(question::cardFor(noResult), Card::none);
}

TEST(QuestionCards, TheQuestionWordIsTheLearningWordsCopyOrTheSessionsWordWhenThatCopyIsBare) {
  KivoState filled = stateAt("En2Ch");
  filled.word = std::make_shared<WordVo>();
  // Both places hold a spelling, so getting "stop" back proves that the learning word's copy goes
  // first.
  filled.word->spell = "session";
  EXPECT_EQ(question::questionWordOf(filled)->spell, "stop");

  KivoState bare = stateAt("En2Ch");
  // The learning word itself stays; only its spelling is emptied. The fallback therefore has to
  // test the spelling, not just whether a learning word exists.
  bare.currentGetWordResult->learningWord->word.spell.clear();  // the study engine gave only the id
  bare.word = filled.word;
  EXPECT_EQ(question::questionWordOf(bare)->spell, "session");

  // With neither a learning word nor a session word the answer is null, so callers must check it
  // before they read a spelling.
  EXPECT_EQ(question::questionWordOf(stateAt("En2Ch", false)), nullptr);
}

TEST(QuestionCards, PhoneticLineBracketsOnlyAPhoneticAndKeepsTheBadge) {
  auto fallback = question::phoneticLine({.phonetic = "ˈæpl", .label = "美", .isFallback = true});
  EXPECT_EQ(fallback.badgeLabel, "美");
  EXPECT_TRUE(fallback.badgeFallback);
  EXPECT_EQ(fallback.bracketed, "[ˈæpl]");

  // An empty phonetic gives no bracketed text at all instead of "[]", while the label still
  // reaches the badge.
  auto none = question::phoneticLine({.phonetic = "", .label = "英", .isFallback = false});
  EXPECT_EQ(none.badgeLabel, "英");
  EXPECT_FALSE(none.bracketed.has_value());

  auto plain = question::phoneticLine({.phonetic = "stɒp", .label = "", .isFallback = false});
  EXPECT_TRUE(plain.badgeLabel.empty());
  EXPECT_EQ(plain.bracketed, "[stɒp]");
}

TEST(QuestionCards, PlaybackNoticeByTypeAndSpelling) {
  struct Case {
    const char* name;
    AudioPlaybackStatus status;
    std::optional<std::string> text;
    bool failed;
  };
  // A status lists its spelling, type and label. The spelling is compared without regard to case,
  // and an empty one matches any word. The label replaces the text only for a failure: "加载超时" is
  // shown as given, while the label "ignored" on a tts fallback changes nothing.
  const Case cases[] = {
      {"none", {"stop", AudioFallbackType::none, "x"}, std::nullopt, false},
      {"another spelling", {"start", AudioFallbackType::failed, ""}, std::nullopt, false},
      {"same spelling, other case", {"STOP", AudioFallbackType::ttsFallback, ""}, "系统朗读", false},
      {"failed without label", {"stop", AudioFallbackType::failed, ""}, "网络不佳", true},
      {"failed with label", {"stop", AudioFallbackType::failed, "加载超时"}, "加载超时", true},
      {"empty text shows on any word", {"", AudioFallbackType::failed, ""}, "网络不佳", true},
      {"tts", {"stop", AudioFallbackType::ttsFallback, "ignored"}, "系统朗读", false},
      {"other accent", {"", AudioFallbackType::accentFallback, ""}, "备用发音", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto notice = question::playbackNotice(c.status, "stop");
    // This must stop the row on a mismatch, because the comparisons below dereference both
    // optionals.
    ASSERT_EQ(notice.has_value(), c.text.has_value());
    if (!notice) continue;
    EXPECT_EQ(notice->text, *c.text);
    EXPECT_EQ(notice->failed, c.failed);
  }
}

TEST(QuestionCards, TranslationMasksTheMeaningOnlyWhileAnEn2ChAnswerIsOpen) {
  struct Case {
    const char* step;
    bool finished;
    bool uncovered;
    bool masked;
  };
  // Only the first row masks. Each other row changes the step, the finished flag or the uncovered
  // flag, and one such change is enough to lift the mask.
  const Case cases[] = {
      {"En2Ch", false, false, true},  {"En2Ch", false, true, false}, {"En2Ch", true, false, false},
      {"List", false, false, false},  {"Ch2En", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.finished ? " finished" : "") + (c.uncovered ? " uncovered" : ""));
    KivoState s = stateAt(c.step);
    s.hasFinishedAnswering = c.finished;
    s.showSentenceWordMeaning = c.uncovered;
    EXPECT_EQ(question::masksSentenceWordMeaning(s), c.masked);
  }
}

TEST(QuestionCards, PartOfSpeechFilterDropsBlankOnesOnlyBesideNamedOnes) {
  // A part of speech made of blanks counts as missing, just like nullopt. Beside "n." both are
  // dropped, so three items become one.
  auto mixed = question::filterByPartOfSpeech(
      {test::meaningItem("n.", "停止"), test::meaningItem("  ", "车站"), test::meaningItem(std::nullopt, "塞子")});
  ASSERT_EQ(mixed.items.size(), 1u);
  EXPECT_EQ(mixed.items[0].ciXing, "n.");
  EXPECT_TRUE(mixed.hasPartsOfSpeech);

  // With no named part of speech, dropping the blank ones would leave nothing to show, so both
  // items stay and the flag tells that there is no part of speech to print.
  auto blank = question::filterByPartOfSpeech({test::meaningItem("", "停止"), test::meaningItem(std::nullopt, "车站")});
  EXPECT_EQ(blank.items.size(), 2u);
  EXPECT_FALSE(blank.hasPartsOfSpeech);

  EXPECT_TRUE(question::filterByPartOfSpeech({}).items.empty());
}

TEST(QuestionCards, SizesFollowTheItemCount) {
  struct Case {
    std::size_t n;
    double meaning, pos, gap;
    double choiceMeaning, choicePos, choiceGap;
  };
  // No items take the sizes of one item. The card shrinks again at three and then stays, as the
  // row for seven shows; the choice has just two levels, one item and more.
  const Case cases[] = {
      {0, 15.5, 12.5, 3, 22, 15, 4},   {1, 15.5, 12.5, 3, 22, 15, 4},   {2, 14.5, 12, 3, 18, 13.5, 5},
      {3, 13.5, 11.5, 2.5, 18, 13.5, 5}, {7, 13.5, 11.5, 2.5, 18, 13.5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const auto card = question::meaningCardSizes(c.n);
    EXPECT_DOUBLE_EQ(card.meaning, c.meaning);
    EXPECT_DOUBLE_EQ(card.partOfSpeech, c.pos);
    EXPECT_DOUBLE_EQ(card.gap, c.gap);
    const auto choice = question::choiceMeaningSizes(c.n);
    EXPECT_DOUBLE_EQ(choice.meaning, c.choiceMeaning);
    EXPECT_DOUBLE_EQ(choice.partOfSpeech, c.choicePos);
    EXPECT_DOUBLE_EQ(choice.gap, c.choiceGap);
  }
}

TEST(QuestionCards, DotsOnlyForMoreThanOneMeaningPartInAll) {
  EXPECT_FALSE(question::showsPopularityDots({test::meaningItem("n.", "停止")}));
  EXPECT_FALSE(question::showsPopularityDots({}));
  // The parts are counted over the whole list: "停止；车站" gives two and "停下" one, three in all.
  EXPECT_TRUE(question::showsPopularityDots({test::meaningItem("n.", "停止；车站"), test::meaningItem("v.", "停下")}));
  // A single item is enough when "；" splits it into two parts.
  EXPECT_TRUE(question::showsPopularityDots({test::meaningItem("v.", "停止；阻止")}));
}

TEST(QuestionCards, ClozeTakesTheFirstSentenceHoldingAFormOfTheWord) {
  // Blank and formless sentences are passed over; the gap is as long as the form found.
  const std::vector<SentenceVo> sentences = {sentence(std::nullopt), sentence("   "), sentence("The bus is late."),
                                             sentence("He plays <b>chess</b>."), sentence("They played it again.")};
  // The first three sentences hold no form of "play". The fourth holds "plays", five letters and
  // so five underscores, and its tags are gone from the result.
  EXPECT_EQ(question::clozeSentence(sentences, "play"), "He _____ chess.");
  EXPECT_EQ(question::clozeSentence({sentences[2], sentences[4]}, "play"), "They ______ it again.");
  // "studies" does not begin with "study", so looking for the bare word as a prefix would miss it.
  // The gap has seven underscores.
  EXPECT_EQ(question::clozeSentence({sentence("Her studies went well.")}, "study"), "Her _______ went well.");
  EXPECT_FALSE(question::clozeSentence({sentences[0], sentences[2]}, "play").has_value());
  EXPECT_FALSE(question::clozeSentence({}, "play").has_value());
}

TEST(QuestionCards, CleanMeaningHidesParenthesesAndTrailingSeparators) {
  struct Case {
    std::optional<std::string> in;
    std::string out;
  };
  // Each closed pair of parentheses becomes "(...)" on its own, so "(a)(b)" gives two of them,
  // while an unclosed one stays as it is. Blanks and separators go from the end, even several in a
  // row, but the "，" inside "停止，阻止" is kept.
  const Case cases[] = {
      {std::nullopt, ""},
      {"(口语) 停止；", "(...) 停止"},
      {"  停止，阻止 。 ", "停止，阻止"},
      {"车站;；,", "车站"},
      {"(a)(b)", "(...)(...)"},
      {"停(止", "停(止"},
      {"；", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.value_or("(none)"));
    EXPECT_EQ(question::cleanMeaning(c.in), c.out);
  }
}

TEST(QuestionCards, PicturesOnlyForAnAdministratorWithPicturesOn) {
  WordImageVo a, b;
  a.id = "1";
  b.id = "2";
  const std::optional<std::vector<WordImageVo>> two = std::vector<WordImageVo>{a, b};
  EXPECT_TRUE(question::showsWordImages(true, true, two));
  EXPECT_FALSE(question::showsWordImages(false, true, two));
  EXPECT_FALSE(question::showsWordImages(true, false, two));
  // An empty list and a missing one both hide the pictures, even with both flags set.
  EXPECT_FALSE(question::showsWordImages(true, true, std::vector<WordImageVo>{}));
  EXPECT_FALSE(question::showsWordImages(true, true, std::nullopt));

  // The id "1" occurs twice, first and last, so removal must take every entry with that id and not
  // stop at the first.
  std::optional<std::vector<WordImageVo>> list = std::vector<WordImageVo>{a, b, a};
  question::removeImage(list, "1");
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "2");
}

}  // namespace
}  // namespace vokra
