/*
 * Serves PDF conversion requests with streams that the test holds and writes to while the request
 * is being answered. A test and a handler meet on the same LiveBody: whichever comes first creates
 * it under the mutex, except that a sync stream has to be created by the test. Task records and
 * action statuses are plain values read at each request.
 */
#include "tests/support/fake_pdf_convert_server.h"

namespace vokra::test {

FakePdfConvertServer::FakePdfConvertServer(FakeAdminServer& admin, size_t chunkSize)
    : _admin(admin), _chunkSize(chunkSize) {
  _admin.onAdmin("POST", "/admin/pdf/extractWords.do", _routes.guard([this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    if (_extractAnswer) return *_extractAnswer;
    if (!_extract) _extract = std::make_shared<LiveBody>(_chunkSize);
    // Handing the body over empties _extract, so the next extractStream() call makes a new body
    // for the following extraction. The test keeps writing through the pointer it already has.
    return FakeReply::streaming(std::exchange(_extract, nullptr));
  }), true);
  _admin.onAdmin("GET", "/admin/pdf/syncTask.do", _routes.guard([this](const RecordedRequest& r) {
    std::lock_guard lock(_mutex);
    auto it = _syncs.find(r.queryValue("taskId").value_or(""));
    if (it == _syncs.end()) return FakeReply::withStatus(404);
    // The entry stays in _syncs, so a repeated attach to the task gets the same body.
    return FakeReply::streaming(it->second);
  }), true);
  _admin.onAdmin("GET", "/admin/pdf/tasks.do", _routes.guard([this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    return FakeReply::json({{"success", true}, {"data", _tasks}});
  }), true);
  for (const char* path : {"/admin/pdf/resumeTask.do", "/admin/pdf/stopTask.do", "/admin/pdf/removeTask.do"}) {
    _admin.onAdmin("POST", path, _routes.guard([this, path = std::string(path)](const RecordedRequest&) {
      std::lock_guard lock(_mutex);
      auto it = _actionStatus.find(path);
      return FakeReply::withStatus(it == _actionStatus.end() ? 200 : it->second);
    }), true);
  }
}

// Ends the bodies still held here before ending the routes. The inner scope releases the mutex
// first, as the handlers lock it too.
FakePdfConvertServer::~FakePdfConvertServer() {
  {
    std::lock_guard lock(_mutex);
    if (_extract) _extract->end();
    for (auto& [id, body] : _syncs) body->end();
  }
  _routes.end();
}

std::shared_ptr<LiveBody> FakePdfConvertServer::extractStream() {
  std::lock_guard lock(_mutex);
  if (!_extract) _extract = std::make_shared<LiveBody>(_chunkSize);
  return _extract;
}

void FakePdfConvertServer::setExtractAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _extractAnswer = std::move(reply);
}

std::shared_ptr<LiveBody> FakePdfConvertServer::syncStream(const std::string& taskId) {
  std::lock_guard lock(_mutex);
  // The first call for a task creates its entry, which is also what turns the 404 for that taskId
  // into a stream.
  auto& body = _syncs[taskId];
  if (!body) body = std::make_shared<LiveBody>(_chunkSize);
  return body;
}

void FakePdfConvertServer::setTasks(nlohmann::json tasks) {
  std::lock_guard lock(_mutex);
  _tasks = std::move(tasks);
}

void FakePdfConvertServer::setActionStatus(const std::string& path, int status) {
  std::lock_guard lock(_mutex);
  _actionStatus[path] = status;
}

}  // namespace vokra::test
