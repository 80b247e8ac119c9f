#pragma once
// Following a server job by asking for its status at an interval until an answer ends it.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/api/endpoints/content_job_endpoints.h"
#include "app/api/http_types.h"
#include "app/api/result.h"
#include "app/util/errors.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

// Waits between two polls: the main loop's timer in the app; tests pass one that only records.
using PollWait = std::function<Task<void>(std::chrono::milliseconds)>;
Task<void> waitOnMainLoop(std::chrono::milliseconds interval);

template <typename T>
struct JobPoll {
  std::function<Task<Result<T>>()> status;
  std::function<bool(const T&)> isDone;  // the answer ends the job
  std::chrono::milliseconds interval{2000};
  std::function<void(const T&)> onProgress;  // every decoded answer, the final one included
  std::optional<CancelToken> cancel;         // stops before the next poll, e.g. when the console closes
  PollWait wait = &waitOnMainLoop;
  bool firstAfterInterval = false;  // the first poll waits one interval too, as after a job's acceptance
};

// Asks at once (or after one interval), then after every interval, until an answer with success, data
// and isDone; returns its data. One poll at a time: the next waits for the answer of the last. A failed
// poll (an error, success false, no data) changes nothing and the next one asks again. Nothing is
// returned when cancelled, and an answer that arrives after the cancellation is dropped.
template <typename T>
Task<std::optional<T>> pollJob(JobPoll<T> poll) {
  auto cancelled = [&] { return poll.cancel && poll.cancel->isCancelled(); };
  if (poll.firstAfterInterval && !cancelled()) co_await poll.wait(poll.interval);
  while (!cancelled()) {
    std::optional<Result<T>> answer;
    try {
      answer = co_await poll.status();
    } catch (const std::exception&) {
      logDropped("a failed poll is skipped: the next one asks again");
    }
    if (cancelled()) break;
    if (answer && answer->success && answer->data) {
      if (poll.onProgress) poll.onProgress(*answer->data);
      if (poll.isDone(*answer->data)) co_return std::move(answer->data);
    }
    if (cancelled()) break;
    co_await poll.wait(poll.interval);
  }
  co_return std::nullopt;
}

// A content job until it no longer runs, at its console's interval; the data is the final report.
// The polls keep the client they were given, so a client reset in between does not end them.
JobPoll<SystemHealthFixResult> contentJobPoll(std::shared_ptr<const RestClient> client, ContentJob job);
// An AI import task until a final state, every 2 s, the first time 2 s after its acceptance.
JobPoll<JsonMap> importTaskPoll(std::shared_ptr<const RestClient> client, std::string taskId);

}  // namespace vokra
