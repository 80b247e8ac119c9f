#pragma once
// The fixture of the DAO tests on real files: the shared database opened over a fresh file, its
// connection, and the change-log entries written so far.

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/db/db.h"
#include "tests/support/db_file_test.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra::test {

class DaoFileTest : public DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    db = MyDatabase::instance();
    c = runUntilComplete(db->connection());
  }
  void TearDown() override {
    db.reset();
    DbFileTest::TearDown();
  }

  static DateTime atSecond(std::int64_t s) { return test::atSecond(s); }

  // "OP table record user" of every change-log entry, oldest first.
  std::vector<std::string> changeLog() {
    std::vector<std::string> out;
    SQLite::Statement st(*c, "SELECT operate || ' ' || tbl_name || ' ' || record_id || ' ' || user_id "
                             "FROM user_db_logs ORDER BY create_time, rowid");
    while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    return out;
  }
  // "<operate> <table> <record id>; …" of every change-log entry, oldest first.
  std::string changeLogSummary() {
    return scalar(
        "SELECT group_concat(operate || ' ' || tbl_name || ' ' || record_id, '; ') FROM "
        "(SELECT * FROM user_db_logs ORDER BY create_time, rowid)");
  }
  // The record of the entry about `recordId`.
  nlohmann::json record(const std::string& recordId) {
    return nlohmann::json::parse(scalar("SELECT record FROM user_db_logs WHERE record_id = '" + recordId + "'"));
  }

  std::shared_ptr<MyDatabase> db;
  SQLite::Database* c = nullptr;
};

}  // namespace vokra::test
