#include "engine/async/run_loop.h"

#include <glib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/async/runtime.h"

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

namespace {
// One pass of the context that blocks at most `maxWaitMs`. `dueMs` is how long the context itself would
// have blocked: 0 when a source was ready, -1 when no timer is pending. True when a source ran.
bool iterateOnce(GMainContext* ctx, int maxWaitMs, int& dueMs) {
  if (!g_main_context_acquire(ctx)) {  // another thread owns it: an ordinary pass
    dueMs = 0;
    return g_main_context_iteration(ctx, FALSE);
  }
  gint maxPriority = 0;
  g_main_context_prepare(ctx, &maxPriority);
  std::vector<GPollFD> fds(16);
  gint timeout = -1;
  gint n;
  while ((n = g_main_context_query(ctx, maxPriority, &timeout, fds.data(), static_cast<gint>(fds.size()))) >
         static_cast<gint>(fds.size())) {
    fds.resize(static_cast<size_t>(n));
  }
  dueMs = timeout;
  const int wait = timeout < 0 ? maxWaitMs : std::min<int>(timeout, maxWaitMs);
  g_main_context_get_poll_func(ctx)(fds.data(), static_cast<guint>(n), wait);
  const bool ready = g_main_context_check(ctx, maxPriority, fds.data(), n);
  g_main_context_dispatch(ctx);
  g_main_context_release(ctx);
  return ready;
}
}  // namespace

bool settleWithin(std::chrono::milliseconds horizon) {
  GMainContext* ctx = g_main_context_ref_thread_default();
  g_main_context_unref(ctx);  // the thread's own: it stays while the thread runs it
  const gint64 end = g_get_monotonic_time() + horizon.count() * 1000;
  // Input from the display arrives on a file descriptor: rest is two quiet passes in a row, so that what
  // the last source sent for has had a pass to come back.
  int quietPasses = 0;
  for (;;) {
    const gint64 left = end - g_get_monotonic_time();
    if (left <= 0) return false;
    const int leftMs = static_cast<int>((left + 999) / 1000);
    int dueMs = -1;
    const bool ran = iterateOnce(ctx, std::min(leftMs, 5), dueMs);
    const bool timerBeforeEnd = dueMs >= 0 && dueMs < leftMs;
    if (ran || timerBeforeEnd || detail::workerJobsInFlightFor(ctx) > 0) {
      quietPasses = 0;
    } else if (++quietPasses >= 2) {
      return true;
    }
  }
}

}  // namespace vokra::engine
