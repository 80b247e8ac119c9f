/*
 * Each edit first checks that there is a book, then hands the call to WordBo and reduces its
 * result to the plain answer a list needs. Because the check comes first, a call without a book
 * neither reaches WordBo nor toasts. Exceptions from WordBo are not caught here and go on to the
 * caller.
 */
#include "app/services/word_list_providers/book_edits.h"

#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"

namespace vokra::book_edits {

namespace {

template <class R>
bool succeededOrToast(const R& result, const char* fallback) {
  if (result.success) return true;
  // An empty message counts as none, so the fallback text is shown instead of a blank toast.
  ToastUtil::error(result.msg && !result.msg->empty() ? *result.msg : fallback);
  return false;
}

}  // namespace

Task<bool> addWord(WordBo& bo, std::optional<std::string> dictId, std::string wordId) {
  if (!dictId) co_return false;
  co_return succeededOrToast(co_await bo.addWordToCustomDict(*dictId, std::move(wordId)), "添加失败");
}

Task<DictImportStats> addWords(WordBo& bo, std::optional<std::string> dictId, std::vector<DictWordImportItem> items,
                               bool updateMeanings) {
  if (!dictId) co_return DictImportStats{};
  const auto result = co_await bo.addWordsToCustomDict(*dictId, std::move(items), updateMeanings);
  if (!succeededOrToast(result, "导入失败")) co_return DictImportStats{};
  // A success without data answers the same stats as a failure, but without a toast.
  co_return result.data.value_or(DictImportStats{});
}

Task<bool> updateMeanings(WordBo& bo, std::optional<std::string> dictId, std::string wordId,
                          std::vector<MeaningUpdateItem> items) {
  if (!dictId) co_return false;
  co_return succeededOrToast(co_await bo.updateMeaningForCustomDict(*dictId, std::move(wordId), std::move(items)),
                             "更新失败");
}

Task<bool> deleteMeaning(WordBo& bo, std::optional<std::string> dictId, std::string wordId) {
  if (!dictId) co_return false;
  co_return succeededOrToast(co_await bo.deleteMeaningForCustomDict(*dictId, std::move(wordId)), "操作失败");
}

}  // namespace vokra::book_edits
