/*
 * Ties the day's review words to the shared plan-list behaviour: paging, position and status are
 * answered here, while mastering a word, which is also what deletion does, is inherited.
 */
#pragma once
// "今日旧词": the review words of today's plan, in plan order.

#include "app/services/word_list_providers/named_book_mark_provider.h"
#include "app/services/word_list_providers/plan_words_provider.h"
#include "app/services/word_list_providers/word_list_opener.h"

namespace vokra {

class TodayOldWordsProvider final : public PlanWordsProvider {
 public:
  using PlanWordsProvider::PlanWordsProvider;
  WordListSourceKind kind() const override { return WordListSourceKind::todayOld; }

  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override;
  Task<int> getWordIndex(std::string spell) override;
  // Goes through the batch lookup with a single id, and answers none without a user.
  Task<LearningStatus> getWordLearningStatus(std::string wordId) override { return statusOfOne(std::move(wordId)); }
};

class TodayOldWordsBookMarkProvider final : public NamedBookMarkProvider {
 public:
  // Takes its name from the traits of this kind, which keeps this list's bookmark apart from that
  // of today's new words.
  explicit TodayOldWordsBookMarkProvider(BookMarkServices services = BookMarkServices::app())
      : NamedBookMarkProvider(traitsOf(WordListSourceKind::todayOld).bookMarkName, "保存书签异常: ", std::move(services)) {}
};

// "今日旧词" with deletion and the stability as "掌握度".
WordListPageArgs todayOldWordsListArgs();
Task<void> toTodayOldWordsListPage(AppRouter* router = nullptr);

}  // namespace vokra
