// Record ids and dates, grapheme clusters, initials, and the naming rules of books and learners.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/ext/catalogue.h"
#include "app/model/book_ownership.h"
#include "app/services/user/user_helper.h"
#include "app/util/date_time.h"
#include "app/util/date_utils.h"
#include "app/util/grapheme.h"
#include "app/util/ids.h"
#include "app/util/text.h"

namespace vokra {
namespace {

// The length check is an ASSERT because id[12] and id[16] are indexed right after it; a shorter id
// has to end the test before those reads. The two positions count from zero in the dashless form,
// so they are the 13th and 17th hex digits.
TEST(RecordIdsAndDates, UuidIsVersionFourWithoutDashes) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = newUuid();
    ASSERT_EQ(id.size(), 32u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(id[12], '4') << id;                                    // version nibble
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;  // RFC 4122 variant
    seen.insert(id);
  }
  // The set drops repeats, so a size of 50 means that no two of the fifty ids were equal.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(RecordIdsAndDates, FormatDate) {
  // One minute before midnight pins the day to the local calendar: converted to UTC in a zone west
  // of it, this moment would already be 20240306.
  EXPECT_EQ(DateUtils::formatYmd(DateTime::local(2024, 3, 5, 23, 59)), "20240305");
  // A three-digit year is padded to four, which keeps the result eight characters long.
  EXPECT_EQ(DateUtils::formatYmd(DateTime::utc(999, 12, 1)), "09991201");
}

TEST(NamingRules, SmallRules) {
  EXPECT_TRUE(text::equalsIgnoreCase("Apple", "aPPLE"));
  // É and é lie outside ASCII, so folding only A to Z would fail here.
  EXPECT_TRUE(text::equalsIgnoreCase("ÉCOLE", "école"));
  EXPECT_FALSE(text::equalsIgnoreCase("apple", "apples"));
  EXPECT_TRUE(text::equalsIgnoreCase("A\xFF", "a\xFF")) << "broken bytes compare as replacement characters";

  EXPECT_TRUE(text::isAscii("Hello, world! 123"));
  EXPECT_TRUE(text::isAscii(""));
  for (const char* t : {"café", "苹果", "a😀", "naïve"}) EXPECT_FALSE(text::isAscii(t)) << t;

  // Only a trailing ".dict" is cut. Inner dots stay, as in "my.book.v2", and "dict" without its
  // dot is not a suffix, so it comes back whole.
  EXPECT_EQ(dictShortName("cet4.dict"), "cet4");
  EXPECT_EQ(dictShortName("my.book.v2.dict"), "my.book.v2");
  EXPECT_EQ(dictShortName("cet4.txt"), "cet4.txt");
  EXPECT_EQ(dictShortName("dict"), "dict");
}

TEST(NamingRules, NickNameAndEditableDict) {
  // getNickNameOfUser is a template over the user type, so a local struct with these two optional
  // fields is enough.
  struct User {
    std::optional<std::string> nickName, userName;
  };
  const User named{"  小明 ", "xm"};
  const User blankNick{"  ", "xm"};
  const User system{std::nullopt, "系统用户"};
  const User nothing{};
  // A bare nullptr has no type to deduce from, hence the explicit <User>.
  EXPECT_EQ(UserHelper::getNickNameOfUser<User>(nullptr), "");
  // The trimmed nickName wins if anything is left of it; "  " trims to nothing and falls through
  // to userName. The userName "系统用户" is shown as "嘟嘟", and with neither field the result is an
  // empty string, not an absent one.
  EXPECT_EQ(UserHelper::getNickNameOfUser(&named), "小明");
  EXPECT_EQ(UserHelper::getNickNameOfUser(&blankNick), "xm");
  EXPECT_EQ(UserHelper::getNickNameOfUser(&system), "嘟嘟");
  EXPECT_EQ(UserHelper::getNickNameOfUser(&nothing), "");

  // "生词本" and "已掌握" are editable by name even when the flag is absent or false. "CET-4" needs the
  // flag to be true, while "我的书" passes without a flag when the third argument is "42".
  EXPECT_TRUE(isEditableDict(std::nullopt, "生词本", "15118"));
  EXPECT_TRUE(isEditableDict(false, "已掌握", std::nullopt));
  EXPECT_FALSE(isEditableDict(std::nullopt, "CET-4", "15118"));
  EXPECT_FALSE(isEditableDict(false, "CET-4", std::nullopt));
  EXPECT_TRUE(isEditableDict(true, "CET-4", "15118"));
  EXPECT_TRUE(isEditableDict(std::nullopt, "我的书", "42"));
}

// ---------------------------------------------------------------------------------------------

TEST(Graphemes, ClustersAsPerceived) {
  struct Case {
    const char* text;
    std::vector<std::string> clusters;
  };
  // Four regional indicators in a row are paired from the left, so they form two clusters, not one
  // or four. Expected clusters are whole UTF-8 strings, so a split inside a sequence shows up as a
  // different list.
  const Case cases[] = {
      {"ab", {"a", "b"}},
      {"e\u0301x", {"e\u0301", "x"}},                                      // combining accent
      {"\r\n\n", {"\r\n", "\n"}},                                          // CR LF stays together
      {"\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8", {"\U0001F1E8\U0001F1F3", "\U0001F1FA\U0001F1F8"}},  // two flags
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "!"}},
      {"\U0001F44D\U0001F3FDa", {"\U0001F44D\U0001F3FD", "a"}},             // skin tone
      {"\u2764\uFE0F", {"\u2764\uFE0F"}},                                  // variation selector
      {"\u1100\u1161\u11A8\uD55C", {"\u1100\u1161\u11A8", "\uD55C"}},      // jamo syllable, precomposed
      {"\u0915\u093F", {"\u0915\u093F"}},                                  // Devanagari vowel sign
      {"a\u200Db", {"a\u200D", "b"}},                                      // ZWJ joins only pictographs
      {"中文", {"中", "文"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitGraphemes(c.text), c.clusters) << c.text;
  EXPECT_TRUE(splitGraphemes("").empty());
  // A byte that is not valid UTF-8 forms a cluster of its own, replaced by U+FFFD, so it neither
  // vanishes nor sticks to the "a" before it.
  EXPECT_EQ(splitGraphemes("a\xFF"), (std::vector<std::string>{"a", "\uFFFD"}));
}

TEST(NamingRules, GetInitial) {
  struct Case {
    std::optional<std::string> text;
    const char* expected;
  };
  // Leading blanks and punctuation are skipped before the first cluster is taken: "- x" loses the
  // dash and the space and gives "X". If nothing but punctuation exists, the first character is
  // used after all; blank, empty and absent text give "U".
  const Case cases[] = {
      {"《哈利·波特》", "哈"},
      {"“apple”", "A"},
      {"  'quote' ", "Q"},
      {"【重要】通知", "重"},
      {"- x", "X"},
      {"《\u3000书》", "书"},                          // an ideographic space is trimmed away
      {"e\u0301cole", "E\u0301"},                     // the whole cluster, upper-cased
      {"\U0001F44D\U0001F3FDgood", "\U0001F44D\U0001F3FD"},
      {"……", "…"},                                    // only punctuation: the first character
      {"", "U"},
      {"   \t", "U"},
      {std::nullopt, "U"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> arg;
    // The view borrows the characters of c.text, which outlives the call. A null case leaves arg
    // empty, so absent text is passed as absent, not as "".
    if (c.text) arg = *c.text;
    EXPECT_EQ(text::initialOf(arg), c.expected) << c.text.value_or("<null>");
  }
  // The second argument replaces the default "U" for text without an initial.
  EXPECT_EQ(text::initialOf("", "?"), "?");
}

}  // namespace
}  // namespace vokra
