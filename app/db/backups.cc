#include "app/db/backups.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/db/db.h"
#include "app/util/date_time.h"

namespace vokra {

namespace fs = std::filesystem;

namespace {

fs::path backupRoot(const std::string& path) { return fs::path(path).parent_path() / DbBackups::kBackupDirName; }

std::string stampNow() {
  auto f = DateTime::now().fields();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-%03d", f.year, f.month, f.day, f.hour, f.minute,
                f.second, f.millisecond);
  return buf;
}

fs::path newBackupFolder(const std::string& path) {
  const fs::path root = backupRoot(path);
  fs::create_directories(root);
  const std::string stamp = stampNow();
  fs::path dir = root / stamp;
  for (int n = 1; fs::exists(dir); ++n) dir = root / (stamp + "-" + std::to_string(n));
  fs::create_directory(dir);
  return dir;
}

std::vector<std::string> foldersIn(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    if (e.is_directory()) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void pruneBackups(const std::string& path) {
  auto dirs = foldersIn(backupRoot(path));
  std::error_code ec;
  for (std::size_t i = 0; i + DbBackups::kKeptBackups < dirs.size(); ++i) fs::remove_all(dirs[i], ec);
}

}  // namespace

std::vector<std::string> DbBackups::sideFiles(const std::string& path) { return {path, path + "-wal", path + "-shm"}; }

bool DbBackups::anyExists(const std::string& path) {
  for (const auto& f : sideFiles(path)) {
    if (fs::exists(f)) return true;
  }
  return false;
}

std::string DbBackups::moveAside(const std::string& path) {
  const fs::path dir = newBackupFolder(path);
  std::vector<std::pair<fs::path, fs::path>> moved;
  try {
    for (const auto& f : sideFiles(path)) {
      if (!fs::exists(f)) continue;
      const fs::path to = dir / fs::path(f).filename();
      fs::rename(f, to);
      moved.emplace_back(f, to);
    }
  } catch (...) {
    std::error_code ec;
    for (const auto& [from, to] : moved) fs::rename(to, from, ec);
    fs::remove(dir, ec);
    throw;
  }
  pruneBackups(path);
  return dir.string();
}

std::string DbBackups::copyAside(const std::string& path) {
  const fs::path dir = newBackupFolder(path);
  try {
    for (const auto& f : sideFiles(path)) {
      if (fs::exists(f)) fs::copy_file(f, dir / fs::path(f).filename());
    }
  } catch (...) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    throw;
  }
  pruneBackups(path);
  return dir.string();
}

void DbBackups::putBack(const std::string& path, const std::string& folder) {
  std::error_code ec;
  for (const auto& f : sideFiles(path)) {
    fs::remove(f, ec);
    const fs::path moved = fs::path(folder) / fs::path(f).filename();
    if (fs::exists(moved)) fs::rename(moved, f, ec);
  }
  fs::remove(folder, ec);
}

std::vector<std::string> DbBackups::backupFolders() { return foldersIn(backupRoot(MyDatabase::dbFilePath())); }

}  // namespace vokra
