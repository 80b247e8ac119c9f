/*
 * Carries work between the thread pool and GLib main contexts, and runs callbacks later on those
 * contexts. A background job takes a reference to its caller's context, is counted against it,
 * runs on a pool thread, and comes back as a source attached to that context. Posted functions and
 * timers run inside GLib's C dispatch, so their exceptions are caught there and go to one
 * process-wide handler, or to stderr without one. The handler and the job counts are shared
 * between threads, each behind its own mutex.
 */
#include "engine/async/runtime.h"

#include <execinfo.h>
#include <glib.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace vokra::engine {

namespace {
std::mutex& handlerMutex() {
  static std::mutex m;
  return m;
}
UncaughtErrorHandler& handlerSlot() {
  static UncaughtErrorHandler h;
  return h;
}

// Takes back ownership of the heap copy made by submitToWorkerPool, so the job is freed even if it
// throws. Nothing here catches an exception, so a job has to catch its own, as BackgroundAwaiter's
// does.
void runJob(gpointer data, gpointer) {
  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
  (*job)();
}

std::mutex& jobsMutex() {
  static std::mutex m;
  return m;
}
// Read and written only under jobsMutex. A context with no jobs has no entry.
std::map<void*, int>& jobsByContext() {
  static std::map<void*, int> jobs;
  return jobs;
}

GThreadPool* workerPool() {
  // Long transfers hold a worker for their whole length; leave room for other work beside them.
  static GThreadPool* pool = g_thread_pool_new(runJob, nullptr, detail::kWorkerPoolThreads, FALSE, nullptr);
  return pool;
}

struct Posted {
  std::function<void()> fn;
};

// Runs once. The Posted is not deleted here: GLib calls freePosted when the source goes away,
// which also covers a source destroyed before it ran.
gboolean runPosted(gpointer data) {
  auto* p = static_cast<Posted*>(data);
  try {
    p->fn();
  } catch (...) {
    reportUncaughtError(std::current_exception());
  }
  return G_SOURCE_REMOVE;
}

void freePosted(gpointer data) { delete static_cast<Posted*>(data); }
}  // namespace

void setUncaughtErrorHandler(UncaughtErrorHandler handler) {
  std::lock_guard lock(handlerMutex());
  handlerSlot() = std::move(handler);
}

std::string describeError(std::exception_ptr error) {
  if (!error) return "null";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string currentStackTrace(int maxFrames) {
  // One slot more than asked for, because frame 0 is this function. With maxFrames 3, four slots
  // are filled at most and frames 1 to 3 print as #0 to #2.
  std::vector<void*> frames(static_cast<size_t>(maxFrames) + 1);
  int n = backtrace(frames.data(), maxFrames + 1);
  char** symbols = backtrace_symbols(frames.data(), n);
  std::string out;
  for (int i = 1; i < n && symbols; ++i) {  // skip this function
    out += "#" + std::to_string(i - 1) + " " + symbols[i] + "\n";
  }
  // backtrace_symbols allocates one block for the array and its strings, so a single free releases
  // both.
  free(symbols);
  return out;
}

// The handler is copied under the lock and called outside it, so it may itself install another
// handler without deadlock. If it throws, that failure is printed and the original error still
// reaches stderr below.
void reportUncaughtError(std::exception_ptr error, const std::string& stack) {
  UncaughtErrorHandler handler;
  {
    std::lock_guard lock(handlerMutex());
    handler = handlerSlot();
  }
  const std::string trace = stack.empty() ? currentStackTrace() : stack;
  if (handler) {
    try {
      handler(error, trace);
      return;
    } catch (...) {
      std::fprintf(stderr, "[engine] the uncaught-error handler failed: %s\n",
                   describeError(std::current_exception()).c_str());
    }
  }
  std::fprintf(stderr, "[engine] uncaught error: %s\n", describeError(error).c_str());
}

namespace detail {

void submitToWorkerPool(std::function<void()> job) {
  g_thread_pool_push(workerPool(), new std::function<void()>(std::move(job)), nullptr);
}

void countWorkerJob(void* context, int delta) {
  std::lock_guard lock(jobsMutex());
  auto& jobs = jobsByContext();
  // Two jobs on one context count 1, 2, then 1, and the entry is erased at 0, so a later context
  // at the same address starts from nothing.
  if ((jobs[context] += delta) <= 0) jobs.erase(context);
}

int workerJobsInFlightFor(void* context) {
  std::lock_guard lock(jobsMutex());
  const auto it = jobsByContext().find(context);
  return it == jobsByContext().end() ? 0 : it->second;
}

void* captureMainContext() { return g_main_context_ref_thread_default(); }

void postToContext(void* context, std::function<void()> fn, bool endsJob) {
  auto* ctx = static_cast<GMainContext*>(context);
  GSource* source = g_idle_source_new();
  // Idle sources default to a priority below drawing; this raises replies to that of ordinary
  // events, so painting cannot hold them back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, runPosted, new Posted{std::move(fn)}, freePosted);
  g_source_attach(source, ctx);
  g_source_unref(source);
  // Counted down only after the attach: in between, a settleWithin on another order could see
  // neither job nor reply and report rest too early.
  if (endsJob) countWorkerJob(ctx, -1);  // the reply is pending on the context now
  g_main_context_wakeup(ctx);
  // Releases the reference taken by captureMainContext, so each captured context must be posted to
  // exactly once.
  g_main_context_unref(ctx);
}

void addTimeout(std::chrono::milliseconds ms, std::function<void()> fn) {
  // Zero or less becomes an idle source, which lets pending sources of higher priority go first;
  // yieldToLoop relies on this.
  GSource* source = ms.count() <= 0 ? g_idle_source_new() : g_timeout_source_new(static_cast<guint>(ms.count()));
  g_source_set_callback(source, runPosted, new Posted{std::move(fn)}, freePosted);
  GMainContext* ctx = g_main_context_ref_thread_default();
  g_source_attach(source, ctx);
  g_main_context_unref(ctx);
  g_source_unref(source);
}

}  // namespace detail

namespace {
// GLib runs lower numbers first, so runNext's 100 goes ahead of runWhenIdle's 200.
void addIdle(int priority, std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(source, runPosted, new Posted{std::move(fn)}, freePosted);
  GMainContext* ctx = g_main_context_ref_thread_default();
  g_source_attach(source, ctx);
  g_main_context_unref(ctx);
  g_source_unref(source);
}
}  // namespace

void runWhenIdle(std::function<void()> fn) { addIdle(G_PRIORITY_DEFAULT_IDLE, std::move(fn)); }

// Above the frame clock's layout and paint (G_PRIORITY_HIGH_IDLE + 10/+20).
void runNext(std::function<void()> fn) { addIdle(G_PRIORITY_HIGH_IDLE, std::move(fn)); }

struct Timer::State {
  std::function<void()> fn;
  bool periodic = false;
  guint sourceId = 0;
  int ticks = 0;
};

namespace {
struct TimerRef {
  std::shared_ptr<Timer::State> state;
};

gboolean fireTimer(gpointer data) {
  // A shared copy, so the state outlives a callback that destroys its own Timer.
  auto state = static_cast<TimerRef*>(data)->state;
  ++state->ticks;
  const bool again = state->periodic;
  // Cleared before the callback, so a one-shot timer is already inactive inside it and can be
  // re-armed there.
  if (!again) state->sourceId = 0;
  try {
    state->fn();
  } catch (...) {
    reportUncaughtError(std::current_exception());
  }
  // The callback may have cancelled the timer.
  return again && state->sourceId != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void freeTimerRef(gpointer data) { delete static_cast<TimerRef*>(data); }

void makeTimer(std::chrono::milliseconds ms, std::function<void()> fn, bool periodic,
                std::shared_ptr<Timer::State>& out) {
  out = std::make_shared<Timer::State>();
  out->fn = std::move(fn);
  out->periodic = periodic;
  // A negative duration is clamped to 0, as the unsigned cast would turn it into a very long wait.
  GSource* source = g_timeout_source_new(static_cast<guint>(std::max<long long>(0, ms.count())));
  g_source_set_callback(source, fireTimer, new TimerRef{out}, freeTimerRef);
  GMainContext* ctx = g_main_context_ref_thread_default();
  out->sourceId = g_source_attach(source, ctx);
  g_main_context_unref(ctx);
  g_source_unref(source);
}
}  // namespace

Timer Timer::once(std::chrono::milliseconds after, std::function<void()> fn) {
  Timer t;
  makeTimer(after, std::move(fn), false, t._state);
  return t;
}

Timer Timer::periodic(std::chrono::milliseconds every, std::function<void()> fn) {
  Timer t;
  makeTimer(every, std::move(fn), true, t._state);
  return t;
}

Timer::Timer(Timer&& o) noexcept : _state(std::move(o._state)) {}
// The old timer is cancelled first: its source holds its own share of the state, so dropping ours
// would leave it firing.
Timer& Timer::operator=(Timer&& o) noexcept {
  if (this != &o) {
    cancel();
    _state = std::move(o._state);
  }
  return *this;
}
Timer::~Timer() { cancel(); }

// Looks the source up in the calling thread's context, so call it on the thread that armed the
// timer. Calling it again, or on an empty or moved-from Timer, does nothing.
void Timer::cancel() {
  if (_state && _state->sourceId != 0) {
    GMainContext* ctx = g_main_context_ref_thread_default();
    if (GSource* s = g_main_context_find_source_by_id(ctx, _state->sourceId)) g_source_destroy(s);
    g_main_context_unref(ctx);
    _state->sourceId = 0;
  }
}

bool Timer::isActive() const { return _state && _state->sourceId != 0; }
int Timer::tick() const { return _state ? _state->ticks : 0; }

Task<void> whenAll(std::vector<Task<void>> tasks) {
  auto state = std::make_shared<detail::JoinState>();
  // Set to the full number before any task starts, so one that finishes at once cannot bring it to
  // zero early. With no tasks it is 0 and the join does not suspend.
  state->remaining = tasks.size();
  for (auto& task : tasks) {
    // The lambda captures nothing: task and state are parameters, which live in the coroutine's
    // frame after the lambda object is gone.
    [](Task<void> t, std::shared_ptr<detail::JoinState> s) -> detail::DetachedTask {
      std::exception_ptr e;
      try {
        co_await std::move(t);
      } catch (...) {
        e = std::current_exception();
      }
      s->finishOne(e);
    }(std::move(task), state);
  }
  detail::JoinAwaiter join{state};  // named: see runInBackground
  co_await join;
}

}  // namespace vokra::engine
