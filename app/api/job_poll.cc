/*
 * Builds the polls that pollJob runs, each binding a client and a job to a status request, a test
 * for the ending answer and an interval.
 */
#include "app/api/job_poll.h"

namespace vokra {

Task<void> waitOnMainLoop(std::chrono::milliseconds interval) { co_await engine::delay(interval); }

JobPoll<SystemHealthFixResult> contentJobPoll(std::shared_ptr<const RestClient> client, ContentJob job) {
  JobPoll<SystemHealthFixResult> poll;
  poll.status = [client, job] { return ContentJobEndpoints(*client).status(job); };
  // Inverted because pollJob ends on true: a report that still runs must give false.
  poll.isDone = [](const SystemHealthFixResult& state) { return !isContentJobRunning(state); };
  poll.interval = pathsOf(job).pollInterval;
  return poll;
}

JobPoll<JsonMap> importTaskPoll(std::shared_ptr<const RestClient> client, std::string taskId) {
  JobPoll<JsonMap> poll;
  poll.status = [client, taskId = std::move(taskId)] { return ContentJobEndpoints(*client).getDictImportTaskStatus(taskId); };
  poll.isDone = [](const JsonMap& task) { return isFinalImportStatus(importTaskStatus(task)); };
  poll.interval = std::chrono::seconds(2);
  poll.firstAfterInterval = true;  // the task has only just been accepted
  return poll;
}

}  // namespace vokra
