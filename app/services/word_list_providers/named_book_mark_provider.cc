/*
 * Loads and saves one named bookmark through the bookmark business object, with helpers that fill
 * a bookmark row and parse the older text form. Both provider methods ask resolveName() for the
 * name at each call, so a subclass that overrides it changes reading and saving together.
 * BookMarkServices carries the outside calls as functions, so the user and the business object are
 * looked up when a method runs, not when the provider is made.
 */
#include "app/services/word_list_providers/named_book_mark_provider.h"

#include <charconv>

#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/user/bookmark_bo.h"
#include "app/services/word/word_results.h"
#include "app/util/date_time.h"
#include "app/util/ids.h"
#include "app/util/logger.h"
#include "engine/async/task.h"

namespace vokra {

// Only the id and createTime come from `stored`; a missing spell becomes empty and a missing order
// "ORIGINAL", so neither keeps its older value.
BookMark bookMarkRow(const std::optional<BookMark>& stored, const std::string& userId, const std::string& name,
                     const BookMarkVo& mark, const DateTime& now) {
  return BookMark{.id = stored ? stored->id : newUuid(),
                  .userId = userId,
                  .bookMarkName = name,
                  .spell = mark.spell.value_or(""),
                  .position = mark.position,
                  .sortAlg = mark.sortAlg.value_or("ORIGINAL"),
                  .createTime = stored ? stored->createTime : now,
                  .updateTime = now};
}

// "apple:12" gives spell "apple" at 12, "apple:x" gives "apple" at 0, and "apple" or "a:b:3" gives
// none.
std::optional<BookMarkVo> legacyBookMark(std::string name, const std::string& value) {
  const auto colon = value.find(':');
  if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos) return std::nullopt;
  const std::string number = value.substr(colon + 1);
  std::int64_t position = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), position);
  // from_chars stops at the first character that is no digit, so "12x" parses as 12 without an
  // error; the end check turns it into 0.
  if (error != std::errc() || end != number.data() + number.size()) position = 0;
  return BookMarkVo{.bookMarkName = std::move(name), .position = position, .spell = value.substr(0, colon),
                    .sortAlg = "ORIGINAL"};
}

BookMarkServices BookMarkServices::app() {
  return {
      .bookmarks = []() -> BookmarkBo& { return BookmarkBo::instance(); },
      .userId = []() -> std::optional<std::string> {
        if (auto user = Global::getLoggedInUser()) return user->id;
        return std::nullopt;
      },
      .database = [] { return MyDatabase::instance(); },
      .requestSync = [] { word_results::requestSync(); },
  };
}

NamedBookMarkProvider::NamedBookMarkProvider(std::string name, std::string saveErrorLog, BookMarkServices services)
    : _name(std::move(name)), _saveErrorLog(std::move(saveErrorLog)), _services(std::move(services)) {}

Task<std::string> NamedBookMarkProvider::resolveName() { co_return _name; }

Task<std::optional<BookMarkVo>> NamedBookMarkProvider::getBookMark() {
  const std::string name = co_await resolveName();
  const auto result = co_await _services.bookmarks().getBookMark(name);
  co_return result.success ? result.data : std::nullopt;
}

Task<bool> NamedBookMarkProvider::saveBookMark(BookMarkVo mark) {
  try {
    // Checked before the name is resolved, so the log line below can only use _name, not what
    // resolveName() would give.
    const auto user = _services.userId();
    if (!user) {
      appLogger().e("保存书签失败: 用户未登录, name=" + _name);
      co_return false;
    }
    const std::string name = co_await resolveName();
    const auto result = co_await _services.bookmarks().saveBookMark(name, mark.spell.value_or(""), mark.position, *user,
                                                                    mark.sortAlg.value_or("ORIGINAL"));
    co_return result.success;
  } catch (const std::exception& e) {
    appLogger().e(_saveErrorLog + e.what());
    co_return false;
  }
}

}  // namespace vokra
