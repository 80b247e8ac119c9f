#pragma once
// The package of a batch import: the system `zip` program packs a folder's word books (".txt" files at
// any depth) and its top-level "meta.json" into one archive, which is uploaded and then deleted.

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
// zip -r <archive> . -i *.txt -i meta.json: the patterns reach zip as they are, no shell expands them.
std::vector<std::string> batchZipArguments(const std::string& archivePath);

// Runs zip in `folder`. A non-zero exit throws std::runtime_error "系统 zip 命令执行失败: <error output>";
// a zip that cannot be started throws the start error.
Task<void> packBatchFolder(const ProcessRun& run, const std::string& folder, const std::string& archivePath);

// True when the file is a zip archive with at least one entry. zip writes an archive without entries
// (and exits 0) when nothing in the folder matched, so the file's existence proves nothing.
bool batchArchiveHasEntries(const std::string& archivePath);
// The entry names, in archive order; empty when the file is not a readable archive.
std::vector<std::string> batchArchiveEntries(const std::string& archivePath);

}  // namespace vokra
