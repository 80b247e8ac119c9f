#include "app/services/dict_import/dict_import_worker.h"

#include <glib.h>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/services/dict_import/dict_import_job.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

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
      wake = std::exchange(waiter, {});
    }
    if (wake) postTo(context, [wake] { wake.resume(); });
  }
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    queue.clear();
  }

  struct Awaiter {
    ReplyPort* port;
    bool await_ready() {
      std::lock_guard lock(port->mutex);
      return !port->queue.empty();
    }
    bool await_suspend(std::coroutine_handle<> h) {
      std::lock_guard lock(port->mutex);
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
  Request take() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return !requests.empty(); });
    Request r = std::move(requests.front());
    requests.pop_front();
    return r;
  }

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Request> requests;
};

struct DictImportWorker::Start {
  bool done = false;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;

  void finish(std::exception_ptr e) {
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

// The worker thread's life: its own logger and event loop, then the requests in arrival order.
void workerMain(std::shared_ptr<DictImportWorker::Inbox> inbox, std::function<void()> announce) {
  Logger logger;
  useThreadLogger(&logger);
  GMainContext* loop = g_main_context_new();
  g_main_context_push_thread_default(loop);
  announce();
  for (;;) {
    auto request = inbox->take();
    bool finished = false;
    auto port = request.replyPort;
    engine::startTask(runDictImport(std::move(request.dbPath), std::move(request.filePath),
                                    [port](DictImportMessage m) { port->post(std::move(m)); }, request.limits),
                      [&finished](std::exception_ptr) { finished = true; });
    while (!finished) g_main_context_iteration(loop, TRUE);
  }
}

}  // namespace

DictImportWorker& DictImportWorker::instance() {
  static DictImportWorker* worker = new DictImportWorker();  // lives as long as its thread: to the end
  return *worker;
}

void DictImportWorker::start() {
  _start = std::make_shared<Start>();
  auto start = _start;
  auto inbox = std::make_shared<Inbox>();
  GMainContext* caller = g_main_context_get_thread_default();
  if (!caller) caller = g_main_context_default();
  auto announce = [this, start, inbox, context = g_main_context_ref(caller)] {
    postTo(context, [this, start, inbox] {
      _inbox = inbox;
      start->finish(nullptr);
    });
    g_main_context_unref(context);
  };
  try {
    std::thread(workerMain, inbox, std::move(announce)).detach();
  } catch (...) {
    start->finish(std::current_exception());
  }
}

Task<void> DictImportWorker::ensureStarted() {
  if (_inbox) co_return;
  if (!_start) start();
  auto start = _start;
  co_await Start::Awaiter{start.get()};
}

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
