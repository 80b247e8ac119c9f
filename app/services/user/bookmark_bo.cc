/*
 * Stores and looks up reading positions in the local database, one row per user and list name.
 * Reading takes the user from Global's session, while saving takes the user id from its caller and
 * checks it against the users table first. Saving has two stages: the local write decides the
 * result, and only after it succeeds is a sync requested. Exceptions from the database work are
 * logged and turned into ERROR results, so callers check the success flag.
 */
#include "app/services/user/bookmark_bo.h"

#include "app/db/dao/user_activity_daos.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/ext/stored_now.h"
#include "app/global.h"
#include "app/services/error_handler.h"
#include "app/util/date_time.h"
#include "app/util/ids.h"
#include "engine/async/task.h"

namespace vokra {

BookmarkBo::Collaborators BookmarkBo::appCollaborators() {
  return {.database = [] { return MyDatabase::instance(); }, .requestSync = [] { UserDataSyncHook::requestSync(); }};
}

BookmarkBo& BookmarkBo::instance() {
  static BookmarkBo bo;
  return bo;
}

BookmarkBo::BookmarkBo(Collaborators collaborators) : _c(std::move(collaborators)) {}

Task<Result<BookMarkVo>> BookmarkBo::getBookMark(std::string name) {
  const auto user = Global::getLoggedInUser();
  if (!user) {
    Global::logger().e("获取书签失败: 用户未登录");
    co_return Result<BookMarkVo>("ERROR", "用户未登录", false);
  }
  try {
    auto db = _c.database();
    co_await db->connection();
    // LIMIT 2 is enough to tell apart no row, one row and a duplicate without reading more. A
    // duplicate throws, and the handler below turns it into an ERROR result.
    const auto rows = db->bookMarks().select(R"(WHERE "user_id" = ? AND "book_mark_name" = ? LIMIT 2)", {user->id, name});
    if (rows.size() > 1) throw std::runtime_error("书签重复: name=" + name);
    if (rows.empty()) {
      Global::logger().i("未找到书签: name=" + name);
      co_return Result<BookMarkVo>("SUCCESS", "获取成功", true);
    }
    const BookMark& row = rows.front();
    BookMarkVo vo{.bookMarkName = row.bookMarkName, .position = row.position, .spell = row.spell, .sortAlg = row.sortAlg};
    Global::logger().i("获取书签成功: name=" + name + ", position=" + std::to_string(row.position) +
                       ", spell=" + row.spell + ", sortAlg=" + row.sortAlg);
    co_return Result<BookMarkVo>("SUCCESS", "获取成功", true, std::move(vo));
  } catch (const std::exception& e) {
    Global::logger().e(std::string("获取书签失败: ") + e.what());
    co_return Result<BookMarkVo>("ERROR", "获取书签失败: " + ErrorHandler::userMessageOf(std::current_exception()), false);
  }
}

// The texts are taken by value, so they live in the coroutine frame and stay valid across the
// awaits.
Task<Result<void>> BookmarkBo::saveBookMark(std::string name, std::string spell, std::int64_t position,
                                            std::string userId, std::string sortAlg) {
  Global::logger().i("开始保存书签: name=" + name + ", position=" + std::to_string(position) + ", spell=" + spell +
                     ", userId=" + userId + ", sortAlg=" + sortAlg);
  try {
    auto db = _c.database();
    if (!co_await db->dao<UsersDao>().getUserById(userId)) {
      Global::logger().e("保存书签失败: 用户不存在 userId=" + userId);
      co_return Result<void>("ERROR", "用户不存在", false);
    }
    auto& marks = db->dao<BookmarksDao>();
    const auto stored = co_await marks.findByUserIdAndName(userId, name);
    const DateTime now = storedNow();
    // Saving position 40 and later 75 under one name leaves one row: the id and createTime of the
    // first save, position 75 and a new updateTime. A first save uses the same `now` for both
    // times.
    BookMark row{.id = stored ? stored->id : newUuid(),
                 .userId = userId,
                 .bookMarkName = name,
                 .spell = std::move(spell),
                 .position = position,
                 .sortAlg = std::move(sortAlg),
                 .createTime = stored ? stored->createTime : now,
                 .updateTime = now};
    // Copied because the row is moved into the save before the log line needs its id.
    const std::string id = row.id;
    co_await marks.saveBookmark(std::move(row), true);
    Global::logger().i("书签已保存到本地: id=" + id + ", name=" + name);
  } catch (const std::exception& e) {
    Global::logger().e(std::string("保存书签失败: ") + e.what());
    co_return Result<void>("ERROR", "保存书签失败: " + ErrorHandler::userMessageOf(std::current_exception()), false);
  }
  // Has its own try because the bookmark is already stored: a failing sync request is logged and
  // the save still reports success. An unset requestSync is skipped.
  try {
    if (_c.requestSync) _c.requestSync();
  } catch (const std::exception& e) {
    Global::logger().e(std::string("同步数据库异常: ") + e.what());
  }
  co_return Result<void>("SUCCESS", "保存成功", true);
}

}  // namespace vokra
