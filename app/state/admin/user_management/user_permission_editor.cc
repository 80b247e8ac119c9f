/*
 * Saves the three role switches of one account and reads the account back before closing. The
 * switches start from the account's flags and are local until savePermission sends them. _saving
 * blocks a second save, and _open decides whether an outcome is still shown.
 */
#include "app/state/admin/user_management/user_permission_editor.h"

#include "app/global.h"
#include "app/state/admin/user_management/user_management_state.h"

namespace vokra {

// The switches read _user, not the moved-from parameter; this works because _user is declared
// before them. An absent flag starts as off.
UserPermissionEditor::UserPermissionEditor(UserVo user, Deps deps, std::function<void()> onSaved)
    : _user(std::move(user)),
      _d(std::move(deps)),
      _onSaved(std::move(onSaved)),
      _isAdmin(_user.isAdmin.value_or(false)),
      _isSuperAdmin(_user.isSuperAdmin.value_or(false)),
      _isInputor(_user.isInputor.value_or(false)) {}

std::string UserPermissionEditor::userLine() const { return "用户: " + userDialogName(_user); }

Task<void> UserPermissionEditor::savePermission() {
  // Set before the first wait, so a second press during the request returns here.
  if (_saving) co_return;
  auto self = shared_from_this();
  _saving = true;
  _changed.emit();
  const std::string id = _user.id.value_or("");
  std::optional<std::string> failure;
  try {
    // The switches are passed by value, so flipping one during the request does not change what is
    // saved.
    const auto update = co_await _d.updateAdminPermission(id, _isAdmin, _isSuperAdmin, _isInputor);
    if (update.success) {
      // A read-back that answers closes the dialog whatever it says; one that throws is a failed
      // save like any other and keeps the dialog for another try.
      const auto readBack = co_await _d.getUserById(id);
      const std::string message = readBack.success && readBack.data
                                      ? std::string("权限更新成功")
                                      : "权限更新成功但获取最新信息失败: " + readBack.msg.value_or("未知错误");
      if (!_open) co_return;
      // Cleared before the callbacks, so they already find the dialog closed; the close request
      // goes first, then the reload.
      _open = false;
      _saving = false;
      if (_closeRequest) _closeRequest();
      if (_onSaved) _onSaved();
      _d.snack(message);
      co_return;
    }
    failure = update.msg.value_or("未知错误");
  } catch (...) {
    Global::logger().e("更新用户权限失败", std::current_exception());
    failure = engine::describeError(std::current_exception());
  }
  // For a dialog that went, _saving stays set and no message appears. An open one gets the error
  // and can save again.
  if (!_open) co_return;
  _d.snack("更新失败: " + *failure);
  _saving = false;
  _changed.emit();
}

}  // namespace vokra
