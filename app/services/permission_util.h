#pragma once
// The hook through which features that need a platform permission start their work. This platform
// has no permission prompts: the action runs at once.

#include <concepts>
#include <type_traits>
#include <utility>

#include "engine/async/task.h"

namespace vokra {

class PermissionUtil {
 public:
  // Calls `action` once, now, and completes. An action that returns a task is started, not awaited;
  // its errors reach the uncaught-error handler.
  template <typename F>
    requires std::invocable<F&>
  static Task<void> requestWithRationale(F&& action) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      action();
    } else {
      engine::detach(action());
    }
    return done();
  }

 private:
  static Task<void> done() { co_return; }
};

}  // namespace vokra
