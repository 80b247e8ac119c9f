/*
 * Checks the shared helpers for UTF-8 text: trimming, case, conversion to code points and UTF-16,
 * splitting, strict integer parsing, truncation and number formatting. Much of it concerns input
 * that is not plain ASCII, such as wide blanks, characters of several bytes and bytes that are no
 * valid UTF-8. The helpers treat invalid bytes differently, trimming keeps them while case mapping
 * and decoding replace them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/util/text.h"

namespace vokra {
namespace {

TEST(Text, TrimTakesUnicodeSpaceAndKeepsInvalidBytes) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // In valid UTF-8 the wide and no-break blanks, the next-line character and the byte order mark
  // are trimmed as well. With invalid bytes the text cannot be decoded, so just ASCII blanks go
  // and the remaining bytes come back untouched.
  const Case cases[] = {
      {"ascii both ends", " \t word \r\n", "word"},
      {"only space", " \n\t ", ""},
      {"ideographic space and BOM", "\u3000\uFEFF书 本\u3000", "书 本"},
      {"next line and nbsp", "\u0085\u00A0a\u00A0", "a"},
      {"inner space kept", "a  b", "a  b"},
      {"invalid bytes: ascii only", " \xff\xfe ", "\xff\xfe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::trim(c.in), c.out);
  }
  EXPECT_EQ(text::trimEnd("  a b \n"), "  a b");
}

TEST(Text, CaseAndPieces) {
  EXPECT_TRUE(text::equalsIgnoreCase("ÉCOLE", "école"));
  EXPECT_FALSE(text::equalsIgnoreCase("apple", "apples"));
  EXPECT_EQ(text::toLower("ABC\xff"), "abc\uFFFD") << "invalid bytes become U+FFFD before mapping";
  EXPECT_TRUE(text::isAscii("plain text 123"));
  EXPECT_FALSE(text::isAscii("café"));
  EXPECT_EQ(text::join({"a", "b", "c"}, ", "), "a, b, c");
}

TEST(Text, CodePointsAndWords) {
  EXPECT_EQ(text::toCodePoints("a工😀"), (std::u32string{U'a', U'工', U'\U0001F600'}));
  // The literal is written in two pieces because a hex escape takes all hex digits that follow;
  // joined, the b would become part of it.
  EXPECT_EQ(text::toCodePoints("a\xff" "b"), (std::u32string{U'a', U'\uFFFD', U'b'})) << "invalid bytes repaired";
  // The emoji lies above U+FFFF and takes a surrogate pair, so three characters give four units.
  EXPECT_EQ(text::toUtf16("a工😀"), (std::u16string{u'a', u'工', 0xD83D, 0xDE00}));
  std::string out;
  for (char32_t c : text::toCodePoints("工a😀")) text::appendUtf8(out, c);
  EXPECT_EQ(out, "工a😀");
  EXPECT_EQ(text::splitWhitespace("  set\t off\u3000now \n"), (std::vector<std::string>{"set", "off", "now"}));
  // Blank text gives an empty list, not a list with one empty string.
  EXPECT_TRUE(text::splitWhitespace(" \u00A0 ").empty());
}

// The whole text must be a number: blanks, a second sign or trailing characters give no value. The
// smallest value needs care, as its digits without the sign are one more than the largest int64,
// and that same number without the sign is refused.
TEST(Text, ParseIntegerTakesOneSignThenDigits) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  const std::vector<Case> cases = {
      {"42", 42},  {"+7", 7},          {"-7", -7},
      {"", {}},    {"+", {}},          {"-", {}},
      {"+-5", {}}, {"--5", {}},        {" 5", {}},
      {"5x", {}},  {"3.0", {}},        {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(text::parseInteger(c.text), c.value) << c.text;
}

// The limit counts UTF-8 bytes of the kept text, and the ellipsis comes on top of it.
TEST(Text, TruncateNeverSplitsACharacter) {
  EXPECT_EQ(text::truncate("short", 10), "short");
  EXPECT_EQ(text::truncate("abcdef", 3), "abc…");
  // "单词" is two three-byte characters: a cut at byte 4 backs off to the first character.
  EXPECT_EQ(text::truncate("单词", 4), "单…");
  // Not even the first character fits into two bytes, so the ellipsis stands alone.
  EXPECT_EQ(text::truncate("单词", 2), "…");
}

TEST(Text, FormatNumberGroupsThousands) {
  struct Case {
    std::int64_t in;
    const char* out;
  };
  // Digits are grouped from the right and the sign is not one of them, so -999 gets no comma.
  const Case cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {123456, "123,456"},
                        {1234567, "1,234,567"}, {-1234, "-1,234"}, {-999, "-999"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::formatNumber(c.in), c.out);
  }
}

}  // namespace
}  // namespace vokra
