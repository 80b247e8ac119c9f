// The AI import form's word-list rules: the live counts of the label, the order of the submission's
// refusals with the line numbers among non-blank lines, and the MD5 shuffle with its stable order.
#include "app/state/admin/dict_import_management/dict_import_form.h"

#include <gtest/gtest.h>

#include "app/state/admin/dict_import_management/system_dict_search.h"

namespace vokra {
namespace {

// Pins the text rules of the import form, from raw text to counts, refusals and shuffled lists.
// Lines are split and blank ones dropped first, so counts and reported line numbers both refer to
// the lines that remain. The label is lenient and merely skips lines without a word, while
// validateImportForm stops at the first problem and returns it, or returns nothing when the form
// may be sent. The shuffle works on the same line format but hands each line back unchanged. The
// last test covers the search entries read from JSON.
TEST(DictImportForm, TheLabelCountsNonBlankLinesAndDistinctWords) {
  struct Case {
    const char* name;
    const char* text;
    WordListCounts counts;
  };
  // In the second case four lines remain, but banana has no second field and the two apple lines
  // are one word, which leaves apple and Apple: {4, 2}.
  const Case cases[] = {
      {"the default list", kDefaultImportWordList, {3, 3}},
      {"letter case counts, a line without | gives no word", "1|apple\n1|apple\n1|Apple\nbanana", {4, 2}},
      {"blank and white-space lines count for nothing", "\n  \n1|apple\n\t\n", {1, 1}},
      {"the word is trimmed", "1| apple \n2|apple", {2, 1}},
      {"an empty second field gives no word", "1|\n1|  |x", {2, 0}},
      {"only the second field is the word", "1|a|b|c\n2|b", {2, 2}},
      {"empty", "", {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wordListCounts(c.text), c.counts);
  }
  EXPECT_EQ(wordListLabel(wordListCounts("1|apple\n1|apple\n1|Apple\nbanana")), "单词列表 - 总计 4 行, 去重后 2 个单词");
}

TEST(DictImportForm, RefusalsComeInOrderAndNameTheFirstFaultyLine) {
  using Kind = ImportFormRefusal::Kind;
  // Expected for a line with no separator at all; a line that has one but a bad unit gets the
  // shorter message about numbers.
  const std::string missingUnit = "缺少单元序号。正确格式为: 单元序号|单词[|释义]";
  struct Case {
    const char* name;
    std::string text;
    std::string dictName;
    bool group, hall;
    std::optional<ImportFormRefusal> refusal;
  };
  const Case cases[] = {
      {"no lines", " \n ", "书", true, true, ImportFormRefusal{Kind::info, "请输入词书名称和单词列表"}},
      {"no name", "1|a", "", true, true, ImportFormRefusal{Kind::info, "请输入词书名称和单词列表"}},
      {"no group comes before bad lines and no halls", "apple\nx|y", "书", false, false,
       ImportFormRefusal{Kind::info, "请选择目标词书分组"}},
      {"no hall comes before bad lines", "apple", "书", true, false, ImportFormRefusal{Kind::info, "请选择至少一个目标游戏大厅"}},
      {"a blank line is not counted", "1|a\n\n2|b\nbad", "书", true, true,
       ImportFormRefusal{Kind::error, "第 3 行格式错误: " + missingUnit}},
      {"the third physical line after a blank one is line 2", "1|a\n   \nno unit", "书", true, true,
       ImportFormRefusal{Kind::error, "第 2 行格式错误: " + missingUnit}},
      {"a unit that is not a whole number", "1|a\n1.5|b", "书", true, true,
       ImportFormRefusal{Kind::error, "第 2 行格式错误: 单元序号必须为数字"}},
      {"a unit of letters", "x|a", "书", true, true, ImportFormRefusal{Kind::error, "第 1 行格式错误: 单元序号必须为数字"}},
      {"a word of blanks", "1|   |意思", "书", true, true, ImportFormRefusal{Kind::error, "第 1 行格式错误: 单词不能为空"}},
      {"only the first faulty line", "x|a\n1|", "书", true, true,
       ImportFormRefusal{Kind::error, "第 1 行格式错误: 单元序号必须为数字"}},
      {"blanks around unit and word, four fields", " 3 | ice cream |冰淇淋|extra", "书", true, true, std::nullopt},
      {"the default list", kDefaultImportWordList, "系统词典", true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text goes through wordListLines first, as validateImportForm takes lines that are
    // already split.
    EXPECT_EQ(validateImportForm(wordListLines(c.text), c.dictName, c.group, c.hall), c.refusal);
  }
  EXPECT_EQ(wordListLines(" 3 | ice cream |冰淇淋|extra\n\n"), std::vector<std::string>{"3 | ice cream |冰淇淋|extra"});
}

// The order follows the digest and not the unit, so the words of units 1 and 2 end up mixed: 06
// (dog), 0e (egg), 1f (apple), 72 (banana), 83 (fish), d0 (cat).
TEST(DictImportForm, TheMd5ShuffleOrdersByTheDigestOfThePurifiedWord) {
  // md5: dog 06d8…, egg 0e93…, apple 1f38…, banana 72b3…, fish 83e4…, cat d077….
  EXPECT_EQ(md5ShuffledWordList("1|apple\n1|banana\n1|cat\n2|dog\n2|egg\n2|fish"),
            "2|dog\n2|egg\n1|apple\n1|banana\n2|fish\n1|cat\n");
  // The word is purified and trimmed; a line without "|" is its own word; lines keep their blanks,
  // blank lines go.
  EXPECT_EQ(md5ShuffledWordList("  cat  \n\n3| \"apple,\n  \n2|dog|狗"), "2|dog|狗\n3| \"apple,\n  cat  \n");
  // Equal words keep their order, and a second shuffle changes nothing.
  const auto once = md5ShuffledWordList("2|cat|b\n1|apple\n1|cat|a");
  // Both cat lines have the same digest, so "2|cat|b" stays ahead of "1|cat|a" as in the input; an
  // unstable sort could swap them.
  EXPECT_EQ(once, "1|apple\n2|cat|b\n1|cat|a\n");
  EXPECT_EQ(md5ShuffledWordList(*once), once);
  // With no line left the result is nullopt and not an empty string, so a caller must test it
  // before use.
  EXPECT_EQ(md5ShuffledWordList(" \n\n"), std::nullopt);
  EXPECT_EQ(md5ShuffledWordList(""), std::nullopt);
}

TEST(DictImportForm, TheSoundWordIsTheTrimmedSecondField) {
  EXPECT_EQ(wordOfImportLine("1| apple |苹果"), "apple");
  // Without a separator there is no second field and the answer is empty, unlike the shuffle,
  // which takes such a line as its own word.
  EXPECT_EQ(wordOfImportLine("apple"), "");
}

TEST(SystemDictEntries, TheIdIsReadAsTextAndAMissingNameIsUnnamed) {
  struct Case {
    const char* name;
    nlohmann::json entry;
    std::string id, shown;
  };
  // A number is turned into its decimal text, 1024 into "1024", and a null name is treated like an
  // absent key.
  const Case cases[] = {
      {"text id", {{"id", "d1"}, {"name", "四级"}}, "d1", "四级"},
      {"numeric id", {{"id", 1024}, {"name", "六级"}}, "1024", "六级"},
      {"no name", {{"id", "d2"}}, "d2", "未命名词库"},
      {"a null name", {{"id", "d3"}, {"name", nullptr}}, "d3", "未命名词库"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = SystemDictEntry::fromJson(c.entry);
    EXPECT_EQ(e.id, c.id);
    EXPECT_EQ(e.shownName(), c.shown);
  }
}

}  // namespace
}  // namespace vokra
