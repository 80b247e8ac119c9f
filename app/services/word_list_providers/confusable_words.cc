#include "app/services/word_list_providers/confusable_words.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_map>

#include "app/services/word/word_bo.h"
#include "app/util/logger.h"

namespace vokra {

namespace confusable_words {

Grouping groupShownWords(const std::vector<std::string>& orderedIds, const std::set<std::string>& anchorIds,
                         const std::function<bool(const std::string&)>& isShown) {
  std::vector<std::pair<std::string, int>> shown;  // id, provisional group
  std::map<int, int> sizes;
  int anchor = 0;
  for (const auto& id : orderedIds) {
    if (anchorIds.count(id)) ++anchor;
    if (!isShown(id)) continue;
    shown.emplace_back(id, anchor);
    ++sizes[anchor];
  }
  Grouping out;
  std::map<int, int> numbers;  // provisional → kept number
  for (const auto& [id, provisional] : shown) {
    if (sizes[provisional] < 2) continue;
    const auto number = numbers.emplace(provisional, static_cast<int>(numbers.size()) + 1).first->second;
    out.ids.push_back(id);
    out.groups.push_back(number);
  }
  return out;
}

}  // namespace confusable_words

Task<PagedResults<WordRow>> ConfusableWordsProvider::getAPageOfWords(int from, int count) {
  const auto user = services().userId();
  if (!user) {
    clearGroups();
    co_return PagedResults<WordRow>(0);
  }
  const auto started = std::chrono::steady_clock::now();
  try {
    auto& bo = services().wordBo();
    const auto ids = co_await bo.getConfusableWordIds(*user);
    const auto anchors = co_await bo.getConfusableAnchorIds(*user);
    const auto words = co_await readShownWords(ids);
    const auto meanings = co_await loadMeaningsTolerantly(ids, *user, "易混淆单词批量释义失败，回退逐词容错: ");
    // The words that have both, found by hashing: the list asks for every word more than once.
    std::unordered_map<std::string_view, std::pair<const Word*, const std::vector<MeaningItem>*>> shown;
    shown.reserve(words.size());
    auto m = meanings.begin();
    for (auto w = words.begin(); w != words.end() && m != meanings.end();) {
      if (w->first < m->first) {
        ++w;
      } else if (m->first < w->first) {
        ++m;
      } else {
        shown.emplace(w->first, std::pair{&w->second, &m->second});
        ++w, ++m;
      }
    }
    const auto grouping = confusable_words::groupShownWords(ids, anchors, [&](const std::string& id) {
      if (shown.contains(id)) return true;
      appLogger().w("跳过易混淆单词（详情或释义缺失）: wordId=" + id);
      return false;
    });
    std::vector<WordRow> rows;
    rows.reserve(grouping.ids.size());
    for (const auto& id : grouping.ids) {
      const auto& [word, wordMeanings] = shown.at(id);
      auto vo = std::make_shared<WordVo>(wordVoOf(*word, *wordMeanings));
      rows.push_back(std::make_shared<WordWrapper>(vo, std::any(*vo)));
    }
    setGroups(grouping.ids, grouping.groups);
    auto page = grouped_words::page(rows, from, count);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    appLogger().d("易混淆单词: " + std::to_string(ids.size()) + " 个候选, " + std::to_string(rows.size()) + " 行, " +
                  std::to_string(grouping.groups.empty() ? 0 : grouping.groups.back()) + " 组, " +
                  std::to_string(ms) + "ms");
    co_return page;
  } catch (const std::exception& e) {
    appLogger().e(std::string("获取易混淆单词失败: ") + e.what());
  }
  clearGroups();
  co_return PagedResults<WordRow>(0);
}

Task<int> ConfusableWordsProvider::getWordIndex(std::string spell) {
  const auto user = services().userId();
  if (!user) co_return -1;
  try {
    auto& bo = services().wordBo();
    const auto ids = co_await bo.getConfusableWordIds(*user);
    const auto word = co_await bo._wordBySpell(spell);
    if (!word) co_return -1;
    const auto it = std::find(ids.begin(), ids.end(), word->id);
    co_return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
  } catch (const std::exception& e) {
    appLogger().e(std::string("查询易混淆单词位置失败: ") + e.what());
  }
  co_return -1;
}

WordListPageArgs confusableWordsListArgs() {
  return {.appBarTitle = "形近词",
          .wordsProvider = std::make_shared<ConfusableWordsProvider>(),
          .showDelBtn = false,
          .showWordProgress = false,
          .wordProgressLabel = "",
          .wordProgressProvider = progressProviderFor(WordListSourceKind::confusable),
          .bookMarkProvider = std::make_shared<ConfusableWordsBookMarkProvider>()};
}

Task<void> toConfusableWordsListPage(AppRouter* router) { return pushWordList(confusableWordsListArgs(), router); }

}  // namespace vokra
