#pragma once
// "今日单词": today's plan (the words with a batch), by batch and then plan order.

#include "app/services/word_list_providers/named_book_mark_provider.h"
#include "app/services/word_list_providers/plan_words_provider.h"
#include "app/services/word_list_providers/word_list_opener.h"

namespace vokra {

class TodayWordsProvider final : public PlanWordsProvider {
 public:
  using PlanWordsProvider::PlanWordsProvider;
  WordListSourceKind kind() const override { return WordListSourceKind::today; }

  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override;
  Task<int> getWordIndex(std::string spell) override;
  Task<LearningStatus> getWordLearningStatus(std::string wordId) override { return masteredThenPlanRow(std::move(wordId)); }
};

class TodayWordsBookMarkProvider final : public NamedBookMarkProvider {
 public:
  explicit TodayWordsBookMarkProvider(BookMarkServices services = BookMarkServices::app())
      : NamedBookMarkProvider(traitsOf(WordListSourceKind::today).bookMarkName, "保存书签异常: ", std::move(services)) {}
};

// "今日单词" with deletion and the stability as "掌握度".
WordListPageArgs todayWordsListArgs();
Task<void> toTodayWordsListPage(AppRouter* router = nullptr);

}  // namespace vokra
