/*
 * Starts a child through GLib's subprocess API and turns its callback into an awaitable result.
 * runProcess spawns the program and waits on a Completion; the callback collects the error output
 * and exit code, then completes or fails it, which lets the coroutine go on. A heap-allocated
 * Pending carries the Completion to the callback.
 */
#include "app/util/process_runner.h"

#include <gio/gio.h>

#include <memory>
#include <stdexcept>

#include "app/util/completion.h"

namespace vokra {
namespace {

struct Pending {
  Completion<ProcessOutcome> done;
};

// Takes over the Pending and the process reference that runProcess leaves behind, so both the
// failing and the normal path must release the process once.
void onCommunicated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  auto* process = G_SUBPROCESS(source);
  GBytes* err = nullptr;
  GError* error = nullptr;
  if (!g_subprocess_communicate_finish(process, result, nullptr, &err, &error)) {
    const std::string message = error ? error->message : "communication with the process failed";
    g_clear_error(&error);
    g_object_unref(process);
    pending->done.fail(std::make_exception_ptr(std::runtime_error(message)));
    return;
  }
  ProcessOutcome outcome;
  if (err) {
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(err, &size));
    if (bytes) outcome.errorOutput.assign(bytes, size);
    g_bytes_unref(err);
  }
  // GLib allows the exit status to be read only after a normal exit. A nonzero code still
  // completes the outcome and is not treated as a failure.
  outcome.exitCode = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
  g_object_unref(process);
  pending->done.complete(std::move(outcome));
}

}  // namespace

Task<ProcessOutcome> runProcess(std::vector<std::string> argv, std::string workingDirectory) {
  if (argv.empty()) throw std::runtime_error("no program given");
  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  // spawnv finds the end of the list by this null; the other entries point into argv's strings.
  args.push_back(nullptr);

  GSubprocessLauncher* launcher =
      g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  g_subprocess_launcher_set_cwd(launcher, workingDirectory.c_str());
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (!process) {
    const std::string message = error ? error->message : "the program could not be started";
    g_clear_error(&error);
    throw std::runtime_error(message);
  }
  auto* pending = new Pending;
  // The callback deletes pending, so the coroutine waits on its own copy.
  Completion<ProcessOutcome> done = pending->done;
  // Reading the error output to its end and reaping the child both happen in the main loop's polls.
  g_subprocess_communicate_async(process, nullptr, nullptr, &onCommunicated, pending);
  co_return co_await done.wait();
}

}  // namespace vokra
