/*
 * Holds the edited values of one system dictionary and sends them to the server in a single
 * update. Loading and editing run side by side: syncAndLoadOptions waits for the sync, then
 * loadOptions fills the groups and halls, while the setters change the fields the constructor
 * copied out of the book. saveChanges turns those fields into the update through pendingUpdate.
 * The _open flag ties these together: once it is false, an answer that comes back no longer
 * changes the page.
 */
#include "app/state/admin/dictionary_management/edit_dictionary_state.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "app/api/api.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/state/admin/chip_selection.h"
#include "app/state/admin/snack_bars.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// Groups of the catalogue that hold no system books of their own.
constexpr std::array<std::string_view, 4> kGroupsNotOffered = {"蒲公英", "职称", "少儿", "其他"};

}  // namespace

// With root r, the children A (index 2), 其他 (index 1) and B (index 1) give B, A: 其他 is left out by
// name, the rest are ordered by index. Grandchildren are not offered, since only rows whose
// parentId is the root's own id pass.
std::vector<DictGroup> offeredDictGroups(const std::vector<DictGroup>& rows) {
  if (rows.empty()) return {};
  auto root = std::find_if(rows.begin(), rows.end(), [](const DictGroup& g) { return g.name == "root"; });
  if (root == rows.end()) root = std::find_if(rows.begin(), rows.end(), [](const DictGroup& g) { return !g.parentId; });
  if (root == rows.end()) root = rows.begin();
  std::vector<DictGroup> offered;
  for (const auto& g : rows) {
    if (g.parentId != root->id) continue;
    if (std::find(kGroupsNotOffered.begin(), kGroupsNotOffered.end(), g.name) != kGroupsNotOffered.end()) continue;
    offered.push_back(g);
  }
  // Stable, so groups that share a display index keep the order of the rows.
  std::stable_sort(offered.begin(), offered.end(),
                   [](const DictGroup& a, const DictGroup& b) { return a.displayIndex < b.displayIndex; });
  return offered;
}

// The fields are read from _dict, not from the parameter, which has been moved from by then; this
// relies on _dict being declared first in the class.
EditDictionaryState::EditDictionaryState(DictStatsVo dict, Deps deps)
    : _dict(std::move(dict)),
      _d(std::move(deps)),
      _name(_dict.name),
      _isReady(_dict.isReady),
      _visible(_dict.visible),
      _groupId(_dict.targetDictGroupId),
      _hallIds(_dict.targetGameHallIds.value_or(std::vector<std::string>{})) {}

void EditDictionaryState::selectGroup(std::optional<std::string> groupId) {
  if (_groupId == groupId) return;
  _groupId = std::move(groupId);
  _changed.emit();
}

std::optional<std::string> EditDictionaryState::shownGroupId() const {
  if (!_groupId || !_offered) return std::nullopt;
  const bool offered =
      std::any_of(_offered->begin(), _offered->end(), [&](const DictGroup& g) { return g.id == *_groupId; });
  return offered ? _groupId : std::nullopt;
}

void EditDictionaryState::toggleHall(const std::string& hallId) {
  _hallIds = toggledSelection(std::move(_hallIds), hallId);
  _changed.emit();
}

Task<void> EditDictionaryState::syncAndLoadOptions() {
  auto self = shared_from_this();
  try {
    // However the sync ends, the local groups are read as they are then.
    co_await _d.syncAndWait();
  } catch (...) {
    Global::logger().e("同步系统数据失败", std::current_exception());
  }
  if (!_open) co_return;
  co_await loadOptions();
}

Task<void> EditDictionaryState::loadOptions() {
  auto self = shared_from_this();
  try {
    const std::vector<DictGroup> rows = co_await _d.readDictGroups();
    if (rows.empty() || !_open) co_return;
    // The groups are worked out before the hall fetch but published only after it, so both appear
    // with one signal and a failed fetch publishes neither.
    std::vector<DictGroup> offered = offeredDictGroups(rows);
    GetGameHallDataResult halls = co_await _d.getGameHallData();
    if (!_open) co_return;
    _offered = std::move(offered);
    // An empty answer leaves _hallGroups as it was, which on a first load still reads as not
    // loaded.
    if (!halls.hallGroups.empty()) _hallGroups = std::move(halls.hallGroups);
    _changed.emit();
  } catch (...) {
    Global::logger().e("加载词典分组或游戏大厅失败", std::current_exception());
  }
}

SystemDictUpdate EditDictionaryState::pendingUpdate() const {
  SystemDictUpdate u{_dict.id};
  u.name = text::trim(_name);
  u.isReady = _isReady;
  u.visible = _visible;
  u.popularityLimit = _dict.popularityLimit;
  u.targetDictGroupId = _groupId;
  // An empty selection leaves the field unset instead of sending an empty list.
  if (!_hallIds.empty()) u.targetGameHallIds = _hallIds;
  return u;
}

Task<void> EditDictionaryState::saveChanges() {
  if (_saving || !_open) co_return;
  auto self = shared_from_this();
  // Built before the wait, so edits made during the call do not alter what is sent; the callee
  // takes it by reference, so it must live until the call ends.
  const SystemDictUpdate update = pendingUpdate();
  if (update.name->empty()) {
    _d.snack("词典名称不能为空");
    co_return;
  }
  _saving = true;
  _changed.emit();
  std::string failure;
  try {
    const auto result = co_await _d.updateSystemDict(update);
    if (result.success) {
      if (!_open) co_return;
      // Cleared before the view is asked to close, so options still loading are dropped from here
      // on.
      _open = false;
      _saving = false;
      if (_closeRequest) _closeRequest();
      _d.snack("词典信息更新成功");
      co_return;
    }
    failure = result.msg.value_or("未知错误");
  } catch (...) {
    Global::logger().e("更新系统词典失败", std::current_exception());
    failure = engine::describeError(std::current_exception());
  }
  if (!_open) co_return;
  _d.snack("更新失败: " + failure);
  _saving = false;
  _changed.emit();
}

}  // namespace vokra
