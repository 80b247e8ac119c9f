/*
 * Runs the message page between a learner and the system account: it loads the latest messages,
 * sends text with uploaded screenshots, and marks the loaded messages as viewed when the page
 * closes. The public actions start coroutines through start(), and each coroutine holds its own
 * shared pointer to the state. The page may close during any wait, so they test _shown before
 * changing what it displays. _sending and _picking turn away overlapping runs, and a successful
 * send ends by loading the list again. Services and prompts are reached through replaceable
 * callbacks.
 */
#include "app/state/msg/msg_page_state.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include <nlohmann/json.hpp>

#include "app/api/api.h"
#include "app/api/config.h"
#include "app/db/dao/change_log_daos.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/tables/user_sync.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/model/system_user.h"
#include "app/router/app_router.h"
#include "app/services/advice/advice_content.h"
#include "app/services/error_handler.h"
#include "app/services/permission_util.h"
#include "app/services/platform_utils.h"
#include "app/services/toast_util.h"
#include "app/services/vo_rows.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr const char* kMsgSystemUserName = "sys";
constexpr const char* kMsgNoCamera = "此设备没有可用的相机";

// The desktop's image picker has no camera: choosing "拍照" fails with the picker's own words instead
// of quietly picking nothing.
class MsgCameraLessPicker : public AdviceImagePicker {
 public:
  explicit MsgCameraLessPicker(std::shared_ptr<AdviceImagePicker> gallery) : _gallery(std::move(gallery)) {}
  // Not a coroutine, so the error is thrown by the call itself rather than when the task is
  // awaited.
  Task<std::optional<PickedImage>> takePhoto() override { throw AdviceImageError(kMsgNoCamera); }
  Task<std::vector<PickedImage>> pickImages(std::size_t maxCount) override { return _gallery->pickImages(maxCount); }

 private:
  std::shared_ptr<AdviceImagePicker> _gallery;
};

bool msgNonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

// The indices of the messages by time, oldest first; equal times keep the order they came in.
std::vector<std::uint32_t> oldestFirst(const std::vector<MsgVo>& msgs) {
  // Only indices are sorted and msgs stays as received: times 30, 10, 20 give the order 1, 2, 0.
  std::vector<std::uint32_t> order(msgs.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return msgs[a].createTime.isBefore(msgs[b].createTime);
  });
  return order;
}

// Not awaited by anyone: the outcome is only logged.
Task<void> markMsgsViewed(std::shared_ptr<RestClient> client, std::vector<std::string> ids, std::string userId,
                      std::function<void(const std::string&, std::exception_ptr)> logWarning) {
  // The page is already closing when this runs, so everything it needs comes in by value and the
  // shared client lives until the reply. All exceptions stop here because no caller could receive
  // them.
  try {
    const auto result = co_await AccountEndpoints(*client).setMsgsAsViewed(ids, userId);
    if (!result.success && logWarning) logWarning("标记消息已读失败: " + result.msg.value_or(""), nullptr);
  } catch (...) {
    if (logWarning) logWarning("标记消息已读失败", std::current_exception());
  }
}

}  // namespace

// The lambdas look their service up at each call, so a changed login or client is picked up;
// clientType alone is read once, here. loadMsgs is left unset, which sends loadData to the REST
// client.
MsgPageState::Collaborators MsgPageState::Collaborators::app() {
  Collaborators c;
  c.loggedInUser = [] { return Global::getLoggedInUser(); };
  c.isGuest = [] { return Global::isGuest(); };
  c.restClient = [] { return Api::client(); };
  c.database = [] { return MyDatabase::instance(); };
  c.pickAndUpload = [](std::size_t pending, AdviceImageSource source, std::string userId) {
    auto images = AdviceImages::appCollaborators();
    // Wraps the platform's picker so that choosing the camera ends in an error message, while
    // gallery picks pass straight through.
    images.picker = std::make_shared<MsgCameraLessPicker>(images.picker);
    return AdviceImages::pickAndUpload(pending, source, std::move(userId), std::move(images));
  };
  c.clientType = clientTypeName(getClientType());
  c.imageBaseUrl = [] { return Config::imgBaseUrl(); };
  c.toastInfo = [](const std::string& t) { ToastUtil::info(t); };
  c.toastError = [](const std::string& t) { ToastUtil::error(t); };
  c.push = [](const std::string& location) { goRouter().push(location); };
  c.logWarning = [](const std::string& t, std::exception_ptr e) { Global::logger().w(t, e); };
  return c;
}

// The methods use shared_from_this, which throws unless a shared_ptr owns the object, so instances
// have to be made here.
std::shared_ptr<MsgPageState> MsgPageState::create(Collaborators c) {
  return std::shared_ptr<MsgPageState>(new MsgPageState(std::move(c)));
}

void MsgPageState::start(Task<void> task) {
  // The callback's copy of self keeps the state alive beside the running task. An exception that a
  // coroutine lets out ends up at the reporter instead of vanishing.
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

std::shared_ptr<User> MsgPageState::currentUser() const { return _c.loggedInUser ? _c.loggedInUser() : nullptr; }

// Null when nobody is logged in, when the user has the guest id, or when the session counts as a
// guest one. Callers take null as a reason to ask for a login or to show no messages.
std::shared_ptr<User> MsgPageState::learner() const {
  auto user = currentUser();
  if (!user || user->id == kGuestUserId || (_c.isGuest && _c.isGuest())) return nullptr;
  return user;
}

void MsgPageState::initState() { start(loadData()); }

Task<void> MsgPageState::loadData() {
  auto self = shared_from_this();
  const auto user = learner();
  std::vector<MsgVo> msgs;
  std::vector<std::uint32_t> order;
  if (user) {
    try {
      if (_c.loadMsgs) {
        msgs = co_await _c.loadMsgs(user->id, kMsgCount);
      } else {
        const auto client = _c.restClient();
        msgs = co_await AccountEndpoints(*client).getLastestMsgsBetweenUserAndSys(user->id, kMsgCount);
      }
      order = oldestFirst(msgs);
    } catch (...) {
      // A failed load shows an empty list and not the earlier messages. Both vectors are emptied
      // together, so no index can outlive its message.
      msgs.clear();
      order.clear();
      if (_c.logWarning) _c.logWarning("加载消息失败", std::current_exception());
    }
  }
  if (!_shown) co_return;
  // _order holds indices into _msgs, so the two are replaced together with no wait in between;
  // otherwise a redraw or dispose could read past the end.
  _msgs = std::move(msgs);
  _order = std::move(order);
  ++_msgsVersion;
  _loaded = true;
  changed();
  if (user) _scrollToEnd.emit();
}

void MsgPageState::sendMessage() { start(sendMessageNow()); }

Task<void> MsgPageState::sendMessageNow() {
  auto self = shared_from_this();
  const std::string text = text::trim(_text);
  // Empty text is enough when a screenshot is pending; blanks alone are not, since the text is
  // trimmed first.
  if ((text.empty() && _pendingImages.empty()) || _sending) co_return;
  const auto user = learner();
  if (!user) {
    const bool toLogin = _prompts.confirmLogin ? co_await _prompts.confirmLogin() : false;
    if (toLogin && _shown) _c.push(kLoginRoute);
    co_return;
  }
  // For a logged-in learner there is no wait between the test of _sending above and this line, so
  // a second tap cannot slip through.
  _sending = true;
  changed();
  // The screenshots as they stand now go with this message; badges may still remove some meanwhile.
  std::vector<std::pair<std::string, std::string>> sentImages;  // stored name, file name
  std::vector<std::string> names;
  for (const auto& image : _pendingImages) {
    // An image without a stored name cannot be named to the server; it is left out of this message
    // and stays pending.
    if (!image.uploadedName) continue;
    sentImages.emplace_back(*image.uploadedName, image.fileName);
    names.push_back(*image.uploadedName);
  }
  std::optional<std::string> imageFiles;
  // The names travel as one JSON array in a string, such as ["a.png","b.png"]; with no images the
  // argument stays empty.
  if (!names.empty()) imageFiles = nlohmann::json(names).dump();
  bool sent = false;
  std::string failure = kSendFailed;
  try {
    const auto client = _c.restClient();
    auto result = co_await AccountEndpoints(*client).sendAdvice(text.empty() ? kScreenshotOnlyContent : text,
                                                                _c.clientType, user->id, imageFiles);
    if (result.success) {
      sent = true;
      // sent is set first and storeReturnedUser catches its own failures, so a profile that cannot
      // be saved does not turn an accepted message into a failed one.
      if (result.data) co_await storeReturnedUser(std::move(*result.data));
    } else if (msgNonEmpty(result.msg)) {
      failure = *result.msg;
    }
  } catch (...) {
    if (_c.logWarning) _c.logWarning("发送意见建议失败", std::current_exception());
  }
  if (sent) {
    if (_shown) {
      _text.clear();
      // Screenshots that arrived while the message was on its way were not part of it: they stay.
      std::erase_if(_pendingImages, [&](const AdviceImageAttachment& a) {
        // Matched by names and not by position, because entries may have been removed or added
        // during the wait.
        return a.uploadedName && std::find(sentImages.begin(), sentImages.end(),
                                           std::pair{*a.uploadedName, a.fileName}) != sentImages.end();
      });
      changed();
    }
    _c.toastInfo(kSent);
    // The new message appears through this reload. _sending stays set until it ends, so the next
    // send has to wait for the fresh list.
    co_await loadData();
  } else {
    _c.toastError(failure);
  }
  if (_shown) {
    _sending = false;
    changed();
  }
}

// The server's copy of the profile replaces the local row only while this device has no unsent change
// of it: the overwrite would silently drop changes of balance, study time or settings still waiting for
// the sync. The message itself was accepted, so a failure here is only logged.
Task<void> MsgPageState::storeReturnedUser(UserVo vo) {
  try {
    User row = userVo2User(vo);
    const auto db = _c.database();
    // Looks only for a logged change to this user's own row in the users table; unsent changes to
    // other tables do not hold the save back.
    const auto pending =
        co_await UserDbLogsDao(*db).getLatestLog(row.id, std::string(sync_name::users), recordIdOf(row));
    if (pending) {
      if (_c.logWarning) _c.logWarning("本地用户有未上传的修改，未用服务器返回的用户覆盖: " + row.id, nullptr);
      co_return;
    }
    co_await UsersDao(*db).saveUser(std::move(row), false);
  } catch (...) {
    if (_c.logWarning) _c.logWarning("保存服务器返回的用户失败", std::current_exception());
  }
}

void MsgPageState::pickImages() { start(pickImagesNow()); }

Task<void> MsgPageState::pickImagesNow() {
  auto self = shared_from_this();
  if (_sending || _picking) co_return;
  const auto user = learner();
  if (!user) {
    _c.toastInfo(kLoginForScreenshots);
    co_return;
  }
  // Raised here but lowered in uploadPickedImages, because the flag must cover the prompt, the
  // permission step and the upload. The exits before the permission step, including a throwing
  // prompt, lower it themselves; otherwise picking would stay blocked.
  _picking = true;
  std::optional<AdviceImageSource> source;
  try {
    // Without a prompt the source stays empty, which is handled like a cancelled choice.
    if (_prompts.pickSource) source = co_await _prompts.pickSource();
  } catch (...) {
    _picking = false;
    throw;
  }
  if (!source || !_shown) {
    _picking = false;
    co_return;
  }
  // The upload is passed on as a callback, so it carries its own hold on the state and copies of
  // the user id and source.
  co_await PermissionUtil::requestWithRationale(
      [self, userId = user->id, chosen = *source] { return self->uploadPickedImages(userId, chosen); });
}

Task<void> MsgPageState::uploadPickedImages(std::string userId, AdviceImageSource source) {
  auto self = shared_from_this();
  std::vector<AdviceImageAttachment> added;
  std::optional<std::string> failure;
  try {
    added = co_await _c.pickAndUpload(_pendingImages.size(), source, std::move(userId));
  } catch (...) {
    failure = ErrorHandler::userMessageOf(std::current_exception());
  }
  // Reached after success and failure alike, and before the test of _shown, so the flag is lowered
  // on every path through here.
  _picking = false;
  if (!_shown) co_return;
  if (failure) {
    _c.toastError(errorText(*failure));
    co_return;
  }
  if (added.empty()) co_return;
  // Appended, not assigned, so earlier screenshots stay; after a failure the function has already
  // returned and the list is unchanged.
  for (auto& image : added) _pendingImages.push_back(std::move(image));
  changed();
}

void MsgPageState::removePendingImage(std::size_t index) {
  // An index can be stale, since a finished send may have shortened the list after the badge was
  // drawn.
  if (index >= _pendingImages.size()) return;
  _pendingImages.erase(_pendingImages.begin() + static_cast<std::ptrdiff_t>(index));
  changed();
}

void MsgPageState::dispose() {
  if (!_shown) return;
  // From here on, coroutines still waiting leave the page's contents alone; the early return above
  // makes a second call harmless to the viewed marks.
  _shown = false;
  const auto user = currentUser();
  // Nothing is marked unless a load finished and brought messages, so closing the page early
  // leaves them unread.
  if (!_loaded || _order.empty() || !user || !_c.restClient) return;
  std::vector<std::string> ids;
  ids.reserve(_order.size());
  for (const auto i : _order) ids.push_back(_msgs[i].id);
  engine::detach(markMsgsViewed(_c.restClient(), std::move(ids), user->id, _c.logWarning));
}

// ---- presentation

bool MsgPageState::isAutoReply(const MsgVo& msg) {
  // Either sign is enough: the system account's name or its id.
  return msg.fromUser.userName == kMsgSystemUserName || msg.fromUser.id == kSystemUserId;
}

std::optional<std::string> MsgPageState::adminAvatarUrl(const MsgVo& msg) {
  // An automatic reply gets no avatar address even if its account has a picture set.
  if (isAutoReply(msg) || !msgNonEmpty(msg.fromUser.wechatAvatar)) return std::nullopt;
  return msg.fromUser.wechatAvatar;
}

std::optional<std::string> MsgPageState::userAvatarUrl(const User* user) {
  if (!user || !msgNonEmpty(user->wechatAvatar)) return std::nullopt;
  return user->wechatAvatar;
}

std::string MsgPageState::userInitial(const User* user) {
  if (!user || !msgNonEmpty(user->nickName)) return "我";
  // Split by code point, not byte: "张三" gives "张", which takes three bytes in UTF-8.
  const std::u32string points = text::toCodePoints(*user->nickName);
  if (points.empty()) return "我";
  std::string out;
  text::appendUtf8(out, points.front());
  return out;
}

std::string MsgPageState::timeLine(const DateTime& time) {
  const auto f = time.toLocal().fields();
  char buf[32];
  // Zero-padded local time, so month 3 prints as 03; snprintf cuts off anything beyond the buffer.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", f.year, f.month, f.day, f.hour, f.minute);
  return buf;
}

std::optional<std::string> MsgPageState::quoteLine(const MsgVo& msg) {
  if (!msg.quotedMsgId) return std::nullopt;
  const std::string preview = AdviceContent::preview(msg.quotedContent.value_or(""), kQuotePreviewLength);
  // A quoted id with no text left to preview means the line says the quoted message is gone, while
  // a message without a quoted id gets no line at all.
  if (preview.empty()) return std::string(kQuotedMsgDeleted);
  return std::string(msg.quotedMsgType == kReplyType ? "客服" : "我") + "：" + preview;
}

std::string MsgPageState::bubbleText(const MsgVo& msg) { return AdviceContent::text(msg.content); }

std::vector<std::string> MsgPageState::imageUrls(const MsgVo& msg) const {
  std::vector<std::string> urls;
  const auto names = AdviceContent::imageFiles(msg.content);
  // Returns before asking for the base address, which is needed only when the message has images.
  if (names.empty()) return urls;
  const std::string base = _c.imageBaseUrl ? _c.imageBaseUrl() : std::string();
  for (const auto& name : names) urls.push_back(AdviceContent::imageUrl(name, base));
  return urls;
}

std::string MsgPageState::errorText(std::string_view text) {
  std::string out(text);
  constexpr std::string_view kPrefix = "Exception: ";
  // Removes only the first occurrence, wherever it stands: "Exception: abc" becomes "abc", and
  // text without it passes unchanged.
  if (const auto at = out.find(kPrefix); at != std::string::npos) out.erase(at, kPrefix.size());
  return out;
}

}  // namespace vokra
