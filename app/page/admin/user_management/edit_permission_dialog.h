#pragma once
// The role dialog "设置用户权限" over the window: the account's name, three switches with their
// subtitles, "取消" and "保存". While a save runs both buttons are disabled and "保存" turns into a
// white ring. A tap outside or Escape closes it like "取消".

#include <memory>

#include "app/state/admin/user_management/user_permission_editor.h"
#include "engine/async/task.h"

namespace vokra {

// Finishes when the dialog has closed; at once without a dialog host.
Task<void> showEditPermissionDialog(std::shared_ptr<UserPermissionEditor> editor);

}  // namespace vokra
