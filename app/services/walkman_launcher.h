#pragma once
// Opens the walkman from outside its own screens (the bottom navigation).

#include <any>
#include <functional>
#include <optional>

#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

class AppRouter;

class WalkmanLauncher {
 public:
  // The source to play: the last one remembered when it can be resumed, else today's words. The
  // walkman installs it; until then the walkman opens without a source and picks its own.
  using SourceResolver = std::function<Task<std::any>()>;
  static void installSourceResolver(SourceResolver resolver);  // empty removes it

  // Without a logged-in user the info toast "登录后才能使用随身听". Otherwise pushes "/walkman" with
  // the resolved source, unless `caller` (when given) has ended meanwhile. Never fails.
  static Task<void> open(AppRouter& router, std::optional<engine::Lifetime::Token> caller = std::nullopt);
};

}  // namespace vokra
