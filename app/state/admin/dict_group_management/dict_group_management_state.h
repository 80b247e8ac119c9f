#pragma once
// The book-choice group tree ("词书与分组管理"): the server's groups with their books, edited in place.
// Every change goes straight to the server and the whole tree loads again afterwards, without the
// spinner, so the old tree stays on screen until the new one arrives; a failed load keeps it too.
// Outcomes are toasts. Answers that arrive after their page, dialog or sheet went change nothing.
//
// Moving a book into or out of a group rewrites its stored settings on the server, so the move first
// reads them (the system book list) and sends them back unchanged with the new group: a book is never
// published, hidden, renamed or unlinked from its game halls behind the administrator's back.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/admin_endpoints.h"
#include "app/api/result.h"
#include "app/state/admin/dict_group_management/dict_group_tree.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct DictGroupDeps {
  std::function<Task<Result<std::vector<DictGroupVo>>>()> getAllDictGroups;
  std::function<Task<Result<std::vector<DictVo>>>()> getAllDicts;
  std::function<Task<Result<std::string>>(const std::optional<std::string>& id, const std::string& name,
                                          const std::optional<std::string>& parentId, std::int64_t displayIndex)>
      saveDictGroup;
  std::function<Task<Result<std::string>>(const std::string& groupId)> deleteDictGroup;
  std::function<Task<Result<std::vector<DictStatsVo>>>(std::int64_t cacheBuster)> getSystemDictsWithStats;
  std::function<Task<Result<std::string>>(const SystemDictUpdate&)> updateSystemDict;
  // Title, text, confirm label, destructive; true only for the confirm button.
  std::function<Task<bool>(std::string, std::string, std::string, bool)> confirm;
  std::function<void(const std::string&)> toastSuccess;
  std::function<void(const std::string&)> toastError;
  std::function<std::int64_t()> nowMs;
};

// The add-or-edit dialog of one group ("添加分组" / "编辑分组"): its name and order index fields.
class DictGroupEditor : public std::enable_shared_from_this<DictGroupEditor> {
 public:
  // `existing` is the edited group, none when adding under `parentId`. `onSaved` reloads the page.
  DictGroupEditor(std::optional<DictGroupVo> existing, std::optional<std::string> parentId, DictGroupDeps deps,
                  std::function<void()> onSaved);

  std::string title() const { return _existing ? "编辑分组" : "添加分组"; }
  const std::string& name() const { return _name; }
  void setName(std::string name) { _name = std::move(name); }
  const std::string& indexText() const { return _indexText; }
  void setIndexText(std::string text) { _indexText = std::move(text); }
  bool saving() const { return _saving; }
  bool open() const { return _open; }

  // "保存": a blank name is refused; a success reports, closes the dialog and reloads the page.
  Task<void> save();
  void dialogGone() { _open = false; }
  void onCloseRequest(std::function<void()> fn) { _closeRequest = std::move(fn); }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  std::optional<DictGroupVo> _existing;
  std::optional<std::string> _parentId;
  DictGroupDeps _d;
  std::function<void()> _onSaved, _closeRequest;
  std::string _name;
  std::string _indexText;
  bool _saving = false;
  bool _open = true;
  engine::Signal<> _changed;
};

// The sheet that moves books into and out of one group ("管理分组: <name>"). It keeps its own two lists;
// the page's reload does not change them.
class DictAssignment : public std::enable_shared_from_this<DictAssignment> {
 public:
  DictAssignment(DictGroupVo group, std::vector<DictVo> current, const std::vector<DictVo>& all, DictGroupDeps deps,
                 std::function<void()> onChanged);

  const DictGroupVo& group() const { return _group; }
  const std::vector<DictVo>& currentDicts() const { return _current; }
  const std::vector<DictVo>& availableDicts() const { return _available; }
  // The available books whose display name holds the search text, letter case ignored.
  std::vector<DictVo> shownAvailableDicts() const;
  void setSearchText(std::string text);
  bool busy() const { return _busy; }

  // One move at a time: a call while busy does nothing.
  Task<void> add(DictVo dict) { return move(std::move(dict), true); }
  Task<void> remove(DictVo dict) { return move(std::move(dict), false); }

  void sheetGone() { _open = false; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  Task<void> move(DictVo dict, bool into);

  DictGroupVo _group;
  std::vector<DictVo> _current;
  std::vector<DictVo> _available;
  DictGroupDeps _d;
  std::function<void()> _onChanged;
  std::string _search;
  bool _busy = false;
  bool _open = true;
  engine::Signal<> _changed;
};

class DictGroupManagementState : public std::enable_shared_from_this<DictGroupManagementState> {
 public:

  explicit DictGroupManagementState(DictGroupDeps deps);

  bool loading() const { return _loading; }
  const std::vector<DictGroupVo>& groups() const { return _groups; }
  const std::vector<DictVo>& dicts() const { return _dicts; }
  // None until a load found a root.
  const std::optional<std::string>& rootId() const { return _rootId; }
  const std::vector<DictGroupNode>& topNodes() const { return _top; }
  // Moves whenever the tree is rebuilt.
  std::uint64_t treeVersion() const { return _treeVersion; }

  // Groups, then books. With `showLoading` the spinner shows until the answers are in.
  Task<void> loadData(bool showLoading = true);

  // The dialog for a new group under `parentId` (the root's id for "添加根分组"), or for an existing one.
  std::shared_ptr<DictGroupEditor> addGroup(std::optional<std::string> parentId);
  std::shared_ptr<DictGroupEditor> editGroup(const DictGroupVo& group);
  // Asks first (the cascade warning when the group has content), then deletes. A transport failure
  // is not caught: it reaches the uncaught-error handling.
  Task<void> confirmDeleteGroup(DictGroupNode node);
  // "管理词书": the sheet over the node's books and every book of the page.
  std::shared_ptr<DictAssignment> manageDicts(const DictGroupNode& node);

  void pageGone();
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  std::function<void()> reloadQuietly();
  void start(Task<void> task);

  DictGroupDeps _d;
  bool _loading = true;
  bool _shown = true;
  std::vector<DictGroupVo> _groups;
  std::vector<DictVo> _dicts;
  std::optional<std::string> _rootId;
  std::vector<DictGroupNode> _top;
  std::uint64_t _treeVersion = 0;
  engine::Signal<> _changed;
};

}  // namespace vokra
