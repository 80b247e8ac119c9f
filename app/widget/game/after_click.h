#pragma once
// A tap's handler deferred past the click's own dispatch: the handler may rebuild or destroy the very
// widget that was clicked, which is unsafe while that widget is still delivering its signal. It runs at
// high idle priority, ahead of redraws, so a scene's running animation cannot hold the tap back on a busy
// machine; once the screen's lifetime token has ended it does nothing.

#include <functional>

#include "engine/lifetime.h"

namespace vokra {

std::function<void()> afterClick(engine::Lifetime::Token alive, std::function<void()> fn);

}  // namespace vokra
