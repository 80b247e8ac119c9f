/*
 * Reads today's new words and a word's place among them from the word business object, passes both
 * results through the plan_words helpers, and builds the arguments that open the list.
 */
#include "app/services/word_list_providers/today_new_words.h"

#include "app/services/word/word_bo.h"

namespace vokra {

Task<PagedResults<WordRow>> TodayNewWordsProvider::getAPageOfWords(int from, int count) {
  // requireUser() throws without a user, so the caller gets an exception, not an empty page.
  co_return plan_words::rowsOf(co_await services().wordBo().getTodayNewWordsForAPage(from, count, requireUser()));
}

Task<int> TodayNewWordsProvider::getWordIndex(std::string spell) {
  co_return plan_words::indexFromPlace(co_await services().wordBo().getTodayNewWordOrder(spell, requireUser()));
}

WordListPageArgs todayNewWordsListArgs() {
  return {.appBarTitle = "今日新词",
          .wordsProvider = std::make_shared<TodayNewWordsProvider>(),
          .showDelBtn = true,
          .showWordProgress = true,
          .wordProgressLabel = "掌握度",
          .wordProgressProvider = progressProviderFor(WordListSourceKind::todayNew),
          .bookMarkProvider = std::make_shared<TodayNewWordsBookMarkProvider>()};
}

Task<void> toTodayNewWordsListPage(AppRouter* router) { return pushWordList(todayNewWordsListArgs(), router); }

}  // namespace vokra
