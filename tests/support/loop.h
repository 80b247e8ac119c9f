#pragma once
// Driving the main loop in tests.
#include <chrono>
#include <functional>

#include "engine/async/run_loop.h"

namespace vokra::test {
using engine::iterateFor;
using engine::settleWithin;
using engine::runUntilComplete;

// A case's bound is how long to wait before calling it failed, not a timing: a busy machine (two cores
// shared by several screen tests) gets four times what the case names.
inline void iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  engine::iterateUntil(done, bound * 4);
}
}  // namespace vokra::test
