/*
 * Reads one bucket by handing its number and the current user to WordBo, and puts together the
 * arguments that open it as a list page. The methods defined here check the user before anything
 * else and answer empty, -1 or false without one.
 */
#include "app/services/word_list_providers/bucket_words.h"

#include "app/services/word/word_bo.h"

namespace vokra {

Task<PagedResults<WordRow>> BucketWordsProvider::getAPageOfWords(int from, int count) {
  const auto user = services().userId();
  if (!user) co_return PagedResults<WordRow>(0);
  co_return plan_words::rowsOf(co_await services().wordBo().getLearningWordsByBucketForAPage(_bucket, from, count, *user));
}

Task<int> BucketWordsProvider::getWordIndex(std::string spell) {
  const auto user = services().userId();
  if (!user) co_return -1;
  co_return plan_words::indexFromPlace(co_await services().wordBo().getLearningWordInBucketOrder(spell, _bucket, *user));
}

Task<bool> BucketWordsProvider::masterWord(WordRow row) {
  // Checked before the row is moved on, so without a user the base class is not entered.
  if (!services().userId()) co_return false;
  co_return co_await PlanWordsProvider::masterWord(std::move(row));
}

WordListPageArgs bucketWordsListArgs(int bucket, std::string title) {
  // Words and bookmark are built from the same bucket number, which keeps a saved position tied to
  // the list it was taken in.
  return {.appBarTitle = std::move(title),
          .wordsProvider = std::make_shared<BucketWordsProvider>(bucket),
          .showDelBtn = true,
          .showWordProgress = true,
          .wordProgressLabel = "掌握度",
          .wordProgressProvider = progressProviderFor(WordListSourceKind::bucket),
          .bookMarkProvider = std::make_shared<BucketWordsBookMarkProvider>(bucket)};
}

Task<void> toBucketWordsListPage(int bucket, std::string title, AppRouter* router) {
  return pushWordList(bucketWordsListArgs(bucket, std::move(title)), router);
}

}  // namespace vokra
