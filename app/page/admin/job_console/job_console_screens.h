#pragma once
// The four batch-job consoles as the admin console's cards open them, and the picture review's route.

#include <functional>

#include "app/state/admin/job_console/job_console_state.h"

namespace vokra {

// Registers the cards "AI 配图审阅", "AI 词根优化", "一词多义意象" and "发音补齐", and the route
// "/admin_image_review" behind the admin role check. `deps` makes each console's collaborators
// (the app's when empty).
void registerJobConsoleScreens(std::function<JobConsoleState::Deps()> deps = {});

}  // namespace vokra
