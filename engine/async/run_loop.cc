#include "engine/async/run_loop.h"

#include <glib.h>

#include <string>

namespace vokra::engine {

void iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const gint64 deadline = g_get_monotonic_time() + bound.count() * 1000;
  GMainContext* ctx = g_main_context_default();
  while (!done()) {
    if (g_get_monotonic_time() >= deadline) {
      throw LoopTimeout("the main loop did not reach the expected state within " +
                        std::to_string(bound.count()) + " ms");
    }
    // Wake at least every 10 ms so that the deadline is checked even when nothing happens.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, ctx);
    g_main_context_iteration(ctx, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
}

void iterateFor(std::chrono::milliseconds duration) {
  const gint64 end = g_get_monotonic_time() + duration.count() * 1000;
  try {
    iterateUntil([&] { return g_get_monotonic_time() >= end; }, duration + std::chrono::seconds(1));
  } catch (const LoopTimeout&) {
  }
}

}  // namespace vokra::engine
