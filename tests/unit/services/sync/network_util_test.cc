// The connectivity probe over an injected service, and how the Linux service turns the kernel's
// interfaces into connection kinds.

#include "app/services/sync/network_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using K = ConnectionKind;

// Tests connectivity in two layers, the probe over a service and the Linux service beneath it. The
// first test drives one NetworkUtil through a shared fake whose answer changes between calls, so
// each result must come from a fresh query. The Linux tests start lower down: interface records go
// into connectionKindsOf, then into a service built from two callbacks, and finally come from a
// directory tree that the test lays out itself.
class ListedConnectivity final : public ConnectivityService {
 public:
  std::vector<K> kinds;
  bool fail = false;
  Task<std::vector<K>> activeConnections() override {
    // The co_return below makes this a coroutine, so the exception goes to the task's promise
    // instead of leaving the call itself.
    if (fail) throw std::runtime_error("platform channel closed");
    co_return kinds;
  }
};

TEST(NetworkUtil, ConnectedAndTheLabelOfTheListedKinds) {
  struct Case {
    const char* name;
    std::vector<K> kinds;
    bool connected;
    std::string label;
  };
  // Connected means that some kind other than none is listed, while the label follows a fixed
  // precedence with none first. So {vpn, ethernet, wifi} reads WiFi although wifi comes last.
  const std::vector<Case> cases = {
      {"empty", {}, false, "无网络"},
      {"only none", {K::none}, false, "无网络"},
      {"wifi and none: connected, yet labelled by the none", {K::wifi, K::none}, true, "无网络"},
      {"the order decides, not the list", {K::vpn, K::ethernet, K::wifi}, true, "WiFi"},
      {"mobile before ethernet", {K::ethernet, K::mobile}, true, "移动网络"},
      {"ethernet", {K::ethernet}, true, "以太网"},
      {"bluetooth", {K::bluetooth, K::vpn}, true, "蓝牙"},
      {"vpn", {K::vpn}, true, "VPN"},
      {"other", {K::other}, true, "其他"},
  };
  auto service = std::make_shared<ListedConnectivity>();
  NetworkUtil util(service);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service->kinds = c.kinds;
    EXPECT_EQ(test::runUntilComplete(util.isConnected()), c.connected);
    EXPECT_EQ(test::runUntilComplete(util.getConnectionType()), c.label);
  }
  // A failed query must not throw at the caller. Its label differs from the 无网络 of an empty list,
  // so the two stay distinguishable.
  service->fail = true;
  EXPECT_FALSE(test::runUntilComplete(util.isConnected()));
  EXPECT_EQ(test::runUntilComplete(util.getConnectionType()), "未知");
}

TEST(LinuxConnectivity, InterfacesThatAreUpGiveTheirKinds) {
  struct Case {
    const char* name;
    std::vector<NetInterface> interfaces;
    std::vector<K> kinds;
  };
  // With nothing up but loopback the result is {none}, not an empty list. In the last row ten
  // interfaces give six kinds: tun0, wg0 and tap1 merge into vpn, wwan0 and ppp0 into mobile, and
  // eno1 adds nothing after eth0.
  const std::vector<Case> cases = {
      {"loopback only", {{"lo", true, false}}, {K::none}},
      {"a cable that is down", {{"lo", true}, {"enp3s0", false}}, {K::none}},
      {"wireless by its kernel flag, whatever the name", {{"lo", true}, {"enp3s0", false}, {"mlan0", true, true}}, {K::wifi}},
      {"each kind once, in the order found",
       {{"eth0", true}, {"tun0", true}, {"wg0", true}, {"tap1", true}, {"bnep0", true}, {"wwan0", true}, {"ppp0", true},
        {"wlp2s0", true}, {"docker0", true}, {"eno1", true}},
       {K::ethernet, K::vpn, K::bluetooth, K::mobile, K::wifi, K::other}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(connectionKindsOf(c.interfaces), c.kinds);
  }

  bool available = false;
  // The second callback reads the flag by reference at query time. While it is false, an interface
  // that is up still counts for nothing.
  LinuxConnectivityService service([] { return std::vector<NetInterface>{{"eth0", true}}; }, [&] { return available; });
  EXPECT_EQ(test::runUntilComplete(service.activeConnections()), std::vector<K>{K::none}) << "no route anywhere";
  available = true;
  EXPECT_EQ(test::runUntilComplete(service.activeConnections()), std::vector<K>{K::ethernet});
}

TEST(LinuxConnectivity, ReadsUpAndWirelessFromTheInterfaceDirectories) {
  test::TempDir dir;
  // The lowest bit of flags is the administrative up state: 0x1003 has it, 0x1002 does not. An
  // operstate of unknown still counts as up, but down does not.
  auto make = [&](const std::string& name, const char* flags, const char* operstate, bool wireless) {
    const auto d = std::filesystem::path(dir.file(name));
    std::filesystem::create_directories(d);
    std::ofstream(d / "flags") << flags << "\n";
    std::ofstream(d / "operstate") << operstate << "\n";
    if (wireless) std::filesystem::create_directories(d / "wireless");
  };
  make("lo", "0x9", "unknown", false);
  make("enp3s0", "0x1003", "down", false);   // administratively up, no carrier
  make("tun0", "0x1091", "unknown", false);  // tunnels never know their carrier
  make("wlan0", "0x1003", "up", true);
  make("eth1", "0x1002", "up", false);  // administratively down
  const auto found = listNetInterfaces(dir.path());
  std::vector<std::string> seen;
  for (const auto& i : found) seen.push_back(i.name + (i.up ? " up" : " down") + (i.wireless ? " wireless" : ""));
  // The names come back sorted, not in the order the directories were made.
  EXPECT_EQ(seen, (std::vector<std::string>{"enp3s0 down", "eth1 down", "lo up", "tun0 up", "wlan0 up wireless"}));
  EXPECT_EQ(connectionKindsOf(found), (std::vector<K>{K::vpn, K::wifi}));
  EXPECT_TRUE(listNetInterfaces(dir.file("missing")).empty());
}

}  // namespace
}  // namespace vokra
