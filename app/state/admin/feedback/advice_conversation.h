#pragma once
// The support desk's conversation: the latest messages between one learner and the desk (the system
// user "15118"), oldest first, with the reply (text, up to three screenshots, optionally quoting one of
// the learner's messages), the requirement tag and deletion of single messages. Opening a conversation
// marks the learner's messages as viewed. Part of the desk's page state, whose view, sessions and
// lifetime it shares; toolkit-free. The view asks `listenScroll` where to scroll after a load and
// installs the two questions the conversation asks (`Prompts`).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/endpoints/account_endpoints.h"
#include "app/api/result.h"
#include "app/model/system_user.h"
#include "app/services/advice/advice_images.h"
#include "app/util/date_time.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class FeedbackManagementState;

class AdviceConversation {
 public:
  static constexpr std::int64_t kMsgCount = 200;
  static constexpr const char* kAdviceType = "Advice";
  static constexpr const char* kReplyType = "AdviceReply";
  static constexpr const char* kRequirementTag = "需求";
  static constexpr const char* kScreenshotOnlyContent = "【截图】";
  static constexpr const char* kOlderThanLatest = "这条需求对应的是较早的消息，未在最近 200 条内，请向上翻找";
  static constexpr std::size_t kQuotePreviewLength = 60;
  static constexpr std::size_t kReplyTargetPreviewLength = 50;
  static constexpr std::chrono::milliseconds kHighlightFor{3000};

  struct Deps {
    // The latest `count` messages between the learner and the desk, in any order.
    std::function<Task<std::vector<MsgVo>>(std::string user, std::int64_t count)> getMsgs;
    std::function<Task<Result<nlohmann::json>>(std::vector<std::string> ids, std::string userId)> setMsgsAsViewed;
    // No tag removes it.
    std::function<Task<Result<nlohmann::json>>(std::string msgId, std::optional<std::string> tag, std::string adminUserId)>
        setMsgTag;
    std::function<Task<Result<nlohmann::json>>(std::string msgId, std::string adminUserId)> deleteMsg;
    std::function<Task<Result<nlohmann::json>>(std::string content, std::string toUserId, std::string adminUserId,
                                               std::optional<std::string> imageFiles, std::optional<std::string> replyToId)>
        replyAdvice;
    // Picks, shrinks and uploads new screenshots (`AdviceImages::pickAndUpload`).
    std::function<Task<std::vector<AdviceImageAttachment>>(std::size_t existing, AdviceImageSource source,
                                                           std::string userId)>
        pickAndUpload;
    // Where a screenshot of a message is stored.
    std::function<std::string(std::string_view name)> imageUrl;
    std::chrono::milliseconds highlightFor = kHighlightFor;

    // The REST client, AdviceImages with the desktop's picker (whose camera picks nothing) and the
    // server profile's image address.
    static Deps app();
  };

  // What the conversation asks staff.
  struct Prompts {
    // "删除消息": true on "确定删除".
    std::function<Task<bool>()> confirmDelete;
    // "拍照" or "从相册选择"; none when the sheet was closed.
    std::function<Task<std::optional<AdviceImageSource>>()> pickSource;
  };

  // Where the view scrolls once a load has shown its messages: a message's id, or none for the end.
  using ScrollTarget = std::optional<std::string>;

  AdviceConversation(FeedbackManagementState& page, Deps deps);
  AdviceConversation(const AdviceConversation&) = delete;
  AdviceConversation& operator=(const AdviceConversation&) = delete;
  void setPrompts(Prompts prompts) { _prompts = std::move(prompts); }

  // ---- what the view shows
  const std::optional<AdviceSessionVo>& session() const { return _session; }
  // The shown messages, oldest first.
  const std::vector<MsgVo>& messages() const { return _msgs; }
  // Counts the loads that replaced the messages.
  std::uint64_t messagesVersion() const { return _msgsVersion; }
  bool loading() const { return _loading; }
  bool sending() const { return _sending; }
  const std::optional<MsgVo>& replyTarget() const { return _replyTarget; }
  const std::optional<std::string>& highlighted() const { return _highlighted; }
  const std::vector<AdviceImageAttachment>& pendingImages() const { return _pending; }
  const std::string& text() const { return _text; }
  // Counts the times the conversation itself emptied the reply text (the view's field follows).
  std::uint64_t textResets() const { return _textResets; }

  // ---- operations
  // A session card: the conversation view with no pending screenshots, then the load.
  void open(const AdviceSessionVo& session);
  // The same, waited for, with the view brought to `msgId` (a requirement's message).
  Task<void> openAt(AdviceSessionVo session, std::string msgId);
  // Fetches the latest messages of the session's learner, shows them oldest first and marks the
  // learner's ones viewed; then asks the view to scroll to the end, or to `locateTo` with the message
  // highlighted for a while. A failure is logged and keeps the old messages.
  Task<void> load(AdviceSessionVo session, std::optional<std::string> locateTo = std::nullopt);
  // The back arrow: the session view, which is loaded again.
  void leave();

  // The lamp and the action sheet's entry; only staff with the admin role.
  Task<void> toggleRequirementTag(MsgVo msg);
  // Asks first, then deletes under the blocking overlay and loads the conversation and the sessions.
  Task<void> deleteMessage(MsgVo msg);
  // "引用回复这条", and the quoted bar's close button.
  void setReplyTarget(const MsgVo& msg);
  void clearReplyTarget();
  // The edits of the reply field.
  void setText(std::string text) { _text = std::move(text); }
  Task<void> sendReply();
  // The picture button: asks for the source, then picks and uploads without being waited for.
  Task<void> pickReplyImages();
  // A thumbnail's remove button: only this list forgets it; the uploaded file stays.
  void removePendingImage(std::size_t index);
  // The page went: the pending highlight timer stops.
  void pageGone() { _highlightTimer.cancel(); }

  engine::Subscription listenScroll(std::function<void(const ScrollTarget&)> fn) { return _scroll.listen(std::move(fn)); }

  // ---- presentation
  static bool isReply(const MsgVo& msg) { return msg.msgType == kReplyType; }
  static bool isTagged(const MsgVo& msg) { return msg.tag == kRequirementTag; }
  // "与 <nick, else user name, else 用户> 的对话".
  static std::string title(const AdviceSessionVo& session);
  // "客服：…" or "用户：…" with the quoted message's preview, "原消息已删除" when that is empty; none
  // when the message quotes nothing.
  static std::optional<std::string> quoteLine(const MsgVo& msg);
  // "正在回复：" and the target's preview.
  static std::string replyTargetLine(const MsgVo& msg);
  // "yyyy-MM-dd HH:mm" in local time.
  static std::string timeLine(const DateTime& time);
  // The learner's avatar letter: the nickname's initial, else "U".
  static std::string senderInitial(const MsgVo& msg);
  // The addresses of the message's screenshots.
  std::vector<std::string> imageUrls(const MsgVo& msg) const;

 private:
  Task<void> markConversationAsViewed();
  Task<void> uploadReplyImages(std::string userId, AdviceImageSource source);
  void clearHighlightLater();
  void changed();

  FeedbackManagementState& _page;
  Deps _d;
  Prompts _prompts;
  std::optional<AdviceSessionVo> _session;
  std::vector<MsgVo> _msgs;
  std::uint64_t _msgsVersion = 0;
  bool _loading = true;
  bool _sending = false;
  std::optional<MsgVo> _replyTarget;
  std::optional<std::string> _highlighted;
  std::vector<AdviceImageAttachment> _pending;
  std::string _text;
  std::uint64_t _textResets = 0;
  engine::Timer _highlightTimer;
  engine::Signal<const ScrollTarget&> _scroll;
};

}  // namespace vokra
