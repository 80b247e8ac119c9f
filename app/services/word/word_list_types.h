#pragma once
// What the book pages share with their positions: the status filter as SQL over a book's rows, and a
// book's words counted per learning status.

#include <cstdint>
#include <string>
#include <vector>

#include "app/db/table/table.h"
#include "app/model/enums.h"

namespace vokra {

// A learner's status filter over the rows `dw` of dict_words: `joins` go after the table, `condition`
// into the WHERE clause, and `vars` are bound before every other value of the query.
struct StatusFilterFragment {
  std::string condition;
  std::string joins;
  db::Params vars;
};

struct WordStatusCounts {
  std::int64_t unlearned = 0;
  std::int64_t learning = 0;
  std::int64_t mastered = 0;
  std::int64_t total() const { return unlearned + learning + mastered; }
  std::int64_t of(WordLearningStatus status) const {
    switch (status) {
      case WordLearningStatus::unlearned: return unlearned;
      case WordLearningStatus::learning: return learning;
      case WordLearningStatus::mastered: return mastered;
    }
    return 0;
  }
  std::string toString() const {
    return "WordStatusCounts(未学习: " + std::to_string(unlearned) + ", 学习中: " + std::to_string(learning) +
           ", 已掌握: " + std::to_string(mastered) + ")";
  }
  bool operator==(const WordStatusCounts&) const = default;
};

}  // namespace vokra
