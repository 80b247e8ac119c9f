/*
 * Builds the whole list of root families on each page request and cuts the asked slice from it at
 * the end. getAPageOfWords() also sets the group numbers and fills _rootInfoOfWordId, from which
 * groupHeaderOf() makes its heading, so headings belong to the last load. The ways out that give
 * up early with an empty page clear both, so no heading of an older load remains. getWordIndex()
 * asks for the families itself and uses none of that state.
 */
#include "app/services/word_list_providers/root_family_words.h"

#include <chrono>
#include <set>

#include "app/services/word/word_bo.h"
#include "app/util/logger.h"

namespace vokra {

Task<PagedResults<WordRow>> RootFamilyWordsProvider::getAPageOfWords(int from, int count) {
  const auto user = services().userId();
  if (!user) {
    clearGroups();
    _rootInfoOfWordId.clear();
    co_return PagedResults<WordRow>(0);
  }
  const auto started = std::chrono::steady_clock::now();
  try {
    auto& bo = services().wordBo();
    const auto families = co_await bo.getRootFamilyGroups(*user);
    if (families.empty()) {
      clearGroups();
      _rootInfoOfWordId.clear();
      co_return PagedResults<WordRow>(0);
    }
    std::vector<std::string> memberIds;
    // A word can belong to several families; its id is read once, in the order first met. Families
    // {a, b} and {b, c} ask for a, b, c.
    std::set<std::string> seen;
    for (const auto& family : families)
      for (const auto& id : family.wordIds)
        if (seen.insert(id).second) memberIds.push_back(id);
    const auto words = co_await readWords(memberIds);
    const auto meanings = co_await loadMeaningsTolerantly(memberIds, *user, "同根词批量释义失败，回退逐词容错: ");

    // Cleared only after the last co_await, so the map is rebuilt without a suspension during
    // which a heading could be read half way.
    _rootInfoOfWordId.clear();
    std::vector<WordRow> rows;
    std::vector<std::string> ids;
    std::vector<int> groups;
    int group = 0;
    for (const auto& family : families) {
      const root_family_detail::RootFamilyInfo info{.label = family.label,
                                                    .category = family.category,
                                                    .meaning = family.meaning,
                                                    .variants = family.variants};
      std::vector<WordRow> shown;
      std::vector<std::string> shownIds;
      for (const auto& id : family.wordIds) {
        const auto word = words.find(id);
        const auto items = meanings.find(id);
        if (word == words.end() || items == meanings.end()) {
          appLogger().w("跳过同根词（详情或释义缺失）: wordId=" + id);
          continue;
        }
        shown.push_back(std::make_shared<WordWrapper>(std::make_shared<WordVo>(wordVoOf(word->second, items->second)),
                                                      std::any(word->second)));
        shownIds.push_back(id);
        // memberCount is still 0 here; the number shown is known only after the loop over the
        // members.
        _rootInfoOfWordId[id] = info;
      }
      // Counts the members that have both details and meanings: a family of three with two skipped
      // shows one word and is dropped before it takes a group number.
      if (shown.size() < 2) {
        for (const auto& id : family.wordIds) _rootInfoOfWordId.erase(id);
        continue;
      }
      ++group;
      for (std::size_t i = 0; i < shown.size(); ++i) {
        _rootInfoOfWordId[shownIds[i]].memberCount = static_cast<int>(shown.size());
        rows.push_back(shown[i]);
        ids.push_back(shownIds[i]);
        groups.push_back(group);
      }
    }
    // Gets the ids and groups of all rows, not of the slice, so a group keeps its number whichever
    // page is asked for.
    setGroups(ids, std::move(groups));
    auto page = grouped_words::page(rows, from, count);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    appLogger().d("同根词: " + std::to_string(families.size()) + " 个词根, " + std::to_string(rows.size()) + " 行, " +
                  std::to_string(group) + " 组, " + std::to_string(ms) + "ms");
    co_return page;
  } catch (const std::exception& e) {
    appLogger().e(std::string("获取同根词失败: ") + e.what());
  }
  // Reached only after an exception, since each path through the try block returns; the map may be
  // partly filled by then.
  clearGroups();
  _rootInfoOfWordId.clear();
  co_return PagedResults<WordRow>(0);
}

Task<int> RootFamilyWordsProvider::getWordIndex(std::string spell) {
  const auto user = services().userId();
  if (!user) co_return -1;
  try {
    auto& bo = services().wordBo();
    const auto families = co_await bo.getRootFamilyGroups(*user);
    const auto spellOf = co_await bo.getRootFamilySpellMap(*user);
    // Counts members, not distinct words: with families {a, b} and {b, c}, c is at 3 and b at 1,
    // as the first match wins.
    int place = 0;
    for (const auto& family : families) {
      for (const auto& id : family.wordIds) {
        const auto it = spellOf.find(id);
        // A member without a spelling in the map is compared by its id.
        if ((it == spellOf.end() ? id : it->second) == spell) co_return place;
        ++place;
      }
    }
  } catch (const std::exception& e) {
    appLogger().e(std::string("查询同根词位置失败: ") + e.what());
  }
  co_return -1;
}

// Gives none until a page has been loaded, as only getAPageOfWords() fills the map.
WordRow RootFamilyWordsProvider::groupHeaderOf(const WordWrapper& row) const {
  if (!row.word || !row.word->id) return nullptr;
  const auto it = _rootInfoOfWordId.find(*row.word->id);
  if (it == _rootInfoOfWordId.end()) return nullptr;
  const auto& info = it->second;
  auto word = std::make_shared<WordVo>();
  word->id = "cigen:" + info.label;
  word->spell = info.label;
  word->shortDesc = info.meaning;
  word->meaningStr = std::to_string(info.memberCount) + " 词";
  CigenVo root;
  root.id = info.label;
  root.description = info.label;
  root.spell = info.label;
  root.category = info.category;
  root.meaningCn = info.meaning;
  root.spellVariants = info.variants;
  return std::make_shared<WordWrapper>(std::move(word), std::any(std::move(root)));
}

WordListPageArgs rootFamilyWordsListArgs() {
  return {.appBarTitle = "同根词",
          .wordsProvider = std::make_shared<RootFamilyWordsProvider>(),
          .showDelBtn = false,
          .showWordProgress = false,
          .wordProgressLabel = "",
          .wordProgressProvider = progressProviderFor(WordListSourceKind::rootFamily),
          .bookMarkProvider = std::make_shared<RootFamilyWordsBookMarkProvider>()};
}

Task<void> toRootFamilyWordsListPage(AppRouter* router) { return pushWordList(rootFamilyWordsListArgs(), router); }

}  // namespace vokra
