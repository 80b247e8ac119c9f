// Single upgrade steps on small files of the version just below them.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "app/db/db.h"
#include "app/db/migrator.h"
#include "app/db/upgrade/schema_upgrades.h"
#include "app/global.h"
#include "tests/support/db_fixtures.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using namespace vokra::test;

namespace {

// An empty file of `version` on which one step runs by itself.
class StepFile {
 public:
  // Opening happens after writeFixtureDatabase has finished the file. The mode lacks OPEN_CREATE,
  // so a missing fixture throws here instead of giving the test a new, empty database.
  explicit StepFile(int version) : _path(_dir.file("db.sqlite")) {
    writeFixtureDatabase(_path, version);
    _db = std::make_unique<SQLite::Database>(_path, SQLite::OPEN_READWRITE);
  }
  SQLite::Database& db() { return *_db; }
  // Picks the step by its exact threshold, so a test for runStep(27) exercises that step alone and
  // not the chain of steps a real upgrade would walk. It returns void because FAIL() expands to a
  // plain return, which a function with a result could not hold.
  void runStep(int below) {
    for (const UpgradeStep& step : schemaUpgradeSteps()) {
      if (step.below != below) continue;
      Migrator m(*_db);
      // The step receives the migrator and a database object over the same connection. Both are
      // locals, so the step has to be run to its end here, before they go out of scope.
      MyDatabase borrowed(*_db);
      runUntilComplete(step.run(m, borrowed));
      return;
    }
    FAIL() << "no step below " << below;
  }

 private:
  // The order of these members matters. _path is computed from _dir in the initializer list, so
  // _dir comes first; destruction runs in reverse, so the connection closes before the directory
  // object is destroyed.
  TempDir _dir;
  std::string _path;
  std::unique_ptr<SQLite::Database> _db;
};

// The thresholds must rise strictly, so two steps can't share one, and the last must equal
// kSchemaVersion. Raising the schema version without adding a step for it fails here. The check
// for an empty list protects the call to back().
TEST(UpgradeStepTable, ThresholdsAscendAndCoverTheSchemaVersion) {
  const auto& steps = schemaUpgradeSteps();
  ASSERT_FALSE(steps.empty());
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_LT(steps[i - 1].below, steps[i].below) << steps[i].name;
  EXPECT_EQ(steps.back().below, MyDatabase::kSchemaVersion);
}

// The result is compared as text, so the order of the keys counts as well as their values. In the
// second case the walkman text has to land in the configuration as a nested object, not as a
// quoted string.
TEST(StudyConfigStep, BuildsTheConfigurationFromTheOldColumns) {
  struct Case {
    int word, sentence, answers, allWrong;
    std::optional<std::string> walkman;
    std::string expected;
  } cases[] = {
      {1, 0, 0, 0, std::nullopt,
       "{\"autoPlayWord\":true,\"autoPlaySentence\":false,\"showAnswersDirectly\":false,\"enableAllWrong\":false}"},
      {0, 1, 1, 1, "{\"speed\":1.5,\"loop\":true}",
       "{\"autoPlayWord\":false,\"autoPlaySentence\":true,\"showAnswersDirectly\":true,\"enableAllWrong\":true,"
       "\"walkman\":{\"speed\":1.5,\"loop\":true}}"},
      {2, 0, 1, 0, "",  // only 1 is true; an empty walkman text adds nothing
       "{\"autoPlayWord\":false,\"autoPlaySentence\":false,\"showAnswersDirectly\":true,\"enableAllWrong\":false}"},
  };
  StepFile file(26);
  int n = 0;
  for (const auto& c : cases) {
    SQLite::Statement ins(file.db(),
                          "INSERT INTO users (id, user_name, game_score, daka_score, learned_days, words_per_day, "
                          "daka_day_count, mastered_words_count, cow_dung, throw_dice_chance, continuous_daka_day_count, "
                          "max_continuous_daka_day_count, auto_play_word, auto_play_sentence, show_answers_directly, "
                          "enable_all_wrong, walkman_config) VALUES (?, 'x', 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, ?, ?, ?, ?, ?)");
    ins.bind(1, "u" + std::to_string(++n));
    ins.bind(2, c.word);
    ins.bind(3, c.sentence);
    ins.bind(4, c.answers);
    ins.bind(5, c.allWrong);
    // A parameter left unbound is NULL in SQLite, so the first user has NULL here and the third an
    // empty text. Both must end without a walkman key.
    if (c.walkman) ins.bind(6, *c.walkman);
    ins.exec();
  }
  file.runStep(27);
  // The counter starts again so that the ids u1 to u3 line up with the cases in the order they
  // were inserted.
  n = 0;
  for (const auto& c : cases) {
    SQLite::Statement q(file.db(), "SELECT study_config FROM users WHERE id = ?");
    q.bind(1, "u" + std::to_string(++n));
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), c.expected) << "user " << n;
  }
  const auto columns = tableColumns(file.db(), "users");
  // The five columns that fed study_config must be gone once their values have moved.
  for (const char* gone : {"walkman_config", "auto_play_word", "auto_play_sentence", "show_answers_directly",
                           "enable_all_wrong"}) {
    EXPECT_EQ(std::count(columns.begin(), columns.end(), gone), 0) << gone;
  }
}

// The old level picks the stability: 6 and 5 give 180 days, 4 gives 14, 3 gives 6, 2 gives 3, 1
// gives 1, and 0 or NULL gives 0.1. Difficulty becomes 5, state 2, and reps takes the level
// itself, with NULL counted as 0. A stored stability of 0.0 counts as absent: the word with level
// 3 starts with difficulty 6.2, reps 9 and state 1 and ends with 5.0, 3 and 2.
TEST(FsrsStep, MasteryLevelsBecomeFsrsValuesUnlessTheWordHasThem) {
  struct Case {
    std::optional<int> mastery;
    std::optional<double> stabilityBefore;
    double stability;
    double difficulty;
    std::int64_t reps;
    std::int64_t state;
  } cases[] = {
      {6, std::nullopt, 180.0, 5.0, 6, 2}, {5, std::nullopt, 180.0, 5.0, 5, 2}, {4, std::nullopt, 14.0, 5.0, 4, 2},
      {3, 0.0, 6.0, 5.0, 3, 2},            {2, std::nullopt, 3.0, 5.0, 2, 2},   {1, std::nullopt, 1.0, 5.0, 1, 2},
      {0, std::nullopt, 0.1, 5.0, 0, 2},   {std::nullopt, std::nullopt, 0.1, 5.0, 0, 2},
      {4, 3.5, 3.5, 6.2, 9, 1},  // already scheduled: untouched
  };
  StepFile file(23);
  // A file that an earlier try half upgraded: some words carry FSRS values already.
  for (const char* c : {"stability REAL", "difficulty REAL", "reps INTEGER", "state INTEGER DEFAULT 0"}) {
    // SQLite refuses to add a column twice, so the step has to notice that these four are already
    // there and still convert the rows.
    file.db().exec(std::string("ALTER TABLE learning_words ADD COLUMN ") + c);
  }
  int n = 0;
  for (const auto& c : cases) {
    SQLite::Statement ins(file.db(),
                          "INSERT INTO learning_words (user_id, word_id, add_day, add_time, learning_order, "
                          "is_today_new_word, learned_times, create_time, mastery_level, batch_id, stability, "
                          "difficulty, reps, state) VALUES ('u1', ?, 20240301, 1709251200, ?, 0, 0, 1709251200, ?, 3, ?, "
                          "6.2, 9, 1)");
    ins.bind(1, "w" + std::to_string(++n));
    ins.bind(2, n);
    // Unbound values stay NULL, which is how the cases without a level or without an earlier
    // stability are stored.
    if (c.mastery) ins.bind(3, *c.mastery);
    if (c.stabilityBefore) ins.bind(4, *c.stabilityBefore);
    ins.exec();
  }
  file.runStep(24);
  n = 0;
  for (const auto& c : cases) {
    SQLite::Statement q(file.db(),
                        "SELECT stability, difficulty, reps, state, batch_id FROM learning_words WHERE word_id = ?");
    q.bind(1, "w" + std::to_string(++n));
    ASSERT_TRUE(q.executeStep());
    EXPECT_DOUBLE_EQ(q.getColumn(0).getDouble(), c.stability) << "word " << n;
    EXPECT_DOUBLE_EQ(q.getColumn(1).getDouble(), c.difficulty) << "word " << n;
    EXPECT_EQ(q.getColumn(2).getInt64(), c.reps) << "word " << n;
    EXPECT_EQ(q.getColumn(3).getInt64(), c.state) << "word " << n;
    // Every row was inserted with batch 3, so this shows the batch being cleared even for the
    // ninth word, whose FSRS values are kept.
    EXPECT_TRUE(q.getColumn(4).isNull()) << "word " << n;
  }
  const auto columns = tableColumns(file.db(), "learning_words");
  EXPECT_EQ(std::count(columns.begin(), columns.end(), "mastery_level"), 0);
}

using Step = std::tuple<std::string, std::string, std::string, std::string, std::int64_t>;

// For each user the active steps are taken by seq with List left out; the first becomes the check
// step and the others go into both correct and wrong, numbered from 0. For u1 the order is List,
// En2Ch, Ch2En, EnSentence2Ch, so En2Ch is the check, Ch2En gets 0 and EnSentence2Ch gets 1 in
// both groups. The rows are listed out of order so that insertion order can't pass for seq order.
TEST(ThreeGroupStep, ActiveStepsBecomeCheckCorrectAndWrong) {
  StepFile file(48);
  struct Old {
    const char* user;
    const char* step;
    int seq;
    const char* state;
  } rows[] = {
      {"u1", "Ch2En", 2, "Active"}, {"u1", "List", 0, "Active"}, {"u1", "EnSentence2Ch", 3, "Active"},
      {"u1", "En2Ch", 1, "Active"}, {"u3", "List", 0, "Active"}, {"u4", "En2Ch", 0, "Inactive"},
  };
  for (const auto& r : rows) {
    SQLite::Statement ins(file.db(), "INSERT INTO user_study_steps (user_id, study_step, seq, state, create_time, "
                                     "update_time) VALUES (?, ?, ?, ?, 1709251200, 1709856000)");
    ins.bind(1, r.user);
    ins.bind(2, r.step);
    ins.bind(3, r.seq);
    ins.bind(4, r.state);
    ins.exec();
  }
  // The review table is created by hand because this fixture does not have it. Its one row should
  // arrive in user_study_steps with the scope review and its group and seq unchanged. The word
  // group is an SQL keyword, hence the quotes.
  file.db().exec(
      "CREATE TABLE user_review_study_steps (user_id TEXT, \"group\" TEXT, study_step TEXT, seq INTEGER, state TEXT, "
      "create_time INTEGER, update_time INTEGER)");
  file.db().exec(
      "INSERT INTO user_review_study_steps VALUES ('u1', 'check', 'Ch2En', 0, 'Active', 1709251200, 1709856000)");

  file.runStep(50);

  std::vector<Step> got;
  // Reading by rowid makes the order of writing part of the expectation: correct and wrong
  // alternate step by step, and the review rows follow the new ones.
  SQLite::Statement q(file.db(), "SELECT user_id, scope, \"group\", study_step, seq FROM user_study_steps ORDER BY rowid");
  while (q.executeStep()) {
    got.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                     q.getColumn(3).getString(), q.getColumn(4).getInt64());
  }
  const std::vector<Step> expected = {
      {"u1", "new", "check", "En2Ch", 0},          {"u1", "new", "correct", "Ch2En", 0},
      {"u1", "new", "wrong", "Ch2En", 0},          {"u1", "new", "correct", "EnSentence2Ch", 1},
      {"u1", "new", "wrong", "EnSentence2Ch", 1},  {"u1", "review", "check", "Ch2En", 0},
  };  // u3 had only List and u4 nothing active: no rows
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(tableExists(file.db(), "user_study_steps_old"));
  EXPECT_FALSE(tableExists(file.db(), "user_review_study_steps"));
}

TEST(DefaultStudySteps, AnEmptyTableStaysEmptyAndEveryUserGetsThreeSteps) {
  {
    StepFile file(16);
    std::vector<std::string> messages;
    // The listener has to be in place before the step runs. It writes into messages by reference,
    // so messages is declared first and outlives it.
    auto sub = Global::logger().listen([&](const LogEntry& e) { messages.push_back(e.message); });
    file.runStep(17);
    EXPECT_EQ(file.db().execAndGet("SELECT COUNT(*) FROM user_study_steps").getInt(), 0);
    // The text reports a repair of user_study_steps; with no rows there is nothing to repair, so
    // no message may contain it.
    for (const auto& m : messages) EXPECT_EQ(m.find("修复 user_study_steps"), std::string::npos) << m;
  }
  StepFile file(15);
  for (const char* id : {"u1", "u2"}) {
    file.db().exec(std::string("INSERT INTO users (id, user_name, game_score, daka_score, learned_days, words_per_day, "
                               "daka_day_count, mastered_words_count, cow_dung, throw_dice_chance, "
                               "continuous_daka_day_count, max_continuous_daka_day_count) VALUES ('") +
                   id + "', 'x', 0, 0, 0, 10, 0, 0, 0, 0, 0, 0)");
  }
  // The values are positional and must match the column order of version 15. This inactive Word
  // row at position 5 has to disappear: u1 ends with the same three active steps as u2, who had
  // none.
  file.db().exec("INSERT INTO user_study_steps VALUES ('u1', 'Word', 5, 'Inactive', 1)");
  file.runStep(16);
  std::vector<std::tuple<std::string, std::string, int>> got;
  SQLite::Statement q(file.db(), "SELECT user_id, study_step, seq, state FROM user_study_steps ORDER BY user_id, seq");
  while (q.executeStep()) {
    EXPECT_EQ(q.getColumn(3).getString(), "Active");
    got.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getInt());
  }
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, int>>{{"u1", "List", 0},
                                                                         {"u1", "En2Ch", 1},
                                                                         {"u1", "Ch2En", 2},
                                                                         {"u2", "List", 0},
                                                                         {"u2", "En2Ch", 1},
                                                                         {"u2", "Ch2En", 2}}));
}

// All ten logs go into both files, so each step is also shown the records meant for the other.
// Step 2 turns Word into En2Ch and Meaning into Ch2En in userStudySteps; step 3 turns a
// popularityLimit of 0 into 5 in dicts and leaves 3000 and null alone. The same keys under another
// table name must stay as they were.
TEST(ChangeLogRewrites, TouchOnlyTheirTableAndKeyAndSkipDamagedRecords) {
  struct Case {
    int below;
    const char* tbl;
    const char* record;
    const char* expected;
  } cases[] = {
      {2, "userStudySteps", "{\"studyStep\":\"Word\",\"seq\":1}", "{\"studyStep\":\"En2Ch\",\"seq\":1}"},
      {2, "userStudySteps", "{\"seq\":2,\"studyStep\":\"Meaning\"}", "{\"seq\":2,\"studyStep\":\"Ch2En\"}"},
      {2, "userStudySteps", "{ \"studyStep\" : \"List\" }", "{ \"studyStep\" : \"List\" }"},
      {2, "userStudySteps", "not json", "not json"},
      {2, "users", "{\"studyStep\":\"Word\"}", "{\"studyStep\":\"Word\"}"},
      {3, "dicts", "{\"id\":\"d1\",\"popularityLimit\":0}", "{\"id\":\"d1\",\"popularityLimit\":5}"},
      {3, "dicts", "{\"id\":\"d2\",\"popularityLimit\":3000}", "{\"id\":\"d2\",\"popularityLimit\":3000}"},
      {3, "dicts", "{\"id\":\"d3\",\"popularityLimit\":null}", "{\"id\":\"d3\",\"popularityLimit\":null}"},
      {3, "dicts", "[0]", "[0]"},
      {3, "learningDicts", "{\"popularityLimit\":0}", "{\"popularityLimit\":0}"},
  };
  for (int below : {2, 3}) {
    StepFile file(below - 1);
    int n = 0;
    for (const auto& c : cases) {
      SQLite::Statement ins(file.db(), "INSERT INTO user_db_logs (id, operate, record_id, record, tbl_name, user_id, "
                                       "version, create_time) VALUES (?, 'UPDATE', 'r', ?, ?, 'u1', 0, 1)");
      ins.bind(1, "l" + std::to_string(++n));
      ins.bind(2, c.record);
      ins.bind(3, c.tbl);
      ins.exec();
    }
    file.runStep(below);
    n = 0;
    for (const auto& c : cases) {
      SQLite::Statement q(file.db(), "SELECT record FROM user_db_logs WHERE id = ?");
      q.bind(1, "l" + std::to_string(++n));
      ASSERT_TRUE(q.executeStep());
      // A record belonging to the other step must come back exactly as inserted: the first log
      // still says Word after step 3. The comparison is by text, so the spaces around the List
      // record also show that a record without a change is not written out anew.
      EXPECT_EQ(q.getColumn(0).getString(), c.below == below ? c.expected : c.record)
          << "step below " << below << ", log " << n;
    }
  }
}

}  // namespace
