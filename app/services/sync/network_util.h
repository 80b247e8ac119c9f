#pragma once
// The connectivity probe of the sync, the socket client and the health checks. The platform's
// connectivity service lists the active connection kinds on demand; nobody subscribes to changes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

enum class ConnectionKind { none, wifi, mobile, ethernet, bluetooth, vpn, other };

class ConnectivityService {
 public:
  virtual ~ConnectivityService() = default;
  // The active connection kinds; [none] or empty when offline. May fail.
  virtual Task<std::vector<ConnectionKind>> activeConnections() = 0;
};

// One network interface as the kernel lists it.
struct NetInterface {
  std::string name;
  bool up = false;
  bool wireless = false;
};

// lo and interfaces that are down give nothing; wireless → wifi, tun/tap/wg → vpn, bnep → bluetooth,
// wwan/ppp → mobile, en/eth → ethernet, anything else → other. No kind at all gives [none].
std::vector<ConnectionKind> connectionKindsOf(const std::vector<NetInterface>& interfaces);
// The interfaces under `root` (normally /sys/class/net); up means IFF_UP and a carrier that is not down.
std::vector<NetInterface> listNetInterfaces(const std::string& root = "/sys/class/net");

// On Linux: GIO's network monitor says whether any network is reachable; the interfaces that are up
// say which kinds. Both are injected for tests.
class LinuxConnectivityService final : public ConnectivityService {
 public:
  using Lister = std::function<std::vector<NetInterface>()>;
  using Availability = std::function<bool()>;
  // GIO's default network monitor and /sys/class/net.
  LinuxConnectivityService();
  LinuxConnectivityService(Lister lister, Availability available);
  Task<std::vector<ConnectionKind>> activeConnections() override;

 private:
  Lister _lister;
  Availability _available;
};

class NetworkUtil {
 public:
  // Over the Linux service.
  static NetworkUtil& instance();
  explicit NetworkUtil(std::shared_ptr<ConnectivityService> service);
  void setService(std::shared_ptr<ConnectivityService> service) { _service = std::move(service); }

  // True when some listed kind is not none; false for an empty list, only none, or a failure.
  Task<bool> isConnected();
  // "无网络" for an empty list or one holding none, else the label of the first kind found in the
  // order wifi, mobile, ethernet, bluetooth, vpn, other; "未知" on a failure.
  Task<std::string> getConnectionType();

 private:
  std::shared_ptr<ConnectivityService> _service;
};

}  // namespace vokra
