/*
 * Runs the group page, its edit dialog and its book assignment sheet against the server calls in
 * DictGroupDeps. The page hands the dialog and the sheet a copy of those calls and a reload
 * callback; after a successful change they call it, and the page loads groups and books again and
 * rebuilds the tree. Each object has a flag that says it is still on screen, tested again after
 * awaits, because an answer can come back when the user has already left. The dialog and the sheet
 * also hold a busy flag from before their first await, which turns away a second request.
 */
#include "app/state/admin/dict_group_management/dict_group_management_state.h"

#include <algorithm>
#include <exception>

#include "app/api/api.h"
#include "app/global.h"
#include "app/services/toast_util.h"
#include "app/util/app_clock.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Does nothing when the id is absent, so a move can call it on both lists without knowing which
// one holds the book.
void eraseId(std::vector<DictVo>& dicts, const std::string& id) {
  std::erase_if(dicts, [&](const DictVo& d) { return d.id == id; });
}

}  // namespace

// ---- the group dialog

DictGroupEditor::DictGroupEditor(std::optional<DictGroupVo> existing, std::optional<std::string> parentId,
                                 DictGroupDeps deps, std::function<void()> onSaved)
    : _existing(std::move(existing)),
      _parentId(std::move(parentId)),
      _d(std::move(deps)),
      _onSaved(std::move(onSaved)),
      _name(_existing ? _existing->name : std::string()),
      _indexText(std::to_string(_existing ? _existing->displayIndex.value_or(0) : 0)) {}

Task<void> DictGroupEditor::save() {
  if (_saving || !_open) co_return;
  // Holds the editor through the await, since closing the dialog may drop the last other reference
  // to it.
  auto self = shared_from_this();
  const std::string name = text::trim(_name);
  if (name.empty()) {
    _d.toastError("请输入分组名称");
    co_return;
  }
  // Unusable index text does not block the save; it is sent as 0.
  const std::int64_t index = parseGroupDisplayIndex(_indexText);
  _saving = true;
  _changed.emit();
  std::string failure;
  try {
    // An empty id is what marks the request as a new group; an edit sends the existing one.
    const std::optional<std::string> id = _existing ? std::optional<std::string>(_existing->id) : std::nullopt;
    const auto result = co_await _d.saveDictGroup(id, name, _parentId, index);
    if (result.success) {
      _d.toastSuccess("保存成功");
      if (!_open) co_return;
      // Closed before the callbacks run, so a save triggered from inside one of them returns at
      // the first check.
      _open = false;
      _saving = false;
      if (_closeRequest) _closeRequest();
      if (_onSaved) _onSaved();
      co_return;
    }
    failure = "保存失败: " + result.msg.value_or("未知错误");
  } catch (...) {
    failure = "网络请求失败: " + engine::describeError(std::current_exception());
  }
  // A refusal and an exception both arrive here with their text in `failure`. The dialog stays
  // open with its fields intact, and clearing _saving allows another try.
  if (!_open) co_return;
  _d.toastError(failure);
  _saving = false;
  _changed.emit();
}

// ---- the assignment sheet

DictAssignment::DictAssignment(DictGroupVo group, std::vector<DictVo> current, const std::vector<DictVo>& all,
                               DictGroupDeps deps, std::function<void()> onChanged)
    : _group(std::move(group)), _current(std::move(current)), _d(std::move(deps)), _onChanged(std::move(onChanged)) {
  sortDictsNewestFirst(_current);
  // What is on offer is the full list minus the group's own books, compared by id because the two
  // lists hold separate copies.
  for (const auto& d : all)
    if (std::none_of(_current.begin(), _current.end(), [&](const DictVo& c) { return c.id == d.id; }))
      _available.push_back(d);
  sortDictsNewestFirst(_available);
}

std::vector<DictVo> DictAssignment::shownAvailableDicts() const {
  const std::string query = text::toLower(_search);
  std::vector<DictVo> out;
  for (const auto& d : _available) {
    // An empty search matches every book, as an empty string is found at position 0. A book with
    // neither name compares as empty text, so it drops out once something is typed.
    const std::string name = d.shortName ? *d.shortName : d.name.value_or("");
    if (text::toLower(name).find(query) != std::string::npos) out.push_back(d);
  }
  return out;
}

void DictAssignment::setSearchText(std::string text) {
  _search = std::move(text);
  _changed.emit();
}

Task<void> DictAssignment::move(DictVo dict, bool into) {
  if (_busy || !_open) co_return;
  auto self = shared_from_this();
  _busy = true;
  _changed.emit();
  // Stays empty on success; any text in it means the lists below are left untouched and the page
  // is not reloaded.
  std::optional<std::string> failure;
  try {
    // The book's stored settings go back unchanged; only its group changes.
    const auto stored = co_await _d.getSystemDictsWithStats(_d.nowMs());
    if (!stored.success) {
      failure = "更新失败: " + stored.msg.value_or("未知错误");
    } else {
      const std::vector<DictStatsVo> list = stored.data.value_or(std::vector<DictStatsVo>{});
      const auto it = std::find_if(list.begin(), list.end(), [&](const DictStatsVo& s) { return s.id == dict.id; });
      if (it == list.end()) {
        // Without the stored settings there is nothing correct to send back, so the update is not
        // sent at all.
        failure = std::string("更新失败: 未找到该词书的当前设置");
      } else {
        SystemDictUpdate update{dict.id};
        update.name = it->name;
        update.isReady = it->isReady;
        update.visible = it->visible;
        update.popularityLimit = it->popularityLimit;
        // Only an add names a group; on removal the field keeps its default.
        if (into) update.targetDictGroupId = _group.id;
        if (it->targetGameHallIds && !it->targetGameHallIds->empty()) update.targetGameHallIds = it->targetGameHallIds;
        const auto result = co_await _d.updateSystemDict(update);
        if (!result.success) failure = "更新失败: " + result.msg.value_or("未知错误");
      }
    }
  } catch (...) {
    failure = "网络错误: " + engine::describeError(std::current_exception());
  }
  if (!_open) co_return;
  if (failure) {
    _d.toastError(*failure);
  } else if (into) {
    // Taking the id out of both lists before inserting keeps the book from showing twice. The
    // erasing must come first, because push_back moves `dict` away.
    eraseId(_current, dict.id);
    eraseId(_available, dict.id);
    _current.push_back(std::move(dict));
    sortDictsNewestFirst(_current);
  } else {
    eraseId(_current, dict.id);
    eraseId(_available, dict.id);
    _available.push_back(std::move(dict));
    sortDictsNewestFirst(_available);
  }
  _busy = false;
  _changed.emit();
  // Called last, when the lists are settled and _busy is released, so the reload and the sheet's
  // listeners see a finished move.
  if (!failure && _onChanged) _onChanged();
}

// ---- the page

DictGroupManagementState::DictGroupManagementState(DictGroupDeps deps) : _d(std::move(deps)) {}

void DictGroupManagementState::start(Task<void> task) {
  // The completion callback owns a reference to the state, which keeps it alive until the task
  // ends.
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

std::function<void()> DictGroupManagementState::reloadQuietly() {
  // A weak reference, so a dialog or sheet that outlives the page neither keeps it alive nor
  // starts a load for it.
  return [weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->_shown) self->start(self->loadData(false));
  };
}

Task<void> DictGroupManagementState::loadData(bool showLoading) {
  if (!_shown) co_return;
  auto self = shared_from_this();
  // _loading starts out true, so the first load skips this signal; the spinner is already showing.
  if (showLoading && !_loading) {
    _loading = true;
    _changed.emit();
  }
  try {
    auto groups = co_await _d.getAllDictGroups();
    auto dicts = co_await _d.getAllDicts();
    if (!_shown) co_return;
    // Both answers must succeed before either is stored, so groups and books never come from
    // different loads.
    if (groups.success && dicts.success) {
      _groups = groups.data.value_or(std::vector<DictGroupVo>{});
      _dicts = dicts.data.value_or(std::vector<DictVo>{});
      // The books in the tree come from the groups' own lists; _dicts only feeds the assignment
      // sheet.
      if (auto tree = buildDictGroupTree(_groups, dictsByGroupId(_groups))) {
        _rootId = tree->rootId;
        _top = std::move(tree->top);
      } else {
        _top.clear();  // no root: an empty list, the root id as it was
      }
      ++_treeVersion;
    } else {
      _d.toastError("获取数据失败: " + groups.msg.value_or(dicts.msg.value_or("未知错误")));
    }
  } catch (...) {
    const std::string error = engine::describeError(std::current_exception());
    Global::logger().e("同步分组数据失败: " + error);
    if (_shown) _d.toastError("加载数据失败: " + error);
  }
  if (!_shown) co_return;
  // Reached after failures too, otherwise the spinner would stay up for good.
  _loading = false;
  _changed.emit();
}

std::shared_ptr<DictGroupEditor> DictGroupManagementState::addGroup(std::optional<std::string> parentId) {
  if (!_shown) return nullptr;
  return std::make_shared<DictGroupEditor>(std::nullopt, std::move(parentId), _d, reloadQuietly());
}

std::shared_ptr<DictGroupEditor> DictGroupManagementState::editGroup(const DictGroupVo& group) {
  if (!_shown) return nullptr;
  // Passes the group's present parent along, since a save sends the parent each time.
  return std::make_shared<DictGroupEditor>(group, group.parentId, _d, reloadQuietly());
}

// Takes the node by value: a reload during the confirmation replaces _top, and a reference into it
// would dangle.
Task<void> DictGroupManagementState::confirmDeleteGroup(DictGroupNode node) {
  if (!_shown) co_return;
  auto self = shared_from_this();
  const GroupDeletePrompt prompt = groupDeletePrompt(node);
  const bool confirmed = co_await _d.confirm(prompt.title, prompt.text, prompt.confirmLabel, true);
  if (!confirmed || !_shown) co_return;
  const auto result = co_await _d.deleteDictGroup(node.group.id);
  if (!_shown) co_return;
  if (result.success) {
    _d.toastSuccess("删除成功");
    co_await loadData(false);
  } else {
    _d.toastError("删除失败: " + result.msg.value_or("未知错误"));
  }
}

std::shared_ptr<DictAssignment> DictGroupManagementState::manageDicts(const DictGroupNode& node) {
  if (!_shown) return nullptr;
  return std::make_shared<DictAssignment>(node.group, node.dicts, _dicts, _d, reloadQuietly());
}

// Cancels nothing; running coroutines notice the flag after their awaits and stop there.
void DictGroupManagementState::pageGone() { _shown = false; }

}  // namespace vokra
