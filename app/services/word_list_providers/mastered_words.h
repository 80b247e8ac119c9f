#pragma once
// "已掌握": the learner's mastered book, in the order the words entered it. Every row is mastered;
// deleting a row un-masters it back into "生词本". Words typed in, imported or edited here go straight
// into the mastered book; without one every edit quietly does nothing.

#include "app/services/word_list_providers/named_book_mark_provider.h"
#include "app/services/word_list_providers/word_list_opener.h"
#include "app/services/word_list_providers/word_modifier.h"
#include "app/services/word_list_providers/words_provider.h"

namespace vokra {

class MasteredWordsProvider final : public WordsProvider, public WordModifier {
 public:
  using WordsProvider::WordsProvider;
  WordListSourceKind kind() const override { return WordListSourceKind::mastered; }

  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override;
  Task<int> getWordIndex(std::string spell) override;
  Task<LearningStatus> getWordLearningStatus(std::string) override { co_return true; }
  Task<std::map<std::string, LearningStatus>> getWordsLearningStatus(std::vector<std::string> wordIds) override;
  // The words are mastered already.
  Task<bool> masterWord(WordRow) override { co_return false; }
  // Un-masters with the info toast "<spell> 已重新加入生词本".
  Task<bool> deleteWord(WordRow row) override;
  Task<std::optional<std::vector<std::string>>> getSelectableWordIds() override;

  Task<bool> addWord(std::string wordId) override;
  Task<DictImportStats> addWords(std::vector<DictWordImportItem> items, bool updateMeanings = false) override;
  Task<bool> updateMeanings(std::string wordId, std::vector<MeaningUpdateItem> items) override;
  Task<bool> deleteMeaning(std::string wordId) override;
  // The learner's "已掌握", none without a user or without the book.
  Task<std::optional<std::string>> resolveTargetDictId() override;

 private:
  std::string requireUser() const;
};

class MasteredWordsBookMarkProvider final : public NamedBookMarkProvider {
 public:
  static constexpr const char* kName = "mastered_words_list";
  explicit MasteredWordsBookMarkProvider(BookMarkServices services = BookMarkServices::app())
      : NamedBookMarkProvider(kName, "保存书签异常: ", std::move(services)) {}
};

// Every row full: 5 of 5.
std::shared_ptr<WordProgressProvider> masteredWordsProgressProvider();

// "已掌握" with deleting, importing and editing, and full "掌握度" on every row.
WordListPageArgs masteredWordsListArgs(WordsProviderServices words = WordsProviderServices::app(),
                                       BookMarkServices marks = BookMarkServices::app());
Task<void> toMasteredWordsListPage(AppRouter* router = nullptr);

}  // namespace vokra
