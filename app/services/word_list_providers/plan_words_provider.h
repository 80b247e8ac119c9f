#pragma once
// What the lists over the learner's study plan share (learning, today's, today's new and review, the
// current batch, a review bucket): rows of a learning word, positions from the word domain's 1-based
// place, the two status lookups, and "delete" meaning mastered — nothing ever leaves the plan here.

#include <string>

#include "app/api/vo/learning_vo.h"
#include "app/services/word_list_providers/words_provider.h"

namespace vokra {

class PlanWordsProvider : public WordsProvider {
 public:
  using WordsProvider::WordsProvider;

  // Marks the word mastered; a failure toasts the domain's message. Without a user it fails to the
  // caller.
  Task<bool> masterWord(WordRow row) override;
  Task<bool> deleteWord(WordRow row) override { return masterWord(std::move(row)); }

 protected:
  // The user's id; throws without a logged-in user.
  std::string requireUser() const;
  // The domain's batch lookup of the one id; none without a user.
  Task<LearningStatus> statusOfOne(std::string wordId);
};

namespace plan_words {

// The row of a learning word: its word, and the learning word itself as the source item.
WordRow rowOf(const LearningWordVo& learning);
PagedResults<WordRow> rowsOf(PagedResults<LearningWordVo> page);
// 0-based from the domain's 1-based place; -1 stays -1. A failed result toasts its message, gives -1.
int indexFromPlace(const Result<int>& place);
int indexFromPlace(const Result<std::int64_t>& place);
// The words from `from` (held at 0 or more) up to `from + count`, cut at the end.
template <class T>
std::vector<T> slice(const std::vector<T>& all, int from, int count) {
  const auto begin = static_cast<std::size_t>(std::max(from, 0));
  if (begin >= all.size() || count <= 0) return {};
  const auto end = std::min(all.size(), begin + static_cast<std::size_t>(count));
  return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(begin), all.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace plan_words

}  // namespace vokra
