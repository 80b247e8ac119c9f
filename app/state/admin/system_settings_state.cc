/*
 * Keeps the list of system parameters on screen in step with the server. Saving and deleting never
 * edit the local list: they send the change and, on success, run loadParams, whose answer replaces
 * it whole. Refusals and exceptions both end as a toast, and after a wait _shown is checked so
 * that a page that went is neither changed nor told anything.
 */
#include "app/state/admin/system_settings_state.h"

#include "app/api/api.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/services/toast_util.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

SystemSettingsState::SystemSettingsState(Deps deps) : _d(std::move(deps)) {}

void SystemSettingsState::setSearchText(std::string text) {
  // The same text again emits nothing, so listeners do not redraw for it.
  if (text == _search) return;
  _search = std::move(text);
  _changed.emit();
}

bool SystemSettingsState::matches(const SysParamVo& param, std::string_view search) {
  if (search.empty()) return true;
  const std::string needle = text::toLower(search);
  if (text::contains(text::toLower(param.paramName), needle)) return true;
  return param.comment && text::contains(text::toLower(*param.comment), needle);
}

// Filters afresh on each call and returns copies, so the result stays valid when a reload replaces
// _params.
std::vector<SysParamVo> SystemSettingsState::shownParams() const {
  std::vector<SysParamVo> out;
  for (const auto& p : _params)
    if (matches(p, _search)) out.push_back(p);
  return out;
}

// On a refusal or an exception _params is left as it was, so the earlier list stays visible under
// the error toast. _loading is cleared either way, which ends the spinner even when the first load
// fails.
Task<void> SystemSettingsState::loadParams() {
  auto self = shared_from_this();
  std::optional<std::string> failure;
  try {
    auto result = co_await LoadingUtils::withoutApiLoading(_d.getAllSysParams());
    if (!_shown) co_return;
    if (result.success && result.data) {
      _params = std::move(*result.data);
    } else {
      failure = result.msg.value_or("获取配置失败");
    }
  } catch (...) {
    Global::logger().e("获取系统参数失败", std::current_exception());
    failure = "报错: " + engine::describeError(std::current_exception());
  }
  // The exception path arrives here without having checked _shown, hence the second test.
  if (!_shown) co_return;
  if (failure) ToastUtil::error(*failure);
  _loading = false;
  _changed.emit();
}

bool SystemSettingsState::acceptForSave(const std::string& name, const std::string& value) const {
  if (!name.empty() && !value.empty()) return true;
  ToastUtil::error("名称和值不能为空");
  return false;
}

// Does not test for empty input itself; acceptForSave has to be asked first.
Task<void> SystemSettingsState::saveParam(std::string name, std::string value, std::string comment) {
  auto self = shared_from_this();
  std::optional<std::string> failure;
  try {
    const auto result = co_await LoadingUtils::withoutApiLoading(_d.saveSysParam(name, value, comment));
    if (!_shown) co_return;
    if (result.success) {
      ToastUtil::success("保存成功");
      // loadParams catches its own errors, so a failed reload shows its own toast after "保存成功" and
      // is not reported as a failed save.
      co_await loadParams();
      co_return;
    }
    failure = result.msg.value_or("保存失败");
  } catch (...) {
    Global::logger().e("保存系统参数失败", std::current_exception());
    failure = "报错: " + engine::describeError(std::current_exception());
  }
  // The value is always set here: a success has returned above, and both the refusal and the
  // handler assign a text.
  if (_shown) ToastUtil::error(*failure);
}

// Sends the deletion at once without asking, so any confirmation belongs to the caller.
Task<void> SystemSettingsState::deleteParam(std::string name) {
  auto self = shared_from_this();
  std::optional<std::string> failure;
  try {
    const auto result = co_await LoadingUtils::withoutApiLoading(_d.deleteSysParam(name));
    if (!_shown) co_return;
    if (result.success) {
      ToastUtil::success("删除成功");
      co_await loadParams();
      co_return;
    }
    failure = result.msg.value_or("删除失败");
  } catch (...) {
    Global::logger().e("删除系统参数失败", std::current_exception());
    failure = "报错: " + engine::describeError(std::current_exception());
  }
  if (_shown) ToastUtil::error(*failure);
}

}  // namespace vokra
