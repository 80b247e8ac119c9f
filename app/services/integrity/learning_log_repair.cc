/*
 * Finds learning logs that repeat the one before them, deletes them and corrects the counts and
 * word states built on them. The resume entry point checks a preference and starts a run; the run
 * opens one transaction and handles the users in turn, sharing one deletion budget among them. For
 * each user a pure walk over sorted stamps decides what goes, and its result consists of indices
 * into that sorted list, so the list must not change until the repair of the user is done. The
 * preference is written only after the transaction has succeeded.
 */
#include "app/services/integrity/learning_log_repair.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "app/db/dao/dao_base.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/db.h"
#include "app/db/db_log_util.h"
#include "app/db/ext/sql_lists.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/user_sync.h"
#include "app/global.h"
#include "app/services/prefs.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"

namespace vokra {

// One pass is enough because the input is sorted and each log is compared only with its direct
// predecessor. That lets duplicates chain: at 0, 40 and 80 ms the last two both go, although the
// third is 80 ms after the first.
LogWalk walkLearningLogs(const std::vector<LogStamp>& logs, std::size_t budget) {
  LogWalk walk;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const LogStamp& log = logs[i];
    if (i == 0 || log.wordId != logs[i - 1].wordId) {
      // A word's first log is kept whatever its time, so latestKept holds a valid index from the
      // start.
      walk.words.push_back({.first = i, .latestKept = i});
    } else if (log.createTimeUs - logs[i - 1].createTimeUs >= LearningLogRepair::kWindowUs) {
      // For one word's times 0 s, 0 s, 1 s, index 1 is a duplicate and index 2 is kept, which
      // leaves latestKept at 2 and duplicates at 1.
      walk.words.back().latestKept = i;
    } else {
      // Tested before adding, so the limit counts as reached only when one more duplicate really
      // exists. With a budget of 2, exactly two duplicates finish normally and a third one stops
      // the walk.
      if (walk.duplicates.size() >= budget) {
        walk.limitReached = true;
        break;
      }
      walk.duplicates.push_back(i);
      ++walk.words.back().duplicates;
    }
  }
  return walk;
}

namespace {

std::string repairErrorText(std::exception_ptr e) { return engine::describeError(e); }

}  // namespace

// Works in two reads: a light one over all the user's logs to decide, then whole rows only for the
// logs that matter. After that the order is deletion, daily statistics, then word rows, all from
// the one walk result.
Task<LearningLogUserRepair> LearningLogRepair::_repairUser(MyDatabase& db, std::string userId, std::int64_t budget) {
  SQLite::Database* c = co_await db.connection();
  // Most users have no duplicates: the walk over the two columns it reads tells, without the rows.
  // Read in stored order past the index (a learner's logs are most of the table) and ordered here by
  // word, time and row id: cheaper than SQLite's sorter.
  struct StoredLog {
    // create_time is stored in seconds and multiplied by 1,000,000 on reading, so that it can be
    // compared with the window in microseconds.
    std::int64_t rowid, timeUs;
    std::string wordId;
  };
  std::vector<StoredLog> stored;
  {
    SQLite::Statement st(*c, R"(SELECT rowid, "word_id", "create_time" FROM "learning_logs" NOT INDEXED WHERE "user_id" = ?)");
    st.bind(1, userId);
    while (st.executeStep())
      stored.push_back({st.getColumn(0).getInt64(), st.getColumn(2).getInt64() * 1000000, st.getColumn(1).getString()});
    // The row id is unique and settles ties, which makes the order complete: of two logs in the
    // same second, the later row always follows and is the one removed.
    std::sort(stored.begin(), stored.end(), [](const StoredLog& a, const StoredLog& b) {
      if (const int byWord = a.wordId.compare(b.wordId)) return byWord < 0;
      return a.timeUs != b.timeUs ? a.timeUs < b.timeUs : a.rowid < b.rowid;
    });
  }
  std::vector<LogStamp> stamps;  // views of `stored`, which stays as it is from here on
  stamps.reserve(stored.size());
  for (const StoredLog& log : stored) stamps.push_back({log.wordId, log.timeUs});
  // A negative budget is raised to 0 before the conversion; as an unsigned size it would turn into
  // a huge limit.
  const LogWalk walk = walkLearningLogs(stamps, static_cast<std::size_t>(std::max<std::int64_t>(budget, 0)));
  // Without duplicates nothing is written at all, not even the FSRS values of words that differ
  // from their latest log.
  if (walk.duplicates.empty()) co_return LearningLogUserRepair{0, 0, walk.limitReached};

  // Whole rows only of the logs the repair uses: the duplicates and each word's latest kept log.
  std::vector<std::size_t> wanted(walk.duplicates.begin(), walk.duplicates.end());
  // A latest kept log is never itself a duplicate and belongs to one word only, so no index is
  // wanted twice.
  for (const auto& word : walk.words) wanted.push_back(word.latestKept);
  std::unordered_map<std::int64_t, std::size_t> atRowid;
  atRowid.reserve(wanted.size());
  // Rows of an IN query come back in no promised order, so each is matched to its index through
  // its row id.
  for (std::size_t i : wanted) atRowid.emplace(stored[i].rowid, i);
  std::unordered_map<std::size_t, LearningLog> logs;
  logs.reserve(wanted.size());
  {
    const auto& core = db.table<LearningLog>().core();
    db::forEachChunk(wanted, db::kIdsPerStatement, [&](const std::vector<std::size_t>& chunk) {
      db::Params params;
      params.reserve(chunk.size());
      for (std::size_t i : chunk) params.emplace_back(stored[i].rowid);
      // The row id is selected ahead of the model's columns, which is why the cells are read from
      // column 1 on.
      SQLite::Statement st(*c, "SELECT rowid, " + core.columnsSql() + " FROM \"learning_logs\" WHERE rowid IN (" +
                                   db::placeholders(chunk.size()) + ")");
      db::bindParams(st, params);
      while (st.executeStep())
        logs.emplace(atRowid.at(st.getColumn(0).getInt64()), LearningLog::fromCells(core.readCellsAt(st, 1)));
    });
  }

  // The duplicates, each with its change-log entry; the run's transaction holds them together.
  const DateTime today = DateUtils::businessDate(AppClock::now());
  std::map<std::int64_t, std::pair<DateTime, std::int64_t>> perDate;  // business date µs → (a time of it, n)
  // The keys are views into `stored`, so they stay valid for the rest of the function and no word
  // id is copied.
  std::unordered_map<std::string_view, std::int64_t> todayPerWord;
  DbLogUtil::Batch changeLog(*c);
  {
    SQLite::Statement remove(*c, R"(DELETE FROM "learning_logs" WHERE "id" = ?)");
    for (std::size_t i : walk.duplicates) {
      const LearningLog& log = logs.at(i);
      remove.bind(1, log.id);
      remove.exec();
      // The statement is reused for the next id, and SQLite accepts new bindings only after a
      // reset.
      remove.reset();
      changeLog.logOperation(log.userId, kLogDeleteOp, sync_name::learningLogs, log.id, nlohmann::json{{"id", log.id}});
      const DateTime date = DateUtils::businessDate(log.createTime);
      // The first duplicate of a date fixes the time passed on to the statistics; later ones only
      // raise the number. Three duplicates on one date thus become a single decrement by 3.
      auto& slot = perDate.try_emplace(date.microsecondsSinceEpoch(), log.createTime, 0).first->second;
      ++slot.second;
      if (date.isAtSameMomentAs(today)) ++todayPerWord[stamps[i].wordId];
    }
  }
  auto& stats = db.dao<UserStudyDailyStatsDao>();
  for (const auto& [date, entry] : perDate) co_await stats.decrementReviewCount(userId, entry.first, entry.second);

  const std::set<std::string> mastered = co_await db.dao<MasteredWordsDao>().getMasteredWordIdSet(userId);
  std::unordered_map<std::string, LearningWord> rows;
  for (auto& row : db.table<LearningWord>().select(R"(WHERE "user_id" = ?)", {userId})) {
    // The key is copied out first, since the row that holds it is moved in the same call.
    std::string wordId = row.wordId;
    rows.emplace(std::move(wordId), std::move(row));
  }
  std::vector<LearningWord> changed;
  for (std::size_t w = 0; w < walk.words.size(); ++w) {
    const LogWalk::Word& word = walk.words[w];
    const LearningLog& kept = logs.at(word.latestKept);
    auto found = rows.find(kept.wordId);
    // A word may have logs but no learning_words row; its duplicates are deleted all the same, and
    // there is no counter to correct.
    if (found == rows.end()) continue;
    LearningWord row = found->second;
    // A word whose logs the limit cut has newer kept logs the walk has not seen: its FSRS state waits
    // for the resumed run, which starts from its remaining logs.
    const bool cut = walk.limitReached && w + 1 == walk.words.size();
    // Only the FSRS values depend on this; the counters below are lowered for mastered and cut
    // words as well.
    if (!cut && !mastered.contains(kept.wordId)) {
      row.stability = kept.stability;
      row.difficulty = kept.difficulty;
      row.elapsedDays = kept.elapsedDays;
      row.scheduledDays = kept.scheduledDays;
    }
    if (word.duplicates > 0) {
      // Clamped so a counter that is already too low can't go negative: 1 learned time less 2
      // duplicates gives 0.
      row.learnedTimes = std::max<std::int64_t>(0, row.learnedTimes - word.duplicates);
      const auto todays = todayPerWord.find(stamps[word.first].wordId);
      if (todays != todayPerWord.end()) {
        row.todayLearnedTimes = std::max<std::int64_t>(0, row.todayLearnedTimes - todays->second);
      }
    }
    // Unchanged rows are left out, which spares both the write and a change-log entry that would
    // report no change.
    if (row != found->second) changed.push_back(std::move(row));
  }
  // The stored rows are known: one reused statement writes them, each with its change-log entry.
  db::BatchInserter writer(db.table<LearningWord>().core(), db::InsertMode::insertOrUpdate);
  for (const LearningWord& row : changed) {
    writer.add(row.toColumns(false), [&row] { return row.toString(); });
    changeLog.logOperation(row.userId, kLogUpdateOp, sync_name::learningWords, recordIdOf(row), row);
  }
  writer.commit();
  // The first number counts every word the walk reached, with or without duplicates: three words
  // with one duplicate between them give 3.
  co_return LearningLogUserRepair{static_cast<std::int64_t>(walk.words.size()),
                                  static_cast<std::int64_t>(walk.duplicates.size()), walk.limitReached};
}

Task<LearningLogRepairRun> LearningLogRepair::repairDuplicateLearningLogs(MyDatabase& db) {
  LearningLogRepairRun run;
  co_await db.transaction([&db, &run]() -> Task<void> {
    SQLite::Database* c = co_await db.connection();
    std::vector<std::string> users;
    SQLite::Statement st(*c, R"(SELECT DISTINCT "user_id" FROM "learning_logs" ORDER BY "user_id")");
    while (st.executeStep()) users.push_back(st.getColumn(0).getString());
    for (const auto& userId : users) {
      // What earlier users took is subtracted: after 4990 deletions the next user may lose 10.
      const std::int64_t budget = kRunLimit - run.deletedLogs;
      // Reached when the limit was used up exactly and another user is still waiting. The run then
      // counts as incomplete without looking at that user's logs.
      if (budget <= 0) {
        run.completed = false;
        break;
      }
      const LearningLogUserRepair user = co_await _repairUser(db, userId, budget);
      run.deletedLogs += user.deletedLogs;
      run.affectedWords += user.affectedWords;
      if (user.limitReached) {
        run.completed = false;
        break;
      }
    }
  });
  Global::logger().i(std::string("🧹 [LearningLogRepair] 重复计分修复") +
                     (run.completed ? "完成" : "暂告一段落(达到单次上限，待续跑)") + ": 删除 " +
                     std::to_string(run.deletedLogs) + " 条重复日志, 受影响 " + std::to_string(run.affectedWords) +
                     " 个词");
  // Comes after the transaction, so an exception there skips this line and leaves the flag as it
  // was. A completed run clears it.
  co_await Prefs::write(kPendingPref, !run.completed);
  co_return run;
}

Task<void> LearningLogRepair::resumePendingIfNeeded() {
  // A missing preference and a stored false both end here; only a stored true starts a run.
  if (Prefs::read<bool>(kPendingPref) != true) co_return;
  std::exception_ptr failure;
  try {
    auto db = MyDatabase::instance();
    co_await repairDuplicateLearningLogs(*db);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  Global::logger().e("🧹 [LearningLogRepair] 续跑失败，保留标记待下次启动重试: " + repairErrorText(failure));
}

}  // namespace vokra
