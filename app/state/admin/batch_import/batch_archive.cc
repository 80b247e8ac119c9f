/*
 * Packs the text files and the top-level meta.json of a batch folder into a zip archive and reads
 * archives back for their entries. Packing first lists the folder itself, without following links
 * below it, then hands exactly those relative names to the system's zip command. Matching names
 * that are not regular files, and links to directories, are returned as skipped, which can be
 * turned into a short note for the user. Reading back goes through libzip and treats an archive
 * that cannot be opened as one without entries.
 */
#include "app/state/admin/batch_import/batch_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "app/services/formats/libzip.h"

namespace vokra {

namespace {

// What zip's patterns "*.txt" and "meta.json" take: a ".txt" name at any depth, "meta.json" at the top.
bool batchPatternsTake(const std::string& relative) {
  // The length test comes first because the subtraction would wrap around for shorter names.
  // "unit1/a.txt" is taken; "unit1/meta.json" and "a.TXT" are not.
  return relative == "meta.json" || (relative.size() >= 4 && relative.compare(relative.size() - 4, 4, ".txt") == 0);
}

// Lists the open directory `dir` (closing it) under the prefix, through descriptors relative to it,
// so that no symbolic link on the way is followed, not even one put there while the listing runs.
void listBatchDirectory(int dir, const std::string& prefix, BatchFolderListing& out) {
  DIR* stream = fdopendir(dir);
  // On success the stream owns the descriptor and closedir closes it; on failure it is still ours
  // to close.
  if (!stream) {
    close(dir);
    throw std::runtime_error("无法读取目录: " + (prefix.empty() ? std::string(".") : prefix));
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(stream)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  // readdir gives no fixed order; sorting makes the listing repeatable for the same folder
  // content.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string relative = prefix + name;
    struct stat st {};
    if (fstatat(dirfd(stream), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW covers the time since the check above: if the directory has been replaced by a
      // link, the open fails and the whole listing ends with an error.
      const int sub = openat(dirfd(stream), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        closedir(stream);
        throw std::runtime_error("无法读取目录: " + relative);
      }
      try {
        // The call takes over the sub descriptor and closes it in every case, so only this level's
        // stream is left to close when it throws.
        listBatchDirectory(sub, relative + "/", out);
      } catch (...) {
        closedir(stream);
        throw;
      }
    } else if (S_ISREG(st.st_mode)) {
      // Regular files outside the patterns are dropped without a note; the skipped list is for
      // names the user might expect in the archive.
      if (batchPatternsTake(relative)) out.files.push_back(relative);
    } else if (batchPatternsTake(relative)) {
      out.skipped.push_back(relative);
    } else if (struct stat target {}; S_ISLNK(st.st_mode) && fstatat(dirfd(stream), name.c_str(), &target, 0) == 0 &&
                                      S_ISDIR(target.st_mode)) {
      out.skipped.push_back(relative);  // zip -r would have packed what lies behind it
    }
  }
  closedir(stream);
}

}  // namespace

std::string batchArchivePath(const std::string& temporaryDirectory, std::int64_t epochMs) {
  // Trailing slashes go, but a lone "/" stays: "/tmp/" with 5 gives "/tmp/dict_batch_5.zip".
  std::string dir = temporaryDirectory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/dict_batch_" + std::to_string(epochMs) + ".zip";
}

BatchFolderListing listBatchFolder(const std::string& folder) {
  BatchFolderListing out;
  // Opened without O_NOFOLLOW, so the chosen folder may itself be a link; the rule against links
  // starts below it.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throw std::runtime_error("无法读取目录: " + folder);
  listBatchDirectory(dir, "", out);
  return out;
}

std::vector<std::string> batchZipArguments(const std::string& archivePath, const std::vector<std::string>& files) {
  // "-nw" turns off zip's wildcards, so a name with "*" or "[" means just that file, and "--" ends
  // the options, so a name starting with "-" is not read as one.
  std::vector<std::string> argv = {"zip", "-y", "-nw", archivePath, "--"};
  argv.insert(argv.end(), files.begin(), files.end());
  return argv;
}

Task<std::vector<std::string>> packBatchFolder(const ProcessRun& run, const std::string& folder,
                                               const std::string& archivePath) {
  BatchFolderListing listing = listBatchFolder(folder);
  // zip has nothing to do then, and fails saying so; no archive tells the same without a failure.
  if (listing.files.empty()) co_return std::move(listing.skipped);
  // The folder is passed along because the listed names are relative to it.
  const ProcessOutcome outcome = co_await run(batchZipArguments(archivePath, listing.files), folder);
  if (outcome.exitCode != 0) throw std::runtime_error("系统 zip 命令执行失败: " + outcome.errorOutput);
  co_return std::move(listing.skipped);
}

std::string batchSkippedNote(const std::vector<std::string>& skipped) {
  if (skipped.empty()) return {};
  constexpr std::size_t kNamesShown = 5;
  std::string note = "已跳过 " + std::to_string(skipped.size()) + " 个非普通文件: ";
  // With 7 names skipped the note gives the count 7, the first five names and a closing "等".
  for (std::size_t i = 0; i < skipped.size() && i < kNamesShown; ++i) note += (i ? ", " : "") + skipped[i];
  if (skipped.size() > kNamesShown) note += " 等";
  return note;
}

std::vector<std::string> batchArchiveEntries(const std::string& archivePath) {
  std::vector<std::string> names;
  int error = 0;
  zip_t* archive = libzip().open(archivePath.c_str(), ZIP_RDONLY, &error);
  if (!archive) return names;
  const zip_int64_t count = libzip().get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    // Each name is copied into the result, since libzip's pointer is not valid once the archive is
    // discarded. Entries without a readable name are left out.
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
  // Discard closes the archive without writing anything back to the file.
  libzip().discard(archive);
  return any;
}

}  // namespace vokra
