#pragma once
// The Me page's account dialogs on the shared dialog frame: the profile dialog ("个人信息"), the avatar
// source sheet and the account deletion dialog ("注销账号"), plus the shared rebuild dialog, installed
// as the prompts of the page's account actions. The two account dialogs share one input field and one
// dialog button; neither closes on a tap beside it.
//
// The Me page makes its actions once and calls them from its menu and its avatar:
//   auto actions = MeAccountDialogs::create(state);
//   engine::detach(actions->showUpdateUserInfoDlg());   // "个人信息"
//   engine::detach(actions->pickAndUploadAvatar());     // the avatar
//   engine::detach(actions->showUnRegisterDlg());       // "注销账号"
//   engine::detach(actions->wipeLocalDataAndRelogin()); // "重建本地数据"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/me/me_account_actions.h"
#include "app/theme/app_theme.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/rebuild_database_dialog.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

struct MeAccountDialogOptions {
  Gtk::Overlay* host = nullptr;          // null: the installed dialog host at each opening
  RebuildProcessFactory rebuildProcess;  // null: the app's backup and wipe
  engine::Lifetime::Token caller;        // the page's view: gone after the rebuild's confirmation, nothing runs
};

class MeAccountDialogs {
 public:
  // The page's actions with these dialogs as their prompts and gdk-pixbuf as the avatar codec.
  static std::shared_ptr<MeAccountActions> create(std::shared_ptr<MePageState> page,
                                                  MeAccountActions::Collaborators c = MeAccountActions::Collaborators::app(),
                                                  MeAccountDialogOptions options = {});

  // "个人信息" over one opening's state: true when it closed saved.
  static Task<bool> showUpdateUserInfoDlg(std::shared_ptr<ProfileDialogState> state, Gtk::Overlay* host);
  // "注销账号": true once the typed word was confirmed.
  static Task<bool> showUnRegisterDlg(Gtk::Overlay* host);
  // "拍照" / "从相册选择" sliding up from the bottom, dark when the page's dark-mode setting is on; a
  // tap beside it gives none.
  static Task<std::optional<AvatarSource>> showAvatarSourceSheet(Gtk::Overlay* host, bool dark);

 private:
  // A rounded, translucent box with a prefix icon, a small floating label and a borderless entry.
  static Gtk::Widget& _buildInputField(Gtk::Entry& field, const char* prefixIcon, bool dark, const std::string& label,
                                       Color textColor);
  // 42 high with round ends and a thin outline; a prominent one is tinted in `primaryColor` (else the
  // theme's primary colour) with a bold label in that colour.
  static Gtk::Button& _buildDialogButton(bool dark, bool prominent, std::function<void()> action,
                                         const std::string& label, std::optional<Color> primaryColor = std::nullopt);
};

}  // namespace vokra
