#pragma once
// What the database tells the floors above it: toasts, client error reports of the database kind,
// analytics events, and database errors for the error handling. The start-up installs the services
// behind it (app/startup/db_wiring.h); until then nothing is shown, sent or handled.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/db/sqlite_errors.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

class DbNotices {
 public:
  enum class Toast { info, success, error };
  // The parameters of an analytics event (the analytics facility's own type).
  using EventParams = std::map<std::string, std::variant<std::string, std::int64_t, double, bool>>;

  virtual ~DbNotices() = default;

  virtual void toast(Toast kind, const std::string& text) = 0;
  // A client error report of the kind "CLIENT_DB_ERROR", started and not awaited.
  virtual void reportFailure(const std::string& details, const std::string& scene) = 0;
  virtual void event(const std::string& name, const EventParams& params) = 0;
  // Tells the learner, once per start for each kind, that the database cannot be used (or was
  // rebuilt), with the error handling's text for that kind.
  virtual void tellLearner(DbErrorKind kind) = 0;
  // The database error handling of a failed operation; `attached` is the database it failed on, kept
  // alive by `keepAlive` when given.
  virtual Task<void> handleDatabaseError(std::exception_ptr error, std::string stack, std::string scene,
                                         MyDatabase* attached, std::shared_ptr<MyDatabase> keepAlive) = 0;

  // The installed notices, or ones that do nothing.
  static std::shared_ptr<DbNotices> current();
  // nullptr goes back to nothing.
  static void install(std::shared_ptr<DbNotices> notices);

  // The app version text that reports quote; "null" until the splash page has set a source.
  static void setAppVersionSource(std::function<std::optional<std::string>()> source);
  static std::string appVersionText();
};

}  // namespace vokra
