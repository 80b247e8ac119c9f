#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/util/files.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Files, ReadGivesTheBytesOrTheSystemsReason) {
  test::TempDir dir;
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
  EXPECT_EQ(files::readRegularFile(dir.file("small"), 5), "12345");
  struct Case {
    const char* name;
    std::string path;
    std::size_t limit;
    std::errc error;
  };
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
  fs::create_directories(blocked + "/inside");
  EXPECT_THROW(files::writeFileAtomically(blocked, "new"), std::runtime_error);
  EXPECT_EQ(files::readFile(target), "old");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"blocked", "kept.json"}));
}

TEST(Files, TimestampNamesSortByTime) {
  EXPECT_TRUE(std::regex_match(files::fileNameTimestamp(), std::regex(R"(\d{8}-\d{6})")));
}

}  // namespace
}  // namespace vokra
