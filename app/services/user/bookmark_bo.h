#pragma once
// Where the learner stopped reading each word list: one bookmark per list name and user, kept by the
// list sources of the word-list screens. No state of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/api/result.h"
#include "app/api/vo/learning_vo.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

class BookmarkBo {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<void()> requestSync;
  };
  // The shared database and the throttled user-data sync.
  static Collaborators appCollaborators();
  static BookmarkBo& instance();

  explicit BookmarkBo(Collaborators collaborators = appCollaborators());

  // Global's current user's bookmark of that name; success without data when there is none.
  Task<Result<BookMarkVo>> getBookMark(std::string name);
  // A second save of a name keeps the first save's id and create time.
  Task<Result<void>> saveBookMark(std::string name, std::string spell, std::int64_t position, std::string userId,
                                  std::string sortAlg);

 private:
  Collaborators _c;
};

}  // namespace vokra
