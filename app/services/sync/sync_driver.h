#pragma once
// The sync driver: one syncDb call is one complete synchronisation. It checks connectivity and the
// logged-in user, opens an entry in the sync history, runs the system stage (dictionary content, for
// every user) and the user stage (the learner's own data, never for the guest), and closes the entry
// with the counts the stages added and the resulting data versions. A failure is recorded in the
// history, reported to the server once (outside the daily report quota) and rethrown to the caller,
// the scheduler.
//
// The two stages are installed by their own modules; while one is missing its step is skipped.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/services/sync/sync_log.h"
#include "engine/async/task.h"

namespace vokra {

class SyncLogService;

class SyncDriver {
 public:
  using SystemStage = std::function<Task<void>(SyncDriver& driver)>;
  using UserStage = std::function<Task<void>(SyncDriver& driver, std::string userId)>;

  struct Collaborators {
    std::function<Task<bool>()> isConnected;
    // Loads the logged-in user and makes it current; the user's id, or none.
    std::function<Task<std::optional<std::string>>()> refreshLoggedInUser;
    // The session's current user id ("guest" for the local guest).
    std::function<std::optional<std::string>()> currentUserId;
    std::function<std::optional<std::string>()> appVersion;
    // The user's row of user_db_versions and the sys_db_version row; none without a row.
    std::function<Task<std::optional<std::int64_t>>(std::string userId)> userDbVersion;
    std::function<Task<std::optional<std::int64_t>>()> sysDbVersion;
    // A client error report without quota; never fails.
    std::function<Task<void>(std::string detail, std::string kind)> report;
    SyncLogService* history = nullptr;
  };

  // The process's driver over the app's own collaborators.
  static SyncDriver& instance();
  static Collaborators appCollaborators();
  explicit SyncDriver(Collaborators collaborators);

  void setSystemStage(SystemStage stage) { _systemStage = std::move(stage); }
  void setUserStage(UserStage stage) { _userStage = std::move(stage); }

  // One run; a call while a run executes returns at once. Fails with the error of the failed step.
  Task<void> syncDb();
  bool isRunning() const { return _running; }

  // What the stages add while a run executes.
  void addUploadCount(std::int64_t n) { _uploadCount += n; }
  void addDownloadCount(std::int64_t n) { _downloadCount += n; }
  void addUploadDetails(const SyncDetails& details) { addInto(_uploadDetails, details); }
  void addDownloadDetails(const SyncDetails& details) { addInto(_downloadDetails, details); }
  std::int64_t uploadCount() const { return _uploadCount; }
  std::int64_t downloadCount() const { return _downloadCount; }
  const std::optional<SyncDetails>& uploadDetails() const { return _uploadDetails; }
  const std::optional<SyncDetails>& downloadDetails() const { return _downloadDetails; }
  const std::optional<std::string>& currentLogId() const { return _currentLogId; }

  // Closes the open history entry (nothing without one) and resets the run's counters. A failure is
  // also reported, as syncErrorTypeOf says.
  Task<void> completeSyncLog(bool success, std::optional<std::int64_t> dbVersion = std::nullopt,
                             std::optional<std::int64_t> sysDbVersion = std::nullopt,
                             std::optional<std::string> errorMessage = std::nullopt, std::exception_ptr error = {});

  // "CLIENT_SYNC_NETWORK_JITTER" for a network failure or one whose text mentions the network (every
  // failure the scheduler waits less after), else "CLIENT_SYNC_ERROR".
  static std::string syncErrorTypeOf(std::exception_ptr error);

 private:
  static void addInto(std::optional<SyncDetails>& into, const SyncDetails& details);
  void resetCounters();
  void publishStage(std::string stage);

  Collaborators _c;
  SystemStage _systemStage;
  UserStage _userStage;
  bool _running = false;
  std::optional<std::string> _currentLogId;
  std::int64_t _uploadCount = 0;
  std::int64_t _downloadCount = 0;
  std::optional<SyncDetails> _uploadDetails;
  std::optional<SyncDetails> _downloadDetails;
};

// The process's driver: SyncDriver::instance().syncDb().
Task<void> syncDb();

}  // namespace vokra
