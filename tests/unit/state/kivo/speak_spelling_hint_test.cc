// The speak page's spelling hint on "Ch2En": colours of the heard letters and the underscores left.

#include "app/state/kivo/models/speak_spelling_hint.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

// Checks the hint built from an answer, its spelling, the dark flag and a primary colour. The
// answer comes back as pieces of one character, each with its own colour, and the colour depends
// on the answer as a whole: exact, a correct beginning, or off the spelling. spellingUnderlines,
// which gives the underscores from a position on, is also tested alone.
const Color kPrimary(0xFF10B981);
const Color kInk(0xFF1D1D1F);
const Color kWhite(0xFFFFFFFF);
// Red and coral come from the code under test, so the table checks where they are used and not
// their values.
const Color kRed = kSpellingHintWrong;
const Color kCoral = kSpellingHintCoral;

std::string answerText(const SpellingHint& h) {
  std::string s;
  for (const auto& p : h.answer) s += p.text;
  return s;
}

TEST(SpeakSpellingHint, ColoursOfTheHeardLetters) {
  // One wrong letter recolours the right ones too: "app" is all primary, but in "apx" the "ap"
  // turns coral. Letters are compared by position, so in "aple" the "l" meets the second "p" and
  // the "e" meets the "l", and both are red.
  struct Case {
    const char* name;
    const char* answer;
    const char* spelling;
    bool dark;
    std::vector<Color> colours;  // per character
    bool exact;
    const char* placeholder;
  } cases[] = {
      {"correct beginning", "app", "apple", false, {kPrimary, kPrimary, kPrimary}, false, "__"},
      {"beginning in another case", "ApP", "apple", false, {kPrimary, kPrimary, kPrimary}, false, "__"},
      {"left the spelling", "apx", "apple", false, {kCoral, kCoral, kRed}, false, "__"},
      {"a missing letter shifts the rest", "aple", "apple", false, {kCoral, kCoral, kRed, kRed}, false, "_"},
      {"too long", "apples", "apple", false, {kCoral, kCoral, kCoral, kCoral, kCoral, kRed}, false, ""},
      {"exact, light", "apple", "apple", false, {kInk, kInk, kInk, kInk, kInk}, true, ""},
      {"exact ignoring case and a trailing blank, dark", "APPLE ", "apple", true,
       {kWhite, kWhite, kWhite, kWhite, kWhite, kWhite}, true, ""},
      // Letters are compared by position in the answer as heard: a leading blank shifts them.
      {"exact after a leading blank", " apple", "apple", false, {kInk, kRed, kInk, kRed, kRed, kRed}, true, ""},
      {"hyphen kept in the placeholder", "ice", "ice-cream", false, {kPrimary, kPrimary, kPrimary}, false, "-_____"},
      {"blank kept; the typed blank is plain", "ice ", "ice cream", false, {kPrimary, kPrimary, kPrimary, kPrimary},
       false, "_____"},
      {"no spelling", "a", "", false, {kRed}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SpellingHint h = buildSpellingHint(c.answer, c.spelling, c.dark, kPrimary);
    EXPECT_FALSE(h.empty);
    // The pieces must add up to the answer as heard, including its case and outer blanks.
    EXPECT_EQ(answerText(h), c.answer);
    // The loop indexes both lists by the expected size, so a different length has to end the row
    // here.
    ASSERT_EQ(h.answer.size(), c.colours.size());
    for (std::size_t i = 0; i < c.colours.size(); ++i)
      EXPECT_EQ(h.answer[i].color.argb, c.colours[i].argb) << "character " << i;
    EXPECT_EQ(h.exact, c.exact);
    EXPECT_DOUBLE_EQ(h.letterSpacing, c.exact ? 1.2 : 3.5);
    EXPECT_EQ(h.placeholder, c.placeholder);
  }
}

TEST(SpeakSpellingHint, EmptyAnswerShowsNothingAndPlaceholderIsFaint) {
  EXPECT_TRUE(buildSpellingHint("", "apple", false, kPrimary).empty);
  EXPECT_TRUE(buildSpellingHint("", "apple", false, kPrimary).answer.empty());
  // The top byte is the opacity: 0x38 of 0xFF is about 22 % black on light, 0x47 about 28 % white
  // on dark.
  EXPECT_EQ(buildSpellingHint("a", "apple", false, kPrimary).placeholderColor, Color(0x38000000));
  EXPECT_EQ(buildSpellingHint("a", "apple", true, kPrimary).placeholderColor, Color(0x47FFFFFF));
}

TEST(SpeakSpellingHint, UnderlinesFromAPosition) {
  EXPECT_EQ(spellingUnderlines("apple", 0), "_____");
  EXPECT_EQ(spellingUnderlines("apple", 3), "__");
  // A position behind the end gives an empty text, so a too long answer needs no check by the
  // caller.
  EXPECT_EQ(spellingUnderlines("apple", 9), "");
  EXPECT_EQ(spellingUnderlines("o'clock", 0), "_'_____");
  // Position 2 is the "w", so one underscore, the kept blank and four more remain.
  EXPECT_EQ(spellingUnderlines("New York", 2), "_ ____");
  EXPECT_EQ(spellingUnderlines("café", 0), "___é") << "only a to z become underscores";
}

}  // namespace
}  // namespace vokra
