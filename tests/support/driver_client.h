#pragma once
// One connection to the real program's driver socket (VOKRA_DRIVER_SOCKET), and a poll for what it
// reports: the end-to-end tests and the route benchmark read the program through it.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/support/test_env.h"

namespace vokra::test {

// Where the end-to-end runs keep their snapshots and the data of the first start.
inline const std::string kRunSnapshots = std::string(VOKRA_BUNDLE_DIR) + "/../tests/";

// One connection to the program's driver socket: a JSON line out, a JSON line back.
class DriverClient {
 public:
  explicit DriverClient(const std::string& path);
  ~DriverClient();
  DriverClient(const DriverClient&) = delete;
  DriverClient& operator=(const DriverClient&) = delete;
  bool connected() const { return _fd >= 0; }

  nlohmann::json ask(const nlohmann::json& request);
  nlohmann::json data(const std::string& name) { return ask({{"cmd", "data"}, {"name", name}}).value("data", nlohmann::json()); }
  nlohmann::json find(const nlohmann::json& what);
  // The visible texts of the first widget `what` finds (empty when it does not show).
  nlohmann::json textsOf(const nlohmann::json& what);
  // The route that shows; empty once the program has gone, which no route is.
  std::string location();
  // Saves a PNG of the window under the tests' output folder; returns the path.
  std::string snapshot(const std::string& name);

 private:
  int _fd = -1;
};

// The end of the program's output, for a failure message.
std::string tail(const std::string& out);

// Polls `pred` until it holds; the whole program runs slower in the sanitizer build, and every bound
// grows with it.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(15)) {
  const auto until = std::chrono::steady_clock::now() + bound * kSanitizerSlowdown;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return pred();
}

}  // namespace vokra::test
