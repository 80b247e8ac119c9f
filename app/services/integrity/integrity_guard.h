#pragma once
// The guard of one health check or repair: a failure of its body is logged and becomes one text in
// the result's errors, the check's prefix followed by the error's text.

#include <exception>
#include <string>
#include <utility>

#include "app/global.h"
#include "engine/async/task.h"

namespace vokra {

// `Out` is an IntegrityCheckResult or IntegrityFixResult; `body` returns a Task<void>.
template <class Out, class Body>
Task<void> runIntegrityGuarded(Out& out, std::string prefix, Body body) {
  std::exception_ptr failure;
  try {
    co_await body();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  std::string text = std::move(prefix) + engine::describeError(failure);
  Global::logger().e(text, failure);
  out.addError(std::move(text));
}

}  // namespace vokra
