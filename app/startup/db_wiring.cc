/*
 * Lets the database layer reach toasts, analytics and error reports through the DbNotices
 * interface. One shared object is installed for the process, and its record of error kinds already
 * told limits the learner to one message per kind, whether the call comes from outside or from
 * handleDatabaseError.
 */
#include "app/startup/db_wiring.h"

#include <memory>
#include <mutex>
#include <set>
#include <type_traits>

#include "app/db/db.h"
#include "app/db/db_notices.h"
#include "app/services/analytics_util.h"
#include "app/services/client_error_reporter.h"
#include "app/services/error_handler.h"
#include "app/services/toast_util.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// event() hands its parameters straight to AnalyticsUtil, so the build stops here if the two types
// drift apart.
static_assert(std::is_same_v<DbNotices::EventParams, AnalyticsParams>);

class ServiceDbNotices final : public DbNotices {
 public:
  void toast(Toast kind, const std::string& text) override {
    switch (kind) {
      case Toast::info: ToastUtil::info(text); break;
      case Toast::success: ToastUtil::success(text); break;
      case Toast::error: ToastUtil::error(text); break;
    }
  }
  void reportFailure(const std::string& details, const std::string& scene) override {
    engine::detach(reportClientFailure(details, "CLIENT_DB_ERROR", scene));
  }
  void event(const std::string& name, const EventParams& params) override { AnalyticsUtil::logEvent(name, params); }
  void tellLearner(DbErrorKind kind) override {
    {
      // The lock covers only the record and is released before the toast. A second `rebuilt`, for
      // example, fails to insert and returns without showing anything.
      std::lock_guard lock(_mutex);
      if (!_told.insert(kind).second) return;
    }
    // Captures the kind by value because the call may run after this function has returned.
    auto show = [kind] { ToastUtil::error(ErrorHandler::getDatabaseErrorMessage(kind)); };
    // The import worker's thread may ask too; toasts belong to the main loop.
    if (MyDatabase::onUiThread()) {
      show();
    } else {
      engine::runNext(show);
    }
  }
  Task<void> handleDatabaseError(std::exception_ptr error, std::string stack, std::string scene, MyDatabase* attached,
                                 std::shared_ptr<MyDatabase> keepAlive) override {
    // Determined before the handling starts, since the result is needed again after the await to
    // decide on the second message.
    const bool missingTable = ErrorHandler::isTableNotFoundError(error);
    // An error with no matching kind is still handled below, only without this message.
    if (auto kind = dbErrorKindOf(error)) tellLearner(*kind);
    co_await ErrorHandler::handleDatabaseErrorOn(error, std::move(stack), std::move(scene), attached,
                                                 std::move(keepAlive));
    // A missing table rebuilt the database; a failed rebuild leaves the shared object unopened.
    if (missingTable && MyDatabase::onUiThread() && MyDatabase::hasInstance() && MyDatabase::instance()->isOpen())
      tellLearner(DbErrorKind::rebuilt);
  }

 private:
  std::mutex _mutex;
  std::set<DbErrorKind> _told;  // once per start
};

}  // namespace

void installDbWiring() { DbNotices::install(std::make_shared<ServiceDbNotices>()); }

}  // namespace vokra
