#include "app/db/repairs.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/db/db.h"
#include "app/db/migrator.h"
#include "app/db/table_registry.h"
#include "app/db/tables/learning.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

// Call it only inside a catch block: it describes the exception being handled there.
std::string errorText() { return engine::describeError(std::current_exception()); }

std::int64_t nowSeconds() { return AppClock::now().microsecondsSinceEpoch() / 1000000; }

}  // namespace

// Returns the number of rows changed. NULL, empty text and 0 are tested separately, because SQLite
// lets a column declared INTEGER hold an empty string, which equals neither of the others.
int DbRepairs::repairAuditColumn(SQLite::Database& db, std::string_view table, std::string_view column) {
  const std::string c = db::quoteIdentifier(column);
  SQLite::Statement st(db, "UPDATE " + db::quoteIdentifier(table) + " SET " + c + " = ? WHERE " + c + " IS NULL OR " +
                               c + " = '' OR " + c + " = 0");
  st.bind(1, kAuditDefault);
  return st.exec();
}

// SQLite accepts a NOT NULL column in ADD COLUMN only with a non-NULL default, and existing rows
// then read that default. Returns false when the column was already there.
bool DbRepairs::addAuditColumn(const Migrator& m, std::string_view table, std::string_view column) {
  return m.addColumn(table, column,
                     "ALTER TABLE " + db::quoteIdentifier(table) + " ADD COLUMN " + std::string(column) +
                         " INTEGER NOT NULL DEFAULT " + std::to_string(kAuditDefault));
}

void DbRepairs::beforeOpen(Migrator& m) {
  try {
    m.exec("PRAGMA journal_mode=WAL;");
    m.exec("PRAGMA busy_timeout=" + std::to_string(MyDatabase::kBusyTimeoutMs) + ";");
  } catch (...) {
    appLogger().w("设置 SQLite PRAGMA 失败: " + errorText());
  }
  _backfillAllAuditColumns(m);
  _ensureUserStudyStepsHasScope(m);
  fixIllegalLearningWordDifficulty(m);
}

void DbRepairs::_backfillAllAuditColumns(Migrator& m) {
  SQLite::Database& db = m.database();
  try {
    // Without local_params there is nowhere to keep the marker, so nothing is scanned. A marker
    // that cannot be read ends the call as well.
    if (!m.hasTable("local_params")) return;
    SQLite::Statement st(db, "SELECT value FROM local_params WHERE name = ?");
    st.bind(1, kAuditMarker);
    if (st.executeStep() && st.getColumn(0).getString() == "true") return;
  } catch (...) {
    return;
  }
  // Counts repaired values, not rows: a row with both columns at 0 adds 2.
  int total = 0;
  for (const TableEntry& table : schemaTables()) {
    if (!table.auditBackfill) continue;
    try {
      // A missing table yields no columns here, so neither update is tried on it.
      auto cols = m.columnNames(table.sqlName);
      auto has = [&](const char* c) { return std::find(cols.begin(), cols.end(), c) != cols.end(); };
      if (has("create_time")) total += repairAuditColumn(db, table.sqlName, "create_time");
      if (has("update_time")) total += repairAuditColumn(db, table.sqlName, "update_time");
    } catch (...) {
      appLogger().w("回填 " + std::string(table.sqlName) + " 审计字段失败 (可能正在迁移): " + errorText());
    }
  }
  if (total > 0) appLogger().i("✅ 已修复全局 " + std::to_string(total) + " 条审计字段异常值");
  // Written after the loop, so a run cut short before this point scans again at the next call. The
  // upsert relies on a unique name in local_params.
  try {
    SQLite::Statement st(db,
                         "INSERT INTO local_params (name, value, update_time) VALUES (?, 'true', ?) "
                         "ON CONFLICT(name) DO UPDATE SET value = excluded.value, update_time = excluded.update_time");
    st.bind(1, kAuditMarker);
    st.bind(2, nowSeconds());
    st.exec();
  } catch (...) {
    appLogger().w("写入审计字段回填标记失败: " + errorText());
  }
}

void DbRepairs::_ensureUserStudyStepsHasScope(Migrator& m) {
  try {
    auto cols = m.columnNames("user_study_steps");
    // No columns means that the table does not exist, and there is nothing to convert.
    if (cols.empty()) return;
    if (std::find(cols.begin(), cols.end(), "scope") != cols.end()) return;
    appLogger().w("user_study_steps 缺少 scope 列，开始转换为三组学习步骤");
    ScopedTransaction tx(m.database());
    migrateFromV48ToV49UserStudyStepsThreeGroup(m);
    tx.commit();
    appLogger().i("user_study_steps 已补齐 scope 列");
  } catch (...) {
    appLogger().e("检查/补齐 user_study_steps scope 列异常: " + errorText());
  }
}

// Moves the old table aside, creates the current one, regroups the rows in memory and then drops
// the old tables. A table that already has scope is left as it is, so a repeated call changes
// nothing.
void DbRepairs::migrateFromV48ToV49UserStudyStepsThreeGroup(Migrator& m) {
  SQLite::Database& db = m.database();
  ScopedTransaction tx(db);
  if (m.hasColumn("user_study_steps", "scope")) {
    appLogger().d("user_study_steps 已有 scope 列，无需转换");
    tx.commit();
    return;
  }
  // The rename has to come first: createTable uses IF NOT EXISTS and would otherwise keep the old
  // table.
  m.exec("ALTER TABLE user_study_steps RENAME TO user_study_steps_old");
  m.createTable(UserStudyStep::tableInfo());

  struct OldRow {
    std::string studyStep;
    std::int64_t seq;
    std::optional<std::int64_t> createTime, updateTime;
  };
  // Holds each user once in the order first read, whereas the map would go by id.
  std::vector<std::string> users;
  std::map<std::string, std::vector<OldRow>> rowsOf;
  {
    // Rows that are not Active, and List steps, are not carried over and go with the old table.
    // The enclosing block finalizes this statement, since SQLite refuses to drop a table that is
    // still being read.
    SQLite::Statement st(db,
                         "SELECT user_id, study_step, seq, state, create_time, update_time FROM user_study_steps_old "
                         "WHERE state = 'Active' AND study_step != 'List'");
    while (st.executeStep()) {
      const std::string user = st.getColumn(0).getString();
      if (!rowsOf.count(user)) users.push_back(user);
      // Keeps NULL apart from 0, which getInt64 would merge: a NULL time becomes now on writing,
      // while a stored 0 is copied as 0.
      auto opt = [&](int i) -> std::optional<std::int64_t> {
        return st.getColumn(i).isNull() ? std::nullopt : std::optional<std::int64_t>(st.getColumn(i).getInt64());
      };
      rowsOf[user].push_back({st.getColumn(1).getString(), st.getColumn(2).getInt64(), opt(4), opt(5)});
    }
  }
  // The old table may not have update_time at all; a missing column reads as NULL above only when it
  // exists, so files from before it was added fail the SELECT and abort the step like any other error.
  const std::int64_t now = DateTime::now().microsecondsSinceEpoch() / 1000000;
  SQLite::Statement ins(db,
                        "INSERT INTO user_study_steps (user_id, scope, \"group\", study_step, seq, state, create_time, "
                        "update_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  auto write = [&](const std::string& user, const char* group, const OldRow& r, std::int64_t seq) {
    // SQLite rejects new bindings on a statement that has run and not been reset.
    ins.reset();
    ins.clearBindings();
    ins.bind(1, user);
    ins.bind(2, "new");
    ins.bind(3, group);
    ins.bind(4, r.studyStep);
    ins.bind(5, seq);
    ins.bind(6, "Active");
    ins.bind(7, r.createTime.value_or(now));
    ins.bind(8, r.updateTime.value_or(now));
    ins.exec();
  };
  for (const auto& user : users) {
    auto rows = rowsOf[user];
    // The SELECT has no ORDER BY, so the order is set here, and equal seq values stay as read. The
    // old numbers serve only for sorting: seq 3, 7, 9 become check 0, then correct 0 and wrong 0,
    // then correct 1 and wrong 1.
    std::stable_sort(rows.begin(), rows.end(), [](const OldRow& a, const OldRow& b) { return a.seq < b.seq; });
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i == 0) {
        write(user, "check", rows[i], 0);
      } else {
        write(user, "correct", rows[i], static_cast<std::int64_t>(i) - 1);
        write(user, "wrong", rows[i], static_cast<std::int64_t>(i) - 1);
      }
    }
  }
  // Review steps already carry a group, so they are copied unchanged, whatever their state, under
  // scope 'review'.
  if (m.hasTable("user_review_study_steps")) {
    m.exec(
        "INSERT INTO user_study_steps (user_id, scope, \"group\", study_step, seq, state, create_time, update_time) "
        "SELECT user_id, 'review', \"group\", study_step, seq, state, create_time, update_time FROM "
        "user_review_study_steps");
  }
  m.exec("DROP TABLE user_study_steps_old");
  m.exec("DROP TABLE IF EXISTS user_review_study_steps");
  tx.commit();
}

// The two updates touch different rows, told apart by stability. Stability 120 with difficulty 0
// gets difficulty 5.0; stability 0, difficulty 0 and reps 0 has both values cleared to NULL. A row
// with stability 42 and difficulty 0.5 matches neither. Corrected rows no longer match, so
// repeated runs leave them alone.
void DbRepairs::fixIllegalLearningWordDifficulty(Migrator& m) {
  try {
    m.exec(
        "UPDATE learning_words SET difficulty = 5.0 WHERE stability IN (180.0, 120.0) AND "
        "(difficulty IS NULL OR difficulty < 1.0)");
    m.exec(
        "UPDATE learning_words SET stability = NULL, difficulty = NULL WHERE difficulty IS NOT NULL AND "
        "difficulty < 1.0 AND (stability = 0.0 OR stability IS NULL) AND (reps = 0 OR reps IS NULL)");
  } catch (...) {
    appLogger().w("订正本地 learning_words 非法难度数据失败: " + errorText());
  }
}

}  // namespace vokra
