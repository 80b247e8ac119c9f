#pragma once
// The role dialog of user management ("设置用户权限"): three independent switches over one account's
// isAdmin, isSuperAdmin and isInputor, saved together. A save always sends all three, then reads the
// account back; only a dialog that is still open closes, reloads the list and reports. Whatever the
// read-back brings, the roles were stored by then, so the dialog closes either way.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/api/result.h"
#include "app/api/vo/user_vo.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class UserPermissionEditor : public std::enable_shared_from_this<UserPermissionEditor> {
 public:
  struct Deps {
    std::function<Task<Result<std::string>>(const std::string& userId, bool isAdmin, bool isSuperAdmin,
                                            bool isInputor)>
        updateAdminPermission;
    std::function<Task<Result<UserVo>>(const std::string& userId)> getUserById;
    std::function<void(const std::string& text)> snack;
  };

  // `onSaved` runs after a successful save, while the dialog was still open.
  UserPermissionEditor(UserVo user, Deps deps, std::function<void()> onSaved);

  const UserVo& user() const { return _user; }
  // "用户: " and the nickname, else the user name, else "未知".
  std::string userLine() const;

  bool isAdmin() const { return _isAdmin; }
  bool isSuperAdmin() const { return _isSuperAdmin; }
  bool isInputor() const { return _isInputor; }
  void setIsAdmin(bool on) { _isAdmin = on; }
  void setIsSuperAdmin(bool on) { _isSuperAdmin = on; }
  void setIsInputor(bool on) { _isInputor = on; }

  bool saving() const { return _saving; }
  bool open() const { return _open; }

  // "保存". A second press while saving does nothing.
  Task<void> savePermission();
  // The dialog went by "取消" or a dismissal: a save in flight still reaches the server, and nothing
  // follows it.
  void dialogGone() { _open = false; }
  // A successful save asks the view to close its dialog (before the list reloads).
  void onCloseRequest(std::function<void()> fn) { _closeRequest = std::move(fn); }
  // The saving flag changed.
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  UserVo _user;
  Deps _d;
  std::function<void()> _onSaved, _closeRequest;
  bool _isAdmin, _isSuperAdmin, _isInputor;
  bool _saving = false;
  bool _open = true;
  engine::Signal<> _changed;
};

}  // namespace vokra
