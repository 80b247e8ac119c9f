/*
 * Joins the plan-list base to the day's new words: the provider adds paging, position and status,
 * while marking as mastered and deleting come from PlanWordsProvider.
 */
#pragma once
// "今日新词": the new words of today's plan, in plan order.

#include "app/services/word_list_providers/named_book_mark_provider.h"
#include "app/services/word_list_providers/plan_words_provider.h"
#include "app/services/word_list_providers/word_list_opener.h"

namespace vokra {

class TodayNewWordsProvider final : public PlanWordsProvider {
 public:
  using PlanWordsProvider::PlanWordsProvider;
  WordListSourceKind kind() const override { return WordListSourceKind::todayNew; }

  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override;
  Task<int> getWordIndex(std::string spell) override;
  // Uses only the batch lookup of this one id; none when nobody is logged in.
  Task<LearningStatus> getWordLearningStatus(std::string wordId) override { return statusOfOne(std::move(wordId)); }
};

class TodayNewWordsBookMarkProvider final : public NamedBookMarkProvider {
 public:
  // The name comes from the traits of this kind; after a change there, bookmarks saved under the
  // old name are no longer found.
  explicit TodayNewWordsBookMarkProvider(BookMarkServices services = BookMarkServices::app())
      : NamedBookMarkProvider(traitsOf(WordListSourceKind::todayNew).bookMarkName, "保存书签异常: ", std::move(services)) {}
};

// "今日新词" with deletion and the stability as "掌握度".
WordListPageArgs todayNewWordsListArgs();
Task<void> toTodayNewWordsListPage(AppRouter* router = nullptr);

}  // namespace vokra
