// The picture search page's long-press script (the asset) run by node in a jsdom document: the
// cases are in pic_search_longpress_test.js beside this file.
#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>

#include "tests/support/socket_peer.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the node cases as a child process and turns its exit status and printed summary into the
// result. Without node or jsdom the test is skipped rather than failed. The asset's path goes to
// the cases as an argument, and NODE_PATH lets them find jsdom in the packages directory.
TEST(PicSearchLongPressScript, PassesItsDocumentCasesInJsdom) {
  char* node = g_find_program_in_path("node");
  const bool haveNode = node != nullptr;
  // The found path is allocated by GLib and g_free accepts null, so it is freed on both branches
  // once the flag is taken.
  g_free(node);
  if (!haveNode) GTEST_SKIP() << "node is not installed; scripts/install-deps.sh installs nodejs and npm";
  const std::string packages = test::nodePackagesDir() + "/node_modules";
  if (!fs::exists(fs::path(packages) / "jsdom" / "package.json"))
    GTEST_SKIP() << "jsdom is missing from " << packages << "; scripts/install-deps.sh installs it";

  const std::string script = std::string(VOKRA_SOURCE_DIR) + "/assets/static/web/pic_search_longpress.js";
  ASSERT_TRUE(fs::exists(script)) << script;
  test::ChildProcess run({"node", std::string(VOKRA_SOURCE_DIR) + "/tests/integration/state/pic_search/pic_search_longpress_test.js",
                          script},
                         {{"NODE_PATH", packages}});
  const auto status = run.wait(60s);
  ASSERT_TRUE(status.has_value()) << "node did not finish\n" << run.out();
  EXPECT_EQ(*status, 0) << run.out() << run.err();
  // A run without cases can still exit with 0, so the summary is read too.
  EXPECT_EQ(run.out().find("# pass 0\n"), std::string::npos) << "no case ran\n" << run.out();
  EXPECT_NE(run.out().find("# fail 0\n"), std::string::npos) << run.out();
}

}  // namespace
}  // namespace vokra
