// What the system dictionary page decides without the server: the search query and the fuzzy match
// over Chinese names, the rate texts with their rounding, the details rows, and which catalogue
// groups the edit page offers.
#include <gtest/gtest.h>

#include "app/state/admin/dictionary_management/dictionary_management_state.h"
#include "app/state/admin/dictionary_management/edit_dictionary_state.h"

namespace vokra {
namespace {

// Pins the decisions of the dictionary page that need no server call. Typed text is normalised by
// dictSearchQuery and names are tested with fuzzyMatch, which looks for the query's characters in
// order with gaps allowed. Rates and detail rows are compared as finished texts, so rounding,
// labels and row order are all fixed here. The last test follows offeredDictGroups from picking
// the root to its sorted and filtered children.
TEST(DictionaryManagementRules, TheQueryIsLowerCasedAndTrimmedAndMatchesInOrder) {
  EXPECT_EQ(dictSearchQuery("Abc "), "abc");
  EXPECT_EQ(dictSearchQuery("\u3000词书 "), "词书") << "an ideographic blank is trimmed too";
  // Lower-casing must reach beyond ASCII, or a name with Ä would not be found by typing ä.
  EXPECT_EQ(dictSearchQuery("ÄB"), "äb");
  struct Case {
    const char* name;
    const char* query;
    bool matches;
  };
  // Matching goes by character and consumes each one once: "ab" does not match "aa", since its
  // single a cannot serve twice. An empty query matches any name.
  const Case cases[] = {
      {"xabcx", "abc", true},
      {"a-b-c list", "abc", true},
      {"cba", "abc", false},
      {"系统词书", "词书", true},
      {"系统词书", "系书", true},
      {"系统词书", "书系", false},
      // The bytes of 矯 occur in this order inside the name's bytes; its character does not.
      {"系统词书", "矯", false},
      {"abc", "abcd", false},
      {"aab", "ab", true},
      {"ab", "aa", false},
      {"anything", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.query);
    EXPECT_EQ(fuzzyMatch(c.name, c.query), c.matches);
  }
}

TEST(DictionaryManagementRules, RatesReadWithOneDecimalOnTheCardAndTwoInTheDetails) {
  struct Case {
    double rate;
    const char* card;
    const char* details;
  };
  // The rate is already a percentage. 7.25 is exact in binary, so one decimal is a true half and
  // gives 7.3; 0.15 is stored slightly below its decimal value and gives 0.1. 99.96 shows as 100.0
  // on the card while the details still tell it from 100.
  const Case cases[] = {
      {12.5, "12.5%", "12.50%"},
      {7.25, "7.3%", "7.25%"},  // an exact half rounds up, not to even
      {0.125, "0.1%", "0.13%"},
      {0.15, "0.1%", "0.15%"},  // just below a half in binary
      {99.96, "100.0%", "99.96%"},
      {0, "0.0%", "0.00%"},
      {100, "100.0%", "100.00%"},
      {33.333333, "33.3%", "33.33%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(selectionRateCardText(c.rate), c.card);
    EXPECT_EQ(selectionRateDetailText(c.rate), c.details);
  }
}

DictStatsVo statsOf(const std::string& id, const std::string& name) {
  // The braces zero the plain members, so a test that sets just some of them does not read
  // indeterminate values.
  DictStatsVo d{};
  d.id = id;
  d.name = name;
  d.ownerId = "15118";
  // Built in local time because the details show local time; a UTC value would make the expected
  // text depend on the machine's zone.
  d.createTime = DateTime::local(2024, 3, 5, 8, 9, 10);
  return d;
}

TEST(DictionaryManagementRules, TheDetailsListEveryFieldAndTheUpdateTimeOnlyWhenThereIsOne) {
  DictStatsVo d = statsOf("d-1", "四级词汇");
  d.wordCount = 4500;
  d.userSelectionCount = 25;
  d.totalUsers = 200;
  d.selectionRate = 12.5;
  d.isReady = false;
  d.visible = true;
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // Row order is part of the expectation. There is no update row here, as updateTime has not been
  // set yet.
  const Rows base = {{"词典名称", "四级词汇"},    {"词典ID", "d-1"},     {"单词数量", "4500"},
                     {"选择用户数", "25"},        {"总用户数", "200"},   {"选择率", "12.50%"},
                     {"词典状态", "编辑中"},      {"可见性", "可见"},    {"创建时间", "2024-03-05 08:09:10"}};
  EXPECT_EQ(dictDetailRows(d), base);

  d.isReady = true;
  d.visible = false;
  // A value read as UTC is shown in local time.
  d.updateTime = DateTime::local(2025, 12, 31, 23, 59, 58).toUtc();
  Rows withUpdate = base;
  // Positions 6 and 7 are the status and visibility rows of base, so a row inserted before them
  // means changing these indexes too.
  withUpdate[6].second = "就绪";
  withUpdate[7].second = "隐藏";
  withUpdate.emplace_back("更新时间", "2025-12-31 23:59:58");
  EXPECT_EQ(dictDetailRows(d), withUpdate);
}

DictGroup group(std::string id, std::string name, std::optional<std::string> parent, std::int64_t index) {
  // One fixed time for all rows, so nothing but the index and the row order can decide the
  // sorting.
  const DateTime t = DateTime::local(2024, 1, 1);
  return DictGroup{.id = std::move(id), .name = std::move(name), .parentId = std::move(parent), .displayIndex = index,
                   .createTime = t, .updateTime = t};
}

std::vector<std::string> namesOf(const std::vector<DictGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.name);
  return out;
}

TEST(DictionaryManagementRules, TheOfferedGroupsAreTheRootsChildrenByIndexWithoutTheExcludedOnes) {
  struct Case {
    const char* name;
    std::vector<DictGroup> rows;
    std::vector<std::string> offered;
  };
  // The root is sought in three steps: a row named root, else the first row without a parent, else
  // the first row. In the third case each row has a parent, so 甲 is the root and its children come
  // as 丙 (4), 乙 (5). Grandchildren such as gc are not offered. The fourth case leaves 留学 alone, as
  // the other four names are on the excluded list.
  const Case cases[] = {
      {"the row named root, whatever its parent",
       {group("top", "顶层", std::nullopt, 0), group("r", "root", "top", 0), group("g2", "B", "r", 2),
        group("t", "职称", "r", 0), group("g1", "A", "r", 1), group("x", "顶层之下", "top", 1),
        group("gc", "孙辈", "g1", 0)},
       {"A", "B"}},
      {"else the first row without a parent",
       {group("c1", "初中", "p", 3), group("p", "目录", std::nullopt, 0), group("c2", "高中", "p", 1),
        group("p2", "另一个", std::nullopt, 0), group("c3", "不在其下", "p2", 0)},
       {"高中", "初中"}},
      {"else the first row",
       {group("a", "甲", "zz", 0), group("b", "乙", "a", 5), group("c", "丙", "a", 4)},
       {"丙", "乙"}},
      {"every excluded name goes",
       {group("r", "root", std::nullopt, 0), group("1", "蒲公英", "r", 1), group("2", "职称", "r", 2),
        group("3", "少儿", "r", 3), group("4", "其他", "r", 4), group("5", "留学", "r", 5)},
       {"留学"}},
      {"equal indexes keep the table's order",
       {group("r", "root", std::nullopt, 0), group("1", "二", "r", 1), group("2", "一", "r", 1)},
       {"二", "一"}},
      {"no rows", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(namesOf(offeredDictGroups(c.rows)), c.offered);
  }
}

}  // namespace
}  // namespace vokra
