/*
 * Tells whether and how the machine is connected, from GIO's view of the network and the interface
 * directories under a root path. listNetInterfaces() reads the raw entries and connectionKindsOf()
 * reduces them to kinds; LinuxConnectivityService runs both by default, once the availability
 * check has passed. NetworkUtil turns the kinds into a yes or no or a display text, and a failing
 * service becomes "not connected" or "未知" after a logged warning.
 */
#include "app/services/sync/network_util.h"

#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/global.h"
#include "app/util/errors.h"

namespace vokra {

namespace {

bool hasPrefix(const std::string& name, std::initializer_list<const char*> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const char* p) { return name.rfind(p, 0) == 0; });
}

// The wireless flag outranks the name, so a wireless "eth0" is wifi. Without it the name decides:
// "enp3s0" is ethernet, "wg0" is vpn.
ConnectionKind kindOfInterface(const NetInterface& i) {
  if (i.wireless || hasPrefix(i.name, {"wl"})) return ConnectionKind::wifi;
  if (hasPrefix(i.name, {"tun", "tap", "wg"})) return ConnectionKind::vpn;
  if (hasPrefix(i.name, {"bnep"})) return ConnectionKind::bluetooth;
  if (hasPrefix(i.name, {"wwan", "ppp"})) return ConnectionKind::mobile;
  if (hasPrefix(i.name, {"en", "eth"})) return ConnectionKind::ethernet;
  return ConnectionKind::other;
}

// A file that cannot be opened gives an empty line. listNetInterfaces() then reads flags as 0,
// since stoul throws, but takes an empty operstate as not down.
std::string firstLineOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Without a monitor the network counts as available, which leaves the decision to the interfaces.
bool gioNetworkAvailable() {
  GNetworkMonitor* monitor = g_network_monitor_get_default();  // owned by GIO
  return monitor == nullptr || g_network_monitor_get_network_available(monitor);
}

}  // namespace

// Each kind appears once, in the order first met; `none` is added only to an otherwise empty list.
std::vector<ConnectionKind> connectionKindsOf(const std::vector<NetInterface>& interfaces) {
  std::vector<ConnectionKind> kinds;
  for (const auto& i : interfaces) {
    if (!i.up || i.name == "lo") continue;
    const ConnectionKind kind = kindOfInterface(i);
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
  }
  if (kinds.empty()) kinds.push_back(ConnectionKind::none);
  return kinds;
}

std::vector<NetInterface> listNetInterfaces(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<NetInterface> out;
  // With an error code, a root that cannot be opened gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const fs::path dir = entry.path();
    NetInterface i;
    i.name = dir.filename().string();
    unsigned long flags = 0;
    try {
      // Base 16 accepts a leading "0x": "0x1003" gives 4099, whose lowest bit is set, so the
      // interface is up if operstate agrees.
      flags = std::stoul(firstLineOf(dir / "flags"), nullptr, 16);
    } catch (...) {
      logDropped("unreadable interface flags read as none");
    }
    const std::string operstate = firstLineOf(dir / "operstate");
    // Tunnels report "unknown": only a carrier that is known to be missing counts as down.
    i.up = (flags & 0x1) != 0 && operstate != "down" && operstate != "lowerlayerdown" && operstate != "notpresent" &&
           operstate != "dormant";
    i.wireless = fs::exists(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec);
    out.push_back(std::move(i));
  }
  // Directory iteration has no fixed order; sorting by name makes the result repeatable.
  std::sort(out.begin(), out.end(), [](const NetInterface& a, const NetInterface& b) { return a.name < b.name; });
  return out;
}

LinuxConnectivityService::LinuxConnectivityService()
    : LinuxConnectivityService([] { return listNetInterfaces(); }, &gioNetworkAvailable) {}

LinuxConnectivityService::LinuxConnectivityService(Lister lister, Availability available)
    : _lister(std::move(lister)), _available(std::move(available)) {}

Task<std::vector<ConnectionKind>> LinuxConnectivityService::activeConnections() {
  if (!_available()) co_return std::vector<ConnectionKind>{ConnectionKind::none};
  co_return connectionKindsOf(_lister());
}

NetworkUtil& NetworkUtil::instance() {
  static NetworkUtil util(std::make_shared<LinuxConnectivityService>());
  return util;
}

NetworkUtil::NetworkUtil(std::shared_ptr<ConnectivityService> service) : _service(std::move(service)) {}

Task<bool> NetworkUtil::isConnected() {
  try {
    // An empty list counts as not connected, while `other` counts as connected.
    const auto kinds = co_await _service->activeConnections();
    const bool connected =
        std::any_of(kinds.begin(), kinds.end(), [](ConnectionKind k) { return k != ConnectionKind::none; });
    if (!connected) Global::logger().i("🌐 当前无网络连接");
    co_return connected;
  } catch (...) {
    Global::logger().w("🌐 网络连接检测失败: " + engine::describeError(std::current_exception()) + "，跳过所有网络操作");
  }
  co_return false;
}

Task<std::string> NetworkUtil::getConnectionType() {
  try {
    const auto kinds = co_await _service->activeConnections();
    auto has = [&](ConnectionKind k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
    if (kinds.empty() || has(ConnectionKind::none)) co_return "无网络";
    // The order of these checks picks the one name returned: wifi and vpn together give "WiFi",
    // and "VPN" comes out only when none of the four kinds before it is present.
    if (has(ConnectionKind::wifi)) co_return "WiFi";
    if (has(ConnectionKind::mobile)) co_return "移动网络";
    if (has(ConnectionKind::ethernet)) co_return "以太网";
    if (has(ConnectionKind::bluetooth)) co_return "蓝牙";
    if (has(ConnectionKind::vpn)) co_return "VPN";
    co_return "其他";
  } catch (...) {
    Global::logger().w("🌐 获取网络连接类型失败: " + engine::describeError(std::current_exception()));
  }
  co_return "未知";
}

}  // namespace vokra
