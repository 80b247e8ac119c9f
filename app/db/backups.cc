/*
 * Keeps copies of a database file and its companions in numbered folders beside it, made by moving
 * or by copying. moveAside and copyAside each create a fresh folder, fill it, undo that on
 * failure, and prune old copies only once the new one is complete. putBack reverses a move, given
 * the folder moveAside returned. Folder names are the only record of age, read again from disk
 * each time.
 */
#include "app/db/backups.h"

#include <algorithm>
#include <cctype>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/db/db.h"
#include "app/util/files.h"

namespace vokra {

namespace fs = std::filesystem;

namespace {

fs::path backupRoot(const std::string& path) { return fs::path(path).parent_path() / DbBackups::kBackupDirName; }

constexpr std::string_view kPrefix = "backup-";

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Where a folder stands among the copies: time-named folders first (by name), then numbered ones (by
// number); nothing for a folder that is not a copy.
struct Rank {
  bool numbered;
  std::uint64_t seq;
  std::string name;
  // Compares the fields in declaration order, false before true, so reordering them changes which
  // copy counts as oldest.
  auto operator<=>(const Rank&) const = default;
};

std::optional<Rank> rankOf(const std::string& name) {
  const std::string_view n = name;
  if (n.starts_with(kPrefix)) {
    const std::string_view rest = n.substr(kPrefix.size());
    const std::string_view digits = rest.substr(0, rest.find('-'));
    // Eighteen digits always fit in 64 bits, so stoull cannot overflow and the later seq + 1
    // cannot wrap.
    if (!allDigits(digits) || digits.size() > 18) return std::nullopt;
    return Rank{true, std::stoull(std::string(digits)), name};
  }
  // yyyyMMdd-HHmmss…
  if (n.size() >= 15 && allDigits(n.substr(0, 8)) && n[8] == '-' && allDigits(n.substr(9, 6))) {
    return Rank{false, 0, name};
  }
  return std::nullopt;
}

struct Copy {
  Rank rank;
  fs::path dir;
};

std::vector<Copy> copiesIn(const fs::path& root) {
  std::vector<Copy> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    if (!e.is_directory(ec)) continue;
    if (auto r = rankOf(e.path().filename().string())) out.push_back({*r, e.path()});
  }
  std::sort(out.begin(), out.end(), [](const Copy& a, const Copy& b) { return a.rank < b.rank; });
  return out;
}

fs::path newBackupFolder(const std::string& path) {
  const fs::path root = backupRoot(path);
  fs::create_directories(root);
  const auto copies = copiesIn(root);
  // Numbered copies sort last, so back() has the highest number: after 7 comes 8, and with only
  // time-named folders numbering starts at 1.
  std::uint64_t next = !copies.empty() && copies.back().rank.numbered ? copies.back().rank.seq + 1 : 1;
  for (;; ++next) {
    const fs::path dir = root / (std::string(kPrefix) + std::to_string(next) + "-" + files::fileNameTimestamp());
    // create_directory returns false for an existing folder, so a copy never shares one; the next
    // number is tried instead.
    if (fs::create_directory(dir)) return dir;
  }
}

// Keeps the oldest copy, the newest ones and `made`; removes the rest.
void pruneBackups(const std::string& path, const fs::path& made) {
  const auto copies = copiesIn(backupRoot(path));
  std::error_code ec;
  // With 6 copies and a kKeptNewest of 3, i takes 1 and 2, leaving the oldest and the last three.
  for (std::size_t i = 1; i + DbBackups::kKeptNewest < copies.size(); ++i) {
    if (copies[i].dir != made) fs::remove_all(copies[i].dir, ec);
  }
}

}  // namespace

// In SQLite's WAL mode, committed data may still be only in the -wal file, so the three travel
// together.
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
      // Recorded only after the rename succeeds, so the rollback touches just the files that
      // really left.
      moved.emplace_back(f, to);
    }
  } catch (...) {
    std::error_code ec;
    for (const auto& [from, to] : moved) fs::rename(to, from, ec);
    // Removes only an empty folder, so a file that could not be moved back survives here.
    fs::remove(dir, ec);
    throw;
  }
  pruneBackups(path, dir);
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
  pruneBackups(path, dir);
  return dir.string();
}

void DbBackups::putBack(const std::string& path, const std::string& folder) {
  std::error_code ec;
  for (const auto& f : sideFiles(path)) {
    fs::remove(f, ec);
    const fs::path moved = fs::path(folder) / fs::path(f).filename();
    if (fs::exists(moved)) fs::rename(moved, f, ec);
  }
  // Fails quietly while the folder still holds a file, so one whose rename failed is not deleted.
  fs::remove(folder, ec);
}

std::vector<std::string> DbBackups::backupFolders() { return backupFoldersOf(MyDatabase::dbFilePath()); }

std::vector<std::string> DbBackups::backupFoldersOf(const std::string& path) {
  std::vector<std::string> out;
  for (const auto& c : copiesIn(backupRoot(path))) out.push_back(c.dir.string());
  return out;
}

}  // namespace vokra
