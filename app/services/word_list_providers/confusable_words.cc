/*
 * Builds the grouped look-alike list from two WordBo answers, the ordered candidate ids and the
 * anchor ids. A page call checks in slices which candidates can be shown, groups the whole list,
 * and only then reads the requested rows in full. The groups handed to the base class cover the
 * whole list, not just the page, and are cleared without a user or after a failure. Looking up a
 * word's index skips the grouping and works on the candidate ids alone.
 */
#include "app/services/word_list_providers/confusable_words.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/db/db.h"
#include "app/db/ext/sql_lists.h"

#include "app/services/word/word_bo.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Bounds the ids per query and with them the placeholders in one IN list; the last slice may be
// shorter.
constexpr std::size_t kReadSlice = 1000;
constexpr auto kSliceTime = std::chrono::milliseconds(25);
// Long enough for a frame that is due to be drawn before the next slice.
constexpr auto kFrameGap = std::chrono::milliseconds(4);

}  // namespace

namespace confusable_words {

// Two passes are needed because a group's size is known only after its last word. Example: ids a b
// c d e f, anchors a, c and d, all shown. The provisional groups are 1 1 2 3 3 3 with sizes 2, 1
// and 3; c is dropped and group 3 becomes 2, giving ids a b d e f with groups 1 1 2 2 2.
Grouping groupShownWords(const std::vector<std::string>& orderedIds, const std::set<std::string>& anchorIds,
                         const std::function<bool(const std::string&)>& isShown) {
  std::vector<std::pair<std::string, int>> shown;  // id, provisional group
  std::map<int, int> sizes;
  int anchor = 0;
  for (const auto& id : orderedIds) {
    // Counted before the shown check: otherwise the words after a hidden anchor would join the
    // group before it.
    if (anchorIds.count(id)) ++anchor;
    if (!isShown(id)) continue;
    shown.emplace_back(id, anchor);
    ++sizes[anchor];
  }
  Grouping out;
  std::map<int, int> numbers;  // provisional → kept number
  for (const auto& [id, provisional] : shown) {
    if (sizes[provisional] < 2) continue;
    // emplace leaves an existing entry alone, so the first row of a group fixes its number and
    // later rows get the same one back. The size is taken before the insertion, hence the + 1.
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
    // Tens of thousands of candidates are checked in slices with the loop let go between them, so that
    // input is handled and frames are drawn while the list is put together. A word is shown with its
    // words row and its meanings; only the page's rows are read whole.
    std::unordered_set<std::string> shown;
    shown.reserve(ids.size());
    auto sliceStarted = std::chrono::steady_clock::now();
    // Pauses only when the current slice has used up its time, so short lists finish without a
    // delay. The clock restarts after the pause, which keeps the waiting itself out of the next
    // slice's time.
    const auto letGo = [&]() -> Task<void> {
      if (std::chrono::steady_clock::now() - sliceStarted < kSliceTime) co_return;
      co_await engine::delay(kFrameGap);
      sliceStarted = std::chrono::steady_clock::now();
    };
    auto db = services().wordBo().sources().database();
    for (std::size_t at = 0; at < ids.size(); at += kReadSlice) {
      std::vector<std::string> slice(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                     ids.begin() + static_cast<std::ptrdiff_t>(std::min(at + kReadSlice, ids.size())));
      std::unordered_set<std::string> withRow;
      {
        // The inner block destroys the statement before the next co_await, so no half-read query
        // stays open while other work runs.
        SQLite::Database& c = *co_await db->connection();
        SQLite::Statement st(c, "SELECT id FROM words WHERE id IN (" + db::placeholders(slice.size()) + ")");
        db::bindParams(st, db::paramsOf(slice));
        while (st.executeStep()) withRow.insert(st.getColumn(0).getString());
      }
      // Takes the slice by move, so the query above has to be done with it by now.
      const auto meanings = co_await loadMeaningsTolerantly(std::move(slice), *user, "易混淆单词批量释义失败，回退逐词容错: ");
      // Both are required: an id with meanings but no words row is not shown, nor is a row whose
      // id is absent from the meanings.
      for (const auto& [id, items] : meanings)
        if (withRow.contains(id)) shown.insert(id);
      co_await letGo();
    }
    const auto grouping = confusable_words::groupShownWords(ids, anchors, [&](const std::string& id) {
      if (shown.contains(id)) return true;
      appLogger().w("跳过易混淆单词（详情或释义缺失）: wordId=" + id);
      return false;
    });
    co_await letGo();
    // The page's rows, read whole and built in slices too: the list may ask for all of them.
    const auto total = static_cast<std::int64_t>(grouping.ids.size());
    // A negative start is cut to 0 while the end still counts from the original value: from -5
    // with count 20 gives rows 0 to 14. The sum is made in 64 bits so that a large count cannot
    // overflow. A start beyond the total skips the loop and leaves an empty page that still
    // carries the total.
    const auto begin = static_cast<std::int64_t>(std::max(from, 0));
    const auto end = std::min<std::int64_t>(static_cast<std::int64_t>(from) + count, total);
    PagedResults<WordRow> page(total);
    const std::vector<MeaningItem> none;
    for (auto at = begin; at < end; at += static_cast<std::int64_t>(kReadSlice)) {
      const std::vector<std::string> pageIds(
          grouping.ids.begin() + static_cast<std::ptrdiff_t>(at),
          grouping.ids.begin() + static_cast<std::ptrdiff_t>(std::min(at + static_cast<std::int64_t>(kReadSlice), end)));
      const auto words = co_await readShownWords(pageIds);
      const auto meanings = co_await loadMeaningsTolerantly(pageIds, *user, "易混淆单词批量释义失败，回退逐词容错: ");
      for (const auto& id : pageIds) {
        const auto w = words.find(id);
        if (w == words.end()) continue;  // gone since it was checked
        const auto m = meanings.find(id);
        auto vo = std::make_shared<WordVo>(wordVoOf(w->second, m == meanings.end() ? none : m->second));
        page.rows.push_back(std::make_shared<WordWrapper>(vo, std::any(*vo)));
      }
      co_await letGo();
    }
    // Set only once the page is complete, so a read that throws halfway cannot leave new groups
    // behind.
    setGroups(grouping.ids, grouping.groups);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // Group numbers rise through the list, so the last one is also the number of groups.
    appLogger().d("易混淆单词: " + std::to_string(ids.size()) + " 个候选, " + std::to_string(grouping.ids.size()) + " 行, " +
                  std::to_string(grouping.groups.empty() ? 0 : grouping.groups.back()) + " 组, " +
                  std::to_string(ms) + "ms");
    co_return page;
  } catch (const std::exception& e) {
    appLogger().e(std::string("获取易混淆单词失败: ") + e.what());
  }
  // Reached only after a failure; groups from an earlier call would not fit the empty page
  // returned here.
  clearGroups();
  co_return PagedResults<WordRow>(0);
}

Task<int> ConfusableWordsProvider::getWordIndex(std::string spell) {
  const auto user = services().userId();
  if (!user) co_return -1;
  try {
    auto& bo = services().wordBo();
    const auto ids = co_await bo.getConfusableWordIds(*user);
    const auto word = co_await bo.wordBySpell(spell);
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
