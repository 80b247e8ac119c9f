#pragma once
// The Me tab's state: the learner, the study summary, the check-in record of the last 30 business days,
// the worn badges, the sync status and the unread message count, plus the check that the learner's
// dictionaries have their words on this device (me_dict_check.cc).
//
// Made with the home shell and alive until it goes; the view calls loadData after its first frame.
// Events mark the figures stale and the shell refreshes a stale page when the tab is shown again;
// downloading a dictionary or changing the learning set reloads at once. Loads may overlap: each
// applies its results in one change, the last to finish wins, and nothing applies after dispose.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/learning_vo.h"
#include "app/api/vo/user_vo.h"
#include "app/db/tables/progression.h"
#include "app/services/sync/sync_log.h"
#include "app/socket_io/socket_io_client.h"
#include "app/state/index/live_tab_states.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class DictDownloadDialogPort;
class MyDatabase;
class RestClient;
class SyncLogService;
class UserBo;
struct User;

struct StudyProgress {
  std::int64_t dakaDayCount = 0;
  double rankPercent = -1.0;  // negative: no rank from the server yet
  LevelVo level;
  std::int64_t masteredWordsCount = 0;
  std::int64_t totalLearningSeconds = 0;
  std::int64_t todayLearningSeconds = 0;

  bool hasRank() const { return rankPercent >= 0; }
};

class MePageState : public RefreshableTabState, public std::enable_shared_from_this<MePageState> {
 public:
  static constexpr std::chrono::seconds kRecentDownloadWindow{30};
  static constexpr const char* kCommonDictId = "0";
  static constexpr const char* kCommonDictName = "通用词典";
  static constexpr const char* kNotLogin = "NOT_LOGIN";

  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<std::shared_ptr<RestClient>()> restClient;
    std::function<std::optional<std::string>()> currentUserId;
    std::function<std::shared_ptr<User>()> cachedUser;  // the session's row, what the guest shows
    std::function<Task<void>()> logout;                 // the session's logout; absent: nothing
    UserBo* userBo = nullptr;
    SyncLogService* syncLog = nullptr;
    std::function<void()> requestSync;               // throttled, not awaited
    std::function<Task<void>()> requestSyncAndWait;  // immediate, awaited
    SocketIoClient* socket = nullptr;                // null: no live unread count
    std::function<std::shared_ptr<DictDownloadDialogPort>()> downloadDialog;
    LiveTabStates* tabs = nullptr;
    std::function<void(const std::string&)> toastError;
    std::function<void(std::exception_ptr, const std::string& scene)> reportNetworkError;
    std::function<void(std::exception_ptr, const std::string& scene, const std::string& userMessage)> reportError;

    // The process's instances: the shared database, Api's client, Global, UserBo, SyncLogService,
    // ThrottledDbSyncService, the socket client, the installed download dialog, ToastUtil, ErrorHandler.
    static Collaborators app();
  };

  // Registers the page: socket reference, event listener, the seven events, the sync status.
  static std::shared_ptr<MePageState> create(Collaborators c);
  ~MePageState() override;
  MePageState(const MePageState&) = delete;
  MePageState& operator=(const MePageState&) = delete;

  // The most recently made state until it is disposed.
  static MePageState* current();

  void dispose();
  bool mounted() const { return !_disposed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

  Task<void> loadData();
  // RefreshableTabState: starts a load and clears the stale flag at once.
  bool isDirty() const override { return _statsDirty; }
  void refreshData() override;
  Task<void> checkSyncStatus();

  // ---- what the screen shows
  bool loading() const { return !_progress || !_dayStatuses; }
  bool isDarkMode() const { return _isDarkMode; }
  const std::string& emailText() const { return _emailText; }
  const std::string& nickNameText() const { return _nickNameText; }
  std::int64_t unreadMsgCount() const { return _unreadMsgCount; }
  const std::optional<StudyProgress>& studyProgress() const { return _progress; }
  const std::optional<std::vector<std::string>>& dayStatuses() const { return _dayStatuses; }
  const std::optional<UserVo>& user() const { return _user; }
  const std::vector<UserBadge>& wornBadges() const { return _wornBadges; }
  std::int64_t badgeCount() const { return _badgeCount; }
  SyncRunStatus syncStatus() const { return _syncStatus; }
  bool syncFailed() const { return _syncFailed; }
  bool dictCheckRunning() const { return _dictCheckRunning; }
  // Whether the session is the local guest's.
  bool isGuest() const { return isGuestId(_c.currentUserId ? _c.currentUserId() : std::nullopt); }
  // Ends the session (the account switch).
  Task<void> logout();
  // The settings card: closed when the state is made, then as the learner left it.
  bool settingsExpanded() const { return _settingsExpanded; }
  void setSettingsExpanded(bool expanded) {
    if (_disposed || expanded == _settingsExpanded) return;
    _settingsExpanded = expanded;
    changed();
  }
  // The name the page shows: the display nick name, else the user name, else "游客".
  std::string displayName() const;
  // The profile dialog's fields keep what the learner typed until the next load.
  void setEmailText(std::string text) { _emailText = std::move(text); }
  void setNickNameText(std::string text) { _nickNameText = std::move(text); }
  // The account dialogs replace the user without a reload.
  void setUser(std::optional<UserVo> user) {
    if (_disposed) return;
    _user = std::move(user);
    changed();
  }

  // ---- the dictionary check
  Task<void> syncAndDownloadDicts(std::string userId);
  Task<void> checkAndDownloadDicts(std::string userId);
  // The offers for the user, in the order they are to be fetched (throttle consulted, nothing marked).
  Task<std::vector<DictVo>> findDictsToDownload(std::string userId);
  static bool isRecentlyDownloaded(const std::string& dictId);
  static void markDictsDownloaded(const std::vector<DictVo>& dicts);
  static void clearRecentDownloadsForTesting();

 private:
  explicit MePageState(Collaborators c);
  void start();
  void changed() { _changed.emit(); }
  void markStatsDirty(const std::string& reason);
  void reloadNow(const std::string& reason);
  void onSyncStatusChanged(SyncRunStatus status);
  void onSocketEvent(const std::string& event, const nlohmann::json& args);
  Task<void> showDictDownloadDialog(std::vector<DictVo> dicts);
  bool isGuestId(const std::optional<std::string>& id) const;

  Collaborators _c;
  bool _disposed = false;
  bool _statsDirty = false;
  bool _isDarkMode = false;
  std::string _emailText;
  std::string _nickNameText;
  std::int64_t _unreadMsgCount = 0;
  std::optional<StudyProgress> _progress;
  std::optional<std::vector<std::string>> _dayStatuses;
  std::optional<UserVo> _user;
  std::vector<UserBadge> _wornBadges;
  std::int64_t _badgeCount = 0;
  SyncRunStatus _syncStatus = SyncRunStatus::idle;
  bool _syncFailed = false;
  bool _dictCheckRunning = false;
  bool _settingsExpanded = false;

  SocketReference _socketRef;
  SocketIoClient::CallbackId _socketListener = 0;
  std::vector<engine::Subscription> _subscriptions;
  engine::Subscription _liveTab;
  engine::Signal<> _changed;
};

}  // namespace vokra
