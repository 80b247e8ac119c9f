/*
 * Passes messages to the one installed presenter, or to the log when there is none, and computes
 * the frames of the entry animation.
 */
#include "app/services/toast_util.h"

#include <algorithm>

#include "app/global.h"
#include "app/util/easing.h"

namespace vokra {

namespace {
std::shared_ptr<ToastPresenter>& slot() {
  static std::shared_ptr<ToastPresenter> s;
  return s;
}

void show(Toast toast) {
  // The local shared_ptr keeps the presenter alive through the call, even if install replaces it
  // meanwhile.
  if (auto p = slot()) {
    p->show(toast);
  } else {
    Global::logger().i("[Toast] " + toast.text);
  }
}
}  // namespace

void ToastUtil::error(const std::string& text) { show({text, ToastType::error, kDefaultDisplay}); }
void ToastUtil::success(const std::string& text) { show({text, ToastType::success, kDefaultDisplay}); }
void ToastUtil::info(const std::string& text, std::optional<std::chrono::milliseconds> autoCloseDuration) {
  show({text, ToastType::info, autoCloseDuration});
}

void ToastUtil::install(std::shared_ptr<ToastPresenter> presenter) { slot() = std::move(presenter); }
ToastPresenter* ToastUtil::presenter() { return slot().get(); }

ToastTransitionFrame toastTransition(double t, bool alignedTop) {
  const double eased = easeOutCubic(t);
  const double start = alignedTop ? -0.12 : 0.12;
  return {start * (1.0 - eased), 0.97 + 0.03 * eased};
}

}  // namespace vokra
