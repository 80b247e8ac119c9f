#pragma once
// The edit page of one system dictionary ("编辑词典"): its name, the ready and visible flags, its group
// on the learners' book-choice page and its linked game halls, saved together on "保存". Nothing reaches
// the server before that.
//
// The groups on offer are the local copy of the catalogue, so the page first waits for an immediate
// sync and reads them afterwards, then fetches the game halls; all of it in the background, while the
// name and the switches can already be changed. A failure there is only logged: the groups stay
// unoffered and the halls keep loading, and saving still sends the values the page holds. A group id
// that is not on offer is kept and sent unchanged until another entry is chosen.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/admin_endpoints.h"
#include "app/api/endpoints/game_endpoints.h"
#include "app/api/result.h"
#include "app/db/tables/catalogue.h"
#include "app/services/sync/sync_status.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// The groups a book can be put in: the children of the catalogue's root, by display index, without
// the groups that hold no system books ("蒲公英", "职称", "少儿", "其他"). The root is the first row
// named "root", else the first without a parent, else the first row. None for no rows.
std::vector<DictGroup> offeredDictGroups(const std::vector<DictGroup>& rows);

class EditDictionaryState : public std::enable_shared_from_this<EditDictionaryState> {
 public:
  struct Deps {
    std::function<Task<SyncResult>()> syncAndWait;
    // Every row of the local dict_groups table.
    std::function<Task<std::vector<DictGroup>>()> readDictGroups;
    std::function<Task<GetGameHallDataResult>()> getGameHallData;
    std::function<Task<Result<std::string>>(const SystemDictUpdate&)> updateSystemDict;
    // A snack bar of 4 s, which outlives the page.
    std::function<void(const std::string& text)> snack;
  };

  EditDictionaryState(DictStatsVo dict, Deps deps);

  // As the page was given it; never changed.
  const DictStatsVo& dict() const { return _dict; }

  const std::string& name() const { return _name; }
  void setName(std::string name) { _name = std::move(name); }
  bool isReady() const { return _isReady; }
  void setIsReady(bool on) { _isReady = on; }
  bool visible() const { return _visible; }
  void setVisible(bool on) { _visible = on; }

  const std::optional<std::string>& selectedGroupId() const { return _groupId; }
  // None stands for "不加入选书分组".
  void selectGroup(std::optional<std::string> groupId);
  // The entry the drop-down shows: the selected group when it is on offer, else none.
  std::optional<std::string> shownGroupId() const;

  const std::vector<std::string>& selectedHallIds() const { return _hallIds; }
  // A tapped hall chip: joins the selection at its end, or leaves it.
  void toggleHall(const std::string& hallId);

  // None while not loaded.
  const std::optional<std::vector<DictGroup>>& offeredGroups() const { return _offered; }
  const std::optional<std::vector<HallGroupVo>>& hallGroups() const { return _hallGroups; }

  bool saving() const { return _saving; }
  bool open() const { return _open; }

  // Started once when the page opens, not awaited: the sync, then loadOptions.
  Task<void> syncAndLoadOptions();
  // The groups from the local table, then the halls. An empty table stops before the hall fetch.
  Task<void> loadOptions();
  // What "保存" sends for the current values (the name trimmed).
  SystemDictUpdate pendingUpdate() const;
  // "保存": a blank name is refused with a snack bar; a success closes the page, then reports.
  Task<void> saveChanges();

  // The page went (by "取消", the back arrow or a save); later answers change nothing.
  void pageGone() { _open = false; }
  // A successful save asks the view to close the page.
  void onCloseRequest(std::function<void()> fn) { _closeRequest = std::move(fn); }
  // The saving flag, the selection or the options changed.
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  DictStatsVo _dict;
  Deps _d;
  std::string _name;
  bool _isReady;
  bool _visible;
  bool _saving = false;
  bool _open = true;
  std::optional<std::string> _groupId;
  std::vector<std::string> _hallIds;
  std::optional<std::vector<DictGroup>> _offered;
  std::optional<std::vector<HallGroupVo>> _hallGroups;
  std::function<void()> _closeRequest;
  engine::Signal<> _changed;
};

}  // namespace vokra
