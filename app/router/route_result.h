#pragma once
// Screens opened to hand something back: push a page and wait until it has left the stack, with the
// value it was popped with.

#include <any>
#include <string_view>

#include "engine/async/task.h"

namespace vokra {

class AppRouter;

// Completes when the pushed page has left the stack: with its pop result, empty when it was popped
// without one or left by another navigation. `router` must outlive the wait.
Task<std::any> pushForResult(AppRouter& router, std::string_view location, std::any extra = {});

}  // namespace vokra
