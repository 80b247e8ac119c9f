#pragma once
// The bookmark most lists keep: one row per user and list name, stored through BookmarkBo (change-
// logged, so it follows the learner to other devices, and a sync requested). Failures are logged and
// answered with none or false; they never reach the learner.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/db/tables/user_activity.h"
#include "app/services/word_list_providers/book_mark_provider.h"

namespace vokra {

class BookmarkBo;
class MyDatabase;

// What the bookmark providers use of the rest of the app.
struct BookMarkServices {
  std::function<BookmarkBo&()> bookmarks;
  // The logged-in user's id, none when nobody is logged in.
  std::function<std::optional<std::string>()> userId;
  // The learning list writes its bookmark row itself.
  std::function<std::shared_ptr<MyDatabase>()> database;
  std::function<void()> requestSync;

  // The process's bookmark business object, the session's user, the shared database, the sync.
  static BookMarkServices app();
};

// A bookmark of the older "spell:position" parameter: exactly one colon; a position that is no
// number reads 0; the order is the original one.
std::optional<BookMarkVo> legacyBookMark(std::string name, const std::string& value);

// The row that stores `mark` as `userId`'s bookmark `name` at `now`: a row already stored keeps its id
// and its creation time.
BookMark bookMarkRow(const std::optional<BookMark>& stored, const std::string& userId, const std::string& name,
                     const BookMarkVo& mark, const DateTime& now);

class NamedBookMarkProvider : public BookMarkProvider {
 public:
  // `saveErrorLog` starts the log line of an exception while saving.
  explicit NamedBookMarkProvider(std::string name, std::string saveErrorLog = "保存书签异常: ",
                                 BookMarkServices services = BookMarkServices::app());

  Task<std::optional<BookMarkVo>> getBookMark() override;
  Task<bool> saveBookMark(BookMarkVo mark) override;
  std::string bookMarkName() const override { return _name; }

 protected:
  // The name the row is stored under; the batch list finds it only when asked.
  virtual Task<std::string> resolveName();
  const BookMarkServices& services() const { return _services; }

  std::string _name;

 private:
  std::string _saveErrorLog;
  BookMarkServices _services;
};

}  // namespace vokra
