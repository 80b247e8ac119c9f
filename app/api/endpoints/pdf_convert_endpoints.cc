/*
 * Talks to the PDF conversion paths directly through HttpClient, as their answers carry no Result
 * envelope. Two requests stream their body to a callback, one returns a parsed task list, and the
 * three task actions funnel through postAction. All are coroutines that take their arguments by
 * value, so the frame owns them while a request is suspended.
 */
#include "app/api/endpoints/pdf_convert_endpoints.h"
#include "app/util/bounded_json.h"

#include <stdexcept>

namespace vokra {

Task<void> PdfConvertEndpoints::extractWords(std::string path, std::string fileName, std::int64_t startPage,
                                             DataCallback onChunk, CancelToken cancel) const {
  auto http = _http;  // the client outlives this call's owner
  HttpRequest request;
  request.method = "POST";
  request.path = "/admin/pdf/extractWords.do";
  MultipartBody body;
  body.parts.push_back(MultipartPart{.name = "file", .filePath = path, .filename = fileName});
  // Form parts are text, so page 3 is sent as "3". Both parts must be in place before the body is
  // moved into the request.
  body.parts.push_back(MultipartPart{.name = "startPage", .data = std::to_string(startPage)});
  request.body = std::move(body);
  request.responseType = ResponseType::stream;
  request.onData = std::move(onChunk);
  request.cancelToken = std::move(cancel);
  co_await http->send(std::move(request));
}

Task<void> PdfConvertEndpoints::syncTask(std::string taskId, DataCallback onChunk, CancelToken cancel) const {
  auto http = _http;
  HttpRequest request;
  // No method is set here or in tasks, so both rely on HttpRequest's default being GET.
  request.path = "/admin/pdf/syncTask.do";
  request.query.add("taskId", taskId);
  request.responseType = ResponseType::stream;
  request.onData = std::move(onChunk);
  request.cancelToken = std::move(cancel);
  co_await http->send(std::move(request));
}

Task<nlohmann::json> PdfConvertEndpoints::tasks() const {
  auto http = _http;
  HttpRequest request;
  request.path = "/admin/pdf/tasks.do";
  request.responseType = ResponseType::text;
  const auto response = co_await http->send(std::move(request));
  auto answer = boundedJson::parseOrDiscarded(response.body);
  // Arrays, bare values and a discarded parse all fail this one test. Only the outer shape is
  // checked; `success` and `data` are left to the caller.
  if (!answer.is_object()) throw std::runtime_error("任务列表不是 JSON 对象");
  co_return answer;
}

Task<void> PdfConvertEndpoints::postAction(std::string path, FieldList query) const {
  auto http = _http;
  HttpRequest request;
  request.method = "POST";
  request.path = std::move(path);
  request.query = std::move(query);
  request.responseType = ResponseType::text;  // the body is not read
  // The response is dropped, so a caller learns of failure only through an exception.
  co_await http->send(std::move(request));
}

Task<void> PdfConvertEndpoints::resumeTask(std::string taskId, std::optional<std::int64_t> startPage) const {
  FieldList query;
  // Task "7" with page 12 gives taskId=7&startPage=12; without a page only taskId=7 is sent.
  query.add("taskId", taskId).add("startPage", startPage);
  co_await postAction("/admin/pdf/resumeTask.do", std::move(query));
}

Task<void> PdfConvertEndpoints::stopTask(std::string taskId) const {
  co_await postAction("/admin/pdf/stopTask.do", FieldList().add("taskId", taskId));
}

Task<void> PdfConvertEndpoints::removeTask(std::string taskId) const {
  co_await postAction("/admin/pdf/removeTask.do", FieldList().add("taskId", taskId));
}

}  // namespace vokra
