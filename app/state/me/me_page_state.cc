/*
 * Gathers and holds what the Me page shows, and decides when that has to be read again. loadData
 * collects the figures into locals, publishes them in one block and then adds the rank and the
 * unread count from the server. Bus events either start a load at once or just mark the figures
 * stale, while socket and sync events update single fields. Coroutines can outlive the page, so
 * dispose sets a flag that they test after waiting. Instances have to come from create, because
 * start needs a shared owner.
 */
#include "app/state/me/me_page_state.h"

#include <algorithm>

#include "app/api/api.h"
#include "app/api/endpoints/account_endpoints.h"
#include "app/api/endpoints/game_endpoints.h"
#include "app/db/dao/local_params_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/progression_daos.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/event/events.h"
#include "app/global.h"
#include "app/model/guest_user.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/error_handler.h"
#include "app/services/progression/level_util.h"
#include "app/services/sync/sync_log_service.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/services/toast_util.h"
#include "app/services/user/user_bo.h"
#include "app/services/vo_rows.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

// Points at the latest started state without owning it; dispose clears it, so current() does not
// return a destroyed object.
MePageState*& currentSlot() {
  static MePageState* slot = nullptr;
  return slot;
}

std::string mePageErrorText(std::exception_ptr e) { return engine::describeError(e); }

// Row figures: nullable columns are optional, the others plain.
template <class T>
std::int64_t meFigure(const std::optional<T>& v) { return v.value_or(0); }
// An optional fits both templates, and the more specialised one above wins. Callers can thus pass
// a row field without caring whether its column is nullable.
template <class T>
std::int64_t meFigure(const T& v) { return v; }

}  // namespace

MePageState::Collaborators MePageState::Collaborators::app() {
  Collaborators c;
  c.database = [] { return MyDatabase::instance(); };
  c.restClient = [] { return Api::client(); };
  c.currentUserId = [] { return Global::currentUserId; };
  c.cachedUser = [] { return Global::getLoggedInUser(); };
  c.logout = [] { return Global::logout(); };
  c.userBo = &UserBo::instance();
  c.syncLog = &SyncLogService::instance();
  c.requestSync = [] { ThrottledDbSyncService::instance().requestSync(false); };
  c.requestSyncAndWait = []() -> Task<void> { co_await ThrottledDbSyncService::instance().requestSyncAndWait(true); };
  c.socket = &SocketIoClient::instance();
  c.downloadDialog = [] { return DictDownloadDialogPort::current(); };
  c.tabs = &LiveTabStates::app();
  c.toastError = [](const std::string& t) { ToastUtil::error(t); };
  c.reportNetworkError = [](std::exception_ptr e, const std::string& scene) {
    ErrorHandler::handleNetworkError(e, "", scene, false);
  };
  c.reportError = [](std::exception_ptr e, const std::string& scene, const std::string& message) {
    ErrorHandler::handleError(e, "", scene, HandleErrorOptions{.userMessage = message, .showToast = true});
  };
  return c;
}

// Two steps, because weak_from_this is empty inside a constructor: start may run once the shared
// pointer exists.
std::shared_ptr<MePageState> MePageState::create(Collaborators c) {
  std::shared_ptr<MePageState> state(new MePageState(std::move(c)));
  state->start();
  return state;
}

MePageState::MePageState(Collaborators c) : _c(std::move(c)) {}

// No shared owner is left at this point, so dispose must not call shared_from_this, which would
// throw.
MePageState::~MePageState() { dispose(); }

MePageState* MePageState::current() { return currentSlot(); }

void MePageState::start() {
  currentSlot() = this;
  if (_c.socket) {
    std::weak_ptr<MePageState> weak = weak_from_this();
    SocketIoClient* socket = _c.socket;
    // The pointers are passed as parameters, not captured. The lambda object dies at the end of
    // this statement, while parameters are copied into the coroutine and last through the connect.
    engine::detach([](std::weak_ptr<MePageState> weak, SocketIoClient* socket) -> Task<void> {
      auto ref = co_await socket->connect();
      auto self = weak.lock();
      if (self && !self->_disposed) {
        self->_socketRef = ref;
      } else if (ref) {
        socket->disconnect(ref);  // the page went while the connection was being made
      }
    }(weak, socket));
    if (!socket->isDisposed())
      _socketListener = socket->addSocketEventListener(
          [weak](const std::string& event, const nlohmann::json& args) {
            // An event that arrives after the page has gone finds the weak pointer empty and is
            // dropped.
            if (auto self = weak.lock()) self->onSocketEvent(event, args);
          });
  }
  // These handlers capture a bare this, so the subscriptions must not outlive the object; dispose
  // clears them and the destructor calls dispose. The reasons are string literals, which is why
  // keeping just the pointer is enough.
  auto reload = [this](const char* reason) { return [this, reason](const auto&) { reloadNow(reason); }; };
  auto stale = [this](const char* reason) { return [this, reason](const auto&) { markStatsDirty(reason); }; };
  _subscriptions.push_back(EventBus::onDictDownloadCompleted(reload("词书下载完成")));
  _subscriptions.push_back(EventBus::onLearningDictChanged(reload("学习词书变化")));
  _subscriptions.push_back(EventBus::onDictWordsChanged(reload("词书单词变化")));
  // Study events can follow one another quickly, so they just mark the figures stale, while the
  // dictionary events above start a load.
  _subscriptions.push_back(EventBus::onTodayStudyListChanged(stale("今日学习列表变化")));
  _subscriptions.push_back(EventBus::onTodayStudyPlanFinished(stale("今日计划完成")));
  _subscriptions.push_back(EventBus::onWordMastered(stale("单词已掌握")));
  _subscriptions.push_back(EventBus::onWordUnMastered(stale("单词取消掌握")));
  if (_c.syncLog)
    _subscriptions.push_back(_c.syncLog->status.listen([this](const SyncRunStatus& s) { onSyncStatusChanged(s); }));
  if (_c.tabs) _liveTab = _c.tabs->registerLive(NavTabKey::me, *this);
}

void MePageState::dispose() {
  if (_disposed) return;
  // Set first, so that whatever the teardown below triggers already sees the state as closed. It
  // also makes a second call, such as the one from the destructor, return at once.
  _disposed = true;
  // A newer page may have taken the slot already, and its pointer must stay.
  if (currentSlot() == this) currentSlot() = nullptr;
  if (_c.socket) {
    if (_socketListener) _c.socket->removeSocketEventListener(_socketListener);
    _socketListener = 0;
    _c.socket->disconnect(_socketRef);
    _socketRef = {};
  }
  _subscriptions.clear();
  _liveTab.reset();
}

void MePageState::markStatsDirty(const std::string& reason) {
  if (_disposed) return;
  // Logs the first reason after a load; later ones change nothing until the mark is cleared.
  if (!_statsDirty) appLogger().d("我的页面数据已过期: " + reason);
  _statsDirty = true;
}

void MePageState::reloadNow(const std::string& reason) {
  if (_disposed) return;
  // Cleared by loadData when it publishes, so a load that fails leaves the figures marked as
  // stale.
  _statsDirty = true;
  appLogger().d("我的页面立即刷新: " + reason);
  engine::detach(loadData());
}

void MePageState::refreshData() {
  if (_disposed) return;
  _statsDirty = false;
  engine::detach(loadData());
}

// A missing id is not a guest; loadData then asks the user service.
bool MePageState::isGuestId(const std::optional<std::string>& id) const { return id && *id == kGuestUserId; }

Task<void> MePageState::logout() {
  if (_c.logout) co_await _c.logout();
}

// Empty strings count as missing: an empty displayNickName with nickName "abc" gives "abc".
std::string MePageState::displayName() const {
  if (_user) {
    if (_user->displayNickName && !_user->displayNickName->empty()) return *_user->displayNickName;
    if (_user->nickName && !_user->nickName->empty()) return *_user->nickName;
    if (_user->userName && !_user->userName->empty()) return *_user->userName;
  }
  return "游客";
}

void MePageState::onSocketEvent(const std::string& event, const nlohmann::json& args) {
  if (_disposed || event != SocketIoClient::kPersistentMsgCount) return;
  // The shape is checked before reading, since get would throw on another type. [3] sets the count
  // to 3; an empty array or ["3"] is ignored.
  if (!args.is_array() || args.empty() || !args[0].is_number_integer()) return;
  const auto count = args[0].get<std::int64_t>();
  if (count == _unreadMsgCount) return;
  _unreadMsgCount = count;
  changed();
}

void MePageState::onSyncStatusChanged(SyncRunStatus status) {
  if (_disposed) return;
  // Comes before the comparison below: a sync that ends in the same status as before may still
  // have brought new rows.
  if (status != SyncRunStatus::syncing) markStatsDirty("同步结束");
  const bool failed = status == SyncRunStatus::failed;
  if (status == _syncStatus && failed == _syncFailed) return;
  _syncStatus = status;
  _syncFailed = failed;
  changed();
}

Task<void> MePageState::checkSyncStatus() {
  auto self = shared_from_this();
  if (!_c.syncLog) co_return;
  const auto status = co_await _c.syncLog->refreshSyncStatus();
  const bool failed = status == SyncRunStatus::failed;
  // Compared after the await, so if the status listener has already applied the same result the
  // page is not notified twice.
  if (_disposed || (status == _syncStatus && failed == _syncFailed)) co_return;
  _syncStatus = status;
  _syncFailed = failed;
  changed();
}

// Awaits everything into locals first, so the page keeps its old contents when a step fails or the
// load ends early. The catch at the end keeps exceptions inside, since most callers detach this
// task.
Task<void> MePageState::loadData() {
  auto self = shared_from_this();
  try {
    auto db = _c.database();
    const bool dark = co_await LocalParamsDao(*db).getIsDarkMode();
    auto syncStatus = _syncStatus;
    if (_c.syncLog) syncStatus = co_await _c.syncLog->refreshSyncStatus();

    const auto userId = _c.currentUserId();
    const bool guest = isGuestId(userId);
    std::optional<UserVo> user;
    // A guest is taken from the cached row and does not go through the user service.
    if (guest) {
      if (auto row = _c.cachedUser()) user = userVoFromUser(*row);
    } else {
      auto result = co_await _c.userBo->getLoggedInUser();
      if (!result.success) {
        if (!_disposed) _c.toastError(result.msg.value_or(""));
        co_return;
      }
      user = result.data;
    }

    if (user && user->id && !_disposed) {
      // Detached, so the figures do not wait for downloads or a dialog. A guest goes straight to
      // the check, without a sync before it.
      if (guest) {
        engine::detach(checkAndDownloadDicts(*user->id));
      } else {
        engine::detach(syncAndDownloadDicts(*user->id));
      }
    }
    if (!user || !user->id) co_return;  // the page keeps loading
    const std::string uid = *user->id;

    std::optional<StudyProgress> progress;
    std::vector<UserBadge> worn;
    std::int64_t badgeCount = 0;
    UsersDao users(*db);
    if (auto row = co_await users.getUserById(uid)) {
      try {
        // The statistics are brought up to date before they are shown. A failure here is just
        // logged, and the row then supplies the figures it has.
        co_await _c.userBo->updateAndSyncUserDakaStats(row->id);
      } catch (...) {
        appLogger().w("更新打卡统计失败", std::current_exception());
      }
      // Read again because the update changed the stored row, not this copy.
      if (auto again = co_await users.getUserById(uid)) row = std::move(again);
      co_await MasteredWordsDao(*db).updateUserMasteredWordCount(uid);
      // A third read, as the recount happened after row was fetched. Level and word count both
      // come from this number and therefore agree.
      const auto recounted = co_await users.getUserById(uid);
      const std::int64_t mastered = recounted ? meFigure(recounted->masteredWordsCount) : 0;
      // A rankPercent of -1.0 means no rank yet; the rank request below uses the same value when
      // the answer carries none.
      progress = StudyProgress{.dakaDayCount = meFigure(row->dakaDayCount),
                               .rankPercent = -1.0,
                               .level = LevelUtil::getLevelVoByWordCount(mastered),
                               .masteredWordsCount = mastered,
                               .totalLearningSeconds = meFigure(row->totalLearningSeconds),
                               .todayLearningSeconds = meFigure(row->todayLearningSeconds)};
      try {
        const auto badges = co_await UserBadgesDao(*db).getBadgesByUserId(uid);
        badgeCount = static_cast<std::int64_t>(badges.size());
        for (const auto& b : badges)
          if (b.isEquipped) worn.push_back(b);
        // The swapped comparison puts the newest first: badges updated at 9:00 and 11:00 come out
        // as 11:00, 9:00. Equal times keep the order of the query.
        std::stable_sort(worn.begin(), worn.end(),
                         [](const UserBadge& a, const UserBadge& b) { return b.updateTime < a.updateTime; });
      } catch (...) {
        appLogger().w("读取徽章失败", std::current_exception());
        // The exception may have come halfway, so list and count are reset together.
        worn.clear();
        badgeCount = 0;
      }
    }

    auto days = co_await _c.userBo->getDayStatuses();
    // When the statuses cannot be read, 30 entries of kNotLogin stand in, so the list is not
    // empty.
    std::vector<std::string> statuses =
        days.success && days.data ? *days.data : std::vector<std::string>(30, kNotLogin);

    // Last test before the fields are written. No co_await follows until changed(), so listeners
    // see the new values together. The user is known to be set from here on.
    if (_disposed) co_return;
    _isDarkMode = dark;
    _syncStatus = syncStatus;
    _syncFailed = syncStatus == SyncRunStatus::failed;
    _user = user;
    _emailText = user->email && !user->email->empty() ? *user->email : (guest ? "未登录" : "");
    _nickNameText =
        user->displayNickName && !user->displayNickName->empty() ? *user->displayNickName : (guest ? "游客" : "");
    _progress = progress;
    _dayStatuses = std::move(statuses);
    _wornBadges = std::move(worn);
    _badgeCount = badgeCount;
    _statsDirty = false;
    // Notified before the two server requests, so a slow or absent network does not hold back the
    // local figures.
    changed();

    if (guest) co_return;
    // Rank and message count have a try of their own: one failing does not stop the other, and
    // neither reaches the outer catch with its error toast.
    try {
      auto client = _c.restClient();
      const auto rank = co_await GameEndpoints(*client).getUserRank(uid);
      // _progress is tested again after the await, because another load may have replaced it with
      // none.
      if (rank.success && !_disposed && _progress) {
        _progress->rankPercent = rank.data.value_or(-1.0);
        changed();
      }
    } catch (...) {
      appLogger().w("获取排名失败", std::current_exception());
    }
    try {
      auto client = _c.restClient();
      const auto counts = co_await AccountEndpoints(*client).getMsgCounts(uid);
      if (counts.success && counts.data && !_disposed) {
        _unreadMsgCount = counts.data->second;
        changed();
      }
    } catch (...) {
      appLogger().w("获取消息数量失败", std::current_exception());
    }
  } catch (...) {
    // Captured first, so the same exception can be logged, classified and reported.
    const auto e = std::current_exception();
    appLogger().e("我的页面加载数据失败: " + mePageErrorText(e), e);
    if (_disposed) co_return;
    if (ErrorHandler::isNetworkError(e)) {
      _c.reportNetworkError(e, "loadData");
      // Without figures from an earlier load the page is told to redraw; otherwise the old ones
      // stay as they are.
      if (!_progress) changed();
    } else {
      _c.reportError(e, "加载数据失败", "加载数据失败，请刷新重试");
    }
  }
}

}  // namespace vokra
