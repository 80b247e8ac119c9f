#pragma once
// Probes of the environment for the health check: the network, the app server, the socket server and
// the platform's speech. A failed probe is an issue of its own category, not an error text.

#include <chrono>
#include <string>

#include "app/services/integrity/data_integrity_checker.h"
#include "engine/async/task.h"

namespace vokra {

class NetworkUtil;
class Scheduler;
class SocketIoClient;

Task<void> probeNetworkConnectivity(IntegrityCheckResult& r, NetworkUtil& network);
// Through an HTTP client of its own, without the app's headers: any answer below 500 is reachable.
Task<void> probeBackendServer(IntegrityCheckResult& r, std::string baseUrl,
                              std::chrono::milliseconds connectTimeout = std::chrono::seconds(5));
// Borrows one reference of the shared connection for 2 s and gives exactly that one back.
Task<void> probeGameServer(IntegrityCheckResult& r, SocketIoClient& socket, Scheduler& scheduler);
Task<void> probeTtsFunctionality(IntegrityCheckResult& r, bool supported);

}  // namespace vokra
