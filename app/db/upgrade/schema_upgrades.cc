/*
 * Carries an existing local database forward through a table of numbered steps, handed out by
 * schemaUpgradeSteps. Most rows adapt a plain function over Migrator to a coroutine; the step for
 * 57 awaits a repair installed from outside through setDuplicateLearningLogRepair. Steps differ in
 * how they take failure: some log it and go on, some drop it, and some let it reach the caller.
 * Several work inside a savepoint, so a half-done change is undone. Where stored values change
 * meaning, the matching change-log records are rewritten or deleted along with the rows.
 */
#include "app/db/upgrade/schema_upgrades.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/db/db_notices.h"
#include "app/db/migrator.h"
#include "app/db/repairs.h"
#include "app/db/table/table.h"
#include "app/db/tables/cigens.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/images.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/local_data.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/phrases.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/sys_data.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/util/app_clock.h"
#include "app/util/bounded_json.h"
#include "app/util/errors.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

std::string errorText(const std::exception& e) { return e.what(); }

// Runs the statements in order; the first failure is logged with `level` and skips the rest.
template <class... Fs>
void chain(LogLevel level, std::string_view message, Fs&&... statements) {
  // The comma fold runs the statements from left to right inside one try, so after a throw from
  // the second the third never starts, while the work of the first stays. The failure ends here:
  // the calling step goes on as if nothing was thrown.
  try {
    (statements(), ...);
  } catch (const std::exception& e) {
    appLogger().log(level, std::string(message) + errorText(e));
  }
}

// A chain of one. Two attempts in a row are independent, unlike two statements in one chain, where
// the second runs only after the first succeeded.
void attempt(LogLevel level, std::string_view message, const std::function<void()>& statement) {
  chain(level, message, statement);
}

// Unlike attempt, this does not log the error text itself. Exceptions not derived from
// std::exception still pass through.
void ignoreFailure(const std::function<void()>& statement) {
  try {
    statement();
  } catch (const std::exception&) {
    logDropped("an upgrade statement whose change is in place already, or whose table is gone, is skipped");
  }
}

// A nested transaction that is rolled back unless released.
using Savepoint = db::ScopedSavepoint;

// ---- change-log records ----

// Rewrites the records of one table's change-log rows through `edit`, which says whether it changed the
// object. Records that are not JSON objects stay as they are: one damaged row must not cost the file.
void rewriteLogRecords(SQLite::Database& db, std::string_view tblName,
                       const std::function<bool(nlohmann::ordered_json&)>& edit) {
  // Changes are gathered first and written after the reading statement has been closed, so the
  // UPDATE never alters user_db_logs under a running SELECT.
  std::vector<std::pair<std::string, std::string>> changed;
  {
    SQLite::Statement q(db, "SELECT id, record FROM user_db_logs WHERE tbl_name = ?");
    q.bind(1, std::string(tblName));
    while (q.executeStep()) {
      if (q.getColumn(1).isNull()) continue;
      auto record = boundedJson::parseOrDiscarded<nlohmann::ordered_json>(q.getColumn(1).getString());
      if (!record.is_object()) continue;
      if (edit(record)) changed.emplace_back(q.getColumn(0).getString(), record.dump());
    }
  }
  SQLite::Statement u(db, "UPDATE user_db_logs SET record = ? WHERE id = ?");
  for (const auto& [id, record] : changed) {
    u.bind(1, record);
    u.bind(2, id);
    u.exec();
    // A statement that has run must be reset before new values can be bound.
    u.reset();
  }
}

std::int64_t nowSeconds(const DateTime& t) { return db::storedSeconds(t); }

// ---- rules ----

// Study step names.
void studyStepNames(Migrator& m) {
  SQLite::Database& db = m.database();
  // Rows and their log records change under one savepoint: with just one side renamed, a log
  // record would still say 'Word' for a step now stored as 'En2Ch'.
  Savepoint sp(db, "upgrade_study_step_names");
  m.exec("UPDATE user_study_steps SET study_step = 'En2Ch' WHERE study_step = 'Word'");
  m.exec("UPDATE user_study_steps SET study_step = 'Ch2En' WHERE study_step = 'Meaning'");
  rewriteLogRecords(db, "userStudySteps", [](nlohmann::ordered_json& r) {
    auto it = r.find("studyStep");
    if (it == r.end() || !it->is_string()) return false;
    if (*it == "Word") {
      *it = "En2Ch";
    } else if (*it == "Meaning") {
      *it = "Ch2En";
    } else {
      return false;
    }
    return true;
  });
  sp.release();
}

// Popularity limit.
void popularityLimit(Migrator& m) {
  SQLite::Database& db = m.database();
  Savepoint sp(db, "upgrade_popularity_limit");
  // NULL does not match `= 0`, so a dictionary without a limit keeps none; 0 becomes 5.
  m.exec("UPDATE dicts SET popularity_limit = 5 WHERE popularity_limit = 0");
  rewriteLogRecords(db, "dicts", [](nlohmann::ordered_json& r) {
    auto it = r.find("popularityLimit");
    // Mirrors the SQL condition: a missing, null or text value is left, and a numeric 0 becomes 5
    // as in the row.
    if (it == r.end() || !it->is_number() || *it != 0) return false;
    *it = 5;
    return true;
  });
  sp.release();
}

// The three default steps of the single-list table, all with the same creation time.
void insertDefaultSteps(SQLite::Database& db, const std::string& userId, std::int64_t createTime) {
  SQLite::Statement ins(db,
                        "INSERT INTO user_study_steps (user_id, study_step, seq, state, create_time) VALUES (?, ?, ?, ?, ?)");
  int seq = 0;
  for (const char* step : {"List", "En2Ch", "Ch2En"}) {
    ins.bind(1, userId);
    ins.bind(2, step);
    // Gives List 0, En2Ch 1 and Ch2En 2, starting again at 0 for the next user because seq is
    // local.
    ins.bind(3, seq++);
    ins.bind(4, "Active");
    ins.bind(5, createTime);
    ins.exec();
    ins.reset();
  }
}

// Default study steps for every user; the statements already run stay when one fails.
void defaultStepsForEveryUser(Migrator& m) {
  SQLite::Database& db = m.database();
  try {
    // The whole table is emptied first, so a learner's own order and states are replaced by the
    // defaults. The ids come from the users table, so a user without any step rows gets the three
    // as well.
    m.exec("DELETE FROM user_study_steps");
    std::vector<std::string> users;
    SQLite::Statement q(db, "SELECT id FROM users");
    while (q.executeStep()) users.push_back(q.getColumn(0).getString());
    const std::int64_t now = nowSeconds(AppClock::now());
    for (const auto& id : users) {
      insertDefaultSteps(db, id, now);
      appLogger().d("重建用户 " + id + " 的学习步骤: List, En2Ch, Ch2En");
    }
  } catch (const std::exception& e) {
    appLogger().w("重建学习步骤失败: " + errorText(e));
  }
}

// Default study steps for the users present in the table.
void defaultStepsForPresentUsers(Migrator& m) {
  SQLite::Database& db = m.database();
  try {
    std::vector<std::string> users;
    bool any = false;
    {
      // Ids are read from the steps table itself, so a user without step rows gets none, unlike in
      // the step for 16. The inner scope closes the statement before the DELETE on the same table.
      SQLite::Statement q(db, "SELECT user_id, study_step FROM user_study_steps");
      while (q.executeStep()) {
        any = true;
        std::string id = q.getColumn(0).getString();
        // A user can have several rows here; keeping the first sighting prevents a second set of
        // defaults for the same id.
        if (std::find(users.begin(), users.end(), id) == users.end()) users.push_back(std::move(id));
      }
    }
    if (!any) return;
    m.exec("DELETE FROM user_study_steps");
    const std::int64_t now = nowSeconds(AppClock::now());
    for (const auto& id : users) insertDefaultSteps(db, id, now);
    appLogger().i("✅ 修复 user_study_steps 表 DateTime 格式完成,影响 " + std::to_string(users.size()) + " 个用户");
  } catch (const std::exception& e) {
    appLogger().w("修复 user_study_steps DateTime 格式失败: " + errorText(e));
  }
}

// From life value to mastery level.
void lifeValueToMasteryLevel(Migrator& m) {
  SQLite::Database& db = m.database();
  try {
    Savepoint sp(db, "upgrade_mastery_level");
    m.exec("ALTER TABLE learning_words RENAME COLUMN life_value TO mastery_level");
    // Turns the scale round in place after the rename: life value 5 becomes mastery 0, and 0
    // becomes 5. Running it twice would turn it back, so rename and update have to succeed or fail
    // together.
    m.exec("UPDATE learning_words SET mastery_level = 5 - mastery_level");
    // Logged changes are discarded under both spellings of the table name, so no record with the
    // old scale is left.
    m.exec("DELETE FROM user_db_logs WHERE tbl_name = 'learningWords' OR tbl_name = 'learning_words';");
    m.exec("DROP INDEX IF EXISTS idx_learning_words_user_life");
    m.exec("CREATE INDEX IF NOT EXISTS idx_learning_words_user_mastery ON learning_words (user_id, mastery_level)");
    sp.release();
  } catch (const std::exception& e) {
    appLogger().e("升级从 V22 到 V23 失败: " + errorText(e));
    // By now the savepoint has gone out of scope and been rolled back, since it lives inside the
    // try; rethrowing tells the caller that the step was not completed.
    throw;
  }
}

// FSRS columns.
void fsrsColumns(Migrator& m) {
  SQLite::Database& db = m.database();
  Savepoint sp(db, "upgrade_fsrs_columns");
  for (const char* column : {"stability", "difficulty", "elapsed_days", "scheduled_days", "reps", "lapses", "state"}) {
    // Each column is tried by itself, so one that exists already does not keep the others from
    // being added.
    ignoreFailure([&] { m.addColumn(LearningWord::tableInfo(), column); });
  }
  try {
    // A table without mastery_level has nothing to convert and is not rebuilt; the statements
    // after this block run either way.
    if (m.hasColumn("learning_words", "mastery_level")) {
      // Levels become a starting stability: level 4 gives 14.0 with reps 4, while level 0 or NULL
      // gives 0.1 with reps 0. The WHERE leaves rows that already have a non-zero stability
      // untouched.
      m.exec(
          "UPDATE learning_words SET "
          "stability = CASE WHEN mastery_level >= 5 THEN 180.0 WHEN mastery_level = 4 THEN 14.0 "
          "WHEN mastery_level = 3 THEN 6.0 WHEN mastery_level = 2 THEN 3.0 WHEN mastery_level = 1 THEN 1.0 "
          "ELSE 0.1 END, "
          "difficulty = 5.0, reps = COALESCE(mastery_level, 0), state = 2, "
          "elapsed_days = 0, scheduled_days = 0, lapses = 0 "
          "WHERE stability IS NULL OR stability = 0.0");
      // The old indexes go before the rebuild; idx_learning_words_user_mastery covers
      // mastery_level, which the UPDATE above has read for the last time.
      for (const char* index : {"idx_learning_words_user_mastery", "idx_learning_words_user_life",
                                "idx_learning_words_add_time_life"}) {
        m.exec(std::string("DROP INDEX IF EXISTS ") + index);
      }
      m.rebuildTable(LearningWord::tableInfo());
    }
    m.exec("UPDATE learning_words SET batch_id = NULL;");
    m.exec("DELETE FROM user_db_logs WHERE tbl_name = 'learningWords' OR tbl_name = 'learning_words';");
    m.exec("CREATE INDEX IF NOT EXISTS idx_learning_words_user_stability ON learning_words (user_id, stability)");
    m.exec(
        "CREATE INDEX IF NOT EXISTS idx_learning_words_add_time_stability ON learning_words (add_time, stability, "
        "word_id)");
  } catch (const std::exception& e) {
    appLogger().e("升级从 V23 到 V24 失败: " + errorText(e));
    // The savepoint was opened outside this try, so it is still open in the handler and is rolled
    // back as the rethrow leaves the function, the added columns included.
    throw;
  }
  sp.release();
}

// The study configuration as JSON text, keys in the order of StudyConfig; the walkman configuration is
// inserted as the text it is.
std::string studyConfigText(bool autoPlayWord, bool autoPlaySentence, bool showAnswersDirectly, bool enableAllWrong,
                            const std::optional<std::string>& walkman) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string out = std::string("{\"autoPlayWord\":") + flag(autoPlayWord) + ",\"autoPlaySentence\":" +
                    flag(autoPlaySentence) + ",\"showAnswersDirectly\":" + flag(showAnswersDirectly) +
                    ",\"enableAllWrong\":" + flag(enableAllWrong);
  // The text goes in unquoted, so it becomes a nested object only if it is a JSON object itself.
  // An empty text is left out because `"walkman":` with nothing after it would not parse.
  if (walkman && !walkman->empty()) out += ",\"walkman\":" + *walkman;
  return out + "}";
}

// Study configuration column.
void studyConfigColumn(Migrator& m) {
  SQLite::Database& db = m.database();
  Savepoint sp(db, "upgrade_study_config");
  try {
    m.addColumn("users", "study_config", "ALTER TABLE users ADD COLUMN study_config TEXT");
    // A column that an earlier step failed to add reads as unset.
    const auto present = m.columnNames("users");
    // Selecting the literal NULL for a missing column keeps the result positions fixed, so index 5
    // is the walkman text whether or not the column is there.
    auto source = [&](const char* column) {
      if (std::find(present.begin(), present.end(), column) == present.end()) return std::string("NULL");
      return std::string(column);
    };
    SQLite::Statement q(db, "SELECT id, " + source("auto_play_word") + ", " + source("auto_play_sentence") + ", " +
                                source("show_answers_directly") + ", " + source("enable_all_wrong") + ", " +
                                source("walkman_config") + " FROM users");
    std::vector<std::pair<std::string, std::string>> configs;
    while (q.executeStep()) {
      auto isOne = [&](int i) { return !q.getColumn(i).isNull() && q.getColumn(i).getInt64() == 1; };
      std::optional<std::string> walkman;
      if (!q.getColumn(5).isNull()) walkman = q.getColumn(5).getString();
      configs.emplace_back(q.getColumn(0).getString(), studyConfigText(isOne(1), isOne(2), isOne(3), isOne(4), walkman));
    }
    SQLite::Statement u(db, "UPDATE users SET study_config = ? WHERE id = ?");
    for (const auto& [id, config] : configs) {
      u.bind(1, config);
      u.bind(2, id);
      u.exec();
      u.reset();
    }
  } catch (const std::exception& e) {
    appLogger().w("升级 study_config 发生异常: " + errorText(e));
    return;  // the savepoint rolls the half-done step back
  }
  for (const char* column :
       {"walkman_config", "auto_play_word", "auto_play_sentence", "show_answers_directly", "enable_all_wrong"}) {
    // By this point the settings are copied, so a column that cannot be dropped is logged and
    // stays behind while the others are still tried.
    try {
      m.dropColumn("users", column);
    } catch (const std::exception& e) {
      appLogger().w(std::string("DROP COLUMN ") + column + " 失败: " + errorText(e));
    }
  }
  sp.release();
}

// Audit columns on nine tables.
void auditColumnsOnNineTables(Migrator& m) {
  SQLite::Database& db = m.database();
  Savepoint sp(db, "upgrade_audit_columns_9");
  // The nine tables are handled apart from one another: a failed statement is logged and the next
  // column or table goes on.
  for (const char* table : {"local_params", "voted_sentences", "voted_word_images", "dict_groups", "users",
                            "group_and_dict_links", "user_cow_dung_logs", "user_study_daily_stats", "similar_words"}) {
    const std::string t = table;
    for (const auto& [column, label] : {std::pair{"create_time", "createTime"}, std::pair{"update_time", "updateTime"}}) {
      try {
        if (DbRepairs::addAuditColumn(m, t, column)) appLogger().i("✅ 向 " + t + " 补全了 " + column + " 列");
      } catch (const std::exception& e) {
        // This is SQLite's wording for a column that exists already, which is the wanted state and
        // needs no warning.
        if (std::string_view(e.what()).find("duplicate column name") != std::string_view::npos) continue;
        appLogger().w(std::string("添加 ") + label + " 到 " + t + " 失败: " + errorText(e));
      }
    }
    try {
      // Rows without a time get one fixed stamp, so that later reads of these columns do not meet
      // NULL. Times already set are kept.
      m.exec("UPDATE " + db::quoteIdentifier(t) + " SET create_time = 946656000 WHERE create_time IS NULL");
      m.exec("UPDATE " + db::quoteIdentifier(t) + " SET update_time = 946656000 WHERE update_time IS NULL");
    } catch (const std::exception& e) {
      appLogger().e("回填 " + t + " 审计字段失败: " + errorText(e));
    }
  }
  sp.release();
}

// Audit columns on 31 tables; every failure is dropped.
void auditColumnsOnAllTables(Migrator& m) {
  SQLite::Database& db = m.database();
  Savepoint sp(db, "upgrade_audit_columns_31");
  // The list includes the nine tables of the step for 41. A table that does not exist makes its
  // statements fail and is passed over.
  for (const char* table :
       {"users", "local_params", "voted_sentences", "voted_word_images", "learning_dicts", "dicts", "words",
        "user_db_logs", "user_db_versions", "dict_words", "word_images", "verb_tenses", "synonyms", "similar_words",
        "cigens", "cigen_word_links", "meaning_items", "sentences", "learning_words", "book_marks", "dict_groups",
        "group_and_dict_links", "user_study_steps", "dakas", "user_opers", "user_cow_dung_logs", "user_wrong_words",
        "sys_db_version", "local_exceptions", "learning_logs", "user_study_daily_stats"}) {
    const std::string t = table;
    for (const char* column : {"create_time", "update_time"}) {
      ignoreFailure([&] {
        if (DbRepairs::addAuditColumn(m, t, column)) appLogger().i("✅ 向 " + t + " 补全了 " + column + " 列");
      });
    }
    ignoreFailure([&] {
      // Here a stored 0 counts as unset too, which the step for 41 left as it was.
      m.exec("UPDATE " + db::quoteIdentifier(t) + " SET create_time = 946656000 WHERE create_time IS NULL OR create_time = 0");
    });
    ignoreFailure([&] {
      m.exec("UPDATE " + db::quoteIdentifier(t) + " SET update_time = 946656000 WHERE update_time IS NULL OR update_time = 0");
    });
  }
  sp.release();
}

// ---- the duplicate learning-log repair ----

DuplicateLearningLogRepair& installedRepair() {
  // One slot for the process, made at first use and shared by the setter and the step for 57. It
  // starts empty.
  static DuplicateLearningLogRepair repair;
  return repair;
}

Task<void> repairDuplicateLearningLogs(SQLite::Database& db) {
  // A copy held in the coroutine frame stays valid across the await even if another repair is
  // installed meanwhile.
  DuplicateLearningLogRepair repair = installedRepair();
  // With nothing installed the step ends without a change, a log line or a notice.
  if (!repair) co_return;
  // Carries the error text out of the handlers; the reporting below then runs after the savepoint
  // has been rolled back.
  std::string failure;
  try {
    Savepoint sp(db, "upgrade_duplicate_learning_logs");
    co_await repair(db);
    sp.release();
  } catch (const std::exception& e) {
    failure = errorText(e);
  } catch (...) {
    // Other thrown types are turned into text as well, so a failing repair does not stop the later
    // upgrade steps.
    failure = engine::describeError(std::current_exception());
  }
  if (failure.empty()) co_return;
  appLogger().e("⚠️ [迁移 56→57] 重复计分修复失败，跳过本次清理并继续迁移: " + failure);
  DbNotices::current()->event("db_migration_step_failed",
                              {{"stage", std::string("migration_56_57")}, {"error", failure}});
  DbNotices::current()->reportFailure(failure, "重复计分修复失败(迁移 56→57)");
}

// ---- the step table ----

constexpr LogLevel kError = LogLevel::error;
constexpr LogLevel kWarn = LogLevel::warning;

// Adapts a step that does not wait to the frame's step type.
template <auto F>
Task<void> syncStep(Migrator& m, MyDatabase&) {
  F(m);
  co_return;
}
// The unary plus turns a captureless lambda into a plain function pointer, which can be a template
// argument; a lambda with captures would not compile here. Taking __VA_ARGS__ lets the lambda body
// contain commas that the preprocessor would otherwise split on.
#define SYNC_STEP(...) &syncStep<+(__VA_ARGS__)>

Task<void> duplicateLogRepairStep(Migrator& m, MyDatabase&) { co_await repairDuplicateLearningLogs(m.database()); }

const std::vector<UpgradeStep>& stepTable() {
  // Built once, at the first call. The rows rise by target version, with no entry for 5 to 7, 48
  // and 49, and a new step belongs at the end with a higher number. A step names a column in one
  // of two ways: through tableInfo(), which follows today's definition, or with written-out SQL,
  // which is needed for columns that the definition no longer has.
  static const std::vector<UpgradeStep> steps = {
      {2, "_migrateStudyStepFromV1ToV2", SYNC_STEP(studyStepNames)},
      {3, "_migratePopularityLimitFromV2ToV3", SYNC_STEP(popularityLimit)},
      {4, "_migrateFromV3ToV4", SYNC_STEP([](Migrator& m) { m.createTable(LocalException::tableInfo()); })},
      {8, "_migrateFromV7ToV8RemoveLevelsTable",
       SYNC_STEP([](Migrator& m) {
         m.exec("DROP TABLE IF EXISTS levels");
         m.exec("DELETE FROM user_db_logs WHERE tbl_name = 'levels' OR tbl_name = 'level';");
       })},
      {9, "_migrateFromV8ToV9RemoveLevelId",
       SYNC_STEP([](Migrator& m) {
         attempt(kError, "删除 level_id 列失败 (可能是SQLite版本过低): ", [&] { m.dropColumn("users", "level_id"); });
       })},
      {10, "_migrateFromV9ToV10RemoveTodayLearningFields",
       SYNC_STEP([](Migrator& m) {
         // One chain: if the first column cannot be dropped, the second is not tried.
         chain(kError, "删除 is_today_learning_started 或 is_today_learning_finished 列失败 (可能是SQLite版本过低): ",
               [&] { m.dropColumn("users", "is_today_learning_started"); },
               [&] { m.dropColumn("users", "is_today_learning_finished"); });
       })},
      {11, "_migrateFromV10ToV11RemoveTotalScoreField",
       SYNC_STEP([](Migrator& m) {
         attempt(kError, "删除 total_score 列失败 (可能是SQLite版本过低): ", [&] { m.dropColumn("users", "total_score"); });
       })},
      {12, "_migrateFromV11ToV12RemoveVotedChinesesTable",
       SYNC_STEP([](Migrator& m) {
         m.exec("DROP TABLE IF EXISTS voted_chineses");
         m.exec("DELETE FROM user_db_logs WHERE tbl_name = 'voted_chineses' OR tbl_name = 'votedChineses';");
       })},
      {13, "_migrateFromV12ToV13RemoveLearningPositionFields",
       SYNC_STEP([](Migrator& m) {
         // Two separate attempts, so the second column is dropped even when the first cannot be.
         attempt(kWarn, "删除 current_word_id 列失败: ", [&] { m.dropColumn("learning_dicts", "current_word_id"); });
         attempt(kWarn, "删除 current_word_seq 列失败: ", [&] { m.dropColumn("learning_dicts", "current_word_seq"); });
       })},
      {14, "_migrateFromV13ToV14",
       SYNC_STEP([](Migrator& m) {
         attempt(kWarn, "添加 today_learned_times 列失败: ",
                 [&] { m.addColumn(LearningWord::tableInfo(), "today_learned_times"); });
         attempt(kWarn, "删除 last_learning_mode 列失败: ", [&] { m.dropColumn("users", "last_learning_mode"); });
         attempt(kWarn, "删除 last_learning_position 列失败: ",
                 [&] { m.dropColumn("users", "last_learning_position"); });
       })},
      {15, "_migrateFromV14ToV15",
       SYNC_STEP([](Migrator& m) {
         attempt(kWarn, "添加 batch_id 列失败: ", [&] { m.addColumn(LearningWord::tableInfo(), "batch_id"); });
       })},
      {16, "_migrateFromV15ToV16", SYNC_STEP(defaultStepsForEveryUser)},
      {17, "_migrateFromV16ToV17FixDateTimeFormat", SYNC_STEP(defaultStepsForPresentUsers)},
      {18, "_migrateFromV17ToV18AddTodayStudyStarted",
       SYNC_STEP([](Migrator& m) {
         // Not wrapped, so a failure leaves the step and reaches the caller. NOT NULL needs the
         // DEFAULT here: SQLite refuses to add such a column without a default other than NULL.
         m.addColumn("users", "today_study_started",
                       "ALTER TABLE users ADD COLUMN today_study_started INTEGER NOT NULL DEFAULT 0");
       })},
      {19, "_migrateFromV18ToV19AddEditable",
       SYNC_STEP([](Migrator& m) {
         m.addColumn("dicts", "editable", "ALTER TABLE dicts ADD COLUMN editable INTEGER NOT NULL DEFAULT 0");
         // With the new column at 0, this sets 1 for '生词本' whoever owns it and for dictionaries
         // whose owner is not '15118'.
         m.exec("UPDATE dicts SET editable = 1 WHERE name = '生词本' OR owner_id != '15118'");
       })},
      {20, "_migrateFromV19ToV20DropMasteredWordsTable",
       SYNC_STEP([](Migrator& m) {
         attempt(kWarn, "删除 mastered_words 表失败（可能已不存在）: ", [&] { m.exec("DROP TABLE IF EXISTS mastered_words"); });
         m.exec("DELETE FROM user_db_logs WHERE tbl_name = 'masteredWords' OR tbl_name = 'mastered_word';");
       })},
      {21, "_migrateFromV20ToV21AddDeletable",
       SYNC_STEP([](Migrator& m) {
         m.addColumn("dicts", "deletable", "ALTER TABLE dicts ADD COLUMN deletable INTEGER NOT NULL DEFAULT 1");
         // The opposite case, starting from 1. A learner's '已掌握' book is thus editable but not
         // deletable, a learner's book with a name of its own is both, and a book of '15118' not
         // called '生词本' is neither.
         m.exec("UPDATE dicts SET deletable = 0 WHERE name IN ('生词本', '已掌握') OR owner_id = '15118'");
       })},
      {22, "_migrateFromV21ToV22AddLearningSeconds",
       SYNC_STEP([](Migrator& m) {
         chain(kWarn, "添加学习时长字段失败: ", [&] { m.addColumn(User::tableInfo(), "total_learning_seconds"); },
               [&] { m.addColumn(User::tableInfo(), "today_learning_seconds"); });
       })},
      {23, "_migrateFromV22ToV23", SYNC_STEP(lifeValueToMasteryLevel)},
      {24, "_migrateFromV23ToV24", SYNC_STEP(fsrsColumns)},
      {25, "_migrateFromV24ToV25", SYNC_STEP([](Migrator& m) { m.createTable(LearningLog::tableInfo()); })},
      {26, "_migrateFromV25ToV26AddWalkmanConfig",
       SYNC_STEP([](Migrator& m) {
         attempt(kWarn, "添加 walkman_config 字段失败: ", [&] {
           // This column lives for one version: the step for 27 folds it into study_config and
           // drops it, and the users column list does not have it, hence the written-out SQL.
           m.addColumn("users", "walkman_config", "ALTER TABLE users ADD COLUMN walkman_config TEXT");
         });
       })},
      {27, "_migrateFromV26ToV27SwapWalkmanConfigToStudyConfig", SYNC_STEP(studyConfigColumn)},
      {28, "_migrateFromV27ToV28",
       SYNC_STEP([](Migrator& m) {
         attempt(kError, "升级从 V27 到 V28 失败: ", [&] { m.addColumn(Sentence::tableInfo(), "part_of_speech"); });
       })},
      {29, "_migrateFromV28ToV29",
       SYNC_STEP([](Migrator& m) {
         chain(kError, "升级从 V28 到 V29 失败: ", [&] { m.addColumn(Dict::tableInfo(), "base_dict_id"); },
               [&] { m.addColumn(Dict::tableInfo(), "sort_alg"); });
       })},
      {30, "_migrateFromV29ToV30AddDomain",
       SYNC_STEP([](Migrator& m) {
         attempt(LogLevel::info, "Column domain already exists or error: ", [&] { m.addColumn(Dict::tableInfo(), "domain"); });
       })},
      {31, "_migrateFromV30ToV31",
       SYNC_STEP([](Migrator& m) {
         chain(
             kError, "升级从 V30 到 V31 失败: ",
             [&] { m.addColumn("word_images", "status", "ALTER TABLE word_images ADD COLUMN status TEXT"); },
             [&] {
               m.addColumn("word_images", "audit_reason", "ALTER TABLE word_images ADD COLUMN audit_reason TEXT");
             });
       })},
      {32, "_migrateFromV31ToV32",
       SYNC_STEP([](Migrator& m) {
         attempt(kError, "升级从 V31 到 V32 失败: ", [&] { m.addColumn(User::tableInfo(), "apple_user_id"); });
       })},
      {33, "_migrateFromV32ToV33",
       SYNC_STEP([](Migrator& m) {
         chain(kError, "升级从 V32 到 V33 失败: ", [&] { m.addColumn(Cigen::tableInfo(), "spell"); },
               [&] { m.addColumn(Cigen::tableInfo(), "category"); }, [&] { m.addColumn(Cigen::tableInfo(), "meaning_cn"); },
               [&] { m.addColumn(Cigen::tableInfo(), "meaning_en"); });
       })},
      {34, "_migrateFromV33ToV34",
       SYNC_STEP([](Migrator& m) {
         chain(
             kError, "升级从 V33 到 V34 失败: ", [&] { m.addColumn(Sentence::tableInfo(), "owner_id"); },
             [&] { m.addColumn(WordImage::tableInfo(), "owner_id"); }, [&] { m.addColumn(MeaningItem::tableInfo(), "owner_id"); },
             [&] {
               // The last statement has its own guard, so a missing table here is not logged as a
               // failure of the whole step; the step for 35 drops that table anyway.
               ignoreFailure([&] {
                 m.addColumn("word_short_desc_chineses", "owner_id",
                               "ALTER TABLE word_short_desc_chineses ADD COLUMN owner_id TEXT NOT NULL DEFAULT '15118'");
               });
             });
       })},
      {35, "_migrateFromV34ToV35DropWordShortDescChineses",
       SYNC_STEP([](Migrator& m) {
         attempt(kError, "升级从 V34 到 V35 失败: ", [&] { m.exec("DROP TABLE IF EXISTS word_short_desc_chineses"); });
       })},
      {36, "_migrateFromV35ToV36AddCoverUrl",
       SYNC_STEP([](Migrator& m) {
         attempt(kError, "升级从 V35 到 V36 失败: ",
                 [&] { m.addColumn("dicts", "cover_url", "ALTER TABLE dicts ADD COLUMN cover_url TEXT"); });
       })},
      {37, "_migrateFromV36ToV37AddUnitToDictWords",
       SYNC_STEP([](Migrator& m) {
         // The index names `unit`, so the column has to come first; in a chain the index is not
         // tried when adding the column failed.
         chain(
             kError, "升级从 V36 到 V37 失败: ",
             [&] {
               m.addColumn("dict_words", "unit", "ALTER TABLE dict_words ADD COLUMN unit INTEGER NOT NULL DEFAULT 0");
             },
             [&] {
               m.exec("CREATE INDEX IF NOT EXISTS idx_dict_words_dict_unit_seq ON dict_words (dict_id, unit, seq)");
             });
       })},
      {38, "_migrateFromV37ToV38AddDescriptionToDicts",
       SYNC_STEP([](Migrator& m) {
         attempt(kError, "升级从 V37 到 38 失败: ",
                 [&] { m.addColumn("dicts", "description", "ALTER TABLE dicts ADD COLUMN description TEXT"); });
       })},
      {39, "_migrateFromV38ToV39DropSentenceRawFields",
       SYNC_STEP([](Migrator& m) {
         chain(kError, "删除 sentence raw 字段失败 (可能已删除或版本不支持): ",
               [&] { m.dropColumn("sentences", "english_raw"); }, [&] { m.dropColumn("sentences", "chinese_raw"); });
       })},
      {40, "_migrateFromV39ToV40AddUserStudyDailyStats",
       SYNC_STEP([](Migrator& m) { m.createTable(UserStudyDailyStat::tableInfo()); })},
      {41, "_migrateFromV40ToV41AddAuditColumns", SYNC_STEP(auditColumnsOnNineTables)},
      {42, "_migrateFromV41ToV42AddMissingAuditColumns",
       SYNC_STEP([](Migrator& m) { ignoreFailure([&] { auditColumnsOnAllTables(m); }); })},
      {43, "_migrateFromV42ToV43AddPopularityPercent",
       SYNC_STEP([](Migrator& m) { m.addColumn(MeaningItem::tableInfo(), "popularity_percent"); })},
      {44, "_migrateFromV43ToV44AddWordCoordinates",
       SYNC_STEP([](Migrator& m) {
         // The guard is around the loop, so the first column that fails ends it for the rest. The
         // step for 46 drops these columns again, and the words column list does not have them.
         ignoreFailure([&] {
           for (const char* c : {"vec_x", "vec_y", "vec_z"}) {
             m.addColumn("words", c, std::string("ALTER TABLE words ADD COLUMN ") + c + " REAL");
           }
         });
       })},
      {45, "_migrateFromV44ToV45AddSortAlg",
       SYNC_STEP([](Migrator& m) {
         m.addColumn(BookMark::tableInfo(), "sort_alg");
         m.addColumn(LearningDict::tableInfo(), "sort_alg");
       })},
      {46, "_migrateFromV45ToV46",
       SYNC_STEP([](Migrator& m) {
         // The new table and column come first and unguarded, so a failure there is passed on; the
         // old vec columns are dropped last, where a failure is just logged.
         m.createTable(PcaProjectionConfig::tableInfo());
         m.addColumn(Word::tableInfo(), "embedding1bit");
         chain(kWarn, "删除 words 3D 列失败 (可能SQLite版本不支持): ", [&] { m.dropColumn("words", "vec_x"); },
               [&] { m.dropColumn("words", "vec_y"); }, [&] { m.dropColumn("words", "vec_z"); });
       })},
      {47, "_migrateFromV46ToV47", SYNC_STEP([](Migrator& m) { m.addColumn(DictWord::tableInfo(), "semantic_seq"); })},
      {50, "migrateFromV48ToV49UserStudyStepsThreeGroup", SYNC_STEP(&DbRepairs::migrateFromV48ToV49UserStudyStepsThreeGroup)},
      {51, "_migrateFromV50ToV51AddUserBadges", SYNC_STEP([](Migrator& m) { m.createTable(UserBadge::tableInfo()); })},
      {52, "_migrateFromV51ToV52AddMaxMasteredWords",
       SYNC_STEP([](Migrator& m) {
         m.addColumn(User::tableInfo(), "max_mastered_words");
         // The added column is NULL in existing rows, so the maximum starts at the present count:
         // 120 mastered words give a maximum of 120. A value already there is kept.
         m.exec("UPDATE users SET max_mastered_words = mastered_words_count WHERE max_mastered_words IS NULL");
       })},
      {53, "_migrateFromV52ToV53AddLearningWordIsExtra",
       SYNC_STEP([](Migrator& m) { m.addColumn(LearningWord::tableInfo(), "is_extra"); })},
      {54, "_migrateFromV53ToV54AddWordCoreImages", SYNC_STEP([](Migrator& m) { m.createTable(WordCoreImage::tableInfo()); })},
      {55, "addCigenSpellVariants", SYNC_STEP([](Migrator& m) { m.addColumn(Cigen::tableInfo(), "spell_variants"); })},
      {56, "addWordShortDescCn", SYNC_STEP([](Migrator& m) { m.addColumn(Word::tableInfo(), "short_desc_cn"); })},
      {57, "repairDuplicateLearningLogs", &duplicateLogRepairStep},
      {58, "addUserPetStates", SYNC_STEP([](Migrator& m) { m.createTable(UserPetState::tableInfo()); })},
      {59, "addWordPhrases", SYNC_STEP([](Migrator& m) { m.createTable(WordPhrase::tableInfo()); })},
      {60, "fixIllegalLearningWordDifficulty", SYNC_STEP(&DbRepairs::fixIllegalLearningWordDifficulty)},
      {61, "addWordEnDefinition", SYNC_STEP([](Migrator& m) { m.addColumn(Word::tableInfo(), "en_definition"); })},
      {62, "addWrongWordCounts",
       SYNC_STEP([](Migrator& m) {
         m.addColumn(UserWrongWord::tableInfo(), "wrong_count");
         m.addColumn(UserWrongWord::tableInfo(), "in_wrong_book");
       })},
      {63, "addWordOwnerId", SYNC_STEP([](Migrator& m) { m.addColumn(Word::tableInfo(), "owner_id"); })},
  };
  return steps;
}

}  // namespace

const std::vector<UpgradeStep>& schemaUpgradeSteps() { return stepTable(); }

// Has to be called before the step for 57 runs, as that step reads the slot at its start; an empty
// value switches the repair off again.
void setDuplicateLearningLogRepair(DuplicateLearningLogRepair repair) { installedRepair() = std::move(repair); }

}  // namespace vokra
