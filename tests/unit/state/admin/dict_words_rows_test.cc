// The dictionary word tab's list rules: the order without a query, the matches with one, and the unit
// headers with their counts.
#include <gtest/gtest.h>

#include "app/state/admin/dictionary_management/dict_words_tab_state.h"

namespace vokra {
namespace {

DictWordVo dictWordsRow(const std::string& spell, std::int64_t unit, std::int64_t seq) {
  DictWordVo w;
  w.word.id = "id-" + spell;
  w.word.spell = spell;
  w.unit = unit;
  w.seq = seq;
  return w;
}

// "<header>" for a header row, the spelling for a word.
std::vector<std::string> dictWordsShown(const std::vector<DictWordVo>& words, const std::string& query) {
  std::vector<std::string> out;
  for (const auto& row : DictWordsTabState::groupedItems(DictWordsTabState::filteredWords(words, query), query))
    out.push_back(row.header ? "<" + *row.header + ">" : row.word->word.spell);
  return out;
}

TEST(DictWordsRows, UnitsComeInOrderWithTheirHeadersAndQueriesKeepLoadOrder) {
  // Loaded out of order: seq and unit shuffled.
  const std::vector<DictWordVo> words = {
      dictWordsRow("map", 2, 9),  dictWordsRow("zoo", 0, 5),   dictWordsRow("Apple", 1, 7),
      dictWordsRow("cat", 2, 3),  dictWordsRow("apply", 0, 2), dictWordsRow("dog", 1, 1),
  };
  struct Case {
    const char* name;
    std::string query;
    std::vector<std::string> rows;
  } cases[] = {
      {"no query",
       "",
       {"apply", "zoo", "<第 1 单元 (2 个单词)>", "dog", "Apple", "<第 2 单元 (2 个单词)>", "cat", "map"}},
      {"a query matches lower-cased spellings in load order", "ap", {"map", "Apple", "apply"}},
      {"nothing matches", "xyz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dictWordsShown(words, c.query), c.rows);
  }
  EXPECT_TRUE(dictWordsShown({}, "").empty());
  // A unit that comes back after another counts its own run only.
  EXPECT_EQ(dictWordsShown({dictWordsRow("a", 3, 1), dictWordsRow("b", 3, 2)}, ""),
            (std::vector<std::string>{"<第 3 单元 (2 个单词)>", "a", "b"}));
}

TEST(DictWordsRows, TheQueryIsTheFieldLowerCasedThenTrimmed) {
  auto state = DictWordsTabState::create({}, "d1");
  for (const auto& [typed, query] : std::vector<std::pair<std::string, std::string>>{
           {" AP", "ap"}, {"Ap  ", "ap"}, {"   ", ""}, {"MAP", "map"}}) {
    SCOPED_TRACE(typed);
    state->setQuery(typed);
    EXPECT_EQ(state->query(), query);
  }
}

}  // namespace
}  // namespace vokra
