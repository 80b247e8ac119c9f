#pragma once
// Probes of the environment for the health checks: the network, the app server, the socket server and
// the platform's speech. A failed probe is an issue of its own category, not an error text. The
// learner's check and the staff's system check share the two server probes: each says what it found
// and its caller words the issue.

#include <chrono>
#include <functional>
#include <exception>
#include <optional>
#include <string>

#include "app/services/integrity/data_integrity_checker.h"
#include "engine/async/task.h"

namespace vokra {

class NetworkUtil;
class Scheduler;
class SocketIoClient;

// The first 50 characters (code points) of an error text: what an issue's description shows of it.
std::string probeErrorExcerpt(const std::string& text);

// The app server's answer to GET "/getGameHallData.do": its status when it answered below 500, else the
// failure (no connection, refused, TLS, a status of 500 or more) with the stack where it was caught.
struct BackendProbeOutcome {
  std::optional<int> status;
  std::exception_ptr failure;
  std::string stackTrace;
};
// Through an HTTP client of its own, without the app's interceptors, headers or cookies.
Task<BackendProbeOutcome> probeBackendReachability(std::string baseUrl,
                                                   std::chrono::milliseconds connectTimeout = std::chrono::seconds(5));

// Whether the shared socket client reported itself connected 2 s after taking a reference, or what
// failed on the way. The reference taken is given back in every case, and only that one.
struct GameServerProbeOutcome {
  bool connected = false;
  std::exception_ptr failure;
  std::string stackTrace;
};
Task<GameServerProbeOutcome> probeGameServerConnection(SocketIoClient& socket, Scheduler& scheduler);

Task<void> probeNetworkConnectivity(IntegrityCheckResult& r, NetworkUtil& network);
// Any answer below 500 is reachable.
Task<void> probeBackendServer(IntegrityCheckResult& r, std::string baseUrl,
                              std::chrono::milliseconds connectTimeout = std::chrono::seconds(5));
Task<void> probeGameServer(IntegrityCheckResult& r, SocketIoClient& socket, Scheduler& scheduler);
// Asks the platform; a failure of the question is an error text of the check, not an issue. The
// question is held by value: the probe runs on after its caller's temporary is gone.
Task<void> probeTtsFunctionality(IntegrityCheckResult& r, std::function<bool()> isSupported);

}  // namespace vokra
