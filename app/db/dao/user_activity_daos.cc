/*
 * Stores check-ins, operations and bookmarks, and answers the server's bulk deletes for each of
 * them. Saving an operation also drives the daily statistics: its type is mapped to a day status,
 * which is written in the same transaction. Saving a bookmark settles clashes of name and of id
 * before it writes. Bulk deletes pass a table of permitted filters, each with its JSON key, column
 * and value kind.
 */
#include "app/db/dao/user_activity_daos.h"

#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/user_sync.h"
#include "app/util/app_clock.h"
#include "app/util/ids.h"

namespace vokra {

// ---- check-ins

Task<std::optional<Daka>> DakasDao::findById(std::string userId, DateTime businessDate) {
  // The date is matched by equality, so a value with a time of day, such as 08:30, misses a row
  // stored under midnight.
  co_await connection();
  co_return table<Daka>().selectFirst(R"(WHERE "user_id" = ? AND "for_learning_date" = ?)", {userId, businessDate});
}

Task<void> DakasDao::saveDaka(Daka row, bool log) {
  // Taken from the row before it is moved into the save.
  const ChangeIdentity id{row.userId, std::string(sync_name::dakas), recordIdOf(row)};
  co_await saveByRule(std::move(row), log, id);
}

// The identity can stay empty because logging is switched off.
Task<void> DakasDao::deleteDaka(Daka row) { co_await deleteByKey(std::move(row), false, {}); }

Task<std::vector<Daka>> DakasDao::getDakaRecords(std::string userId) {
  co_await connection();
  co_return table<Daka>().select(R"(WHERE "user_id" = ? ORDER BY "for_learning_date" DESC)", {userId});
}

Task<std::int64_t> DakasDao::getDakaCount(std::string userId) {
  co_await connection();
  co_return table<Daka>().count(R"("user_id" = ?)", {userId});
}

Task<std::optional<DateTime>> DakasDao::getLatestDakaDate(std::string userId) {
  co_await connection();
  // Sorting by date descending puts the latest check-in first; a learner with no check-ins gets
  // nullopt.
  auto latest = table<Daka>().selectFirst(R"(WHERE "user_id" = ? ORDER BY "for_learning_date" DESC)", {userId});
  co_return latest ? std::optional<DateTime>(latest->forLearningDate) : std::nullopt;
}

Task<void> DakasDao::batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters) {
  co_await bulkDeleteForServer(Daka::tableInfo(), std::move(userId), std::move(filters),
                               {{"forLearningDate", "for_learning_date", BulkDeleteFilter::Kind::dateTime},
                                {"textContent", "text_content", BulkDeleteFilter::Kind::text}});
}

// ---- operations

std::optional<UserDayStatus> UserOpersDao::dayStatusOf(std::string_view operType) {
  // Types without a status, such as "THROW_DICE", fall through to nullopt, and saveUserOper then
  // leaves the day's statistics alone.
  if (operType == kDaka) return UserDayStatus::dakaed;
  if (operType == kStartLearn) return UserDayStatus::studied;
  if (operType == kLogin) return UserDayStatus::loggedIn;
  return std::nullopt;
}

Task<std::optional<UserOper>> UserOpersDao::getById(std::string id) {
  co_await connection();
  co_return table<UserOper>().selectFirst(std::string("WHERE ") + kIdIs, {id});
}

Task<void> UserOpersDao::saveUserOper(UserOper row, bool log) {
  // The operation and the day's status it sets are stored together.
  co_await attachedDatabase().transaction([&]() -> Task<void> {
    SQLite::Database* db = co_await connection();
    const auto& t = table<UserOper>();
    // The lookup decides between insert and update, and supplies the create time that an update
    // must keep.
    const auto stored = t.selectFirst(std::string("WHERE ") + kIdIs, {row.id});
    UserOper written = row;
    DbLogUtil::loggedWrite(*db, [&] {
      if (!stored) {
        t.insert(row);
      } else {
        // The create time is left out of the update, so the column keeps its stored value.
        t.update(UserOpersCompanion{.userId = row.userId,
                                    .operType = row.operType,
                                    .operTime = row.operTime,
                                    .remark = row.remark,
                                    .updateTime = row.updateTime},
                 kIdIs, {row.id});
        // The logged copy must match the table. If a row created at 09:00 is saved again with a
        // create time of 10:00, the log entry still carries 09:00.
        written.createTime = stored->createTime;
      }
      if (log) DbLogUtil::logOperation(*db, row.userId, kLogInsertOp, sync_name::userOpers, recordIdOf(row), written);
    });
    // This uses the operation's own time rather than the current time, so an operation from
    // yesterday that arrives today counts for its own day.
    if (auto status = dayStatusOf(row.operType)) {
      co_await attachedDatabase().dao<UserStudyDailyStatsDao>().updateDayStatus(row.userId, row.operTime, *status);
    }
  });
}

Task<std::vector<UserOper>> UserOpersDao::getUserOpers(std::string userId) {
  co_await connection();
  co_return table<UserOper>().select(R"(WHERE "user_id" = ? ORDER BY "oper_time" DESC)", {userId});
}

Task<void> UserOpersDao::record(std::string userId, std::string_view operType, std::string remark) {
  // One clock reading fills all three times, so a new operation has equal operation, create and
  // update times.
  const DateTime now = AppClock::now();
  co_await saveUserOper(UserOper{.id = newUuid(),
                                 .userId = std::move(userId),
                                 .operType = std::string(operType),
                                 .operTime = now,
                                 .remark = std::move(remark),
                                 .createTime = now,
                                 .updateTime = now},
                        true);
}

Task<void> UserOpersDao::recordStartLearn(std::string userId) {
  co_await record(std::move(userId), kStartLearn, "开始学习");
}

Task<void> UserOpersDao::recordLogin(std::string userId) { co_await record(std::move(userId), kLogin, "自动登录"); }

Task<void> UserOpersDao::batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters) {
  co_await bulkDeleteForServer(UserOper::tableInfo(), std::move(userId), std::move(filters),
                               {{"operType", "oper_type", BulkDeleteFilter::Kind::text},
                                {"operTime", "oper_time", BulkDeleteFilter::Kind::dateTime},
                                {"remark", "remark", BulkDeleteFilter::Kind::text}});
}

// ---- bookmarks

Task<std::optional<BookMark>> BookmarksDao::getById(std::string id) {
  co_await connection();
  co_return table<BookMark>().selectFirst(std::string("WHERE ") + kIdIs, {id});
}

Task<std::optional<BookMark>> BookmarksDao::findByUserIdAndName(std::string userId, std::string name) {
  co_await connection();
  co_return table<BookMark>().selectFirst(R"(WHERE "user_id" = ? AND "book_mark_name" = ?)", {userId, name});
}

Task<void> BookmarksDao::saveBookmark(BookMark mark, bool log) {
  // The lookup runs before the write because the mark it finds may be deleted there, while the
  // choice of log operation still depends on it.
  const auto sameName = co_await findByUserIdAndName(mark.userId, mark.bookMarkName);
  SQLite::Database* db = co_await connection();
  const auto& t = table<BookMark>();
  DbLogUtil::loggedWrite(*db, [&] {
    // The mark of that name under another id gives way (the new id names the mark from now on).
    if (sameName && sameName->id != mark.id) t.deleteWhere(kIdIs, {sameName->id});
    // A row under the mark's own id (renamed, or of another name) is overwritten rather than inserted
    // next to, which its key would refuse.
    const bool idExists = t.count(kIdIs, {mark.id}) > 0;
    // Suppose mark A is named "x" and mark B is named "y". Saving B as "x" deletes A and
    // overwrites B; saving a new mark C as "x" deletes A and inserts C. With neither the name nor
    // the id present, the mark is simply inserted.
    if (idExists) {
      t.replace(mark);
    } else {
      t.insert(mark);
    }
    if (log) {
      // An insert is logged only when neither the name nor the id was there before; taking over
      // another mark's name counts as an update.
      DbLogUtil::logOperation(*db, mark.userId, sameName || idExists ? kLogUpdateOp : kLogInsertOp,
                              sync_name::bookMarks, recordIdOf(mark), mark);
    }
  });
}

Task<void> BookmarksDao::deleteBookmark(std::string id) {
  co_await connection();
  table<BookMark>().deleteWhere(kIdIs, {id});
}

// In LIKE an unescaped "_" matches any single character, so without the escape a mark named
// "batchXword_list" would be deleted too. The "%" is added after escaping so that it remains a
// wildcard.
Task<void> BookmarksDao::deleteBatchWordListBookmarks(std::string userId) {
  co_await connection();
  // The prefix's "_" are literal: only names that really begin with it go.
  table<BookMark>().deleteWhere(R"("user_id" = ? AND "book_mark_name" LIKE ?)" + std::string(db::kLikeEscapeClause),
                                {userId, db::escapeLike(kBatchWordListPrefix) + "%"});
}

// The filter keys are the JSON names and may differ from the columns: "bookMarkName" selects on
// book_mark_name.
Task<void> BookmarksDao::batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters) {
  co_await bulkDeleteForServer(BookMark::tableInfo(), std::move(userId), std::move(filters),
                               {{"bookMarkName", "book_mark_name", BulkDeleteFilter::Kind::text},
                                {"spell", "spell", BulkDeleteFilter::Kind::text},
                                {"createTime", "create_time", BulkDeleteFilter::Kind::dateTime}});
}

}  // namespace vokra
