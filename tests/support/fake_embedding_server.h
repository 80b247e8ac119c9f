#pragma once
// The app server's word-embedding rebuild on a FakeAdminServer, with its role check:
//
//   GET  /ai/embedding/status.do       the next scripted status object (the last one repeats), or a
//                                      scripted answer
//   POST /ai/embedding/reconstruct.do  counts the trigger; answers success unless scripted otherwise
//
// Handlers run on the server's thread; every method locks the model.

#include <mutex>
#include <optional>
#include <vector>

#include "tests/support/fake_admin_server.h"

namespace vokra::test {

class FakeEmbeddingServer {
 public:
  explicit FakeEmbeddingServer(FakeAdminServer& admin);
  ~FakeEmbeddingServer();
  FakeEmbeddingServer(const FakeEmbeddingServer&) = delete;
  FakeEmbeddingServer& operator=(const FakeEmbeddingServer&) = delete;

  // The status objects answered one per request, as the success Result's data.
  void scriptStatuses(std::vector<nlohmann::json> statuses);
  void setStatusAnswer(std::optional<FakeReply> reply);
  void setTriggerAnswer(std::optional<FakeReply> reply);
  int statusRequests() const;
  int triggers() const;

 private:
  FakeAdminServer& _admin;
  RouteLifetime _routes;
  mutable std::mutex _mutex;
  std::vector<nlohmann::json> _statuses{nlohmann::json::object()};
  std::size_t _next = 0;
  std::optional<FakeReply> _statusAnswer, _triggerAnswer;
  int _statusRequests = 0, _triggers = 0;
};

}  // namespace vokra::test
