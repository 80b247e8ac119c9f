#pragma once
// What the socket client reads from the rest of the app: the server address of the profile in force,
// the connection headers, the session and whether the device is online. The app runs on
// DefaultSocketEnvironment; tests give their own.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

class SocketEnvironment {
 public:
  virtual ~SocketEnvironment() = default;
  // The socket server address including its namespace path, e.g. "https://host/all".
  virtual std::string serverUrl() const = 0;
  // "X-QWNT-CLIENT", "X-Client-Platform" and "X-Client-Version", read when a socket is created.
  virtual std::vector<std::pair<std::string, std::string>> connectionHeaders() const = 0;
  // The session's user id ("guest" for the local guest session); absent when nobody is logged in.
  virtual std::optional<std::string> currentUserId() const = 0;
  // The id of the cached users row; absent when none is cached.
  virtual std::optional<std::string> loggedInUserId() const = 0;
  virtual Task<bool> isOnline() = 0;
};

class DefaultSocketEnvironment : public SocketEnvironment {
 public:
  // The network check is owned by the sync services; until it is installed the check is left out and
  // the device counts as online.
  static void setNetworkCheck(std::function<Task<bool>()> check);

  // Config::socketServerUrl of the profile in force.
  std::string serverUrl() const override;
  // The REST client's key and platform label, and Global::buildNumber.
  std::vector<std::pair<std::string, std::string>> connectionHeaders() const override;
  std::optional<std::string> currentUserId() const override;
  std::optional<std::string> loggedInUserId() const override;
  Task<bool> isOnline() override;
};

}  // namespace vokra
