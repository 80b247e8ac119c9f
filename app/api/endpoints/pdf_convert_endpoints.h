#pragma once
// The PDF word-list conversion of the administration: the server extracts words page by page in a
// background task and answers the create and re-attach requests with an event stream (read by
// PdfEventStreamParser). These paths have no Result envelope: the stream requests hand their body to
// `onChunk` as it arrives, the task list is a plain {success, data[]} map, and the task actions count
// any 2xx as done. A failed status, a transport failure, a time-out or a cancellation throws HttpError;
// for the streams the receive time-out applies to every gap between two chunks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/api/http_client.h"
#include "app/api/http_types.h"
#include "engine/async/task.h"

namespace vokra {

class PdfConvertEndpoints {
 public:
  explicit PdfConvertEndpoints(std::shared_ptr<HttpClient> http) : _http(std::move(http)) {}

  // POST "/admin/pdf/extractWords.do": multipart "file" streamed from `path` under `fileName`, and
  // "startPage".
  Task<void> extractWords(std::string path, std::string fileName, std::int64_t startPage, DataCallback onChunk,
                          CancelToken cancel) const;
  // GET "/admin/pdf/syncTask.do?taskId=…": the running task's stream from its start.
  Task<void> syncTask(std::string taskId, DataCallback onChunk, CancelToken cancel) const;
  // GET "/admin/pdf/tasks.do": the answer's JSON object; an answer that is no object throws.
  Task<nlohmann::json> tasks() const;
  // POST "/admin/pdf/resumeTask.do", query "taskId" and "startPage" only when given.
  Task<void> resumeTask(std::string taskId, std::optional<std::int64_t> startPage) const;
  Task<void> stopTask(std::string taskId) const;    // POST "/admin/pdf/stopTask.do?taskId=…"
  Task<void> removeTask(std::string taskId) const;  // POST "/admin/pdf/removeTask.do?taskId=…"

 private:
  Task<void> postAction(std::string path, FieldList query) const;

  std::shared_ptr<HttpClient> _http;
};

}  // namespace vokra
