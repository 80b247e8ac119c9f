#pragma once
// The one place every layer hands a failure it caught and cannot handle itself: logged, recorded in
// the local exceptions table, reported to the app server under a kind, and shown where asked.
// Database failures with a missing table rebuild the local database; network failures get a message
// chosen by their kind.
//
// The rule above db and api: services pass on what the floors below throw and return the server's
// Result as they got it; a state holder catches at the learner's action and hands the failure here or
// to a toast; a screen shows what its holder tells it. A failure nobody acts on on purpose goes through
// logDropped (app/util/errors.h), never an empty catch.

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/db/sqlite_errors.h"
#include "engine/async/task.h"

namespace vokra {

class DaoBase;
class MyDatabase;

struct HandleErrorOptions {
  std::optional<std::string> userMessage;
  bool showToast = true;
  std::string errorType = "CLIENT_FEATURE_ERROR";
};

class ErrorHandler {
 public:
  static void handleError(std::exception_ptr error, const std::string& stack, const std::string& scene,
                          HandleErrorOptions options = {});
  static void handleAudioError(std::exception_ptr error, const std::string& stack);
  // `db`: the data-access object that failed, whose database is then the one repaired and recorded to.
  static Task<void> handleDatabaseError(std::exception_ptr error, std::string stack, std::string scene,
                                        const DaoBase* db = nullptr);
  // The same with the failing database itself; `keepAlive` holds it for the length of the call.
  static Task<void> handleDatabaseErrorOn(std::exception_ptr error, std::string stack, std::string scene,
                                          MyDatabase* attached, std::shared_ptr<MyDatabase> keepAlive = nullptr);
  static void handleNetworkError(std::exception_ptr error, const std::string& stack, const std::string& scene,
                                 bool showToast = false);

  static std::string getNetworkErrorMessage(std::exception_ptr error);
  // What a learner reads about a failure, wherever a screen shows one: the network message for a
  // failure of the HTTP layer or the sockets (and for an English text about the network), the database
  // message for a database that cannot be used, else the failure's own text.
  static std::string userMessageOf(std::exception_ptr error);
  // Timeouts and connection failures of the HTTP client (not a refused answer, a bad certificate or a
  // cancel), socket failures, HTTP protocol failures, and any other failure whose text mentions the network.
  static bool isNetworkError(std::exception_ptr error);
  // Whether the text, in any case, holds one of the words of network failures ("http" among them).
  static bool mentionsNetwork(std::string text);
  // What the learner is told about a database that cannot be used, by kind.
  static std::string getDatabaseErrorMessage(DbErrorKind kind);

  // Runs the action; a failure is handled (no toast) and gives nothing.
  template <class T>
  static Task<std::optional<T>> safeExecute(Task<T> action, std::string scene) {
    std::exception_ptr failure;
    try {
      co_return co_await std::move(action);
    } catch (...) {
      failure = std::current_exception();
    }
    handleError(failure, engine::currentStackTrace(), scene, {.showToast = false});
    co_return std::nullopt;
  }
  static Task<void> safeExecute(Task<void> action, std::string scene);

  // SQLite's "no such table", which a rebuild of the tables answers.
  static bool isTableNotFoundError(std::exception_ptr error);

 private:
  static Task<void> _recordExceptionToDb(std::exception_ptr error, std::string stack, std::string context,
                                         MyDatabase* db, std::shared_ptr<MyDatabase> keepAlive = nullptr);
  static void _reportFailure(const std::string& kind, const std::string& scene, std::exception_ptr error,
                             const std::string& stack);
  static bool _isForeignKeyConstraintError(std::exception_ptr error);
  static Task<void> _logForeignKeyViolations(MyDatabase& db);
};

}  // namespace vokra
