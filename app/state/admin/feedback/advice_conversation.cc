/*
 * Runs the conversation with one learner inside the feedback page: loading and marking messages as
 * viewed, tagging, deleting, and replying with text and screenshots. It works on state of its
 * owner, FeedbackManagementState: it switches the page's view, updates its session list and
 * signals through its _changed. load is the centre, since opening a session, a sent reply and a
 * deletion all pass through it to get fresh messages. The long-running methods hold the page by
 * shared pointer and test its _shown flag after a wait, before they change anything on it.
 */
#include "app/state/admin/feedback/advice_conversation.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "app/api/api.h"
#include "app/global.h"
#include "app/model/system_user.h"
#include "app/services/advice/advice_content.h"
#include "app/services/loading_service.h"
#include "app/services/permission_util.h"
#include "app/services/toast_util.h"
#include "app/state/admin/feedback/feedback_management_state.h"
#include "app/state/msg/msg_page_state.h"
#include "app/util/date_time.h"
#include "app/util/text.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

bool conversationHasText(const std::optional<std::string>& s) { return s && !s->empty(); }

// An empty message counts as none, so a toast never comes up blank.
std::string conversationRefusal(const std::optional<std::string>& msg, const char* fallback) {
  return conversationHasText(msg) ? *msg : std::string(fallback);
}

}  // namespace

// Binds the callbacks to the real endpoints. The endpoint lambdas are coroutines that capture
// nothing and take their parameters by value, so the arguments and the client stay alive in the
// coroutine frame until the answer is there.
AdviceConversation::Deps AdviceConversation::Deps::app() {
  Deps d;
  d.getMsgs = [](std::string user, std::int64_t count) -> Task<std::vector<MsgVo>> {
    auto client = Api::client();
    co_return co_await AccountEndpoints(*client).getLastestMsgsBetweenUserAndSys(user, count);
  };
  d.setMsgsAsViewed = [](std::vector<std::string> ids, std::string userId) -> Task<Result<nlohmann::json>> {
    auto client = Api::client();
    co_return co_await AccountEndpoints(*client).setMsgsAsViewed(ids, userId);
  };
  d.setMsgTag = [](std::string msgId, std::optional<std::string> tag,
                   std::string adminUserId) -> Task<Result<nlohmann::json>> {
    auto client = Api::client();
    co_return co_await AccountEndpoints(*client).setMsgTag(msgId, tag, adminUserId);
  };
  d.deleteMsg = [](std::string msgId, std::string adminUserId) -> Task<Result<nlohmann::json>> {
    auto client = Api::client();
    co_return co_await AccountEndpoints(*client).deleteMsg(msgId, adminUserId);
  };
  d.replyAdvice = [](std::string content, std::string toUserId, std::string adminUserId,
                     std::optional<std::string> imageFiles,
                     std::optional<std::string> replyToId) -> Task<Result<nlohmann::json>> {
    auto client = Api::client();
    co_return co_await AccountEndpoints(*client).replyAdvice(content, toUserId, adminUserId, imageFiles, replyToId);
  };
  d.pickAndUpload = [](std::size_t existing, AdviceImageSource source, std::string userId) {
    return AdviceImages::pickAndUpload(existing, source, std::move(userId));
  };
  d.imageUrl = [](std::string_view name) { return AdviceContent::imageUrl(name); };
  return d;
}

AdviceConversation::AdviceConversation(FeedbackManagementState& page, Deps deps) : _page(page), _d(std::move(deps)) {}

void AdviceConversation::changed() { _page._changed.emit(); }

// Hands the load to the page and returns at once, whereas openAt lets its caller wait for the load
// and can name a message to find.
void AdviceConversation::open(const AdviceSessionVo& session) {
  if (!_page._shown) return;
  _page._view = AdviceView::detail;
  _pending.clear();
  changed();
  _page.start(load(session));
}

Task<void> AdviceConversation::openAt(AdviceSessionVo session, std::string msgId) {
  auto self = _page.shared_from_this();
  if (!_page._shown) co_return;
  _page._view = AdviceView::detail;
  _pending.clear();
  changed();
  co_await load(std::move(session), std::move(msgId));
}

// The session is taken by value, because callers pass *_session and that field may be replaced
// while this load waits. Reply target and highlight are dropped at the start, as they belong to
// the messages shown before.
Task<void> AdviceConversation::load(AdviceSessionVo session, std::optional<std::string> locateTo) {
  auto self = _page.shared_from_this();
  if (_page._shown) {
    _loading = true;
    _session = session;
    _replyTarget.reset();
    _highlighted.reset();
    changed();
  }
  try {
    auto msgs = co_await LoadingUtils::withoutApiLoading(_d.getMsgs(session.userId, kMsgCount));
    // An answer after the page closed touches nothing, not even the view's scroll position.
    if (!_page._shown) co_return;
    // Oldest first; messages with the same time keep the order in which the server sent them.
    std::stable_sort(msgs.begin(), msgs.end(),
                     [](const MsgVo& a, const MsgVo& b) { return a.createTime.isBefore(b.createTime); });
    // Worked out before msgs is moved into _msgs below.
    const bool found =
        locateTo && std::any_of(msgs.begin(), msgs.end(), [&](const MsgVo& m) { return m.id == *locateTo; });
    _msgs = std::move(msgs);
    ++_msgsVersion;
    _loading = false;
    if (found) _highlighted = *locateTo;
    changed();
    if (locateTo && !found) ToastUtil::info(kOlderThanLatest);
    // Waited for before the scroll. It catches its own failures, so a failed mark does not stop
    // the scroll or the highlight timer.
    co_await markConversationAsViewed();
    if (!_page._shown) co_return;
    if (found) {
      _scroll.emit(*locateTo);
      clearHighlightLater();
    } else {
      _scroll.emit(std::nullopt);
    }
  } catch (...) {
    Global::logger().e("加载会话失败", std::current_exception());
    // The messages loaded earlier stay on screen; only the spinner ends.
    if (_page._shown) {
      _loading = false;
      changed();
    }
  }
}

// Takes only unviewed messages addressed to the system user. Of a viewed and an unviewed message
// from the learner and one staff reply, just the unviewed one is sent. With nothing to mark there
// is no call.
Task<void> AdviceConversation::markConversationAsViewed() {
  std::vector<std::string> ids;
  for (const auto& m : _msgs)
    if (m.toUser.id == kSystemUserId && !m.viewed) ids.push_back(m.id);
  if (ids.empty()) co_return;
  try {
    // The answer is not read: the server decides what counts as viewed.
    co_await _d.setMsgsAsViewed(ids, std::string(kSystemUserId));
    if (!_page._shown) co_return;
    // Matched by the ids sent, because _msgs may have been replaced during the call; a message
    // that came in meanwhile keeps its own flag.
    for (auto& m : _msgs)
      if (std::find(ids.begin(), ids.end(), m.id) != ids.end()) m.viewed = true;
    if (_session) {
      // The session list's card of this learner loses its unread badge too.
      _session->unviewedCount = 0;
      for (auto& s : _page._sessions)
        if (s.userId == _session->userId) s.unviewedCount = 0;
      ++_page._sessionLists;
    }
    changed();
  } catch (...) {
    Global::logger().e("标记会话已读失败", std::current_exception());
  }
}

void AdviceConversation::clearHighlightLater() {
  // A later highlight starts its own wait; the earlier one must not end it.
  _highlightTimer = engine::Timer::once(_d.highlightFor, [this] {
    if (!_page._shown) return;
    _highlighted.reset();
    changed();
  });
}

// Goes back to the session list and fetches it again. The timer is cancelled so that it cannot end
// a highlight in a conversation opened later. Pending screenshots are thrown away, while the typed
// text is not touched.
void AdviceConversation::leave() {
  if (!_page._shown) return;
  _page._view = AdviceView::sessions;
  _replyTarget.reset();
  _highlighted.reset();
  _highlightTimer.cancel();
  _pending.clear();
  changed();
  _page.start(_page.loadSessions());
}

// The direction comes from the message as it was passed in: a tagged one sends no tag, which
// removes it, and an untagged one sends kRequirementTag. The local copy changes only after the
// server agrees.
Task<void> AdviceConversation::toggleRequirementTag(MsgVo msg) {
  auto self = _page.shared_from_this();
  if (!_page.isAdmin()) {
    ToastUtil::error("权限不足");
    co_return;
  }
  const std::string adminUserId = _page.adminUserId();
  if (adminUserId.empty()) co_return;
  const bool wasTagged = isTagged(msg);
  const std::optional<std::string> tag = wasTagged ? std::nullopt : std::optional<std::string>(kRequirementTag);
  std::optional<std::string> error;
  try {
    const auto result = co_await _d.setMsgTag(msg.id, tag, adminUserId);
    if (!_page._shown) co_return;
    if (result.success) {
      for (auto& m : _msgs)
        if (m.id == msg.id) m.tag = tag;
      changed();
      ToastUtil::success(wasTagged ? "已取消需求标记" : "已标记为需求");
      // The set of tagged messages has just changed, so the requirements are fetched again where
      // the page has a loader for them.
      if (_page._d.loadRequirements) co_await _page._d.loadRequirements();
    } else {
      ToastUtil::error(conversationRefusal(result.msg, "操作失败"));
    }
  } catch (...) {
    Global::logger().e("打标失败", std::current_exception());
    error = engine::describeError(std::current_exception());
  }
  if (error && _page._shown) ToastUtil::error("打标失败: " + *error);
}

// Asks first, then deletes and fetches both the conversation and the session list again instead of
// patching them. The reload also drops the reply target, so a reply cannot go on quoting the
// deleted message.
Task<void> AdviceConversation::deleteMessage(MsgVo msg) {
  auto self = _page.shared_from_this();
  if (!_page._shown || !_prompts.confirmDelete) co_return;
  const bool confirmed = co_await _prompts.confirmDelete();
  if (!confirmed || !_page._shown) co_return;
  const std::string adminUserId = _page.adminUserId();
  std::optional<std::string> error;
  try {
    const auto result = co_await LoadingUtils::withApiLoading(_d.deleteMsg(msg.id, adminUserId));
    if (!_page._shown) co_return;
    if (result.success) {
      ToastUtil::success("删除成功");
      if (_session) {
        co_await load(*_session);
        co_await _page.loadSessions();
      }
    } else {
      ToastUtil::error(conversationRefusal(result.msg, "删除失败"));
    }
  } catch (...) {
    Global::logger().e("删除消息失败", std::current_exception());
    error = engine::describeError(std::current_exception());
  }
  if (error && _page._shown) ToastUtil::error("删除失败: " + *error);
}

// Keeps a copy of the message, so the target does not depend on its place in _msgs.
void AdviceConversation::setReplyTarget(const MsgVo& msg) {
  if (!_page._shown) return;
  _replyTarget = msg;
  changed();
}

void AdviceConversation::clearReplyTarget() {
  if (!_page._shown || !_replyTarget) return;
  _replyTarget.reset();
  changed();
}

Task<void> AdviceConversation::sendReply() {
  auto self = _page.shared_from_this();
  const std::string text = text::trim(_text);
  const std::string adminUserId = _page.adminUserId();
  // Text or a screenshot is enough to send. The _sending test turns away a second tap while a
  // reply is on its way.
  if ((text.empty() && _pending.empty()) || _sending || !_session || adminUserId.empty()) co_return;
  _sending = true;
  changed();
  // Only screenshots that already have an uploaded name go out. Two of them, a.png and b.png, are
  // sent as the JSON text ["a.png","b.png"]; with none the field stays unset instead of holding an
  // empty array. The same names later decide which screenshots are cleared.
  std::vector<std::string> names;
  for (const auto& image : _pending)
    if (image.uploadedName) names.push_back(*image.uploadedName);
  std::optional<std::string> imageFiles;
  if (!names.empty()) imageFiles = nlohmann::json(names).dump();
  std::optional<std::string> replyToId;
  if (_replyTarget) replyToId = _replyTarget->id;
  std::optional<std::string> error;
  try {
    const auto result = co_await _d.replyAdvice(text.empty() ? kScreenshotOnlyContent : text, _session->userId,
                                                adminUserId, imageFiles, replyToId);
    if (!_page._shown) co_return;
    if (result.success) {
      _text.clear();
      // Moves each time a sent reply empties the text, so a reset can be told from typing.
      ++_textResets;
      // A screenshot whose upload ended while the reply was on its way was not part of it: it stays.
      std::erase_if(_pending, [&](const AdviceImageAttachment& a) {
        return a.uploadedName && std::find(names.begin(), names.end(), *a.uploadedName) != names.end();
      });
      _replyTarget.reset();
      changed();
      // _sending is still set during this reload, so the next reply has to wait for it. load
      // handles its own failures, so a failed reload is not reported as a failed reply.
      if (_session) co_await load(*_session);
    } else {
      ToastUtil::error(conversationRefusal(result.msg, "回复失败"));
    }
  } catch (...) {
    Global::logger().e("回复意见失败", std::current_exception());
    error = engine::describeError(std::current_exception());
  }
  if (!_page._shown) co_return;
  if (error) ToastUtil::error("回复失败: " + *error);
  _sending = false;
  changed();
}

// Picks screenshots in two waits: first the source, then the permission request, which runs the
// upload as its callback. The callback holds self, so the page stays alive until it has run.
// Picking is refused while a reply is being sent.
Task<void> AdviceConversation::pickReplyImages() {
  auto self = _page.shared_from_this();
  const std::string userId = _page.adminUserId();
  if (!_page._shown || !_session || userId.empty() || _sending || !_prompts.pickSource) co_return;
  const auto source = co_await _prompts.pickSource();
  if (!source || !_page._shown) co_return;
  co_await PermissionUtil::requestWithRationale(
      [this, self, userId, chosen = *source] { return uploadReplyImages(userId, chosen); });
}

Task<void> AdviceConversation::uploadReplyImages(std::string userId, AdviceImageSource source) {
  auto self = _page.shared_from_this();
  std::vector<AdviceImageAttachment> added;
  std::optional<std::string> failure;
  try {
    // The number already pending goes along, so the picker knows how many screenshots the reply
    // holds.
    added = co_await _d.pickAndUpload(_pending.size(), source, std::move(userId));
  } catch (...) {
    failure = engine::describeError(std::current_exception());
  }
  if (!_page._shown) co_return;
  if (failure) {
    ToastUtil::error(MsgPageState::errorText(*failure));
    co_return;
  }
  // Nothing was added, so there is nothing to redraw and no message to show.
  if (added.empty()) co_return;
  // Appended behind the earlier ones: with 2 pending and 3 added, the new ones get the indexes 2
  // to 4.
  for (auto& image : added) _pending.push_back(std::move(image));
  changed();
}

// An index past the end is ignored, as the list may have become shorter since the view drew it.
void AdviceConversation::removePendingImage(std::size_t index) {
  if (!_page._shown || index >= _pending.size()) return;
  _pending.erase(_pending.begin() + static_cast<std::ptrdiff_t>(index));
  changed();
}

// ---- presentation

std::string AdviceConversation::title(const AdviceSessionVo& session) {
  // The nickname comes first, then the user name; one that is empty is skipped like a missing one,
  // and 用户 remains when neither has text.
  std::string name = "用户";
  if (conversationHasText(session.nickName)) {
    name = *session.nickName;
  } else if (conversationHasText(session.userName)) {
    name = *session.userName;
  }
  return "与 " + name + " 的对话";
}

// None when the message quotes nothing. A quote whose preview is empty, also because its content
// is missing, is shown as deleted. Otherwise the type of the quoted message picks the speaker:
// kReplyType reads as 客服, any other type or none as 用户.
std::optional<std::string> AdviceConversation::quoteLine(const MsgVo& msg) {
  if (!msg.quotedMsgId) return std::nullopt;
  const std::string preview = AdviceContent::preview(msg.quotedContent.value_or(""), kQuotePreviewLength);
  if (preview.empty()) return std::string("原消息已删除");
  return std::string(msg.quotedMsgType == kReplyType ? "客服" : "用户") + "：" + preview;
}

std::string AdviceConversation::replyTargetLine(const MsgVo& msg) {
  return "正在回复：" + AdviceContent::preview(msg.content, kReplyTargetPreviewLength);
}

std::string AdviceConversation::timeLine(const DateTime& time) { return MsgPageState::timeLine(time); }

std::string AdviceConversation::senderInitial(const MsgVo& msg) {
  const auto& nick = msg.fromUser.nickName;
  return text::initialOf(nick ? std::optional<std::string_view>(*nick) : std::nullopt);
}

// One address for each file name found in the message content, in the same order. Without an
// imageUrl callback the names go through AdviceContent directly.
std::vector<std::string> AdviceConversation::imageUrls(const MsgVo& msg) const {
  std::vector<std::string> urls;
  for (const auto& name : AdviceContent::imageFiles(msg.content))
    urls.push_back(_d.imageUrl ? _d.imageUrl(name) : AdviceContent::imageUrl(name));
  return urls;
}

}  // namespace vokra
