#pragma once
// Driving the main loop in tests.
#include "engine/async/run_loop.h"

namespace vokra::test {
using engine::iterateFor;
using engine::iterateUntil;
using engine::runUntilComplete;
}  // namespace vokra::test
