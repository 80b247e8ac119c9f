// Stops learning a desk book with "停止学习并清除学习中单词" on a database file, and kills itself with
// SIGKILL at a chosen row change inside that work, as a learner's power cut or a killed process would.
// Arguments: the database file, the user id, the book id, and the kill point "<table>:<DELETE|INSERT>:<n>"
// (the process dies right after the n-th such change of that table) or "none".
// Prints the number of words it was to clear; exits 0 when done, 3 without the book on the desk, 4 when
// the kill point was never reached, 2 on bad arguments.
#include <sqlite3.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "app/api/dict_res/dict_res.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/db.h"
#include "app/state/word_lists/desk_data.h"
#include "engine/async/run_loop.h"

namespace {

int gChangesLeft = 0;

void countChange(sqlite3_context* context, int, sqlite3_value**) {
  if (--gChangesLeft == 0) std::raise(SIGKILL);
  sqlite3_result_null(context);
}

// A temporary trigger after each change of the kill point's kind calls probe_change().
bool armKill(SQLite::Database& c, const std::string& point) {
  const auto first = point.find(':'), second = point.rfind(':');
  if (first == std::string::npos || second == first) return false;
  const std::string table = point.substr(0, first), op = point.substr(first + 1, second - first - 1);
  gChangesLeft = std::stoi(point.substr(second + 1));
  if ((op != "DELETE" && op != "INSERT") || gChangesLeft < 1) return false;
  if (sqlite3_create_function(c.getHandle(), "probe_change", 0, SQLITE_UTF8, nullptr, countChange, nullptr,
                              nullptr) != SQLITE_OK)
    return false;
  c.exec("CREATE TEMP TRIGGER probe_kill AFTER " + op + " ON main.\"" + table + "\" BEGIN SELECT probe_change(); END");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  using namespace vokra;
  const std::string path = argv[1], user = argv[2], dictId = argv[3], point = argv[4];
  MyDatabase::claimUiThread();
  auto db = std::make_shared<MyDatabase>(MyDatabase::fileOpener(path));
  SQLite::Database* c = engine::runUntilComplete(db->connection());
  if (point != "none" && !armKill(*c, point)) return 2;
  DeskService desk({.database = [db] { return db; },
                    .loggedInUserId = [user]() -> std::optional<std::string> { return user; },
                    .fetchDictInfo = [](std::string) -> Task<Result<DictDto>> {
                      co_return Result<DictDto>("ERROR", "offline", false);
                    },
                    .requestSync = [] {},
                    .publishLearningDictChanged = [] {}});
  const auto row = engine::runUntilComplete(db->dao<LearningDictsDao>().findById(user, dictId));
  if (!row) return 3;
  const DeskStopCheck check = engine::runUntilComplete(desk.checkStop(*row));
  std::printf("%zu\n", check.heldOnlyHere.size());
  std::fflush(stdout);
  engine::runUntilComplete(desk.stopLearning(*row, check.heldOnlyHere, {}));
  db->close();
  return point == "none" ? 0 : 4;
}
