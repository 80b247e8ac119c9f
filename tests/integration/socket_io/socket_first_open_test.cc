// The first socket of a process opens while another thread loads a module through GModule, as the
// audio player's threads load sound plugins at any moment. The probe program does it in a process of
// its own, where libsoup is not loaded yet.
#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

TEST(SocketFirstOpen, OpensWhileAnotherThreadIsInsideGModulesLoader) {
  const std::string dir = std::string(VOKRA_BUNDLE_DIR) + "/../tests/probes/";
  test::ChildProcess probe(
      {dir + "socket_first_open_probe", dir + "libprobe_gmodule_hold.so", dir + "libprobe_late_module.so"});
  const auto status = probe.wait(20s * test::kSanitizerSlowdown);
  if (!status) probe.terminate();
  ASSERT_TRUE(status.has_value()) << "the opening thread and the loading thread wait on each other";
  EXPECT_EQ(*status, 0) << probe.err();
}

}  // namespace
}  // namespace vokra
