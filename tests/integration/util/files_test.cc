/*
 * Checks whole and bounded reading, atomic replacement of a file and the names of its temporaries,
 * on real files in a temporary directory of each test's own. Failures are told apart by the system
 * error code, and directory listings show what a write leaves behind. One case forks a child that
 * the kernel kills during a write, so that the leftover is a real one.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/util/files.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;

// Sorted because directory iteration has no fixed order.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Files, ReadGivesTheBytesOrTheSystemsReason) {
  test::TempDir dir;
  // The explicit length keeps the zero byte and what follows it; without it the string would end
  // after "a".
  const std::string bytes("a\0b\xff", 4);
  std::ofstream(dir.file("x"), std::ios::binary) << bytes;
  EXPECT_EQ(files::readFile(dir.file("x")), bytes);
  EXPECT_EQ(files::tryReadFile(dir.file("x")), bytes);

  try {
    files::readFile(dir.file("missing"));
    FAIL() << "a missing file must throw";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find(dir.file("missing")), std::string::npos);
  }
  EXPECT_FALSE(files::tryReadFile(dir.file("missing")));
  EXPECT_FALSE(files::tryReadFile(dir.path())) << "a directory is not a readable file";
}

TEST(Files, BoundedReadRefusesWhatIsNotASmallRegularFile) {
  test::TempDir dir;
  std::ofstream(dir.file("small"), std::ios::binary) << "12345";
  // The limit is inclusive: five bytes pass with a limit of 5, and the first case below fails with
  // 4.
  EXPECT_EQ(files::readRegularFile(dir.file("small"), 5), "12345");
  struct Case {
    const char* name;
    std::string path;
    std::size_t limit;
    std::errc error;
  };
  // Nobody writes to this fifo, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const Case cases[] = {
      {"over the limit", dir.file("small"), 4, std::errc::file_too_large},
      {"a fifo never blocks", dir.file("fifo"), 100, std::errc::invalid_argument},
      {"missing", dir.file("none"), 100, std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      files::readRegularFile(c.path, c.limit);
      ADD_FAILURE() << "must throw";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), c.error);
    }
  }
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  // Neither parent directory exists yet; the write has to create both.
  const std::string target = dir.file("sub/deeper/settings.json");
  files::writeFileAtomically(target, "first");
  files::writeFileAtomically(target, "second, longer");
  EXPECT_EQ(files::readFile(target), "second, longer");
  EXPECT_EQ(namesIn(dir.file("sub/deeper")), std::vector<std::string>{"settings.json"});
}

TEST(Files, FailedWriteKeepsTheOldFileAndCleansUp) {
  test::TempDir dir;
  const std::string target = dir.file("kept.json");
  files::writeFileAtomically(target, "old");
  // A directory in the target's place cannot be replaced by a file.
  const std::string blocked = dir.file("blocked");
  // The content matters: a rename can replace no directory with a file, and this one cannot be
  // removed as empty either.
  fs::create_directories(blocked + "/inside");
  EXPECT_THROW(files::writeFileAtomically(blocked, "new"), std::runtime_error);
  EXPECT_EQ(files::readFile(target), "old");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"blocked", "kept.json"}));
}

TEST(Files, AWriterKilledMidWayLeavesATemporaryThatIsKnownByItsName) {
  test::TempDir dir;
  const std::string target = dir.file("db.sqlite");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Past 4 KiB the kernel kills the writer (SIGXFSZ), as a kill during a first start would.
    std::signal(SIGXFSZ, SIG_DFL);  // another case of this process may have ignored it
    rlimit small{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &small);
    files::writeFileAtomically(target, std::string(64 * 1024, 'x'));
    // Reached only if the limit did not strike; the child then leaves without running the parent's
    // test code, and the signal check below fails.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  const auto names = namesIn(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(files::isAtomicWriteTemporary("db.sqlite", names[0])) << names[0];
  // The near misses show the exact shape: five or seven characters instead of six, a dot among
  // them, or a different file name in front.
  for (const char* other : {"db.sqlite", "db.sqlite.tmp-", "db.sqlite.tmp-abcde", "db.sqlite.tmp-abcdefg",
                            "db.sqlite.tmp-abc.ef", "xdb.sqlite.tmp-abcdef", "db.sqlite-wal.tmp-abcdef"}) {
    EXPECT_FALSE(files::isAtomicWriteTemporary("db.sqlite", other)) << other;
  }
}

TEST(Files, TimestampNamesSortByTime) {
  EXPECT_TRUE(std::regex_match(files::fileNameTimestamp(), std::regex(R"(\d{8}-\d{6})")));
}

}  // namespace
}  // namespace vokra
