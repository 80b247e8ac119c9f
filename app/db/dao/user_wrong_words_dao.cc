/*
 * Maintains the count of wrong answers per learner and word, and the flag that shows the word in
 * the book. Live answers and removals load the row, change it and go through saveEntity, which
 * logs the change and then asks for a sync. The backfill takes another path: it totals the
 * learning logs off the UI thread, compares the totals with one snapshot of the stored rows, and
 * writes the differences in short transactions with a single sync request at the end. The list and
 * count queries share their conditions, so a count matches its list.
 */
#include "app/db/dao/user_wrong_words_dao.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <map>

#include "app/db/ext/dao_hooks.h"
#include "app/db/off_thread_read.h"
#include "app/db/ext/stored_now.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/user_sync.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// How long one batch of the backfill holds the loop.
constexpr std::chrono::milliseconds kBackfillSlice{25};

// These conditions leave out the WHERE keyword because count takes the bare condition, while the
// select calls put the keyword in front.
constexpr const char* kUserWordPairWhere = R"("user_id" = ? AND "word_id" = ?)";
constexpr const char* kDifficult = R"("user_id" = ? AND "wrong_count" >= 3)";
// In the book and last changed before the bound instant.
constexpr const char* kHistorical =
    R"("user_id" = ? AND "in_wrong_book" = 1 AND COALESCE("update_time", "create_time") < ?)";

ChangeIdentity identityOf(const UserWrongWord& row) {
  return {row.userId, std::string(sync_name::userWrongWords), recordIdOf(row)};
}

}  // namespace

Task<std::optional<UserWrongWord>> UserWrongWordsDao::getEntity(std::string userId, std::string wordId) {
  co_await connection();
  co_return userWrongWords().selectFirst(std::string("WHERE ") + kUserWordPairWhere, {userId, wordId});
}

Task<void> UserWrongWordsDao::saveEntity(UserWrongWord row, bool log) {
  // Taken first, since the row is moved into the save.
  const ChangeIdentity id = identityOf(row);
  co_await saveByRule(std::move(row), log, id, kLogInsertOp, {}, /*overwriteEqual=*/true);
  // Reached only after the save has finished; a save that throws asks for no sync.
  if (log) UserDataSyncHook::requestSync();
}

Task<void> UserWrongWordsDao::deleteEntity(UserWrongWord row, bool log) {
  const ChangeIdentity id = identityOf(row);
  co_await deleteByKey(std::move(row), log, id);
  if (log) UserDataSyncHook::requestSync();
}

Task<UserWrongWord> UserWrongWordsDao::recordWrongAnswer(std::string userId, std::string wordId) {
  // One instant serves both times of a new row, so its creation and update times are equal.
  const DateTime now = storedNow();
  // Passes copies on purpose: both strings are still needed below if no row exists.
  auto row = co_await getEntity(userId, wordId);
  if (row) {
    // A word taken out of the book at count 4 comes back at 5, because removal keeps the row and
    // its count.
    row->wrongCount += 1;
    row->inWrongBook = true;
    row->updateTime = now;
  } else {
    row = UserWrongWord{.userId = std::move(userId), .wordId = std::move(wordId), .wrongCount = 1,
                        .inWrongBook = true, .createTime = now, .updateTime = now};
  }
  // Saves a copy so that the row can still be returned to the caller.
  co_await saveEntity(*row, true);
  co_return *row;
}

Task<bool> UserWrongWordsDao::removeWrongWord(std::string userId, std::string wordId) {
  auto row = co_await getEntity(std::move(userId), std::move(wordId));
  if (!row) co_return false;
  row->inWrongBook = false;
  // Removal counts as a change, so the update time moves as well.
  row->updateTime = storedNow();
  co_await saveEntity(std::move(*row), true);
  co_return true;
}

Task<std::vector<UserWrongWord>> UserWrongWordsDao::getDifficultWords(std::string userId) {
  co_await connection();
  co_return userWrongWords().select(std::string("WHERE ") + kDifficult +
                                        R"( ORDER BY "wrong_count" DESC, "update_time" DESC)",
                                    {userId});
}

Task<std::int64_t> UserWrongWordsDao::getDifficultWordsCount(std::string userId) {
  co_await connection();
  co_return userWrongWords().count(kDifficult, {userId});
}

Task<std::vector<UserWrongWord>> UserWrongWordsDao::getHistoryWrongWords(std::string userId) {
  // The bound is the start of the business day, not midnight: with days running from 03:00, a
  // query at 02:00 uses 03:00 of the previous calendar day. A word answered wrongly today gets a
  // new update time and so leaves this list until the next business day.
  const DateTime dayStart = DateUtils::businessDayStart(AppClock::now());
  co_await connection();
  // Sorting uses the same fallback as the condition, so a row without an update time is both
  // tested and placed by its creation time.
  co_return userWrongWords().select(std::string("WHERE ") + kHistorical +
                                        R"( ORDER BY COALESCE("update_time", "create_time") DESC)",
                                    {userId, dayStart});
}

Task<std::int64_t> UserWrongWordsDao::getHistoryWrongWordsCount(std::string userId) {
  const DateTime dayStart = DateUtils::businessDayStart(AppClock::now());
  co_await connection();
  co_return userWrongWords().count(kHistorical, {userId, dayStart});
}

Task<int> UserWrongWordsDao::backfillFromLearningLogs(std::string userId) {
  try {
    // The await inside the try is essential: handing back the task unawaited would let its
    // exception surface in the caller, past this catch.
    co_return co_await backfillNow(std::move(userId));
  } catch (...) {
    appLogger().e("从 learning_logs 回填错词失败: " + engine::describeError(std::current_exception()));
  }
  co_return 0;
}

Task<int> UserWrongWordsDao::backfillFromLearningLogsOrThrow(std::string userId) {
  // Returns the task itself without a try, so a failure reaches whoever awaits it.
  return backfillNow(std::move(userId));
}

Task<int> UserWrongWordsDao::backfillNow(std::string userId) {
  // A year of answers is grouped on a worker while the loop draws.
  const std::vector<BackfillGroup> groups =
      co_await db::readOffUiThread(attachedDatabase(), [userId](MyDatabase&, SQLite::Database& db) {
        std::vector<BackfillGroup> out;
        // Grouping leaves one result row per word, with the number of wrong answers and the time
        // of the latest one.
        SQLite::Statement st(db, R"(SELECT "word_id", COUNT(*), MAX("create_time") FROM "learning_logs"
      WHERE "user_id" = ? AND "rating" = 1 GROUP BY "word_id")");
        db::bindParams(st, {userId});
        while (st.executeStep()) {
          // Keeps a NULL apart from a real 0, so that backfillRow can choose its own fallback.
          auto column = [&](int i) {
            return st.getColumn(i).isNull() ? std::nullopt : std::optional<std::int64_t>(st.getColumn(i).getInt64());
          };
          // A NULL word id becomes an empty string, which backfillRow skips.
          out.push_back({st.getColumn(0).isNull() ? std::string() : st.getColumn(0).getString(), column(1), column(2)});
        }
        return out;
      });
  if (groups.empty()) co_return 0;

  const auto& t = userWrongWords();
  std::map<std::string, UserWrongWord> stored;
  // Loaded once for the whole run instead of one query per word. Each word appears in only one
  // group, so the backfill's own writes do not make an entry stale for a later group.
  for (auto& r : t.select(R"(WHERE "user_id" = ?)", {userId})) stored.emplace(r.wordId, std::move(r));

  // A year of answers holds thousands of words: they are written in batches of one transaction each
  // (one commit instead of one per word), and the loop draws and takes input between the batches. A
  // failed row keeps the batches and rows before it.
  int written = 0;
  // The error is parked here so that the transaction body can return normally and commit the rows
  // before it; thrown out of the body, it would take that batch down too.
  std::exception_ptr failure;
  // Declared outside the batches so that each one resumes where the last stopped.
  auto next = groups.begin();
  while (next != groups.end() && !failure) {
    // The pause hands the loop a turn between transactions; the first batch needs none.
    if (next != groups.begin()) co_await engine::delay(std::chrono::milliseconds(1));
    co_await attachedDatabase().transaction([&]() -> Task<void> {
      // The deadline is tested before each row, never during one, so a batch can overrun by the
      // row in progress. The steady clock keeps a change of the system time from stretching or
      // cutting the slice.
      const auto until = std::chrono::steady_clock::now() + kBackfillSlice;
      for (; next != groups.end() && std::chrono::steady_clock::now() < until; ++next) {
        try {
          if (co_await backfillRow(*next, userId, stored)) ++written;
        } catch (...) {
          // The iterator stays on the failed row; the outer loop ends because failure is now set.
          failure = std::current_exception();
          co_return;
        }
      }
    });
  }
  if (failure) std::rethrow_exception(failure);
  // backfillRow saves without going through saveEntity, so the sync is requested here, once for
  // all batches.
  if (written > 0) {
    UserDataSyncHook::requestSync();
    appLogger().i("✅ 成功从 learning_logs 回填/更新 " + std::to_string(written) + " 个历史错词计数到 userWrongWords");
  }
  co_return written;
}

Task<bool> UserWrongWordsDao::backfillRow(const BackfillGroup& g, const std::string& userId,
                                          const std::map<std::string, UserWrongWord>& stored) {
  if (g.wordId.empty()) co_return false;
  // A group exists only because at least one answer was found, so a missing total counts as 1.
  const std::int64_t count = g.count.value_or(1);
  // The logs hold seconds and the constructor takes milliseconds, hence the factor 1000. Without a
  // time, the present moment is used.
  const DateTime time =
      g.latestSeconds ? DateTime::fromMillisecondsSinceEpoch(*g.latestSeconds * 1000) : storedNow();
  const auto found = stored.find(g.wordId);
  UserWrongWord row;
  if (found == stored.end()) {
    row = {.userId = userId, .wordId = g.wordId, .wrongCount = count, .inWrongBook = true, .createTime = time,
           .updateTime = time};
  } else {
    // Counts only go up: 5 stored against 3 in the logs stays 5, while 2 against 5 becomes 5.
    // Running the backfill again over the same logs therefore writes nothing.
    if (found->second.wrongCount >= count) co_return false;
    // Starting from the stored row keeps its creation time and book flag, so a word the learner
    // removed gets a higher count but does not return to the book.
    row = found->second;
    row.wrongCount = count;
    // The update time moves forward only; an old log entry cannot make a recent change look older.
    if (time > row.updateTime) row.updateTime = time;
  }
  const ChangeIdentity id = identityOf(row);
  // Only a real write counts towards the total that decides on the sync request.
  co_return co_await saveByRule(std::move(row), true, id) != SaveOutcome::unchanged;
}

Task<void> UserWrongWordsDao::batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters) {
  // Only these two names can narrow the delete, each tied to its column and value type.
  co_await bulkDeleteForServer(UserWrongWord::tableInfo(), std::move(userId), std::move(filters),
                               {{"wordId", "word_id", BulkDeleteFilter::Kind::text},
                                {"createTime", "create_time", BulkDeleteFilter::Kind::dateTime}});
}

}  // namespace vokra
