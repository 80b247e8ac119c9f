#include "app/services/walkman_launcher.h"

#include "app/global.h"
#include "app/router/app_router.h"
#include "app/services/toast_util.h"

namespace vokra {

namespace {
WalkmanLauncher::SourceResolver& resolver() {
  static WalkmanLauncher::SourceResolver installed;
  return installed;
}
}  // namespace

void WalkmanLauncher::installSourceResolver(SourceResolver r) { resolver() = std::move(r); }

Task<void> WalkmanLauncher::open(AppRouter& router, std::optional<engine::Lifetime::Token> caller) {
  try {
    if (!Global::getLoggedInUser()) {
      ToastUtil::info("登录后才能使用随身听");
      co_return;
    }
    std::any source;
    if (auto resolve = resolver()) source = co_await resolve();
    if (caller && !*caller) co_return;
    router.push("/walkman", std::move(source));
  } catch (...) {
    Global::logger().e("[Walkman] 打开随身听失败", std::current_exception());
  }
}

}  // namespace vokra
