/*
 * Loads the hall groups and the learner's books, keeps the selected game and training book, and
 * turns them into route arguments. start() launches both loads side by side; they write separate
 * fields and emit the change signal when the screen is still shown. A training battle combines the
 * results: the chosen book picks a hall by name, and the selected game picks the route.
 * Collaborators supply data, navigation and toasts, so the logic runs without the app's globals.
 */
#include "app/state/game/game_page_state.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "app/api/api.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/model/guest_user.h"
#include "app/services/error_handler.h"
#include "app/services/toast_util.h"
#include "app/util/logger.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// Plain substring containment either way.
bool eitherContains(const std::string& a, const std::string& b) {
  // An empty string is found in any other, so an empty name on either side counts as a match.
  return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

// Tried in this order, so a book name holding two of these words is matched by the earlier one
// first.
constexpr const char* kExamKeywords[] = {"考研", "四级", "六级", "专四", "专八", "雅思", "托福", "高考", "高中", "初中", "小学"};

std::optional<GameHallVo> firstHallOf(const std::vector<HallGroupVo>& groups) {
  for (const auto& g : groups)
    if (!g.gameHalls.empty()) return g.gameHalls.front();
  return std::nullopt;
}

}  // namespace

GamePageState::Collaborators GamePageState::appCollaborators(std::function<void(const std::string&, std::any)> push,
                                                            std::function<void(std::function<void()>)> pushDictChooser) {
  Collaborators c;
  c.pushDictChooser = std::move(pushDictChooser);
  c.database = [] { return MyDatabase::instance(); };
  c.getGameHallData = []() -> Task<GetGameHallDataResult> {
    // The named local stays in the coroutine frame until the awaited request has finished.
    auto client = Api::client();
    co_return co_await GameEndpoints(*client).getGameHallData();
  };
  c.loggedInUser = [] { return Global::getLoggedInUser(); };
  c.push = std::move(push);
  c.toastError = [](const std::string& t) { ToastUtil::error(t); };
  c.toastSuccess = [](const std::string& t) { ToastUtil::success(t); };
  c.reportNetworkError = [](std::exception_ptr e, const std::string& scene) {
    ErrorHandler::handleNetworkError(e, "", scene, false);
  };
  return c;
}

std::shared_ptr<GamePageState> GamePageState::create(Collaborators collaborators) {
  return std::shared_ptr<GamePageState>(new GamePageState(std::move(collaborators)));
}

void GamePageState::start() {
  detach(loadData());
  detach(loadUserTrainingDicts());
}

bool GamePageState::isGuest() const {
  auto user = _c.loggedInUser ? _c.loggedInUser() : nullptr;
  return user && user->id == kGuestUserId;
}

bool GamePageState::monsterEntryVisible() const {
  auto user = _c.loggedInUser ? _c.loggedInUser() : nullptr;
  return user && (user->isAdmin.value_or(false) || user->isSuperAdmin.value_or(false));
}

Task<void> GamePageState::loadData() {
  if (_loading) co_return;
  _loading = true;
  _loadError.reset();
  changed();
  // Holds the object across the await, since the screen may drop its own reference meanwhile.
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    // Assigned when the call succeeds, so a failed reload keeps the previous halls next to the
    // error text.
    _hallOverview = co_await _c.getGameHallData();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Reported even after the screen has closed; the state changes below are what shown() guards.
    if (_c.reportNetworkError) _c.reportNetworkError(failure, "getGameHallData");
    if (!shown()) co_return;
    _loading = false;
    _loadError = kLoadErrorText;
    co_return changed();
  }
  if (!shown()) co_return;
  _loading = false;
  changed();
}

Task<void> GamePageState::loadUserTrainingDicts() {
  auto self = shared_from_this();
  auto user = _c.loggedInUser ? _c.loggedInUser() : nullptr;
  if (!user) co_return;
  // Filled as locals and moved into the fields at the end, so a failure midway leaves the old
  // lists and choice untouched.
  std::vector<Dict> learning, custom;
  try {
    auto db = _c.database();
    co_await db->connection();
    std::vector<std::string> ids;
    // Drops repeated ids while keeping the first one's position, and later keeps books being
    // learned out of the custom list.
    std::set<std::string> seen;
    for (const auto& row : co_await db->dao<LearningDictsDao>().getLearningDictsOfUser(user->id))
      if (seen.insert(row.dictId).second) ids.push_back(row.dictId);
    std::map<std::string, Dict> byId;
    for (auto& d : db->dicts().select()) byId.emplace(d.id, std::move(d));
    // Follows the order of the learning rows; an id without a matching dictionary is skipped.
    for (const auto& id : ids)
      if (auto it = byId.find(id); it != byId.end()) learning.push_back(it->second);
    auto own = db->dicts().select(R"(WHERE "owner_id" = ?)", {user->id});
    // The book named 生词本 comes first, 已掌握 second, and the others follow with the latest createTime
    // first.
    auto rank = [](const Dict& d) { return d.name == "生词本" ? 0 : d.name == "已掌握" ? 1 : 2; };
    std::stable_sort(own.begin(), own.end(), [&](const Dict& a, const Dict& b) {
      if (rank(a) != rank(b)) return rank(a) < rank(b);
      return rank(a) == 2 && a.createTime > b.createTime;
    });
    for (auto& d : own)
      if (!seen.count(d.id)) custom.push_back(std::move(d));
  } catch (const std::exception& e) {
    appLogger().w(std::string("加载特训词书失败: ") + e.what());
    co_return;
  } catch (...) {
    appLogger().w("加载特训词书失败: unknown error");
    co_return;
  }
  if (!shown()) co_return;
  _learningDicts = std::move(learning);
  _customDicts = std::move(custom);
  auto listed = [this](const std::string& id) {
    auto has = [&](const std::vector<Dict>& list) {
      return std::any_of(list.begin(), list.end(), [&](const Dict& d) { return d.id == id; });
    };
    return has(_learningDicts) || has(_customDicts);
  };
  // A choice that is still listed survives the reload; otherwise the first learning book is taken,
  // or failing that the first custom one.
  if (!_trainingDict || !listed(_trainingDict->id)) {
    if (!_learningDicts.empty()) _trainingDict = _learningDicts.front();
    else if (!_customDicts.empty()) _trainingDict = _customDicts.front();
  }
  changed();
}

bool GamePageState::groupExpanded(const std::string& groupName) { return _groupExpanded.try_emplace(groupName, true).first->second; }

void GamePageState::toggleGroup(const std::string& groupName) {
  // For a group not seen before, groupExpanded() stores true first, so its first toggle collapses
  // it.
  _groupExpanded[groupName] = !groupExpanded(groupName);
  changed();
}

void GamePageState::selectGame(const std::string& key) {
  if (key == _selectedGame) return;
  _selectedGame = key;
  changed();
}

void GamePageState::chooseTrainingDict(const Dict& dict) {
  _trainingDict = dict;
  if (_c.toastSuccess) _c.toastSuccess("已选定特训词书:《" + dict.name + "》");
  changed();
}

void GamePageState::openDictChooser() {
  if (!_c.pushDictChooser) return;
  // The weak pointer lets the state go away while the chooser is open; the callback then does
  // nothing.
  _c.pushDictChooser([weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->shown()) detach(self->loadUserTrainingDicts());
  });
}

std::optional<GameHallVo> GamePageState::findBestHallForDict(const std::optional<Dict>& dict) const {
  if (!_hallOverview || _hallOverview->hallGroups.empty()) return std::nullopt;
  const auto& groups = _hallOverview->hallGroups;
  if (!dict) return firstHallOf(groups);
  const std::string n = text::toLower(dict->name);
  // Groups are walked in the server's order, and within one the group name is tried before its
  // halls. A hall match in the first group therefore beats a group-name match in the second.
  for (const auto& g : groups) {
    if (eitherContains(n, text::toLower(g.groupName)) && !g.gameHalls.empty()) return g.gameHalls.front();
    for (const auto& h : g.gameHalls)
      if (eitherContains(n, text::toLower(h.hallName))) return h;
  }
  // Catches names that share an exam word though neither contains the other: 考研核心词 and a group
  // 考研英语 meet through 考研.
  for (const char* keyword : kExamKeywords) {
    if (n.find(keyword) == std::string::npos) continue;
    for (const auto& g : groups) {
      if (g.groupName.find(keyword) != std::string::npos && !g.gameHalls.empty()) return g.gameHalls.front();
      for (const auto& h : g.gameHalls)
        if (h.hallName.find(keyword) != std::string::npos) return h;
    }
  }
  return firstHallOf(groups);
}

std::optional<long long> GamePageState::parseRoomId(const std::string& input) {
  const std::string t = text::trim(input);
  if (t.empty()) return std::nullopt;
  long long value = 0;
  const char* end = t.data() + t.size();
  // from_chars accepts a minus sign but no plus, so a leading plus is stepped over.
  const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // "12a" stops short of the end, a lone "+" has no digits and an oversized number sets ec; each
  // gives no room.
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return value;
}

void GamePageState::pushGame(const GameHallVo& hall, std::map<std::string, std::string> options) {
  // Always the three items: the hall, no room to avoid, the options.
  if (_c.push) _c.push(targetGameRoute(), GameRouteArgs{hall, std::nullopt, std::move(options)});
}

void GamePageState::matchIn(const GameHallVo& hall) { pushGame(hall, {{"gameMode", _selectedGame}}); }

void GamePageState::createPrivateRoomIn(const GameHallVo& hall) {
  pushGame(hall, {{"mode", "createPrivate"}, {"gameMode", _selectedGame}});
}

void GamePageState::joinRoomIn(const GameHallVo& hall, long long roomId) {
  // The room dialog can be answered after the screen has gone, and must not open a game then.
  if (!shown()) return;
  pushGame(hall, {{"joinRoomId", std::to_string(roomId)}, {"gameMode", _selectedGame}});
}

void GamePageState::enterMonster() {
  // Both keys are present even without a book. The receiver has to any_cast to exactly this map
  // type, which differs from the GameRouteArgs that pushGame() sends.
  std::map<std::string, std::optional<std::string>> args{{"dictId", std::nullopt}, {"dictName", std::nullopt}};
  if (_trainingDict) args = {{"dictId", _trainingDict->id}, {"dictName", _trainingDict->name}};
  if (_c.push) _c.push("/monster", args);
}

bool GamePageState::startTrainingBattle() {
  if (!_trainingDict) return false;
  // Handled before the hall search, as this game opens without a hall.
  if (_selectedGame == "monster") {
    enterMonster();
    return true;
  }
  auto hall = findBestHallForDict(_trainingDict);
  if (!hall) {
    if (_c.toastError) _c.toastError(kNoHallText);
    // Still true: the press was dealt with by the toast, and false would make the screen open the
    // book selector.
    return true;
  }
  pushGame(*hall, {{"gameMode", _selectedGame}, {"dictId", _trainingDict->id}, {"dictName", _trainingDict->name}});
  return true;
}

}  // namespace vokra
