#include "app/state/admin/batch_import/batch_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;

void writeArchiveSource(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(BatchArchive, PacksTheWordBooksAndTheTopLevelMetaOnly) {
  test::TempDir folder, temp;
  for (const char* name : {"a.txt", "meta.json", "sub/c.txt", "sub/meta.json", "x.csv"}) {
    writeArchiveSource(fs::path(folder.path()) / name, std::string("content of ") + name);
  }
  const std::string archive = batchArchivePath(temp.path(), 1700000000123);
  EXPECT_EQ(archive, temp.path() + "/dict_batch_1700000000123.zip");
  test::runUntilComplete(packBatchFolder(&runProcess, folder.path(), archive));

  auto entries = batchArchiveEntries(archive);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"a.txt", "meta.json", "sub/c.txt"}));
  EXPECT_TRUE(batchArchiveHasEntries(archive));
}

TEST(BatchArchive, AFolderWithoutMatchesGivesAnArchiveWithoutEntries) {
  test::TempDir folder, temp;
  writeArchiveSource(fs::path(folder.path()) / "notes.csv", "x");
  const std::string archive = batchArchivePath(temp.path(), 1);
  test::runUntilComplete(packBatchFolder(&runProcess, folder.path(), archive));
  // zip succeeds and leaves a file behind, so only its entries tell that nothing was packed.
  if (fs::exists(archive)) EXPECT_FALSE(batchArchiveHasEntries(archive));
  EXPECT_FALSE(batchArchiveHasEntries(temp.file("missing.zip")));
  writeArchiveSource(temp.file("junk.zip"), "not an archive");
  EXPECT_FALSE(batchArchiveHasEntries(temp.file("junk.zip")));
}

TEST(BatchArchive, ANonZeroExitCarriesZipsErrorOutput) {
  test::TempDir folder;
  std::vector<std::string> seen;
  ProcessRun failing = [&](std::vector<std::string> argv, std::string cwd) -> Task<ProcessOutcome> {
    seen = argv;
    EXPECT_EQ(cwd, folder.path());
    co_return ProcessOutcome{12, "zip error: Nothing to do!"};
  };
  try {
    test::runUntilComplete(packBatchFolder(failing, folder.path(), "/tmp/x.zip"));
    FAIL() << "a failed zip must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "系统 zip 命令执行失败: zip error: Nothing to do!");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"zip", "-r", "/tmp/x.zip", ".", "-i", "*.txt", "-i", "meta.json"}));
}

}  // namespace
}  // namespace vokra
