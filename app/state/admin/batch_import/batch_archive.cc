#include "app/state/admin/batch_import/batch_archive.h"

#include <stdexcept>

#include "app/services/formats/libzip.h"

namespace vokra {

std::string batchArchivePath(const std::string& temporaryDirectory, std::int64_t epochMs) {
  std::string dir = temporaryDirectory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/dict_batch_" + std::to_string(epochMs) + ".zip";
}

std::vector<std::string> batchZipArguments(const std::string& archivePath) {
  return {"zip", "-r", archivePath, ".", "-i", "*.txt", "-i", "meta.json"};
}

Task<void> packBatchFolder(const ProcessRun& run, const std::string& folder, const std::string& archivePath) {
  const ProcessOutcome outcome = co_await run(batchZipArguments(archivePath), folder);
  if (outcome.exitCode != 0) throw std::runtime_error("系统 zip 命令执行失败: " + outcome.errorOutput);
}

std::vector<std::string> batchArchiveEntries(const std::string& archivePath) {
  std::vector<std::string> names;
  int error = 0;
  zip_t* archive = libzip().open(archivePath.c_str(), ZIP_RDONLY, &error);
  if (!archive) return names;
  const zip_int64_t count = libzip().get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (const char* name = libzip().get_name(archive, static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
  }
  libzip().discard(archive);
  return names;
}

bool batchArchiveHasEntries(const std::string& archivePath) {
  int error = 0;
  zip_t* archive = libzip().open(archivePath.c_str(), ZIP_RDONLY, &error);
  if (!archive) return false;
  const bool any = libzip().get_num_entries(archive, 0) > 0;
  libzip().discard(archive);
  return any;
}

}  // namespace vokra
