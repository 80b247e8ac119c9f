/*
 * Builds a database file in the shape of a chosen schema version and fills it with sample rows.
 * writeFixtureDatabase() creates today's tables from the app's declarations, then walks
 * schemaHistory() from its end and lets undo() reverse each change later than that version.
 * fillSampleRows() inserts those parts of sampleRows() that fit, and must be given the version the
 * file was written for. Both steps lean on the catalogue queries at the end. A schema change
 * without a history entry stays in the files of older versions, so the two have to grow together.
 */
#include "tests/support/db_fixtures.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <stdexcept>

#include "app/db/db.h"

namespace vokra::test {

namespace {

using K = SchemaChange::Kind;

// Column definition for flags and counters that undo() adds back. SQLite's rule for ADD COLUMN is
// that a NOT NULL column brings a default other than NULL, so the DEFAULT cannot be left out.
constexpr const char* kFlag = "INTEGER NOT NULL DEFAULT 0";

// The nine tables that gained both create_time and update_time at version 41; buildHistory() turns
// them into 18 entries.
const char* const kRuleEightTables[] = {"local_params",         "voted_sentences",    "voted_word_images",
                                        "dict_groups",          "users",              "group_and_dict_links",
                                        "user_cow_dung_logs",   "user_study_daily_stats", "similar_words"};

// Lists the changes oldest first, and within one version in an order whose reverse can be carried
// out. Version 23 shows why: going back, the index on mastery_level goes first, then the column
// becomes life_value again, and only then can the index over life_value be created.
std::vector<SchemaChange> buildHistory() {
  // An entry holds the version that made the change, its kind, the table, the column or index
  // name, and what undo() needs to bring the old state back: a type for a dropped column, a CREATE
  // statement for a dropped or reshaped table, the former name for a renamed column, the column
  // list for a dropped index. For a created index undo() needs only the name.
  std::vector<SchemaChange> h = {
      {4, K::createTable, "local_exceptions"},
      {8, K::dropTable, "levels", nullptr,
       "CREATE TABLE levels (id TEXT NOT NULL PRIMARY KEY, name TEXT NOT NULL, min_score INTEGER NOT NULL DEFAULT 0, "
       "create_time INTEGER NOT NULL)"},
      {9, K::dropColumn, "users", "level_id", "TEXT"},
      {10, K::dropColumn, "users", "is_today_learning_started", kFlag},
      {10, K::dropColumn, "users", "is_today_learning_finished", kFlag},
      {11, K::dropColumn, "users", "total_score", kFlag},
      {12, K::dropTable, "voted_chineses", nullptr,
       "CREATE TABLE voted_chineses (user_id TEXT NOT NULL, chinese_id TEXT NOT NULL, vote TEXT NOT NULL, "
       "PRIMARY KEY (user_id, chinese_id))"},
      {13, K::dropColumn, "learning_dicts", "current_word_id", "TEXT"},
      {13, K::dropColumn, "learning_dicts", "current_word_seq", "INTEGER"},
      {14, K::addColumn, "learning_words", "today_learned_times"},
      {14, K::dropColumn, "users", "last_learning_mode", "TEXT"},
      {14, K::dropColumn, "users", "last_learning_position", "INTEGER"},
      {15, K::addColumn, "learning_words", "batch_id"},
      {18, K::addColumn, "users", "today_study_started"},
      {19, K::addColumn, "dicts", "editable"},
      {20, K::dropTable, "mastered_words", nullptr,
       "CREATE TABLE mastered_words (user_id TEXT NOT NULL, word_id TEXT NOT NULL, create_time INTEGER NOT NULL, "
       "PRIMARY KEY (user_id, word_id))"},
      {21, K::addColumn, "dicts", "deletable"},
      {22, K::addColumn, "users", "total_learning_seconds"},
      {22, K::addColumn, "users", "today_learning_seconds"},
      {23, K::dropIndex, "learning_words", "idx_learning_words_user_life", "user_id, life_value"},
      {23, K::renameColumn, "learning_words", "mastery_level", "life_value"},
      {23, K::createIndex, "learning_words", "idx_learning_words_user_mastery", "user_id, mastery_level"},
      {24, K::dropIndex, "learning_words", "idx_learning_words_add_time_life", "add_time, mastery_level, word_id"},
      {24, K::dropIndex, "learning_words", "idx_learning_words_user_mastery", "user_id, mastery_level"},
      {24, K::dropColumn, "learning_words", "mastery_level", "INTEGER"},
      {24, K::addColumn, "learning_words", "stability"},
      {24, K::addColumn, "learning_words", "difficulty"},
      {24, K::addColumn, "learning_words", "elapsed_days"},
      {24, K::addColumn, "learning_words", "scheduled_days"},
      {24, K::addColumn, "learning_words", "reps"},
      {24, K::addColumn, "learning_words", "lapses"},
      {24, K::addColumn, "learning_words", "state"},
      {24, K::createIndex, "learning_words", "idx_learning_words_user_stability", "user_id, stability"},
      {24, K::createIndex, "learning_words", "idx_learning_words_add_time_stability", "add_time, stability, word_id"},
      {25, K::createTable, "learning_logs"},
      {26, K::addColumn, "users", "walkman_config"},
      {27, K::dropColumn, "users", "walkman_config", "TEXT"},
      {27, K::dropColumn, "users", "auto_play_word", kFlag},
      {27, K::dropColumn, "users", "auto_play_sentence", kFlag},
      {27, K::dropColumn, "users", "show_answers_directly", kFlag},
      {27, K::dropColumn, "users", "enable_all_wrong", kFlag},
      {27, K::addColumn, "users", "study_config"},
      {28, K::addColumn, "sentences", "part_of_speech"},
      {29, K::addColumn, "dicts", "base_dict_id"},
      {29, K::addColumn, "dicts", "sort_alg"},
      {30, K::addColumn, "dicts", "domain"},
      {31, K::addColumn, "word_images", "status"},
      {31, K::addColumn, "word_images", "audit_reason"},
      {32, K::addColumn, "users", "apple_user_id"},
      {33, K::addColumn, "cigens", "spell"},
      {33, K::addColumn, "cigens", "category"},
      {33, K::addColumn, "cigens", "meaning_cn"},
      {33, K::addColumn, "cigens", "meaning_en"},
      {34, K::addColumn, "sentences", "owner_id"},
      {34, K::addColumn, "word_images", "owner_id"},
      {34, K::addColumn, "meaning_items", "owner_id"},
      {34, K::addColumn, "word_short_desc_chineses", "owner_id"},
      {35, K::dropTable, "word_short_desc_chineses", nullptr,
       "CREATE TABLE word_short_desc_chineses (id TEXT NOT NULL PRIMARY KEY, word_id TEXT NOT NULL, "
       "content TEXT NOT NULL, create_time INTEGER NOT NULL, owner_id TEXT NOT NULL DEFAULT '15118')"},
      {36, K::addColumn, "dicts", "cover_url"},
      {37, K::addColumn, "dict_words", "unit"},
      {37, K::createIndex, "dict_words", "idx_dict_words_dict_unit_seq", "dict_id, unit, seq"},
      {38, K::addColumn, "dicts", "description"},
      {39, K::dropColumn, "sentences", "english_raw", "TEXT"},
      {39, K::dropColumn, "sentences", "chinese_raw", "TEXT"},
      {40, K::createTable, "user_study_daily_stats"},
  };
  // These entries must follow the version 40 one that creates user_study_daily_stats. Going back
  // to 39, the two columns are dropped while the table still exists, and then the table itself; in
  // the other order DROP COLUMN would fail on a missing table.
  for (const char* t : kRuleEightTables) {
    h.push_back({41, K::addColumn, t, "create_time"});
    h.push_back({41, K::addColumn, t, "update_time"});
  }
  // An old definition has to match the table just before its own change, with the columns that
  // earlier entries added. The one for user_study_steps at 49 includes update_time, because a file
  // for version 41 goes on to undo entry 42, which drops that column. Likewise vec_x comes back as
  // REAL when 46 is undone, stays in a file for version 45, and is dropped again by entry 44 in a
  // file for version 43.
  const std::vector<SchemaChange> later = {
      {42, K::addColumn, "user_study_steps", "update_time"},
      {43, K::addColumn, "meaning_items", "popularity_percent"},
      {44, K::addColumn, "words", "vec_x"},
      {44, K::addColumn, "words", "vec_y"},
      {44, K::addColumn, "words", "vec_z"},
      {45, K::addColumn, "book_marks", "sort_alg"},
      {45, K::addColumn, "learning_dicts", "sort_alg"},
      {46, K::createTable, "pca_projection_configs"},
      {46, K::addColumn, "words", "embedding1bit"},
      {46, K::dropColumn, "words", "vec_x", "REAL"},
      {46, K::dropColumn, "words", "vec_y", "REAL"},
      {46, K::dropColumn, "words", "vec_z", "REAL"},
      {47, K::addColumn, "dict_words", "semantic_seq"},
      {49, K::reshapeTable, "user_study_steps", nullptr,
       "CREATE TABLE user_study_steps (user_id TEXT NOT NULL, study_step TEXT NOT NULL, seq INTEGER NOT NULL, "
       "state TEXT NOT NULL, create_time INTEGER NOT NULL, update_time INTEGER NOT NULL DEFAULT 946656000, "
       "PRIMARY KEY (user_id, study_step))"},
      {51, K::createTable, "user_badges"},
      {52, K::addColumn, "users", "max_mastered_words"},
      {53, K::addColumn, "learning_words", "is_extra"},
      {54, K::createTable, "word_core_images"},
      {55, K::addColumn, "cigens", "spell_variants"},
      {56, K::addColumn, "words", "short_desc_cn"},
      {58, K::createTable, "user_pet_states"},
      {59, K::createTable, "word_phrases"},
      {61, K::addColumn, "words", "en_definition"},
      {62, K::addColumn, "user_wrong_words", "wrong_count"},
      {62, K::addColumn, "user_wrong_words", "in_wrong_book"},
      {63, K::addColumn, "words", "owner_id"},
  };
  // Appended last, so that versions never decrease from the start of the list to its end, which
  // the backward walk relies on.
  h.insert(h.end(), later.begin(), later.end());
  return h;
}

// Quotes a name for SQL. The study steps have a column called `group`, a keyword that would be a
// syntax error when written bare.
std::string q(const std::string& name) { return "\"" + name + "\""; }

// Drops the indexes over a column, which SQLite refuses to drop while they exist.
void dropIndexesOver(SQLite::Database& db, const std::string& table, const std::string& column) {
  // The names are collected into a list beforehand, so no query on sqlite_master is open while
  // indexes are dropped. Automatic indexes are absent from that list; SQLite would refuse to drop
  // them.
  for (const auto& index : tableIndexes(db, table)) {
    SQLite::Statement cols(db, "SELECT name FROM pragma_index_info(?)");
    cols.bind(1, index);
    // The loop reads on to the last row even after a hit, so the query has finished when the DROP
    // INDEX below runs; SQLite can refuse a drop while a read is still open.
    bool covers = false;
    while (cols.executeStep()) covers = covers || cols.getColumn(0).getString() == column;
    if (covers) db.exec("DROP INDEX " + q(index));
  }
}

// Takes the schema from the state after one change to the state before it. It expects every later
// change to be undone already, since the names in the entry are those in force at that version.
// Only the structure is restored: a column or table that comes back holds no former data, which is
// why sample rows are filled in afterwards.
void undo(SQLite::Database& db, const SchemaChange& c) {
  const std::string t = c.table;
  switch (c.kind) {
    case K::createTable:
      // Takes the table's own indexes along, so those need no separate step.
      db.exec("DROP TABLE IF EXISTS " + q(t));
      break;
    case K::dropTable:
    case K::reshapeTable:
      // The table in today's shape must go before the old CREATE statement can use its name. For a
      // table that today's schema lacks, IF EXISTS turns this into a no-op, which lets both kinds
      // share the branch.
      db.exec("DROP TABLE IF EXISTS " + q(t));
      db.exec(c.old);
      break;
    case K::addColumn:
      // Has to come first: DROP COLUMN fails on an indexed column. This also catches indexes
      // without a history entry of their own.
      dropIndexesOver(db, t, c.column);
      db.exec("ALTER TABLE " + q(t) + " DROP COLUMN " + q(c.column));
      break;
    case K::dropColumn:
      // SQLite puts the column at the end of the table, so column positions can differ from a file
      // that really grew up through the versions. Code working on a fixture should go by column
      // names, as fillSampleRows() does.
      db.exec("ALTER TABLE " + q(t) + " ADD COLUMN " + q(c.column) + " " + c.old);
      break;
    case K::renameColumn:
      // `column` is the newer name and `old` the earlier one, so version 23 turns mastery_level
      // back into life_value. SQLite rewrites indexes over the column too:
      // idx_learning_words_add_time_life, brought back on mastery_level by undoing 24, then covers
      // life_value.
      db.exec("ALTER TABLE " + q(t) + " RENAME COLUMN " + q(c.column) + " TO " + q(c.old));
      break;
    case K::createIndex:
      // For index entries `column` holds the index name. IF EXISTS matters because the index may
      // be gone already, together with a column or table undone before it.
      db.exec("DROP INDEX IF EXISTS " + q(c.column));
      break;
    case K::dropIndex:
      // `old` is the bare column list and goes between the parentheses as it stands. Those columns
      // must exist by now, so in the history a dropped index stands before the dropped or renamed
      // column it covers.
      db.exec("CREATE INDEX IF NOT EXISTS " + q(c.column) + " ON " + q(t) + " (" + c.old + ")");
      break;
  }
}

using V = db::SqlValue;
constexpr std::int64_t kCreated = 1709251200;  // 2024-03-01 08:00 at UTC+8
// 604800 seconds, exactly seven days, after kCreated. As the two differ, a step that mixes up the
// creation and update times shows in the result.
constexpr std::int64_t kUpdated = 1709856000;

// Describes each row once for all versions: it may name columns that never existed together, such
// as walkman_config and study_config, and fillSampleRows() leaves out those the file lacks. User
// u2 omits many optional values, so columns like level_id keep their defaults there. Log row l4
// repeats the keys of l1 and l3 under another table, which exposes a step that goes by the
// record's text alone. The two numbers after some rows limit the versions they belong to.
std::vector<SampleRow> buildSamples() {
  // Wrapped once here because nearly every row repeats them. The day values 1709222400 lie 28800
  // seconds before kCreated: midnight of the same day at UTC+8.
  const V created(kCreated), updated(kUpdated);
  return {
      {"users",
       {{"id", "u1"}, {"user_name", "lily@example.com"}, {"nick_name", "Lily"}, {"game_score", 30},
        {"daka_score", 12}, {"learned_days", 40}, {"words_per_day", 20}, {"daka_day_count", 38},
        {"mastered_words_count", 120}, {"cow_dung", 105}, {"throw_dice_chance", 1},
        {"continuous_daka_day_count", 6}, {"max_continuous_daka_day_count", 15}, {"level_id", "L3"},
        {"is_today_learning_started", 1}, {"is_today_learning_finished", 0}, {"total_score", 880},
        {"last_learning_mode", "List"}, {"last_learning_position", 17}, {"auto_play_word", 1},
        {"auto_play_sentence", 0}, {"show_answers_directly", 0}, {"enable_all_wrong", 0},
        {"walkman_config", "{\"playSentence\":true,\"intervalSeconds\":3}"}, {"today_study_started", 1},
        {"total_learning_seconds", 36000}, {"today_learning_seconds", 600}, {"apple_user_id", "apple.u1"},
        {"study_config", "{\"autoPlayWord\":true}"}, {"max_mastered_words", 150}, {"create_time", created},
        {"update_time", updated}}},
      {"users",
       {{"id", "u2"}, {"user_name", "tom@example.com"}, {"nick_name", "Tom"}, {"game_score", 0}, {"daka_score", 0},
        {"learned_days", 2}, {"words_per_day", 10}, {"daka_day_count", 1}, {"mastered_words_count", 3},
        {"cow_dung", 10}, {"throw_dice_chance", 0}, {"continuous_daka_day_count", 1},
        {"max_continuous_daka_day_count", 1}, {"auto_play_word", 0}, {"auto_play_sentence", 1},
        {"show_answers_directly", 0}, {"enable_all_wrong", 1}, {"create_time", created},
        {"update_time", updated}}},
      {"local_params", {{"name", "isDarkMode"}, {"value", "true"}, {"create_time", created}, {"update_time", updated}}},
      {"dicts",
       {{"id", "d1"}, {"name", "生词本"}, {"owner_id", "u1"}, {"is_ready", 1}, {"is_shared", 0}, {"visible", 1},
        {"word_count", 1}, {"popularity_limit", 0}, {"editable", 1}, {"deletable", 0}, {"create_time", created},
        {"update_time", updated}}},
      {"dicts",
       {{"id", "d2"}, {"name", "四级核心词汇"}, {"owner_id", "15118"}, {"is_ready", 1}, {"is_shared", 1},
        {"visible", 1}, {"word_count", 2}, {"popularity_limit", 3000}, {"editable", 0}, {"deletable", 0},
        {"base_dict_id", "d0"}, {"sort_alg", "UNIT"}, {"domain", "exam"}, {"cover_url", "covers/cet4.png"},
        {"description", "大学英语四级"}, {"create_time", created}, {"update_time", updated}}},
      {"words",
       {{"id", "w1"}, {"spell", "apple"}, {"popularity", 120}, {"british_pronounce", "ˈæpl"},
        {"america_pronounce", "ˈæpəl"}, {"short_desc", "a round fruit"}, {"vec_x", 0.5}, {"vec_y", -0.25},
        {"vec_z", 1.0}, {"short_desc_cn", "苹果"}, {"en_definition", "the round fruit of a tree"},
        {"owner_id", "15118"}, {"create_time", created}, {"update_time", updated}}},
      {"words",
       {{"id", "w2"}, {"spell", "banana"}, {"popularity", 800}, {"create_time", created}, {"update_time", updated}}},
      {"dict_words",
       {{"dict_id", "d2"}, {"word_id", "w1"}, {"seq", 1}, {"unit", 1}, {"semantic_seq", 4}, {"create_time", created},
        {"update_time", updated}}},
      {"dict_words", {{"dict_id", "d1"}, {"word_id", "w2"}, {"seq", 1}, {"create_time", created}, {"update_time", updated}}},
      {"meaning_items",
       {{"id", "m1"}, {"word_id", "w1"}, {"dict_id", "0"}, {"ci_xing", "n."}, {"meaning", "苹果"}, {"popularity", 1},
        {"popularity_percent", 90}, {"owner_id", "15118"}, {"create_time", created}, {"update_time", updated}}},
      {"sentences",
       {{"id", "s1"}, {"english", "I eat an apple every day."}, {"chinese", "我每天吃一个苹果。"},
        {"english_digest", "i eat an apple every day"}, {"the_type", "normal"}, {"hand_count", 3},
        {"foot_count", 0}, {"author_id", "15118"}, {"meaning_item_id", "m1"}, {"word_meaning", "苹果"},
        {"english_raw", "I eat an <b>apple</b> every day."}, {"chinese_raw", "我每天吃一个<b>苹果</b>。"},
        {"part_of_speech", "n."}, {"create_time", created}, {"update_time", updated}}},
      {"word_images",
       {{"id", "img1"}, {"image_file", "apple.jpg"}, {"foot", 0}, {"hand", 2}, {"author_id", "15118"},
        {"word_id", "w1"}, {"status", "APPROVED"}, {"create_time", created}, {"update_time", updated}}},
      {"cigens",
       {{"id", "c1"}, {"description", "pom- 果实"}, {"spell", "pom"}, {"category", "root"}, {"meaning_cn", "果实"},
        {"spell_variants", "pomi"}, {"create_time", created}, {"update_time", updated}}},
      {"similar_words",
       {{"word_id", "w1"}, {"similar_word_id", "w2"}, {"similar_word_spell", "banana"}, {"distance", 5},
        {"create_time", created}, {"update_time", updated}}},
      {"learning_dicts",
       {{"user_id", "u1"}, {"dict_id", "d2"}, {"is_privileged", 0}, {"fetch_mastered", 1},
        {"current_word_id", "w1"}, {"current_word_seq", 1}, {"sort_alg", "RANDOM"}, {"create_time", created},
        {"update_time", updated}}},
      // Life value 1 is mastery level 4; life value 5 is mastery level 0.
      {"learning_words",
       {{"user_id", "u1"}, {"word_id", "w1"}, {"add_day", 20240301}, {"add_time", kCreated},
        {"last_learning_date", kUpdated}, {"learning_order", 1}, {"is_today_new_word", 0}, {"learned_times", 5},
        {"life_value", 1}, {"mastery_level", 4}, {"batch_id", 7}, {"today_learned_times", 2}, {"stability", 3.5},
        {"difficulty", 6.2}, {"elapsed_days", 2}, {"scheduled_days", 4}, {"reps", 3}, {"lapses", 1}, {"state", 2},
        {"is_extra", 1}, {"create_time", created}, {"update_time", updated}}},
      {"learning_words",
       {{"user_id", "u1"}, {"word_id", "w2"}, {"add_day", 20240301}, {"add_time", kCreated}, {"learning_order", 2},
        {"is_today_new_word", 1}, {"learned_times", 0}, {"life_value", 5}, {"mastery_level", 0},
        {"batch_id", 7}, {"stability", 3.5}, {"difficulty", 6.2}, {"reps", 1}, {"create_time", created},
        {"update_time", updated}}},
      {"user_wrong_words",
       {{"user_id", "u1"}, {"word_id", "w2"}, {"wrong_count", 3}, {"in_wrong_book", 0}, {"create_time", created},
        {"update_time", updated}}},
      {"book_marks",
       {{"id", "bm1"}, {"user_id", "u1"}, {"book_mark_name", "四级核心词汇"}, {"spell", "banana"}, {"position", 2},
        {"sort_alg", "RANDOM"}, {"create_time", created}, {"update_time", updated}}},
      {"dakas",
       {{"user_id", "u1"}, {"for_learning_date", 1709222400}, {"text_content", "坚持就是胜利"},
        {"create_time", created}, {"update_time", updated}}},
      {"user_opers",
       {{"id", "op1"}, {"user_id", "u1"}, {"oper_type", "LOGIN"}, {"oper_time", kCreated}, {"create_time", created},
        {"update_time", updated}}},
      {"user_cow_dung_logs",
       {{"id", "cd1"}, {"user_id", "u1"}, {"delta", 5}, {"cow_dung", 105}, {"the_time", kCreated},
        {"reason", "打卡奖励"}, {"create_time", created}, {"update_time", updated}}},
      {"user_db_versions", {{"user_id", "u1"}, {"version", 42}, {"create_time", created}, {"update_time", updated}}},
      {"learning_logs",
       {{"id", "ll1"}, {"user_id", "u1"}, {"word_id", "w1"}, {"rating", 3}, {"stability", 3.5},
        {"difficulty", 6.2}, {"elapsed_days", 2}, {"scheduled_days", 4}, {"create_time", created},
        {"update_time", updated}}},
      {"user_study_daily_stats",
       {{"user_id", "u1"}, {"date", 1709222400}, {"study_seconds", 600}, {"review_count", 12},
        {"create_time", created}, {"update_time", updated}}},
      {"user_badges",
       {{"id", "b1"}, {"user_id", "u1"}, {"badge_code", "FIRST_DAKA"}, {"unlocked_at", kCreated},
        {"create_time", created}, {"update_time", updated}}},
      {"user_pet_states", {{"id", "p1"}, {"user_id", "u1"}, {"stage_index", 2}, {"total_feedings", 9}}},
      {"word_phrases",
       {{"id", "ph1"}, {"word_id", "w1"}, {"phrase", "apple of one's eye"}, {"meaning_cn", "掌上明珠"},
        {"source", "dict"}, {"display_index", 1}}},
      {"levels", {{"id", "L3"}, {"name", "三级"}, {"min_score", 500}, {"create_time", created}}},
      {"voted_chineses", {{"user_id", "u1"}, {"chinese_id", "s1"}, {"vote", "up"}}},
      {"mastered_words", {{"user_id", "u1"}, {"word_id", "w1"}, {"create_time", created}}},
      // The single-list study steps; "Word" and "Meaning" were renamed at version 2.
      {"user_study_steps", {{"user_id", "u1"}, {"study_step", "List"}, {"seq", 0}, {"state", "Active"}, {"create_time", created}, {"update_time", updated}}, 1, 49},
      {"user_study_steps", {{"user_id", "u1"}, {"study_step", "Word"}, {"seq", 1}, {"state", "Active"}, {"create_time", created}, {"update_time", updated}}, 1, 2},
      {"user_study_steps", {{"user_id", "u1"}, {"study_step", "Meaning"}, {"seq", 2}, {"state", "Active"}, {"create_time", created}, {"update_time", updated}}, 1, 2},
      {"user_study_steps", {{"user_id", "u1"}, {"study_step", "En2Ch"}, {"seq", 1}, {"state", "Active"}, {"create_time", created}, {"update_time", updated}}, 2, 49},
      {"user_study_steps", {{"user_id", "u1"}, {"study_step", "Ch2En"}, {"seq", 2}, {"state", "Active"}, {"create_time", created}, {"update_time", updated}}, 2, 49},
      {"user_study_steps", {{"user_id", "u1"}, {"study_step", "EnSentence2Ch"}, {"seq", 3}, {"state", "Active"}, {"create_time", created}, {"update_time", updated}}, 1, 49},
      {"user_study_steps", {{"user_id", "u1"}, {"study_step", "ChSentence2En"}, {"seq", 4}, {"state", "Inactive"}, {"create_time", created}, {"update_time", updated}}, 1, 49},
      // The three-group study steps.
      {"user_study_steps", {{"user_id", "u1"}, {"scope", "new"}, {"group", "check"}, {"study_step", "En2Ch"}, {"seq", 0}, {"state", "Active"}, {"create_time", created}, {"update_time", updated}}, 49},
      {"user_study_steps", {{"user_id", "u1"}, {"scope", "review"}, {"group", "check"}, {"study_step", "Ch2En"}, {"seq", 0}, {"state", "Active"}, {"create_time", created}, {"update_time", updated}}, 49},
      // Change-log rows: rewritten, deleted or left alone by the steps.
      {"user_db_logs", {{"id", "l1"}, {"operate", "UPDATE"}, {"record_id", "u1|Word"}, {"record", "{\"userId\":\"u1\",\"studyStep\":\"Word\",\"seq\":1}"}, {"tbl_name", "userStudySteps"}, {"user_id", "u1"}, {"version", 0}, {"create_time", created}, {"update_time", updated}}},
      {"user_db_logs", {{"id", "l2"}, {"operate", "INSERT"}, {"record_id", "u1|List"}, {"record", "{\"userId\": \"u1\", \"seq\": 0}"}, {"tbl_name", "userStudySteps"}, {"user_id", "u1"}, {"version", 0}, {"create_time", created}, {"update_time", updated}}},
      {"user_db_logs", {{"id", "l3"}, {"operate", "UPDATE"}, {"record_id", "d1"}, {"record", "{\"id\":\"d1\",\"name\":\"生词本\",\"popularityLimit\":0}"}, {"tbl_name", "dicts"}, {"user_id", "u1"}, {"version", 0}, {"create_time", created}, {"update_time", updated}}},
      {"user_db_logs", {{"id", "l4"}, {"operate", "UPDATE"}, {"record_id", "u1"}, {"record", "{\"id\":\"u1\",\"studyStep\":\"Word\",\"popularityLimit\":0}"}, {"tbl_name", "users"}, {"user_id", "u1"}, {"version", 0}, {"create_time", created}, {"update_time", updated}}},
      {"user_db_logs", {{"id", "l5"}, {"operate", "UPDATE"}, {"record_id", "u1|w1"}, {"record", "{\"wordId\":\"w1\"}"}, {"tbl_name", "learningWords"}, {"user_id", "u1"}, {"version", 0}, {"create_time", created}, {"update_time", updated}}},
      {"user_db_logs", {{"id", "l6"}, {"operate", "INSERT"}, {"record_id", "L3"}, {"record", "{\"id\":\"L3\"}"}, {"tbl_name", "levels"}, {"user_id", "u1"}, {"version", 0}, {"create_time", created}, {"update_time", updated}}},
      {"user_db_logs", {{"id", "l7"}, {"operate", "INSERT"}, {"record_id", "s1"}, {"record", "{\"chineseId\":\"s1\"}"}, {"tbl_name", "votedChineses"}, {"user_id", "u1"}, {"version", 0}, {"create_time", created}, {"update_time", updated}}},
      {"user_db_logs", {{"id", "l8"}, {"operate", "INSERT"}, {"record_id", "u1|w1"}, {"record", "{\"wordId\":\"w1\"}"}, {"tbl_name", "masteredWords"}, {"user_id", "u1"}, {"version", 0}, {"create_time", created}, {"update_time", updated}}},
  };
}

}  // namespace

// Built on the first call and kept until the process ends, so callers may hold on to the
// reference.
const std::vector<SchemaChange>& schemaHistory() {
  static const std::vector<SchemaChange> history = buildHistory();
  return history;
}

// Writes the file for `version`, without any rows. The work starts from the newest schema and goes
// backwards, so a table that never changed needs no entry in the history.
void writeFixtureDatabase(const std::string& path, int version) {
  // Checked before the file is opened, so a wrong version leaves no file behind.
  if (version < 1 || version > MyDatabase::kSchemaVersion) throw std::invalid_argument("no such schema version");
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // One transaction around all statements: an exception on the way rolls the schema back instead
  // of leaving a half-undone one, and the many small changes need a single commit.
  SQLite::Transaction tx(db);
  // All tables come before any index, because CREATE INDEX needs its table.
  for (const TableEntry& e : MyDatabase::allSchemaEntities()) db.exec(db::createTableSql(*e.info, e.sqlName));
  // The indexes the declarations name, as the old creation made them; the hot queries' own ones are
  // made by every upgrade, so a file of an older version has none of them.
  for (const TableEntry& e : MyDatabase::allSchemaEntities()) {
    for (const auto& index : e.info->indexes)
      if (index.use == db::IndexDef::Use::schema || version == MyDatabase::kSchemaVersion)
        db.exec(db::createIndexSql(*e.info, index));
  }
  const auto& history = schemaHistory();
  // Backwards, as later changes rest on earlier ones.
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    // A change belongs to the version that made it. A file for 23 keeps life_value renamed to
    // mastery_level and undoes 24 and later; a file for 22 has the rename undone as well. Where no
    // entry carries a number, as with 48, the files for 47 and 48 have the same tables and differ
    // only in the stamp.
    if (it->version > version) undo(db, *it);
  }
  db.exec("PRAGMA user_version = " + std::to_string(version));
  tx.commit();
}

// Shared and built once, like the history; tests can compare an upgraded file against the same
// values that were written.
const std::vector<SampleRow>& sampleRows() {
  static const std::vector<SampleRow> rows = buildSamples();
  return rows;
}

// Reads the actual tables and columns of the file instead of working them out from the history, so
// a row adapts itself. The first learning_words row stores life_value 1 at version 22,
// mastery_level 4 at 23, and from 24 on neither, but stability 3.5 instead.
void fillSampleRows(SQLite::Database& db, int version) {
  for (const SampleRow& row : sampleRows()) {
    // `from` is included and `until` is not: a row marked 1, 2 exists at version 1 only, and its
    // successor marked 2, 49 at versions 2 to 48. That is how the study step Word gives way to
    // En2Ch. The table check drops rows such as the one for levels, whose table ends at version 8.
    if (version < row.from || version >= row.until || !tableExists(db, row.table)) continue;
    const auto columns = tableColumns(db, row.table);
    std::string names, marks;
    db::Params params;
    for (const auto& [column, value] : row.values) {
      // Skips a value whose column this version lacks; naming it would make the INSERT fail.
      if (std::find(columns.begin(), columns.end(), column) == columns.end()) continue;
      // Names, marks and parameters grow together, one of each per column kept, because binding
      // goes by position. With id and name kept, the statement reads ("id", "name") VALUES (?, ?).
      names += (names.empty() ? "" : ", ") + q(column);
      marks += marks.empty() ? "?" : ", ?";
      params.push_back(value);
    }
    SQLite::Statement ins(db, "INSERT INTO " + q(row.table) + " (" + names + ") VALUES (" + marks + ")");
    db::bindParams(ins, params);
    ins.exec();
  }
}

bool tableExists(SQLite::Database& db, const std::string& table) {
  // Compares the name exactly, upper and lower case included, although SQLite itself ignores case
  // in table names. Views do not count.
  SQLite::Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  s.bind(1, table);
  return s.executeStep();
}

std::vector<std::string> tableColumns(SQLite::Database& db, const std::string& table) {
  std::vector<std::string> out;
  // Gives the names in the table's own order, and none for a table that does not exist, so an
  // empty result is no error.
  SQLite::Statement s(db, "SELECT name FROM pragma_table_info(?)");
  s.bind(1, table);
  while (s.executeStep()) out.push_back(s.getColumn(0).getString());
  return out;
}

std::vector<std::string> tableIndexes(SQLite::Database& db, const std::string& table) {
  std::vector<std::string> out;
  // Indexes that SQLite makes by itself for PRIMARY KEY and UNIQUE have no SQL text and are left
  // out; what remains was made by CREATE INDEX and can be dropped.
  SQLite::Statement s(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL "
                          "ORDER BY name");
  s.bind(1, table);
  while (s.executeStep()) out.push_back(s.getColumn(0).getString());
  return out;
}

std::vector<std::string> allTableNames(SQLite::Database& db) {
  std::vector<std::string> out;
  // Leaves out SQLite's own tables, such as sqlite_sequence. In LIKE the underscore stands for any
  // one character, so the pattern is slightly wider than the reserved prefix. Sorting makes lists
  // from two files comparable.
  SQLite::Statement s(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  while (s.executeStep()) out.push_back(s.getColumn(0).getString());
  return out;
}

// A database that was never stamped answers 0, a number below the lowest version
// writeFixtureDatabase() accepts.
int userVersion(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); }

}  // namespace vokra::test
