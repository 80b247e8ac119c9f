#pragma once
// The PDF word-list conversion of the app server on a FakeAdminServer (its role check: a non-admin's
// request is answered 403, as these paths have no Result envelope):
//
//   POST /admin/pdf/extractWords.do      the next scripted answer (setExtractAnswer), by default a
//                                        stream the test writes (extractStream)
//   GET  /admin/pdf/syncTask.do?taskId=… the task's stream (syncStream), or 404 for an unknown task
//   GET  /admin/pdf/tasks.do             {"success": true, "data": the task records} (setTasks)
//   POST /admin/pdf/resumeTask.do, /admin/pdf/stopTask.do, /admin/pdf/removeTask.do
//                                        an empty 200, or the status set per path (setActionStatus)

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"

namespace vokra::test {

class FakePdfConvertServer {
 public:
  // Streams of both kinds go out in pieces of `chunkSize` bytes.
  explicit FakePdfConvertServer(FakeAdminServer& admin, size_t chunkSize = 7);
  ~FakePdfConvertServer();
  FakePdfConvertServer(const FakePdfConvertServer&) = delete;
  FakePdfConvertServer& operator=(const FakePdfConvertServer&) = delete;

  // The body of the next extraction (made at the first call, kept until that request arrives).
  std::shared_ptr<LiveBody> extractStream();
  void setExtractAnswer(std::optional<FakeReply> reply);
  // The body that the re-attach to `taskId` answers.
  std::shared_ptr<LiveBody> syncStream(const std::string& taskId);
  void setTasks(nlohmann::json tasks);
  void setActionStatus(const std::string& path, int status);

 private:
  FakeAdminServer& _admin;
  size_t _chunkSize;
  RouteLifetime _routes;
  std::mutex _mutex;
  std::shared_ptr<LiveBody> _extract;
  std::optional<FakeReply> _extractAnswer;
  std::map<std::string, std::shared_ptr<LiveBody>> _syncs;
  nlohmann::json _tasks = nlohmann::json::array();
  std::map<std::string, int> _actionStatus;
};

}  // namespace vokra::test
