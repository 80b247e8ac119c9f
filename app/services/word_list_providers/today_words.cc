/*
 * Reads the whole of today's plan, new and review words alike, page by page from the word business
 * object, finds a word's 0-based place in it, and builds the arguments that open the list.
 */
#include "app/services/word_list_providers/today_words.h"

#include "app/services/word/word_bo.h"

namespace vokra {

Task<PagedResults<WordRow>> TodayWordsProvider::getAPageOfWords(int from, int count) {
  // Without a user the exception of requireUser() reaches the caller; no empty page is made up.
  co_return plan_words::rowsOf(co_await services().wordBo().getTodayWordsForAPage(from, count, requireUser()));
}

Task<int> TodayWordsProvider::getWordIndex(std::string spell) {
  co_return plan_words::indexFromPlace(co_await services().wordBo().getTodayWordOrder(spell, requireUser()));
}

WordListPageArgs todayWordsListArgs() {
  return {.appBarTitle = "今日单词",
          .wordsProvider = std::make_shared<TodayWordsProvider>(),
          .showDelBtn = true,
          .showWordProgress = true,
          .wordProgressLabel = "掌握度",
          .wordProgressProvider = progressProviderFor(WordListSourceKind::today),
          .bookMarkProvider = std::make_shared<TodayWordsBookMarkProvider>()};
}

Task<void> toTodayWordsListPage(AppRouter* router) { return pushWordList(todayWordsListArgs(), router); }

}  // namespace vokra
