#pragma once
// The Me page's account actions: the profile change after its dialog, the avatar (picked, re-encoded
// to 300 pixels on the longer side, uploaded and stored in the users row), the account deletion after
// its typed confirmation, and the rebuild of the local data. Toolkit-free: the dialogs are the
// `Prompts` the page installs (app/page/me/me_account_dialogs.h), the image codec a collaborator.
//
// Each action ends in the page's state: the changed user replaces the page's user, and the deletion
// and the rebuild leave for "/login" only while the page is still shown.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "app/api/result.h"
#include "app/api/vo/user_vo.h"
#include "app/services/advice/advice_images.h"
#include "app/state/me/profile_dialog_state.h"
#include "engine/async/task.h"

namespace vokra {

class MePageState;
class UserBo;
struct User;

enum class AvatarSource { camera, gallery };

class MeAccountActions : public std::enable_shared_from_this<MeAccountActions> {
 public:
  static constexpr int kAvatarSide = 300;
  static constexpr std::size_t kMaxAvatarBytes = 1048576;
  static constexpr const char* kAvatarDir = "avatar";
  static constexpr const char* kProfileSaved = "修改成功";
  static constexpr const char* kAvatarTooLarge = "图片文件过大，请选择较小的图片";
  static constexpr const char* kAvatarFailed = "上传过程中发生异常";
  static constexpr const char* kUnRegisterWord = "okay";
  static constexpr const char* kUnRegisterRefusal = "请输入 'okay' 以确认注销";
  static constexpr const char* kUnRegistered = "账户已注销";
  static constexpr const char* kNotLoggedIn = "用户未登录";
  static constexpr const char* kLoginRoute = "/login";

  // PNG of the first frame drawn at `avatarSize` of its size; throws when the bytes are no image
  // (blocking; run off the main loop).
  using AvatarEncoder = std::function<std::string(const std::string& bytes)>;

  struct Collaborators {
    UserBo* userBo = nullptr;
    std::function<std::optional<std::string>()> currentUserId;  // the cached row's id, else the remembered one
    std::function<std::shared_ptr<User>()> cachedUser;
    std::function<Task<std::optional<User>>(std::string userId)> userRow;
    std::function<Task<void>(User row)> saveUser;  // change-logged
    // The current user read again and made Global's; none when that fails.
    std::function<Task<std::optional<UserVo>>()> refreshLoggedInUser;
    std::function<Task<Result<std::string>>(std::string bytes, std::string fileName, std::string userId)> uploadAvatar;
    std::function<std::string()> imageBaseUrl;
    std::function<void(bool immediate)> requestSync;
    // One image of the source; none when nothing was picked. The desktop has no camera.
    std::function<Task<std::optional<PickedImageFile>>(AvatarSource)> pickImage;
    AvatarEncoder encode;
    std::function<void(const std::string&)> go;
    std::function<void(const std::string&)> toastInfo;
    std::function<void(const std::string&)> toastError;
    std::function<void(const std::string&)> logWarning;
    std::function<void(std::exception_ptr, const std::string& scene)> reportError;  // with its toast
    ProfileDialogState::Collaborators profileDialog;
    Scheduler* scheduler = nullptr;  // the profile dialog's countdown; null: the main loop

    // UserBo, Global, UsersDao, Api's "/uploadImg.do", Config's image address, ThrottledDbSyncService,
    // the desktop's file selector, the app router, ToastUtil, the app log and ErrorHandler. No image
    // codec: the toolkit's is installed by the page.
    static Collaborators app();
  };

  // What the page asks the learner.
  struct Prompts {
    // The profile dialog over one opening's state: true when it closed saved.
    std::function<Task<bool>(std::shared_ptr<ProfileDialogState>)> editProfile;
    // The sheet "拍照" / "从相册选择"; none when it was closed.
    std::function<Task<std::optional<AvatarSource>>()> pickAvatarSource;
    // "注销账号": true once "okay" was typed and confirmed.
    std::function<Task<bool>()> confirmUnRegister;
    // The shared rebuild dialog: true only when the local data were wiped.
    std::function<Task<bool>()> rebuildDatabase;
  };

  static std::shared_ptr<MeAccountActions> create(std::shared_ptr<MePageState> page,
                                                  Collaborators c = Collaborators::app());
  void setPrompts(Prompts prompts) { _prompts = std::move(prompts); }
  MePageState& page() const { return *_page; }

  // ---- the menu's actions; each completes when its dialog has closed, the work then runs on.
  // "个人信息": the dialog, then the change of the users row.
  Task<void> showUpdateUserInfoDlg();
  // The avatar: the source, then the pick; the upload runs on without being awaited.
  Task<void> pickAndUploadAvatar();
  // "注销账号": the confirmation, then the deletion.
  Task<void> showUnRegisterDlg();
  // "重建本地数据": the rebuild dialog; a wipe leaves for "/login".
  Task<void> wipeLocalDataAndRelogin();

  // ---- the work after the dialogs
  // The fields' e-mail (filtered) and nick name (as typed) into the current user's row.
  Task<void> applyProfileChange();
  // Re-encode, size check, upload, store, refresh.
  Task<void> processAndUploadAvatar(PickedImageFile file);
  Task<void> deleteAccount();

  // The typed confirmation, trimmed and in lower case, is the word.
  static bool confirmsUnRegister(const std::string& typed);
  // Longer side exactly 300, the other in proportion and cut to whole pixels (at least one).
  static std::pair<int, int> avatarSize(int width, int height);
  // The avatar PNG, or the bytes as they are when they cannot be re-encoded (with the reason).
  static std::pair<std::string, std::optional<std::string>> reencodeAvatar(const std::string& bytes,
                                                                           const AvatarEncoder& encode);
  // The stored address: the server's answer, behind the image base unless it is an address itself.
  static std::string avatarAddress(const std::string& data, const std::string& imageBaseUrl);

 private:
  MeAccountActions(std::shared_ptr<MePageState> page, Collaborators c);
  Task<void> pickAvatar(AvatarSource source);

  std::shared_ptr<MePageState> _page;
  Collaborators _c;
  Prompts _prompts;
};

}  // namespace vokra
