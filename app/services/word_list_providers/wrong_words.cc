/*
 * Serves the lists built on the wrong-word book by fetching the whole list for the user and
 * cutting pages from it in memory. The shared base handles paging, status, mastering and deletion,
 * and leaves the list's content and toasts to the derived class. The wrong-word source picks
 * today's or the history list by one flag, which its page arguments also hand to the bookmark.
 */
#include "app/services/word_list_providers/wrong_words.h"

#include <stdexcept>

#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/plan_words_provider.h"

namespace vokra {

std::string WrongBookWordsProvider::requireUser() const {
  auto user = services().userId();
  if (!user) throw std::runtime_error("用户未登录");
  return *user;
}

Task<PagedResults<WordRow>> WrongBookWordsProvider::getAPageOfWords(int from, int count) {
  const auto all = co_await fetchAll();
  // The total is the size of the whole list, not of the slice: 45 words read from 0 by 20 give 20
  // rows and a total of 45.
  PagedResults<WordRow> page(static_cast<std::int64_t>(all.size()));
  for (const auto& word : plan_words::slice(all, from, count))
    page.rows.push_back(std::make_shared<WordWrapper>(std::make_shared<WordVo>(word), std::any(word)));
  co_return page;
}

Task<LearningStatus> WrongBookWordsProvider::getWordLearningStatus(std::string wordId) {
  const auto user = services().userId();
  if (!user) co_return std::nullopt;
  const auto statuses = co_await services().wordBo().getWordsLearningStatusBatch(*user, {wordId});
  const auto it = statuses.find(wordId);
  // An id the lookup does not return is answered like a word that is not in learning.
  co_return it == statuses.end() ? std::nullopt : it->second;
}

Task<bool> WrongBookWordsProvider::masterWord(WordRow row) {
  // The user is required before the row is checked, so a missing login throws even for a null row,
  // while a row without an id only answers false.
  const std::string user = requireUser();
  if (!row || !row->word->id) co_return false;
  const auto result = co_await services().wordBo().setLearningWordAsMastered(user, *row->word->id);
  if (result.success) {
    // The base gives no text here, so success stays silent unless a derived list supplies one.
    if (const char* text = masteredToast()) ToastUtil::success(text);
  } else {
    ToastUtil::error(result.msg && !result.msg->empty() ? *result.msg : "标记掌握失败");
  }
  co_return result.success;
}

Task<bool> WrongBookWordsProvider::deleteWord(WordRow row) {
  const std::string user = requireUser();
  if (!row || !row->word->id) co_return false;
  const auto result = co_await services().wordBo().removeWrongWord(user, *row->word->id);
  if (result.success) {
    ToastUtil::success(deletedToast());
    co_return true;
  }
  ToastUtil::error(result.msg && !result.msg->empty() ? *result.msg : "移出失败");
  co_return false;
}

Task<std::vector<WordVo>> WrongWordsProvider::wholeList(std::string userId) {
  if (_isHistory) return services().wordBo().getHistoryWrongWords(std::move(userId));
  return services().wordBo().getAnswerWrongWords(std::move(userId));
}

Task<int> WrongWordsProvider::getWordIndex(std::string spell) {
  // The domain is asked for the place in the same mode that wholeList reads; with the other mode
  // the index would point into a different list.
  co_return plan_words::indexFromPlace(co_await services().wordBo().getWrongWordOrder(spell, requireUser(), _isHistory));
}

// One flag feeds the title, the source and the bookmark, so a position saved in one mode is not
// applied to the other list.
WordListPageArgs wrongWordsListArgs(bool isHistory) {
  return {.appBarTitle = isHistory ? "历史错词" : "今日错词",
          .wordsProvider = std::make_shared<WrongWordsProvider>(isHistory),
          .showDelBtn = true,
          .showWordProgress = false,
          .wordProgressLabel = "掌握度",
          .wordProgressProvider = progressProviderFor(WordListSourceKind::wrong),
          .bookMarkProvider = std::make_shared<WrongWordsBookMarkProvider>(isHistory)};
}

Task<void> toWrongWordsListPage(bool isHistory, AppRouter* router) {
  return pushWordList(wrongWordsListArgs(isHistory), router);
}

Task<void> toHistoryWrongWordsListPage(AppRouter* router) { return toWrongWordsListPage(true, router); }

}  // namespace vokra
