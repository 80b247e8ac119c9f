#include "app/startup/db_wiring.h"

#include <memory>
#include <type_traits>

#include "app/db/db_notices.h"
#include "app/services/analytics_util.h"
#include "app/services/client_error_reporter.h"
#include "app/services/error_handler.h"
#include "app/services/toast_util.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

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
  Task<void> handleDatabaseError(std::exception_ptr error, std::string stack, std::string scene, MyDatabase* attached,
                                 std::shared_ptr<MyDatabase> keepAlive) override {
    return ErrorHandler::handleDatabaseErrorOn(error, std::move(stack), std::move(scene), attached,
                                               std::move(keepAlive));
  }
};

}  // namespace

void installDbWiring() { DbNotices::install(std::make_shared<ServiceDbNotices>()); }

}  // namespace vokra
