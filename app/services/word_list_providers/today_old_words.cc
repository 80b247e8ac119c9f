/*
 * Reads today's review words and a word's place among them from the word business object, turns
 * them into rows and a 0-based index, and builds the arguments that open the list.
 */
#include "app/services/word_list_providers/today_old_words.h"

#include "app/services/word/word_bo.h"

namespace vokra {

Task<PagedResults<WordRow>> TodayOldWordsProvider::getAPageOfWords(int from, int count) {
  co_return plan_words::rowsOf(co_await services().wordBo().getTodayOldWordsForAPage(from, count, requireUser()));
}

Task<int> TodayOldWordsProvider::getWordIndex(std::string spell) {
  // A failed lookup toasts and gives -1, but a missing user throws from requireUser() instead.
  co_return plan_words::indexFromPlace(co_await services().wordBo().getTodayOldWordOrder(spell, requireUser()));
}

WordListPageArgs todayOldWordsListArgs() {
  return {.appBarTitle = "今日旧词",
          .wordsProvider = std::make_shared<TodayOldWordsProvider>(),
          .showDelBtn = true,
          .showWordProgress = true,
          .wordProgressLabel = "掌握度",
          .wordProgressProvider = progressProviderFor(WordListSourceKind::todayOld),
          .bookMarkProvider = std::make_shared<TodayOldWordsBookMarkProvider>()};
}

Task<void> toTodayOldWordsListPage(AppRouter* router) { return pushWordList(todayOldWordsListArgs(), router); }

}  // namespace vokra
