#pragma once
// The learner's side of the support desk ("/msg"): the one running conversation with the desk, loaded
// whole from the app server (nothing of it is kept on this device), sending a text with up to three
// screenshots, and marking everything loaded as read when the page goes. Toolkit-free; the page
// redraws on `listen`, glides to the newest message on `listenScrollToEnd` and installs the two
// questions the state asks the learner (`Prompts`).
//
// Logged in means a cached users row of someone other than the guest. Every server action checks it
// itself: the administrator's page viewer opens this page for anybody.
//
// Picks of screenshots run one at a time: a pick started while another still re-encodes or uploads
// is ignored, since each checks the limit of three against the pending list as it stood when it began.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/endpoints/account_endpoints.h"
#include "app/services/advice/advice_images.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class MyDatabase;
class RestClient;
struct User;

class MsgPageState : public std::enable_shared_from_this<MsgPageState> {
 public:
  static constexpr std::int64_t kMsgCount = 9999;
  static constexpr std::size_t kQuotePreviewLength = 60;
  static constexpr const char* kReplyType = "AdviceReply";
  static constexpr const char* kScreenshotOnlyContent = "【截图】";
  static constexpr const char* kLoginRoute = "/login";
  static constexpr const char* kSent = "发送成功";
  static constexpr const char* kSendFailed = "发送失败";
  static constexpr const char* kLoginForScreenshots = "登录后才能发送截图";
  static constexpr const char* kQuotedMsgDeleted = "原消息已删除";

  struct Collaborators {
    std::function<std::shared_ptr<User>()> loggedInUser;  // the session's cached row
    std::function<bool()> isGuest;
    std::function<std::shared_ptr<RestClient>()> restClient;
    // Where the conversation comes from, in any order; empty: the REST call on `restClient`.
    std::function<Task<std::vector<MsgVo>>(std::string user, std::int64_t count)> loadMsgs;
    std::function<std::shared_ptr<MyDatabase>()> database;
    // Picks, re-encodes and uploads new screenshots (`AdviceImages::pickAndUpload`).
    std::function<Task<std::vector<AdviceImageAttachment>>(std::size_t pending, AdviceImageSource source,
                                                           std::string userId)>
        pickAndUpload;
    std::string clientType;  // "linux"
    std::function<std::string()> imageBaseUrl;  // where the attached images are stored
    std::function<void(const std::string&)> toastInfo;
    std::function<void(const std::string&)> toastError;
    std::function<void(const std::string&)> push;
    std::function<void(const std::string&, std::exception_ptr)> logWarning;

    // Global, Api's client, the shared database, AdviceImages with the desktop's picker (whose camera
    // is refused with its own text), Config's image address, ToastUtil, the app router and the app log.
    static Collaborators app();
  };

  // What the page asks the learner.
  struct Prompts {
    // "温馨提示" … "前往登录": true when the learner chose to log in.
    std::function<Task<bool>()> confirmLogin;
    // "拍照" or "从相册选择"; none when the sheet was closed.
    std::function<Task<std::optional<AdviceImageSource>>()> pickSource;
  };

  static std::shared_ptr<MsgPageState> create(Collaborators c);
  void setPrompts(Prompts prompts) { _prompts = std::move(prompts); }

  // ---- what the screen shows
  // The conversation, oldest first. The messages stay in the order they came in and are reached
  // through their time order: a message carries two whole profiles and is costly to move.
  std::size_t msgCount() const { return _order.size(); }
  const MsgVo& msg(std::size_t i) const { return _msgs[_order[i]]; }
  bool hasMsgs() const { return !_order.empty(); }
  // Counts the loads that replaced the conversation.
  std::uint64_t msgsVersion() const { return _msgsVersion; }
  bool loaded() const { return _loaded; }
  bool sending() const { return _sending; }
  bool picking() const { return _picking; }
  const std::vector<AdviceImageAttachment>& pendingImages() const { return _pendingImages; }
  const std::string& text() const { return _text; }
  bool shown() const { return _shown; }
  // The session's row, for the learner's avatar.
  std::shared_ptr<User> currentUser() const;

  // ---- operations
  // The first load, not awaited.
  void initState();
  // Loads the whole conversation, oldest first; any failure leaves it empty. Then asks the page to
  // glide to the end.
  Task<void> loadData();
  // The edits of the text field.
  void setText(std::string text) { _text = std::move(text); }
  // The send button.
  void sendMessage();
  Task<void> sendMessageNow();
  // The pick button: asks for the source, then starts the upload without waiting for it.
  void pickImages();
  Task<void> pickImagesNow();
  // A thumbnail's close badge: this device forgets the screenshot; the uploaded file stays.
  void removePendingImage(std::size_t index);
  // The page went: the loaded messages are marked as read (not awaited), later results change nothing.
  void dispose();

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }
  engine::Subscription listenScrollToEnd(std::function<void()> fn) { return _scrollToEnd.listen(std::move(fn)); }

  // ---- presentation
  static bool isReply(const MsgVo& msg) { return msg.msgType == kReplyType; }
  // A reply of the system user ("sys" by name, "15118" by id) rather than of a staff member.
  static bool isAutoReply(const MsgVo& msg);
  // The avatar address of a reply; none: the app's logo.
  static std::optional<std::string> adminAvatarUrl(const MsgVo& msg);
  // The learner's avatar address; none: the initial below.
  static std::optional<std::string> userAvatarUrl(const User* user);
  // The first character of the nickname, else "我".
  static std::string userInitial(const User* user);
  // "yyyy-MM-dd HH:mm" in local time.
  static std::string timeLine(const DateTime& time);
  // "客服：…" or "我：…" with the quoted message's preview; "原消息已删除" when that is empty. None when
  // the message quotes nothing.
  static std::optional<std::string> quoteLine(const MsgVo& msg);
  // The text before the image marker (the whole content without one).
  static std::string bubbleText(const MsgVo& msg);
  // The attached images' addresses on the image server.
  std::vector<std::string> imageUrls(const MsgVo& msg) const;
  // The error's text with its first "Exception: " taken out.
  static std::string errorText(std::string_view text);

 private:
  explicit MsgPageState(Collaborators c) : _c(std::move(c)) {}
  void start(Task<void> task);
  void changed() { _changed.emit(); }
  // The row of a logged-in learner, else none.
  std::shared_ptr<User> learner() const;
  Task<void> storeReturnedUser(UserVo vo);
  Task<void> uploadPickedImages(std::string userId, AdviceImageSource source);

  Collaborators _c;
  Prompts _prompts;
  std::vector<MsgVo> _msgs;         // as received
  std::vector<std::uint32_t> _order;  // indices into _msgs, oldest first
  std::uint64_t _msgsVersion = 0;
  bool _loaded = false;
  bool _sending = false;
  bool _picking = false;
  std::vector<AdviceImageAttachment> _pendingImages;
  std::string _text;
  bool _shown = true;
  engine::Signal<> _changed;
  engine::Signal<> _scrollToEnd;
};

}  // namespace vokra
