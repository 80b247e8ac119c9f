/*
 * Answers the embedding status and rebuild requests from a small model that the test scripts
 * beforehand and reads back afterwards. The constructor registers both handlers, which count a
 * request before choosing its answer, so scripted replies are counted too. Tests and handlers
 * share the model under one mutex, and the destructor ends the routes while that model still
 * exists.
 */
#include "tests/support/fake_embedding_server.h"

namespace vokra::test {

FakeEmbeddingServer::FakeEmbeddingServer(FakeAdminServer& admin) : _admin(admin) {
  _admin.onAdmin("GET", "/ai/embedding/status.do", _routes.guard([this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    ++_statusRequests;
    if (_statusAnswer) return *_statusAnswer;
    // With two statuses _next goes 0, 1, 2 and stays at 2, so the third request reads index min(2,
    // 1) = 1, the last one again.
    const auto& status = _statuses[std::min(_next, _statuses.size() - 1)];
    if (_next < _statuses.size()) ++_next;
    return FakeReply::result(status);
  }));
  _admin.onAdmin("POST", "/ai/embedding/reconstruct.do", _routes.guard([this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    ++_triggers;
    return _triggerAnswer ? *_triggerAnswer : FakeReply::result("重构任务已启动");
  }));
}

FakeEmbeddingServer::~FakeEmbeddingServer() { _routes.end(); }

void FakeEmbeddingServer::scriptStatuses(std::vector<nlohmann::json> statuses) {
  std::lock_guard lock(_mutex);
  // An empty script becomes one empty object, because the handler's size() - 1 needs at least one
  // element.
  _statuses = statuses.empty() ? std::vector<nlohmann::json>{nlohmann::json::object()} : std::move(statuses);
  _next = 0;
}

void FakeEmbeddingServer::setStatusAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _statusAnswer = std::move(reply);
}

void FakeEmbeddingServer::setTriggerAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _triggerAnswer = std::move(reply);
}

int FakeEmbeddingServer::statusRequests() const {
  std::lock_guard lock(_mutex);
  return _statusRequests;
}

int FakeEmbeddingServer::triggers() const {
  std::lock_guard lock(_mutex);
  return _triggers;
}

}  // namespace vokra::test
