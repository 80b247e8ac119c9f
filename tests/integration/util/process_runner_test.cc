/*
 * Starts real programs through runProcess() and turns the main loop until each outcome arrives.
 * The cases cover exit code and error output, a loop that stays responsive meanwhile, and start
 * failures that surface as exceptions.
 */
#include "app/util/process_runner.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

TEST(ProcessRunner, PassesArgumentsAsGivenAndReportsExitCodeAndErrorOutput) {
  test::TempDir dir;
  // Shell characters in an argument reach the program untouched: nothing expands or splits them.
  const auto outcome = test::runUntilComplete(
      runProcess({"sh", "-c", "printf '%s|%s' \"$0\" \"$(pwd)\" >&2; exit 3", "*.txt $HOME;x"}, dir.path()));
  EXPECT_EQ(outcome.exitCode, 3);
  // `sh -c` hands the argument after the script over as $0. The directory is resolved because a
  // temporary path may lead through a symbolic link.
  EXPECT_EQ(outcome.errorOutput, "*.txt $HOME;x|" + std::filesystem::canonical(dir.path()).string());

  const auto ok = test::runUntilComplete(runProcess({"true"}, dir.path()));
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.errorOutput, "");
}

TEST(ProcessRunner, ReadsLargeErrorOutputWhileTheLoopKeepsTurning) {
  test::TempDir dir;
  int ticks = 0;
  const guint timer = g_timeout_add(
      10, [](gpointer n) -> gboolean { ++*static_cast<int*>(n); return G_SOURCE_CONTINUE; }, &ticks);
  // 300000 bytes exceed a default Linux pipe of 65536, so the program can finish only if its
  // output is read while it runs. The 0.3 s sleep leaves room for some 30 ticks of 10 ms, where 5
  // are enough.
  const auto outcome = test::runUntilComplete(
      runProcess({"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' e >&2; sleep 0.3"}, dir.path()));
  g_source_remove(timer);
  EXPECT_GE(ticks, 5) << "the wait for the program held up the main loop";
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.errorOutput, std::string(300000, 'e'));
}

TEST(ProcessRunner, StartFailuresThrowTheSystemsMessage) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string cwd;
  };
  const Case cases[] = {
      {"unknown program", {"vokra-no-such-program-x"}, dir.path()},
      {"missing working directory", {"true"}, dir.file("gone")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Call and wait both stand inside the try, so a throw from either counts.
      test::runUntilComplete(runProcess(c.argv, c.cwd));
      ADD_FAILURE() << "must throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STRNE(e.what(), "");
    }
  }
}

}  // namespace
}  // namespace vokra
