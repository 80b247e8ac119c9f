/*
 * Serves the lists over the study plan: it acts on single words through the word business object
 * and turns that object's results into rows and 0-based indexes. An absent user is treated in two
 * ways: masterWord() lets the exception of requireUser() through, while statusOfOne() answers
 * none.
 */
#include "app/services/word_list_providers/plan_words_provider.h"

#include <stdexcept>

#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/db.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"

namespace vokra {

std::string PlanWordsProvider::requireUser() const {
  auto user = services().userId();
  if (!user) throw std::runtime_error("用户未登录");
  return *user;
}

Task<bool> PlanWordsProvider::masterWord(WordRow row) {
  // Runs before the row is looked at, so without a user even an empty row ends in the exception,
  // not in false.
  const std::string user = requireUser();
  if (!row || !row->word->id) co_return false;
  const auto result = co_await services().wordBo().setLearningWordAsMastered(user, *row->word->id);
  if (!result.success) ToastUtil::error(result.msg.value_or("标记掌握失败"));
  co_return result.success;
}

Task<LearningStatus> PlanWordsProvider::statusOfOne(std::string wordId) {
  const auto user = services().userId();
  if (!user) co_return std::nullopt;
  const auto statuses = co_await services().wordBo().getWordsLearningStatusBatch(*user, {wordId});
  // An id missing from the answer reads as none, the same as no user.
  const auto it = statuses.find(wordId);
  co_return it == statuses.end() ? std::nullopt : it->second;
}

namespace plan_words {

WordRow rowOf(const LearningWordVo& learning) {
  return std::make_shared<WordWrapper>(std::make_shared<WordVo>(learning.word), std::any(learning));
}

PagedResults<WordRow> rowsOf(PagedResults<LearningWordVo> page) {
  PagedResults<WordRow> out(page.total);
  out.rows.reserve(page.rows.size());
  for (const auto& learning : page.rows) out.rows.push_back(rowOf(learning));
  return out;
}

namespace {
template <class N>
int fromPlace(const Result<N>& place) {
  if (!place.success) {
    ToastUtil::error(place.msg.value_or("查询单词位置失败"));
    return -1;
  }
  const auto p = place.data.value_or(-1);
  // Place 1 gives 0 and place 5 gives 4; 0, -1 and a success without data all give -1, without a
  // toast.
  return p <= 0 ? -1 : static_cast<int>(p - 1);
}
}  // namespace

int indexFromPlace(const Result<int>& place) { return fromPlace(place); }
int indexFromPlace(const Result<std::int64_t>& place) { return fromPlace(place); }

}  // namespace plan_words

}  // namespace vokra
