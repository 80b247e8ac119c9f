#pragma once
// System parameters ("系统参数管理"): named text values with an optional comment that the app server
// keeps for its own use; staff list, search, add, change and delete them. The client stores none.
// Only the first load shows the spinner: a reload after a save or delete keeps the list on screen.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/endpoints/operations_endpoints.h"
#include "app/api/result.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class SystemSettingsState : public std::enable_shared_from_this<SystemSettingsState> {
 public:
  struct Deps {
    std::function<Task<Result<std::vector<SysParamVo>>>()> getAllSysParams;
    std::function<Task<Result<std::string>>(const std::string& name, const std::string& value,
                                            const std::optional<std::string>& comment)>
        saveSysParam;
    std::function<Task<Result<std::string>>(const std::string& name)> deleteSysParam;
  };

  explicit SystemSettingsState(Deps deps);

  bool loading() const { return _loading; }
  const std::vector<SysParamVo>& params() const { return _params; }
  const std::string& searchText() const { return _search; }
  void setSearchText(std::string text);
  // The parameters the search text keeps, in the server's order.
  std::vector<SysParamVo> shownParams() const;
  // Lower-cased containment in the name, or in a comment that is present; an empty search keeps all.
  static bool matches(const SysParamVo& param, std::string_view search);

  Task<void> loadParams();
  // False, with the toast "名称和值不能为空", when the name or the value is empty as typed (a blank
  // counts as content); the edit dialog then stays open.
  bool acceptForSave(const std::string& name, const std::string& value) const;
  // Creates or overwrites; the comment is always sent, empty when the field is. Reloads on success.
  Task<void> saveParam(std::string name, std::string value, std::string comment);
  // Reloads on success.
  Task<void> deleteParam(std::string name);

  void pageGone() { _shown = false; }
  // After each load, and when the search text changes.
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  Deps _d;
  bool _loading = true;
  bool _shown = true;
  std::vector<SysParamVo> _params;
  std::string _search;
  engine::Signal<> _changed;
};

}  // namespace vokra
