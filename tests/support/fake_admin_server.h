#pragma once
// The administration side of the app server on a FakeAppServer: the staff user ids, the role check on
// every administration path, and scripted delays per path (to answer out of order). A request whose
// "X-User-Id" header, or "adminUserId"/"operatorUserId" field (query, form or JSON body), names a user
// who is not staff is refused as the server does: the NO_PERMISSION Result, or status 403 for the
// paths that answer a bare array. Later screens add their paths and their state here.
//
//   GET  /getMsgCounts.do?userId=…                  the unread count of the support desk (setUnread)
//   POST /admin/reGenerateSystemSyncLogs.do          counts the regenerations (setRegenerateAnswer)
//
// Handlers run on the server's thread; every method locks the model.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "tests/support/fake_app_server.h"

namespace vokra::test {

class FakeAdminServer {
 public:
  static constexpr const char* kTestAdminId = "admin-1";
  static constexpr const char* kNoPermissionBody =
      R"({"code":"NO_PERMISSION","msg":"需要管理员权限","success":false,"data":null})";

  explicit FakeAdminServer(FakeAppServer& server);
  FakeAdminServer(const FakeAdminServer&) = delete;
  FakeAdminServer& operator=(const FakeAdminServer&) = delete;

  void addAdmin(const std::string& userId);
  bool isAdmin(const std::string& userId) const;

  // An administration path: refused for a named non-admin, else `handler` answers. `bareArray`: the
  // path answers a JSON array, so a refusal is status 403.
  void onAdmin(const std::string& method, const std::string& path, FakeAppServer::Handler handler,
               bool bareArray = false);
  // Each later answer of `path` waits this long first.
  void delayPath(const std::string& path, std::chrono::milliseconds delay);

  void setUnread(std::int64_t unread);
  // The next answers of the regeneration (the success Result by default).
  void setRegenerateAnswer(FakeReply reply);
  int regenerations() const;

  // The user a request names: the field first, else the header; none when it names nobody.
  static std::optional<std::string> namedUser(const RecordedRequest& request);

 private:
  FakeReply delayed(const std::string& path, FakeReply reply) const;

  FakeAppServer& _server;
  mutable std::mutex _mutex;
  std::set<std::string> _admins{kTestAdminId};
  std::map<std::string, std::chrono::milliseconds> _delays;
  std::int64_t _unread = 0;
  std::optional<FakeReply> _regenerateAnswer;
  int _regenerations = 0;
};

}  // namespace vokra::test
