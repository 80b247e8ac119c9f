/*
 * Runs imports in sequence on one background thread and carries their replies back to the loop of
 * whoever asked. The first next() of a DictImportReplies starts the thread if needed, waits for
 * its announcement, then pushes a request with its own ReplyPort into the Inbox. workerMain takes
 * the request, drives the job on a GLib loop of its own and posts each message into the port.
 * Inbox and ReplyPort cross threads and are guarded by their mutexes; Start has no lock and is
 * used on the caller's loop. shutdown() stops the Inbox, then joins the thread.
 */
#include "app/services/dict_import/dict_import_worker.h"

#include <glib.h>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "app/services/dict_import/dict_import_job.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr const char* kWorkerShutDownText = "the dictionary import worker has shut down";

// Runs `fn` on the loop of `context` (never on the calling thread).
void postTo(GMainContext* context, std::function<void()> fn) {
  engine::detail::postToContext(g_main_context_ref(context), std::move(fn));
}

}  // namespace

// Where one caller hears the replies of its import: filled by the worker thread, read on the caller's
// loop.
struct DictImportWorker::ReplyPort {
  explicit ReplyPort(GMainContext* context) : context(g_main_context_ref(context)) {}
  ~ReplyPort() { g_main_context_unref(context); }

  // Worker thread.
  void post(DictImportMessage message) {
    std::coroutine_handle<> wake;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      queue.push_back(std::move(message));
      // Taken and cleared under the lock, so two quick messages resume the caller once; the second
      // stays queued for the following next().
      wake = std::exchange(waiter, {});
    }
    if (wake) postTo(context, [wake] { wake.resume(); });
  }
  // Later replies are discarded by post(), so the import can run on without a listener.
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    queue.clear();
  }

  // There is one waiter slot, so only one coroutine at a time may await a port. It resumes only
  // when a message is queued, which await_resume relies on when it takes the front.
  struct Awaiter {
    ReplyPort* port;
    bool await_ready() {
      std::lock_guard lock(port->mutex);
      return !port->queue.empty();
    }
    bool await_suspend(std::coroutine_handle<> h) {
      std::lock_guard lock(port->mutex);
      // Checked again because a message may arrive after await_ready. That post found no waiter to
      // wake, so suspending now could leave the caller asleep beside a full queue.
      if (!port->queue.empty()) return false;
      port->waiter = h;
      return true;
    }
    DictImportMessage await_resume() {
      std::lock_guard lock(port->mutex);
      DictImportMessage m = std::move(port->queue.front());
      port->queue.pop_front();
      return m;
    }
  };

  GMainContext* context;
  std::mutex mutex;
  std::deque<DictImportMessage> queue;
  std::coroutine_handle<> waiter;
  bool closed = false;
};

struct DictImportWorker::Inbox {
  struct Request {
    std::shared_ptr<ReplyPort> replyPort;
    std::string dbPath;
    std::string filePath;
    DictResLimits limits;
  };

  void push(Request r) {
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(r));
    }
    ready.notify_one();
  }
  // The next request; nothing once the worker is told to stop.
  std::optional<Request> take() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return stopping || !requests.empty(); });
    // Stopping goes before the queue, so requests still waiting are not run.
    if (stopping) return std::nullopt;
    Request r = std::move(requests.front());
    requests.pop_front();
    return r;
  }
  // Worker thread: the loop a stop wakes, or null once the thread is leaving it.
  void useLoop(GMainContext* context) {
    std::lock_guard lock(mutex);
    loop = context;
  }
  bool stopRequested() {
    std::lock_guard lock(mutex);
    return stopping;
  }
  // The worker sleeps in one of two places: in take(), woken by the condition variable, or in its
  // loop during a job, woken through the context. GLib remembers a wakeup sent before the loop
  // blocks, so a stop between the check and the wait is not lost.
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      // Under the lock: the worker clears `loop` before it frees it.
      if (loop) g_main_context_wakeup(loop);
    }
    ready.notify_all();
  }

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Request> requests;
  GMainContext* loop = nullptr;
  bool stopping = false;
};

struct DictImportWorker::Start {
  bool done = false;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;

  void finish(std::exception_ptr e) {
    // Set before the waiters are resumed, so a caller that asks from now on passes await_ready and
    // does not join the list.
    done = true;
    error = e;
    for (auto h : std::exchange(waiters, {})) h.resume();
  }
  struct Awaiter {
    Start* start;
    bool await_ready() const { return start->done; }
    void await_suspend(std::coroutine_handle<> h) { start->waiters.push_back(h); }
    void await_resume() const {
      if (start->error) std::rethrow_exception(start->error);
    }
  };
};

namespace {

// One job driven on the worker's loop. It owns the job's frames, so an abandoned job can be freed.
struct ImportRun {
  struct promise_type {
    ImportRun get_return_object() noexcept { return ImportRun{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    // The job starts inside driveImport and runs until it first suspends. The final suspend keeps
    // the finished frame, so done() can still be read and the destructor frees it.
    std::suspend_never initial_suspend() const noexcept { return {}; }
    std::suspend_always final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() const noexcept {
      logDropped("an import reports its failures as replies; nothing else is left to tell");
    }
  };
  explicit ImportRun(std::coroutine_handle<promise_type> h) : handle(h) {}
  ImportRun(ImportRun&& o) noexcept : handle(std::exchange(o.handle, {})) {}
  ImportRun& operator=(ImportRun&&) = delete;
  ~ImportRun() {
    if (handle) handle.destroy();
  }
  bool done() const { return handle.done(); }
  std::coroutine_handle<promise_type> handle;
};

ImportRun driveImport(Task<void> job) { co_await std::move(job); }

// The worker thread's life: its own logger and event loop, then the requests in arrival order until
// it is told to stop.
void workerMain(std::shared_ptr<DictImportWorker::Inbox> inbox, DictImportWorker::Job job,
                std::function<void()> announce) {
  Logger logger;
  useThreadLogger(&logger);
  GMainContext* loop = g_main_context_new();
  // Makes this loop the thread's default, so code in the job that asks GLib for the current
  // context gets the one iterated below.
  g_main_context_push_thread_default(loop);
  inbox->useLoop(loop);
  announce();
  while (auto request = inbox->take()) {
    auto port = request->replyPort;
    ImportRun run = driveImport(job(std::move(request->dbPath), std::move(request->filePath),
                        [port](DictImportMessage m) { port->post(std::move(m)); }, request->limits));
    while (!run.done() && !inbox->stopRequested()) g_main_context_iteration(loop, TRUE);
    if (!run.done()) {
      // Abandoned: its frames go once no pool job of this loop can still write into them.
      while (engine::detail::workerJobsInFlightFor(loop) > 0) std::this_thread::yield();
      break;
    }
  }
  inbox->useLoop(nullptr);
  g_main_context_pop_thread_default(loop);
  g_main_context_unref(loop);
  useThreadLogger(nullptr);
}

}  // namespace

DictImportWorker::DictImportWorker() : DictImportWorker(&runDictImport) {}

DictImportWorker::DictImportWorker(Job job) : _job(std::move(job)) {}

DictImportWorker::~DictImportWorker() { shutdown(); }

DictImportWorker& DictImportWorker::instance() {
  static DictImportWorker* worker = new DictImportWorker();  // its thread is joined by shutdown()
  return *worker;
}

void DictImportWorker::start() {
  _start = std::make_shared<Start>();
  auto start = _start;
  auto inbox = std::make_shared<Inbox>();
  GMainContext* caller = g_main_context_get_thread_default();
  if (!caller) caller = g_main_context_default();
  auto announce = [this, alive = _lifetime.token(), start, inbox, context = g_main_context_ref(caller)] {
    postTo(context, [this, alive, start, inbox] {
      if (!alive) return;
      // A shutdown may come between the announcement and its delivery. The waiters then get an
      // error, not an inbox that no thread reads.
      if (_shutDown) {
        start->finish(std::make_exception_ptr(std::runtime_error(kWorkerShutDownText)));
        return;
      }
      _inbox = inbox;
      start->finish(nullptr);
    });
    // Gives back the reference captured above, which kept the caller's loop alive until the post;
    // announce is therefore good for one call.
    g_main_context_unref(context);
  };
  try {
    _thread = std::thread(workerMain, inbox, _job, std::move(announce));
    // Set at once, while _inbox waits for the announcement, so shutdown() can also stop a thread
    // that has not announced itself yet.
    _threadInbox = inbox;
  } catch (...) {
    // The finished Start stays in _start, so later callers get this same error and no second
    // thread is tried.
    start->finish(std::current_exception());
  }
}

// Blocks until the thread has ended; a job in progress is abandoned when it next returns to its
// loop. A repeated call finds nothing to join, so the destructor may follow an explicit shutdown.
void DictImportWorker::shutdown() {
  _shutDown = true;
  if (!_thread.joinable()) return;
  _threadInbox->stop();
  _thread.join();
  _inbox = nullptr;
}

Task<void> DictImportWorker::ensureStarted() {
  if (_shutDown) throw std::runtime_error(kWorkerShutDownText);
  if (_inbox) co_return;
  if (!_start) start();
  // The awaiter holds a bare pointer, so this copy keeps the Start alive during the wait. Callers
  // that arrive while the thread is starting share it.
  auto start = _start;
  co_await Start::Awaiter{start.get()};
}

// Sends nothing yet: the request is queued by the first next().
DictImportReplies DictImportWorker::submit(std::string dbPath, std::string filePath) {
  return DictImportReplies(*this, std::move(dbPath), std::move(filePath));
}

DictImportReplies::DictImportReplies(DictImportWorker& worker, std::string dbPath, std::string filePath)
    : _worker(&worker), _dbPath(std::move(dbPath)), _filePath(std::move(filePath)) {}

DictImportReplies::~DictImportReplies() {
  if (_port) _port->close();
}

Task<std::optional<DictImportMessage>> DictImportReplies::next() {
  if (_ended) co_return std::nullopt;
  if (!_port) {
    co_await _worker->ensureStarted();
    // The replies wake the caller on the loop of this first call, so later calls belong on the
    // same loop.
    GMainContext* here = g_main_context_get_thread_default();
    auto port = std::make_shared<DictImportWorker::ReplyPort>(here ? here : g_main_context_default());
    _worker->_inbox->push({port, _dbPath, _filePath, _worker->_limits});
    _port = std::move(port);
  }
  DictImportMessage message = co_await DictImportWorker::ReplyPort::Awaiter{_port.get()};
  if (message.ends()) {
    _ended = true;
    _port->close();
  }
  co_return message;
}

}  // namespace vokra
