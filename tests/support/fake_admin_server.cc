#include "tests/support/fake_admin_server.h"

#include <nlohmann/json.hpp>

namespace vokra::test {

FakeAdminServer::FakeAdminServer(FakeAppServer& server) : _server(server) {
  // The desk's count is a learner's call too: no role check.
  _server.on("GET", "/getMsgCounts.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    return delayed("/getMsgCounts.do", FakeReply::result({{"first", 0}, {"second", _unread}}));
  });
  onAdmin("POST", "/admin/reGenerateSystemSyncLogs.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    ++_regenerations;
    return _regenerateAnswer ? *_regenerateAnswer : FakeReply::result("ok");
  });
}

void FakeAdminServer::addAdmin(const std::string& userId) {
  std::lock_guard lock(_mutex);
  _admins.insert(userId);
}

bool FakeAdminServer::isAdmin(const std::string& userId) const {
  std::lock_guard lock(_mutex);
  return _admins.count(userId) > 0;
}

std::optional<std::string> FakeAdminServer::namedUser(const RecordedRequest& request) {
  for (const char* field : {"adminUserId", "operatorUserId"}) {
    if (auto v = request.queryValue(field)) return v;
    if (auto v = request.formValue(field)) return v;
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_object() && body.contains(field) && body[field].is_string()) return body[field].get<std::string>();
  }
  return request.header("X-User-Id");
}

void FakeAdminServer::onAdmin(const std::string& method, const std::string& path, FakeAppServer::Handler handler,
                              bool bareArray) {
  _server.on(method, path, [this, path, handler = std::move(handler), bareArray](const RecordedRequest& request) {
    if (auto user = namedUser(request); user && !isAdmin(*user)) {
      std::lock_guard lock(_mutex);
      return delayed(path, bareArray ? FakeReply::withStatus(403)
                                     : FakeReply::json(nlohmann::json::parse(kNoPermissionBody)));
    }
    FakeReply reply = handler(request);
    std::lock_guard lock(_mutex);
    return delayed(path, std::move(reply));
  });
}

void FakeAdminServer::delayPath(const std::string& path, std::chrono::milliseconds delay) {
  std::lock_guard lock(_mutex);
  _delays[path] = delay;
}

FakeReply FakeAdminServer::delayed(const std::string& path, FakeReply reply) const {
  if (auto it = _delays.find(path); it != _delays.end()) reply.delay = it->second;
  return reply;
}

void FakeAdminServer::setUnread(std::int64_t unread) {
  std::lock_guard lock(_mutex);
  _unread = unread;
}

void FakeAdminServer::setRegenerateAnswer(FakeReply reply) {
  std::lock_guard lock(_mutex);
  _regenerateAnswer = std::move(reply);
}

int FakeAdminServer::regenerations() const {
  std::lock_guard lock(_mutex);
  return _regenerations;
}

}  // namespace vokra::test
