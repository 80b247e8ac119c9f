// The Me page's check that the learner's dictionaries have their words here: missing ones are offered
// in the download dialog, learning dictionaries the server no longer has are dropped. A system book is
// not offered again within 30 s of its last offer (or of the dialog closing), so a failed download
// does not reopen the dialog on every load.

#include <algorithm>
#include <set>

#include "app/api/dict_res/dict_res.h"
#include "app/api/endpoints/dict_content_endpoints.h"
#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/db.h"
#include "app/event/events.h"
#include "app/model/system_user.h"
#include "app/services/dict_download/dict_download.h"
#include "app/state/me/me_page_state.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

// Compared with the message text the server sends. A match makes findDictsToDownload delete the
// learning entry, so this must stay identical to the server's wording.
constexpr const char* kDictGoneMsg = "词典不存在";
// An offer whose name equals this one is marked editable.
constexpr const char* kOwnBookName = "生词本";

// Offer times by dictionary id. The map is static, so the window holds across page states and a
// reopened page does not offer the same book at once; it is empty after a restart of the app.
std::map<std::string, DateTime>& meRecentDownloads() {
  static std::map<std::string, DateTime> at;  // separate from the plan page's
  return at;
}

std::string shortNameOf(const std::string& name) {
  constexpr std::string_view ext = ".dict";
  // The length test must come first: for a name shorter than the extension the subtraction would
  // wrap and compare would throw. "a.b.dict" gives "a.b", as the last dot is the one of the
  // extension.
  if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
    return name.substr(0, name.rfind('.'));
  return name;
}

DictVo offerOf(std::string id, std::string name, bool editable, std::optional<std::string> baseDictId, DateTime now) {
  DictVo d;
  d.id = std::move(id);
  // Taken before the next line moves name away.
  d.shortName = shortNameOf(name);
  d.name = std::move(name);
  d.editable = editable;
  d.baseDictId = std::move(baseDictId);
  d.wordCount = 0;
  d.isShared = true;
  d.isReady = true;
  d.visible = true;
  d.createTime = now;
  d.updateTime = now;
  return d;
}

bool offered(const std::vector<DictVo>& offers, const std::string& id) {
  return std::any_of(offers.begin(), offers.end(), [&](const DictVo& d) { return d.id == id; });
}

}  // namespace

// The window includes its end, so an entry exactly 30 s old still counts. An older one is erased
// on the way out, which keeps the map from collecting expired ids.
bool MePageState::isRecentlyDownloaded(const std::string& dictId) {
  auto& at = meRecentDownloads();
  const auto it = at.find(dictId);
  if (it == at.end()) return false;
  if (AppClock::now().difference(it->second) <= kRecentDownloadWindow) return true;
  at.erase(it);
  return false;
}

void MePageState::markDictsDownloaded(const std::vector<DictVo>& dicts) {
  const auto now = AppClock::now();
  // insert_or_assign restarts the window for an id that is already there; emplace would keep the
  // older time.
  for (const auto& d : dicts) meRecentDownloads().insert_or_assign(d.id, now);
}

void MePageState::clearRecentDownloadsForTesting() { meRecentDownloads().clear(); }

// Overlapping page loads each start this, and the flag lets one run at a time while the others
// return at once. The catch swallows everything, so the reset at the end is reached on failure
// too; a flag left set would block the check for the rest of this page state's life.
Task<void> MePageState::syncAndDownloadDicts(std::string userId) {
  auto self = shared_from_this();
  if (_dictCheckRunning) co_return;
  _dictCheckRunning = true;
  try {
    auto db = _c.database();
    const auto learning = co_await LearningDictsDao(*db).getLearningDictsOfUser(userId);
    if (learning.empty()) {
      co_await _c.requestSyncAndWait();  // the learner's choice of books arrives with the user data
    } else {
      // The books are already known here, so the check can work from the local rows without
      // waiting for the sync.
      _c.requestSync();
    }
    co_await checkAndDownloadDicts(userId);
  } catch (...) {
    appLogger().w("同步或下载词书失败: " + engine::describeError(std::current_exception()), std::current_exception());
  }
  _dictCheckRunning = false;
}

// Compares local rows with the learner's list and returns the offers in import order. Rows and
// word presence are fetched for all ids at once, so the loop goes back to the database or the
// server just for what those two queries left open.
Task<std::vector<DictVo>> MePageState::findDictsToDownload(std::string userId) {
  auto self = shared_from_this();
  const auto now = AppClock::now();
  auto db = _c.database();
  LearningDictsDao learningDao(*db);
  const auto learning = co_await learningDao.getLearningDictsOfUser(userId);
  // The common dictionary is checked even when the learner has not chosen it, hence its place
  // ahead of the learning ids.
  std::vector<std::string> ids{kCommonDictId};
  for (const auto& l : learning) ids.push_back(l.dictId);
  std::map<std::string, Dict> rows;
  for (auto& d : co_await DictsDao(*db).findByIds(ids)) rows.emplace(d.id, std::move(d));
  DictWordsDao dictWords(*db);
  std::set<std::string> withWords;
  for (auto& id : co_await dictWords.findDictsWithWords(ids)) withWords.insert(std::move(id));
  // An id that was part of the batch query needs no second one: absence from withWords already
  // means no words. A base book outside the learner's list is the case that costs a query.
  const auto hasWords = [&](const std::string& id) -> Task<bool> {
    if (withWords.count(id)) co_return true;
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) co_return false;
    co_return !(co_await dictWords.findDictsWithWords({id})).empty();
  };
  // Like hasWords, this lambda is a coroutine that may use its captures after suspending. It must
  // stay a named local that is awaited inside this function; a temporary would be gone by then.
  const auto serverName = [this](const std::string& id) -> Task<Result<DictDto>> {
    auto client = _c.restClient();
    co_return co_await DictContentEndpoints(*client).getDictInfo(id);
  };

  std::vector<DictVo> offers;
  if (!withWords.count(kCommonDictId) && !isRecentlyDownloaded(kCommonDictId))
    offers.push_back(offerOf(kCommonDictId, kCommonDictName, false, std::nullopt, now));

  for (const auto& l : learning) {
    // Handled before the loop; without this skip a learner who chose it would get it considered
    // twice.
    if (l.dictId == kCommonDictId) continue;
    const auto row = rows.find(l.dictId);
    if (row == rows.end()) {
      // Fallback name, kept when the request throws or brings no name: id "42" shows as "词书 42".
      std::string name = "词书 " + l.dictId;
      try {
        const auto info = co_await serverName(l.dictId);
        if (info.success && info.data) {
          name = info.data->name;
        } else if (!info.success && info.msg == std::optional<std::string>(kDictGoneMsg)) {
          // Just the exact "gone" answer removes the entry. Another error message may be
          // temporary, so the book is then kept and offered under its fallback name.
          appLogger().i("词书已在服务器删除，移除学习词书: " + l.dictId);
          co_await learningDao.deleteEntity(l, true);
          continue;
        }
      } catch (...) {
        appLogger().w("获取词书名称失败: " + engine::describeError(std::current_exception()));
      }
      if (!offered(offers, l.dictId)) offers.push_back(offerOf(l.dictId, name, name == kOwnBookName, std::nullopt, now));
      continue;
    }
    const Dict& dict = row->second;
    if (dict.ownerId != kSystemUserId) continue;  // the learner's own book
    if (withWords.count(dict.id)) continue;
    if (isRecentlyDownloaded(dict.id)) {
      appLogger().d("词书刚下载过，跳过: " + dict.id);
      continue;
    }
    // It may be in the list already as the base of an earlier book.
    if (offered(offers, dict.id)) continue;
    // The base goes first: the dialog imports in list order and a derived book is built from its base.
    if (dict.baseDictId && !dict.baseDictId->empty() && !offered(offers, *dict.baseDictId) &&
        !isRecentlyDownloaded(*dict.baseDictId) && !(co_await hasWords(*dict.baseDictId))) {
      // Failing to get the name does not hold the base back; it is offered under this one. With B
      // derived from A and neither having words, the list becomes A, B.
      std::string baseName = "基础词书";
      try {
        const auto info = co_await serverName(*dict.baseDictId);
        if (info.success && info.data) baseName = info.data->name;
      } catch (...) {
        appLogger().w("获取基础词书名称失败: " + engine::describeError(std::current_exception()));
      }
      offers.push_back(offerOf(*dict.baseDictId, baseName, false, std::nullopt, now));
    }
    offers.push_back(offerOf(dict.id, dict.name, dict.name == kOwnBookName, dict.baseDictId, now));
  }
  co_return offers;
}

Task<void> MePageState::checkAndDownloadDicts(std::string userId) {
  auto self = shared_from_this();
  if (_disposed) co_return;
  std::vector<DictVo> offers;
  try {
    offers = co_await findDictsToDownload(userId);
  } catch (...) {
    appLogger().w("检查词书下载失败: " + engine::describeError(std::current_exception()), std::current_exception());
    co_return;
  }
  // The state may have been disposed while the search was waiting, and a closed page must not open
  // a dialog.
  if (offers.empty() || _disposed) co_return;
  appLogger().i("需要下载 " + std::to_string(offers.size()) + " 本词书");
  // Marked before the dialog opens, so a load that starts while it is showing does not come up
  // with the same books again.
  markDictsDownloaded(offers);
  co_await showDictDownloadDialog(std::move(offers));
}

Task<void> MePageState::showDictDownloadDialog(std::vector<DictVo> dicts) {
  auto self = shared_from_this();
  auto dialog = _c.downloadDialog ? _c.downloadDialog() : nullptr;
  if (!dialog || dialog->isShowing()) co_return;
  std::weak_ptr<MePageState> weak = self;
  co_await dialog->show(dicts, [weak, dicts] {
    // The marks are renewed first, because both the event and the load below lead back to this
    // check. The callback holds the page weakly, so a dialog that keeps it does not keep the page
    // state alive.
    markDictsDownloaded(dicts);
    EventBus::publishDictDownloadCompleted();
    if (auto s = weak.lock(); s && !s->_disposed) engine::detach(s->loadData());
  });
}

}  // namespace vokra
