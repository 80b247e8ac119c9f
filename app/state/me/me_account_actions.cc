/*
 * Carries a dialog's answer through to the stored row and the server. The profile, avatar and
 * deletion actions await a prompt and then detach the real work, which keeps this object alive
 * through its own shared pointer. Storage, network, toasts and navigation are reached through the
 * collaborators, which app() binds to the real services. A saved change goes in a fixed order: the
 * row first, then the page's user, then the sync request.
 */
#include "app/state/me/me_account_actions.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "app/api/api.h"
#include "app/api/config.h"
#include "app/api/endpoints/feedback_endpoints.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/services/error_handler.h"
#include "app/services/permission_util.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/services/toast_util.h"
#include "app/services/user/user_bo.h"
#include "app/services/vo_rows.h"
#include "app/state/login/email_address.h"
#include "app/state/me/me_page_state.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

std::string accountErrorText(std::exception_ptr e) { return engine::describeError(e); }

std::string trimmedLower(const std::string& text) {
  // Taking the byte as unsigned matters: std::isspace is undefined for negative values, and UTF-8
  // bytes above 127 are negative where char is signed.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  // The backward search stops at begin, so text of nothing but blanks gives an empty range and not
  // a reversed one.
  auto end = std::find_if_not(text.rbegin(), std::make_reverse_iterator(begin), blank).base();
  std::string out(begin, end);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// encode and scheduler stay unset here. Without an encoder reencodeAvatar hands back the picked
// bytes with a reason; without a scheduler the profile dialog runs on the main loop.
MeAccountActions::Collaborators MeAccountActions::Collaborators::app() {
  Collaborators c;
  c.userBo = &UserBo::instance();
  c.currentUserId = [] { return UserBo::getUserId(); };
  c.cachedUser = [] { return Global::getLoggedInUser(); };
  c.userRow = [](std::string id) { return MyDatabase::instance()->dao<UsersDao>().getUserById(std::move(id)); };
  c.saveUser = [](User row) -> Task<void> {
    auto db = MyDatabase::instance();
    co_await db->dao<UsersDao>().saveUser(std::move(row), true);
  };
  c.refreshLoggedInUser = []() -> Task<std::optional<UserVo>> {
    const auto row = co_await Global::refreshLoggedInUser();
    if (!row) co_return std::nullopt;
    co_return userVoFromUser(*row);
  };
  c.uploadAvatar = [](std::string bytes, std::string fileName, std::string userId) -> Task<Result<std::string>> {
    MultipartBody form;
    form.parts.push_back({"file", std::move(bytes), std::nullopt, fileName, std::nullopt});
    form.parts.push_back({"userId", userId, std::nullopt, std::nullopt, std::nullopt});
    form.parts.push_back({"fileName", fileName, std::nullopt, std::nullopt, std::nullopt});
    const auto client = Api::client();
    co_return co_await FeedbackEndpoints(*client).uploadImg(std::move(form), std::nullopt, std::string(kAvatarDir));
  };
  c.imageBaseUrl = [] { return Config::imgBaseUrl(); };
  c.requestSync = [](bool immediate) { ThrottledDbSyncService::instance().requestSync(immediate); };
  c.pickImage = [](AvatarSource source) -> Task<std::optional<PickedImageFile>> {
    if (source == AvatarSource::camera) co_return std::nullopt;  // no camera to ask on the desktop
    auto files = co_await pickImageFiles(1);
    if (files.empty()) co_return std::nullopt;
    co_return std::move(files.front());
  };
  c.go = [](const std::string& location) { goRouter().go(location); };
  c.toastInfo = [](const std::string& t) { ToastUtil::info(t); };
  c.toastError = [](const std::string& t) { ToastUtil::error(t); };
  c.logWarning = [](const std::string& t) { appLogger().w(t); };
  c.reportError = [](std::exception_ptr e, const std::string& scene) {
    ErrorHandler::handleError(e, engine::currentStackTrace(), scene);
  };
  c.profileDialog = ProfileDialogState::Collaborators::app();
  return c;
}

std::shared_ptr<MeAccountActions> MeAccountActions::create(std::shared_ptr<MePageState> page, Collaborators c) {
  return std::shared_ptr<MeAccountActions>(new MeAccountActions(std::move(page), std::move(c)));
}

MeAccountActions::MeAccountActions(std::shared_ptr<MePageState> page, Collaborators c)
    : _page(std::move(page)), _c(std::move(c)) {}

// ---- the profile

Task<void> MeAccountActions::showUpdateUserInfoDlg() {
  // A prompt that is not installed turns its action into a no-op; the other menu actions start
  // with the same test.
  if (!_prompts.editProfile) co_return;
  auto self = shared_from_this();
  auto dialog = ProfileDialogState::create(_page, _c.profileDialog, _c.scheduler ? *_c.scheduler : Scheduler::mainLoop());
  const bool saved = co_await _prompts.editProfile(dialog);
  dialog->close(saved);  // however the dialog went, its countdown stops
  // The dialog answers just yes or no; the new values are read from the page's texts.
  if (saved) engine::detach(applyProfileChange());
}

Task<void> MeAccountActions::applyProfileChange() {
  auto self = shared_from_this();
  // Both texts are copied before the first co_await, because a page reload finishing meanwhile
  // overwrites them.
  const std::string email = stripRefusedEmailChars(_page->emailText());
  const std::string nickName = _page->nickNameText();
  const auto userId = _c.currentUserId();
  if (!userId) co_return;
  const auto result = co_await _c.userBo->updateUserInfo(email, nickName, *userId);
  if (!result.success) {
    _c.toastError(result.msg.value_or("本地修改失败"));
    co_return;
  }
  _c.toastInfo(kProfileSaved);
  // Reads the user again so the page shows what was stored. If this read fails the page keeps its
  // old user, but the sync is still requested because the change itself succeeded.
  const auto user = co_await _c.userBo->getLoggedInUser();
  if (user.success && user.data && _page->mounted()) _page->setUser(*user.data);
  _c.requestSync(true);
}

// ---- the avatar

Task<void> MeAccountActions::pickAndUploadAvatar() {
  if (!_prompts.pickAvatarSource) co_return;
  auto self = shared_from_this();
  const auto source = co_await _prompts.pickAvatarSource();
  if (!source) co_return;
  // The pick is started, not awaited; the task holds what it needs (a lambda's captures would not last).
  co_await PermissionUtil::requestWithRationale([self, source = *source] { return self->pickAvatar(source); });
}

// Runs detached after the permission step, so it takes its own shared pointer to outlast the
// picker. Closing the picker without a choice ends here silently.
Task<void> MeAccountActions::pickAvatar(AvatarSource source) {
  auto self = shared_from_this();
  auto picked = co_await _c.pickImage(source);
  if (picked) engine::detach(processAndUploadAvatar(std::move(*picked)));
}

// Integer arithmetic cuts the shorter side: 1200x800 gives 300 * 800 / 1200 = 200, so 300x200. A
// 3000x4 strip would come to 0 and is raised to 1. Small images grow as well, 100x50 to 300x150,
// and a square takes the second return. The longer side is the divisor, so it must be above zero;
// long long keeps the product from overflowing.
std::pair<int, int> MeAccountActions::avatarSize(int width, int height) {
  const auto cut = [](long long side, long long longer, long long shorter) {
    return static_cast<int>(std::max<long long>(1, side * shorter / longer));
  };
  if (width > height) return {kAvatarSide, cut(kAvatarSide, width, height)};
  return {cut(kAvatarSide, height, width), kAvatarSide};
}

std::pair<std::string, std::optional<std::string>> MeAccountActions::reencodeAvatar(const std::string& bytes,
                                                                                   const AvatarEncoder& encode) {
  try {
    // A missing encoder is thrown so that it takes the same path as a failing one: original bytes
    // plus a reason.
    if (!encode) throw std::runtime_error("没有图片编码器");
    std::string png = encode(bytes);
    // Empty output also falls back to the original bytes, but without a reason, so the caller logs
    // no warning.
    if (png.empty()) return {bytes, std::nullopt};
    return {std::move(png), std::nullopt};
  } catch (...) {
    return {bytes, accountErrorText(std::current_exception())};
  }
}

std::string MeAccountActions::avatarAddress(const std::string& data, const std::string& imageBaseUrl) {
  // The prefix test covers both http and https. No slash is added between base and answer, so one
  // of the two has to bring it.
  return data.starts_with("http") ? data : imageBaseUrl + data;
}

Task<void> MeAccountActions::processAndUploadAvatar(PickedImageFile file) {
  auto self = shared_from_this();
  try {
    // The background task owns the picked bytes and a copy of the encoder, so it reads nothing of
    // this object while the main loop goes on.
    auto [bytes, failure] = co_await engine::runInBackground(
        [bytes = std::move(file.bytes), encode = _c.encode] { return reencodeAvatar(bytes, encode); });
    if (failure) _c.logWarning("手动压缩失败，使用原始文件: " + *failure);

    const auto& user = _page->user();
    if (!user || !user->id) co_return;
    // Copied out because the page's user can be replaced by a reload during the awaits below, and
    // upload and row must concern the same user.
    const std::string userId = *user->id;
    // Measured after re-encoding, so a large photo can still pass once it is scaled down. Exactly
    // 1048576 bytes is accepted.
    if (bytes.size() > kMaxAvatarBytes) {
      _c.toastError(kAvatarTooLarge);
      co_return;
    }
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path becomes the
    // name; "/tmp/a.png" gives "a.png".
    const std::string fileName = file.path.substr(file.path.rfind('/') + 1);
    const auto result = co_await _c.uploadAvatar(std::move(bytes), fileName, userId);
    // A success without an address counts as a failure, since there would be nothing to store in
    // the row.
    if (!result.success || !result.data) {
      _c.toastError("头像上传失败: " + result.msg.value_or("服务器未返回图片地址"));
      co_return;
    }
    // The row is read after the upload, not before, so the save does not write back values that
    // went stale while the upload ran.
    auto row = co_await _c.userRow(userId);
    if (!row) co_return;
    row->wechatAvatar = avatarAddress(*result.data, _c.imageBaseUrl());
    co_await _c.saveUser(std::move(*row));
    // Has to follow the save: it rereads the row, and the page would otherwise get the previous
    // avatar.
    auto refreshed = co_await _c.refreshLoggedInUser();
    _page->setUser(std::move(refreshed));
    _c.requestSync(false);
  } catch (...) {
    _c.reportError(std::current_exception(), "上传头像失败");
    _c.toastError(kAvatarFailed);
  }
}

// ---- the account

bool MeAccountActions::confirmsUnRegister(const std::string& typed) { return trimmedLower(typed) == kUnRegisterWord; }

Task<void> MeAccountActions::showUnRegisterDlg() {
  if (!_prompts.confirmUnRegister) co_return;
  auto self = shared_from_this();
  if (co_await _prompts.confirmUnRegister()) engine::detach(deleteAccount());
}

Task<void> MeAccountActions::deleteAccount() {
  auto self = shared_from_this();
  // The id comes from the cached row, so without one the deletion stops before anything is sent.
  const auto row = _c.cachedUser();
  if (!row) {
    _c.toastError(kNotLoggedIn);
    co_return;
  }
  const auto result = co_await _c.userBo->unRegister(row->id);
  if (result.success) {
    _c.toastInfo(kUnRegistered);
    // The toast appears even when the page has gone, but navigating then would pull the learner
    // away from wherever they are now.
    if (_page->mounted()) _c.go(kLoginRoute);
  } else if (result.msg && !result.msg->empty()) {
    _c.toastError(*result.msg);
  }
}

Task<void> MeAccountActions::wipeLocalDataAndRelogin() {
  if (!_prompts.rebuildDatabase) co_return;
  auto self = shared_from_this();
  const bool wiped = co_await _prompts.rebuildDatabase();
  if (wiped && _page->mounted()) _c.go(kLoginRoute);
}

}  // namespace vokra
