/*
 * Checks for a logged-in user, then for an installed opener, and only then runs it; standard
 * exceptions from the opener end in the log.
 */
#include "app/state/nav/walkman_launcher.h"

#include "app/global.h"
#include "app/services/toast_util.h"

namespace vokra {

namespace {
// Created on first use, so installing an opener needs no earlier setup.
std::function<void()>& opener() {
  static std::function<void()> fn;
  return fn;
}
}  // namespace

void WalkmanLauncher::open() {
  if (!Global::getLoggedInUser()) {
    ToastUtil::info("登录后才能使用随身听");
    return;
  }
  if (!opener()) {
    Global::logger().w("随身听尚不可用");
    return;
  }
  try {
    opener()();
  } catch (const std::exception& e) {
    Global::logger().e(std::string("打开随身听失败: ") + e.what());
  }
}

void WalkmanLauncher::installOpener(std::function<void()> fn) { opener() = std::move(fn); }

}  // namespace vokra
