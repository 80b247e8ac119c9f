#pragma once
// One bucket of the review-due distribution: 9999 = learning words never reviewed, 0 and up = due in
// that many business days, -10, -20, … = overdue by 1 to 10, 11 to 20, … days. Mastered words are in
// no bucket; within one the word reviewed longest ago comes first. Everything answers empty without a
// user.

#include "app/services/word_list_providers/named_book_mark_provider.h"
#include "app/services/word_list_providers/plan_words_provider.h"
#include "app/services/word_list_providers/word_list_opener.h"

namespace vokra {

class BucketWordsProvider final : public PlanWordsProvider {
 public:
  explicit BucketWordsProvider(int bucket, WordsProviderServices services = WordsProviderServices::app())
      : PlanWordsProvider(std::move(services)), _bucket(bucket) {}
  WordListSourceKind kind() const override { return WordListSourceKind::bucket; }
  int bucket() const { return _bucket; }

  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override;
  // A word outside the bucket toasts "未找到单词" and gives -1.
  Task<int> getWordIndex(std::string spell) override;
  Task<LearningStatus> getWordLearningStatus(std::string wordId) override { return statusOfOne(std::move(wordId)); }
  Task<bool> masterWord(WordRow row) override;

 private:
  int _bucket;
};

class BucketWordsBookMarkProvider final : public NamedBookMarkProvider {
 public:
  // "bucket_words_list_<bucket>", from which the walkman rebuilds the list.
  static std::string nameFor(int bucket) { return book_mark_names::bucket(bucket); }

  explicit BucketWordsBookMarkProvider(int bucket, BookMarkServices services = BookMarkServices::app())
      : NamedBookMarkProvider(nameFor(bucket), "保存书签异常: ", std::move(services)) {}
};

// The bucket under `title`, with deletion and the stability as "掌握度".
WordListPageArgs bucketWordsListArgs(int bucket, std::string title);
Task<void> toBucketWordsListPage(int bucket, std::string title, AppRouter* router = nullptr);

}  // namespace vokra
