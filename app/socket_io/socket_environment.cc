/*
 * Answers the socket client's questions from the app's global state, so the values follow the
 * session and profile in force at each call. The network check is one process-wide function that
 * setNetworkCheck replaces for each DefaultSocketEnvironment.
 */
#include "app/socket_io/socket_environment.h"

#include "app/api/api_environment.h"
#include "app/api/config.h"
#include "app/db/tables/users.h"
#include "app/global.h"

namespace vokra {

namespace {
// A function-local static is built on first use, so installing a check does not depend on the
// initialisation order of other files.
std::function<Task<bool>()>& networkCheck() {
  static std::function<Task<bool>()> check;
  return check;
}
}  // namespace

void DefaultSocketEnvironment::setNetworkCheck(std::function<Task<bool>()> check) {
  networkCheck() = std::move(check);
}

std::string DefaultSocketEnvironment::serverUrl() const { return Config::socketServerUrl(); }

std::vector<std::pair<std::string, std::string>> DefaultSocketEnvironment::connectionHeaders() const {
  auto& api = ApiEnvironment::current();
  return {{"X-QWNT-CLIENT", api.clientKey()},
          {"X-Client-Platform", api.platformLabel()},
          {"X-Client-Version", Global::buildNumber}};
}

std::optional<std::string> DefaultSocketEnvironment::currentUserId() const { return Global::currentUserId; }

std::optional<std::string> DefaultSocketEnvironment::loggedInUserId() const {
  if (!Global::loggedInUser) return std::nullopt;
  return Global::loggedInUser->id;
}

Task<bool> DefaultSocketEnvironment::isOnline() {
  if (!networkCheck()) co_return true;
  co_return co_await networkCheck()();
}

}  // namespace vokra
