#pragma once
// Where the learner stopped in one list: the position in the list's current order and filter, the
// spelling there (to find the word again when the list changed) and the order's code.

#include <optional>
#include <string>

#include "app/api/vo/learning_vo.h"
#include "engine/async/task.h"

namespace vokra {

class BookMarkProvider {
 public:
  virtual ~BookMarkProvider() = default;
  // None without a saved position, without a user, or when it cannot be read.
  virtual Task<std::optional<BookMarkVo>> getBookMark() = 0;
  // True when stored.
  virtual Task<bool> saveBookMark(BookMarkVo mark) = 0;
  // The list's identity; a book's name keeps the form "dict_<book>_words_list".
  virtual std::string bookMarkName() const = 0;
};

}  // namespace vokra
