/*
 * Packs small folders and reads the archives back, to pin down what a batch upload may contain:
 * regular .txt files at any depth, and meta.json at the top only. Each test fills a temporary
 * folder, runs packBatchFolder on the loop until it completes, and then inspects the archive or
 * the returned list of relative paths that were left out. Most use the real zip through
 * runProcess; where the call itself matters, a coroutine takes its place and records it. Source
 * folder and archive lie in separate temporary directories, so an archive never becomes part of
 * its own input.
 */
#include "app/state/admin/batch_import/batch_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/services/formats/libzip.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders, so names such as "sub/c.txt" work directly. The stream is a
// temporary and closes at the end of the statement, which puts the text on disk before packing
// starts.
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
  // The name comes from the millisecond time passed in, so a fixed time gives a fixed path.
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
  // A missing file and a file that is no zip both answer false instead of throwing, so callers
  // need no check of their own beforehand.
  EXPECT_FALSE(batchArchiveHasEntries(temp.file("missing.zip")));
  writeArchiveSource(temp.file("junk.zip"), "not an archive");
  EXPECT_FALSE(batchArchiveHasEntries(temp.file("junk.zip")));
}

// Every entry of the archive with its content, in archive order.
std::vector<std::pair<std::string, std::string>> archiveContents(const std::string& archivePath) {
  std::vector<std::pair<std::string, std::string>> out;
  int error = 0;
  zip_t* archive = libzip().open(archivePath.c_str(), ZIP_RDONLY, &error);
  // An archive that cannot be opened yields an empty list, which fails the caller's comparison.
  if (!archive) return out;
  for (zip_int64_t i = 0; i < libzip().get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    std::string content;
    // An entry that cannot be opened stays in the result with empty text, so it is not lost from
    // the comparison.
    if (zip_file_t* file = libzip().fopen_index(archive, index, 0)) {
      char buffer[4096];
      // fread gives 0 at the end and a negative number on an error. Both end the loop, so the cast
      // to an unsigned size only sees positive counts.
      for (zip_int64_t n; (n = libzip().fread(file, buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<std::size_t>(n));
      libzip().fclose(file);
    }
    out.emplace_back(libzip().get_name(archive, index, 0), content);
  }
  // Frees the archive without writing anything. The names belong to the archive, so they have to
  // be copied into out before this.
  libzip().discard(archive);
  return out;
}

// Each link or pipe tries another way out of the folder. The two outside files sit behind them:
// "secret" would show up as the content of leak.txt or meta.json, far.txt as an entry below
// "linked".
TEST(BatchArchive, PacksRegularFilesOnlyAndFollowsNoLink) {
  test::TempDir folder, outside, temp;
  const fs::path in(folder.path());
  writeArchiveSource(fs::path(outside.path()) / "secret", "the secret outside");
  writeArchiveSource(fs::path(outside.path()) / "far.txt", "a book outside");
  writeArchiveSource(in / "book.txt", "a book");
  writeArchiveSource(in / "sub/inner.txt", "an inner book");
  fs::create_symlink(fs::path(outside.path()) / "secret", in / "leak.txt");
  fs::create_symlink(fs::path(outside.path()) / "secret", in / "meta.json");
  fs::create_symlink(fs::path(outside.path()) / "secret", in / "notes.lnk");  // matches no pattern: not told
  fs::create_symlink(in / "gone", in / "dangling.txt");
  fs::create_symlink(outside.path(), in / "linked");
  fs::create_symlink("..", in / "sub/loop");  // a loop: zip -r packed the folder again inside it
  ASSERT_EQ(mkfifo((in / "pipe.txt").c_str(), 0600), 0);  // opening it would wait for a writer

  const std::string archive = batchArchivePath(temp.path(), 5);
  const auto skipped = test::runUntilComplete(packBatchFolder(&runProcess, folder.path(), archive));
  // Not sorted here, so packBatchFolder itself has to return this order. Directory links are
  // listed although their names match no pattern, whereas notes.lnk, a link to a file, is not.
  EXPECT_EQ(skipped, (std::vector<std::string>{"dangling.txt", "leak.txt", "linked", "meta.json", "pipe.txt", "sub/loop"}));
  const auto contents = archiveContents(archive);
  EXPECT_EQ(contents, (std::vector<std::pair<std::string, std::string>>{{"book.txt", "a book"},
                                                                        {"sub/inner.txt", "an inner book"}}));
}

TEST(BatchArchive, OnlyLinksPackNothingAndTheNoteNamesTheFirstFive) {
  test::TempDir folder, temp;
  std::vector<std::string> names;
  for (int i = 1; i <= 7; ++i) {
    names.push_back("l" + std::to_string(i) + ".txt");
    fs::create_symlink("/etc/passwd", fs::path(folder.path()) / names.back());
  }
  const std::string archive = batchArchivePath(temp.path(), 6);
  bool ran = false;
  // Takes the place of the real zip only to notice whether it is called at all.
  ProcessRun recording = [&](std::vector<std::string>, std::string) -> Task<ProcessOutcome> {
    ran = true;
    co_return ProcessOutcome{};
  };
  const auto skipped = test::runUntilComplete(packBatchFolder(recording, folder.path(), archive));
  // All seven paths come back; the cut to five happens only in the note.
  EXPECT_EQ(skipped, names);
  EXPECT_FALSE(ran) << "zip has nothing to do";
  EXPECT_FALSE(batchArchiveHasEntries(archive));

  struct Case {
    std::vector<std::string> skipped;
    std::string note;
  };
  // Up to the limit the note names each file. With seven, the count stays 7 but the names stop at
  // l5.txt and 等 stands for the rest. No skipped file gives an empty note.
  const Case cases[] = {
      {{}, ""},
      {{"a.txt", "sub/b.txt"}, "已跳过 2 个非普通文件: a.txt, sub/b.txt"},
      {names, "已跳过 7 个非普通文件: l1.txt, l2.txt, l3.txt, l4.txt, l5.txt 等"},
  };
  for (const auto& c : cases) EXPECT_EQ(batchSkippedNote(c.skipped), c.note);
}

TEST(BatchArchive, ANonZeroExitCarriesZipsErrorOutput) {
  test::TempDir folder;
  writeArchiveSource(fs::path(folder.path()) / "a.txt", "x");
  std::vector<std::string> seen;
  // Keeps the arguments for the check at the end and answers with exit code 12 and an error text,
  // which must reach the exception's message unchanged.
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
  // The archive comes right before "--" and the files after it, relative to the folder that is the
  // working directory. "--" keeps a file name starting with a dash from being read as an option,
  // -nw switches wildcard matching off, and -y stores a link as a link.
  EXPECT_EQ(seen, (std::vector<std::string>{"zip", "-y", "-nw", "/tmp/x.zip", "--", "a.txt"}));
}

}  // namespace
}  // namespace vokra
