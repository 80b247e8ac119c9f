/*
 * Supplies the behaviour a word list falls back on: status lookups and (un)mastering go to the
 * word domain for the current user, while sorting, filtering, counts and grouping answer with
 * neutral values. An operation that needs a user asks for the id when it is called and answers
 * empty, false, 0 or none without one. Both batch operations run through one helper that makes the
 * domain call, requests the sync and shows a failure.
 */
#include "app/services/word_list_providers/words_provider.h"

#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_results.h"

namespace vokra {

// The callables look up the word object and the session on each call, not here, so a provider
// built before a login sees the user afterwards.
WordsProviderServices WordsProviderServices::app() {
  return {
      .wordBo = []() -> WordBo& { return WordBo::instance(); },
      .userId = []() -> std::optional<std::string> {
        if (auto user = Global::getLoggedInUser()) return user->id;
        return std::nullopt;
      },
      .requestSync = [] { word_results::requestSync(); },
  };
}

WordsProvider::WordsProvider(WordsProviderServices services) : _services(std::move(services)) {}

Task<LearningStatus> WordsProvider::getWordLearningStatus(std::string) { co_return std::nullopt; }

Task<std::map<std::string, LearningStatus>> WordsProvider::getWordsLearningStatus(std::vector<std::string> wordIds) {
  const auto user = _services.userId();
  if (!user) co_return std::map<std::string, LearningStatus>{};
  co_return co_await _services.wordBo().getWordsLearningStatusBatch(*user, std::move(wordIds));
}

Task<bool> WordsProvider::unmasterWord(WordRow row) {
  const auto user = _services.userId();
  if (!user || !row || !row->word->id) co_return false;
  const auto result = co_await _services.wordBo().deleteMasteredWord(*user, *row->word->id);
  co_return result.success;
}

Task<LearningStatus> WordsProvider::masteredThenPlanRow(std::string wordId) {
  const auto user = _services.userId();
  if (!user) co_return std::nullopt;
  auto db = _services.wordBo().sources().database();
  // The mastered table is asked first, so a word found in both tables counts as mastered; the plan
  // row decides only when this answer is no.
  if (co_await db->dao<MasteredWordsDao>().isWordMastered(*user, wordId)) co_return true;
  if (co_await db->dao<LearningWordsDao>().getById(*user, wordId)) co_return false;
  co_return std::nullopt;
}

namespace words_provider_detail {

// The batch (un)mastering both defaults share: what the domain answers, a sync on success, the
// domain's message or the fallback toasted on failure.
Task<std::int64_t> changeMany(bool browseOnly, std::optional<std::string> user, std::vector<std::string> wordIds,
                              std::function<Task<Result<std::int64_t>>(std::string, std::vector<std::string>)> change,
                              std::function<void()> requestSync, const char* fallback) {
  // These cases end before the domain call, so they neither toast nor request a sync.
  if (browseOnly || wordIds.empty() || !user) co_return 0;
  const auto result = co_await change(*user, std::move(wordIds));
  if (result.success) {
    requestSync();
    // A success that carries no count answers 0, after the sync was requested all the same.
    co_return result.data.value_or(0);
  }
  // An empty message is treated like a missing one, so the fallback is shown instead of a blank
  // toast.
  ToastUtil::error(result.msg && !result.msg->empty() ? *result.msg : fallback);
  co_return 0;
}

}  // namespace words_provider_detail

Task<std::int64_t> WordsProvider::masterWords(std::vector<std::string> wordIds) {
  // Not a coroutine itself: the flag, the user id and copies of the callables are taken during
  // this call, so the task it returns does not refer back to the provider.
  return words_provider_detail::changeMany(
      isBrowseOnly(), _services.userId(), std::move(wordIds),
      [bo = _services.wordBo](std::string user, std::vector<std::string> ids) {
        return bo().setWordsAsMastered(std::move(user), std::move(ids));
      },
      _services.requestSync, "标记掌握失败");
}

Task<std::int64_t> WordsProvider::unmasterWords(std::vector<std::string> wordIds) {
  return words_provider_detail::changeMany(
      isBrowseOnly(), _services.userId(), std::move(wordIds),
      [bo = _services.wordBo](std::string user, std::vector<std::string> ids) {
        return bo().unmasterWords(std::move(user), std::move(ids));
      },
      _services.requestSync, "取消掌握失败");
}

Task<WordSortAlg> WordsProvider::getSortAlg() { co_return WordSortAlg::original; }
Task<void> WordsProvider::saveSortAlg(WordSortAlg) { co_return; }
// The getter ignores whatever the saver below was given, so a source that wants a remembered
// filter has to replace both; the sort pair above works the same way.
Task<WordStatusFilter> WordsProvider::getStatusFilter() { co_return WordStatusFilter::all(); }
Task<void> WordsProvider::saveStatusFilter(WordStatusFilter) { co_return; }
Task<std::optional<WordStatusCounts>> WordsProvider::getStatusCounts() { co_return std::nullopt; }
Task<std::optional<std::vector<std::string>>> WordsProvider::getSelectableWordIds() { co_return std::nullopt; }
Task<bool> WordsProvider::hasUnits() { co_return false; }
bool WordsProvider::isStatusVisible(LearningStatus) const { return true; }
int WordsProvider::groupOfWord(const WordWrapper&, int) const { return 0; }
int WordsProvider::groupIndexOf(int) const { return 0; }
WordRow WordsProvider::groupHeaderOf(const WordWrapper&) const { return nullptr; }

}  // namespace vokra
