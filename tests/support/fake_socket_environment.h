#pragma once
// A socket environment whose address, session and network state a test sets directly.

#include <string>
#include <utility>

#include "app/socket_io/socket_environment.h"

namespace vokra::test {

class FakeSocketEnvironment : public SocketEnvironment {
 public:
  explicit FakeSocketEnvironment(std::string url) : url(std::move(url)) {}

  std::string url;
  std::vector<std::pair<std::string, std::string>> headers = {
      {"X-QWNT-CLIENT", "test-client-key-0123456789abc"}, {"X-Client-Platform", "Linux"}, {"X-Client-Version", "42"}};
  std::optional<std::string> userId = "u1";        // the session's id
  std::optional<std::string> cachedUserId = "u1";  // the cached users row
  bool online = true;
  int onlineChecks = 0;

  std::string serverUrl() const override { return url; }
  std::vector<std::pair<std::string, std::string>> connectionHeaders() const override { return headers; }
  std::optional<std::string> currentUserId() const override { return userId; }
  std::optional<std::string> loggedInUserId() const override { return cachedUserId; }
  Task<bool> isOnline() override {
    ++onlineChecks;
    co_return online;
  }

  // Logs in as `id` (session and cached row).
  void login(const std::string& id) { userId = cachedUserId = id; }
};

}  // namespace vokra::test
