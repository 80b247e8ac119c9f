#pragma once
// Copies of the learner's database file, kept whenever the file is replaced on an error path: the file
// and its "-wal"/"-shm" side files go into a new folder of the backup folder beside the file.
//
// Folders are ordered by the sequence number in their name ("backup-<n>-<time>"), never by the clock,
// which may have been ahead once. Folders named by time alone ("yyyyMMdd-HHmmss-mmm", an older scheme)
// count as older than every numbered one. Pruning keeps the oldest copy (the first damage, which held
// the learner's good data), the two newest, and always the copy just made.

#include <string>
#include <vector>

namespace vokra {

class DbBackups {
 public:
  static constexpr int kKeptNewest = 2;
  static constexpr const char* kBackupDirName = "db_backups";

  // The file and its side files.
  static std::vector<std::string> sideFiles(const std::string& path);
  static bool anyExists(const std::string& path);
  // Moves them into a new folder and returns it. Throws, with everything put back, when one cannot be
  // moved.
  static std::string moveAside(const std::string& path);
  // Copies them instead (the file stays where it is).
  static std::string copyAside(const std::string& path);
  // Puts back what moveAside took into `folder`, over whatever is at `path` now, and removes the folder.
  static void putBack(const std::string& path, const std::string& folder);
  // The backup folders of the app's database file, oldest first.
  static std::vector<std::string> backupFolders();
  // The backup folders beside the database file `path`, oldest first; folders of other names are not
  // ours and are left out.
  static std::vector<std::string> backupFoldersOf(const std::string& path);
};

}  // namespace vokra
