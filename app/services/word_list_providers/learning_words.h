#pragma once
// "学习中": every word of the learner's plan, in the order the words were added. Its bookmark stays on
// this device: written straight into the bookmark table without change log, and moved there once
// from the older local parameter of the same name ("spell:position").

#include "app/services/word_list_providers/named_book_mark_provider.h"
#include "app/services/word_list_providers/plan_words_provider.h"
#include "app/services/word_list_providers/word_list_opener.h"

namespace vokra {

class LearningWordsProvider final : public PlanWordsProvider {
 public:
  using PlanWordsProvider::PlanWordsProvider;
  WordListSourceKind kind() const override { return WordListSourceKind::learning; }

  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override;
  Task<int> getWordIndex(std::string spell) override;
  Task<LearningStatus> getWordLearningStatus(std::string wordId) override { return statusOfOne(std::move(wordId)); }
  // Every word of the list is being learned unless it is mastered: mastered ids true, all others false.
  Task<std::map<std::string, LearningStatus>> getWordsLearningStatus(std::vector<std::string> wordIds) override;
};

class LearningWordsBookMarkProvider final : public BookMarkProvider {
 public:
  static constexpr const char* kName = "learning_words_list";

  explicit LearningWordsBookMarkProvider(BookMarkServices services = BookMarkServices::app())
      : _services(std::move(services)) {}

  Task<std::optional<BookMarkVo>> getBookMark() override;
  // Updates the user's one row in place; requests a sync, but the row is never change-logged.
  Task<bool> saveBookMark(BookMarkVo mark) override;
  std::string bookMarkName() const override { return kName; }

 private:
  Task<bool> saveLocally(const std::string& userId, BookMarkVo mark);
  BookMarkServices _services;
};

// "学习中" with deletion and the stability as "掌握度".
WordListPageArgs learningWordsListArgs();
Task<void> toLearningWordsListPage(AppRouter* router = nullptr);

}  // namespace vokra
