// Preferences written by one process survive its being killed, and are there for the next one.
//
// The writer is this test binary started again with VOKRA_PREFS_CHILD set: it writes, reports on
// stdout and then waits to be killed with SIGKILL, so nothing after the write can help the value along.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/global.h"
#include "app/services/prefs.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kModeVariable = "VOKRA_PREFS_CHILD";
constexpr const char* kDataVariable = "VOKRA_PREFS_CHILD_DATA";

[[noreturn]] void waitForTheKill() {
  for (;;) pause();
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The child's whole life: runs before main, never returns.
[[noreturn]] void runChild(const std::string& mode, const std::string& dataHome) {
  alarm(60);  // never outlive a parent that failed to kill us
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  test::runUntilComplete(Prefs::init());
  if (mode == "write-once") {
    const bool ok = test::runUntilComplete(Prefs::write("durable_key", "written before the kill"));
    say(ok ? "written" : "write failed");
    waitForTheKill();
  }
  // "write-forever": a counter rewritten as fast as the writes complete.
  for (int n = 1;; ++n) {
    if (!test::runUntilComplete(Prefs::write("counter", n))) {
      say("write failed");
      waitForTheKill();
    }
    say("n=" + std::to_string(n));
  }
}

[[maybe_unused]] const bool kIsChild = [] {
  const char* mode = std::getenv(kModeVariable);
  const char* data = std::getenv(kDataVariable);
  if (mode && data) runChild(mode, data);
  return false;
}();

std::string selfExecutable() { return fs::read_symlink("/proc/self/exe").string(); }

std::string storeFile(const test::TempDir& data) {
  return data.path() + "/com.zq.vokra.vokra/" + Prefs::kFileName;
}

int killNow(test::ChildProcess& child) {
  kill(child.pid(), SIGKILL);
  return child.wait(5s).value_or(-1);
}

TEST(PrefsDurability, AValueWrittenBeforeASigkillIsThereForTheNextProcess) {
  test::TempDir data;
  test::ChildProcess child({selfExecutable()}, {{kModeVariable, "write-once"}, {kDataVariable, data.path()}});
  ASSERT_TRUE(child.waitForOutput("written", 20s)) << child.out() << child.err();
  EXPECT_EQ(killNow(child), 128 + SIGKILL);

  const auto loaded = PrefsStore::load(storeFile(data));
  EXPECT_TRUE(loaded.warnings.empty());
  PrefsStore store(storeFile(data), loaded.values);
  ASSERT_NE(store.find("durable_key"), nullptr);
  EXPECT_EQ(std::get<std::string>(*store.find("durable_key")), "written before the kill");

  // The next process's Prefs opens over the same file and reads it.
  const std::string oldDataHome = std::getenv("XDG_DATA_HOME");
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  test::runUntilComplete(Prefs::closeForTesting());
  test::runUntilComplete(Prefs::init());
  EXPECT_EQ(Prefs::read<std::string>("durable_key"), "written before the kill");
  test::runUntilComplete(Prefs::closeForTesting());
  setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
}

TEST(PrefsDurability, AKillDuringWritesLeavesAReadableFileWithTheLastCompletedValue) {
  test::TempDir data;
  test::ChildProcess child({selfExecutable()}, {{kModeVariable, "write-forever"}, {kDataVariable, data.path()}});
  ASSERT_TRUE(child.waitForOutput("n=30\n", 30s)) << child.out() << child.err();
  EXPECT_EQ(killNow(child), 128 + SIGKILL);

  // The last value the child reported as written.
  const std::string out = child.out();
  const auto at = out.rfind("n=");
  ASSERT_NE(at, std::string::npos);
  const long reported = std::stol(out.substr(at + 2));

  const auto loaded = PrefsStore::load(storeFile(data));
  EXPECT_TRUE(loaded.warnings.empty()) << loaded.warnings.front();
  EXPECT_FALSE(loaded.keptAsidePath.has_value());
  PrefsStore store(storeFile(data), loaded.values);
  ASSERT_NE(store.find("counter"), nullptr);
  // The write in flight at the kill may or may not have landed; nothing older may be what remains.
  const auto counter = std::get<std::int64_t>(*store.find("counter"));
  EXPECT_GE(counter, reported);
  EXPECT_LE(counter, reported + 1);
}

}  // namespace
