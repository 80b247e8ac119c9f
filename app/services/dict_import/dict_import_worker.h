#pragma once
// The dictionary-import worker: one long-lived background thread, started on first use, that runs the
// submitted imports one at a time in submission order, each over its own connection to the database
// file (app/services/dict_import/dict_import_job.h). The UI thread and the worker share no memory
// but the queues of requests and replies; replies reach the submitting thread's main loop.
//
// Once started the worker runs until shutdown(), which the app calls when it quits and the destructor
// calls too: it takes no more requests, abandons an import in progress at its next turn of the worker's
// loop (its transaction rolls back) and joins the thread. A start that failed is never retried: every
// later ensureStarted and submit fails the same way, as they do after a shutdown.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/api/dict_res/dict_res_file.h"
#include "app/services/dict_import/dict_import_job.h"
#include "app/services/dict_import/dict_import_message.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

class DictImportReplies;

class DictImportWorker {
 public:
  static DictImportWorker& instance();

  // What one request does on the worker thread: runDictImport, or a controlled job in tests.
  using Job = std::function<Task<void>(std::string dbPath, std::string filePath, DictImportReply reply,
                                       DictResLimits limits)>;

  DictImportWorker();
  explicit DictImportWorker(Job job);
  ~DictImportWorker();
  DictImportWorker(const DictImportWorker&) = delete;
  DictImportWorker& operator=(const DictImportWorker&) = delete;

  // Stops and joins the worker thread (see above); returns at once when it never started.
  void shutdown();

  // Completes once the worker takes requests; callers may start it early without waiting. Callers
  // that ask while a start runs share that start.
  Task<void> ensureStarted();
  bool isStarted() const { return static_cast<bool>(_inbox); }

  // The replies of one import of `filePath` into the database at `dbPath` (from MyDatabase::getDbFilePath).
  // The request is sent when the replies are first asked for, with the limits of that moment.
  DictImportReplies submit(std::string dbPath, std::string filePath);

  // How large a resource the imports take.
  const DictResLimits& resourceLimits() const { return _limits; }
  void setResourceLimits(DictResLimits limits) { _limits = limits; }

  struct Inbox;
  struct ReplyPort;

 private:
  friend class DictImportReplies;
  struct Start;
  void start();

  Job _job;
  std::shared_ptr<Inbox> _inbox;  // known once the worker has announced itself
  std::shared_ptr<Start> _start;  // the start in progress, or the failed one
  std::shared_ptr<Inbox> _threadInbox;  // the running thread's, known from its start
  std::thread _thread;
  bool _shutDown = false;
  DictResLimits _limits;
  engine::Lifetime _lifetime;  // the thread's announcement reaches only a worker still there
};

// The replies of one import, in the order the worker sent them, ending after "done" or "error".
// Dropping the object stops listening: later replies of that import are discarded (the import
// itself runs to its end).
class DictImportReplies {
 public:
  DictImportReplies(DictImportWorker& worker, std::string dbPath, std::string filePath);
  ~DictImportReplies();
  DictImportReplies(DictImportReplies&&) = default;
  DictImportReplies(const DictImportReplies&) = delete;
  DictImportReplies& operator=(const DictImportReplies&) = delete;

  // The next reply; nothing once the last one has been passed on. Fails when the worker cannot start.
  Task<std::optional<DictImportMessage>> next();

 private:
  DictImportWorker* _worker;
  std::string _dbPath;
  std::string _filePath;
  std::shared_ptr<DictImportWorker::ReplyPort> _port;
  bool _ended = false;
};

}  // namespace vokra
