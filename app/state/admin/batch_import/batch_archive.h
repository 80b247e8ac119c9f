#pragma once
// The package of a batch import: the system `zip` program packs a folder's word books (".txt" files at
// any depth) and its top-level "meta.json" into one archive, which is uploaded and then deleted.
//
// Only regular files inside the folder are packed. The folder is listed here without following any
// symbolic link, and zip gets the list with -y, so a link to a file elsewhere (/etc/passwd named
// "leak.txt") uploads nothing of it and a link to a folder (a loop among them) is not descended.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/util/process_runner.h"
#include "engine/async/task.h"

namespace vokra {

using ProcessRun = std::function<Task<ProcessOutcome>(std::vector<std::string> argv, std::string workingDirectory)>;

// "<temp dir>/dict_batch_<ms>.zip".
std::string batchArchivePath(const std::string& temporaryDirectory, std::int64_t epochMs);

// Paths relative to the folder, in name order.
struct BatchFolderListing {
  std::vector<std::string> files;    // the regular files to pack
  std::vector<std::string> skipped;  // what would match but is no regular file, and links to folders
};
// Throws std::runtime_error when a folder inside cannot be read.
BatchFolderListing listBatchFolder(const std::string& folder);

// zip -y -nw <archive> -- <files>: stored as links rather than followed should one have become a link
// since the listing, names taken as they are (no wildcards), none taken for an option.
std::vector<std::string> batchZipArguments(const std::string& archivePath, const std::vector<std::string>& files);

// Lists `folder` and runs zip there; returns what was left out. With nothing to pack, zip is not run
// and no archive is written. A non-zero exit throws std::runtime_error "系统 zip 命令执行失败: <error
// output>"; a zip that cannot be started throws the start error.
Task<std::vector<std::string>> packBatchFolder(const ProcessRun& run, const std::string& folder,
                                               const std::string& archivePath);
// "已跳过 N 个非普通文件: a, b" (the first five names), empty when nothing was left out.
std::string batchSkippedNote(const std::vector<std::string>& skipped);

// True when the file is a zip archive with at least one entry. zip writes an archive without entries
// (and exits 0) when nothing in the folder matched, so the file's existence proves nothing.
bool batchArchiveHasEntries(const std::string& archivePath);
// The entry names, in archive order; empty when the file is not a readable archive.
std::vector<std::string> batchArchiveEntries(const std::string& archivePath);

}  // namespace vokra
