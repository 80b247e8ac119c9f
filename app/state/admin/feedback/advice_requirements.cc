/*
 * Loads staff-tagged messages and feature wall requests, turns both into rows of one shape, and
 * merges them into a list sorted by creation time. The load awaits the two sources in turn and
 * replaces the rows only when both calls return and the page is still shown. A tapped row branches
 * on its source: a wall row goes to the installed prompt, an advice row to the page's
 * conversation, with a session looked up or built for it. The loading flag and the change signal
 * are touched only while the page is shown.
 */
#include "app/state/admin/feedback/advice_requirements.h"

#include <algorithm>
#include <exception>

#include "app/api/api.h"
#include "app/global.h"
#include "app/services/advice/advice_content.h"
#include "app/services/loading_service.h"
#include "app/services/toast_util.h"
#include "app/state/admin/feedback/feedback_management_state.h"

namespace vokra {

namespace {

constexpr std::size_t kRequirementPreviewLength = 80;

bool requirementHasText(const std::optional<std::string>& s) { return s && !s->empty(); }

// An empty string counts as missing here, so a nickname of "" falls through to the account name
// and then to the fixed text.
std::string requirementName(const std::optional<std::string>& nick, const std::optional<std::string>& name) {
  if (requirementHasText(nick)) return *nick;
  if (requirementHasText(name)) return *name;
  return "未知用户";
}

}  // namespace

std::string RequirementItem::displayText() const {
  return title.empty() ? AdviceContent::preview(content, kRequirementPreviewLength) : title;
}

// Leaves title, status and voteCount at their defaults. The empty title makes displayText fall
// back to the content preview, and fromWall staying false sends a tap to the conversation.
RequirementItem requirementFromAdvice(const AdviceRequirementVo& vo) {
  return {.id = vo.id,
          .content = vo.content,
          .userId = vo.userId,
          .userName = requirementName(vo.nickName, vo.userName),
          .createTime = vo.createTime};
}

// Optional fields get neutral values, so later code needs no null checks: no votes becomes 0, and
// no status becomes "VOTING", which is labelled "投票中".
RequirementItem requirementFromWall(const FeatureRequestVo& vo) {
  RequirementItem item{.id = vo.id,
                       .title = vo.title.value_or(""),
                       .content = vo.content.value_or(""),
                       .status = vo.status.value_or("VOTING"),
                       .voteCount = vo.voteCount.value_or(0),
                       .fromWall = true,
                       .userName = "未知用户",
                       .createTime = vo.createTime};
  // Without a creator the row keeps an empty userId and the placeholder name set above.
  if (vo.creator) {
    item.userId = vo.creator->id.value_or("");
    item.userName = requirementName(vo.creator->nickName, vo.creator->userName);
  }
  return item;
}

std::vector<RequirementItem> mergeRequirements(const std::vector<AdviceRequirementVo>& advice,
                                               const std::vector<FeatureRequestVo>& wall) {
  std::vector<RequirementItem> items;
  items.reserve(advice.size() + wall.size());
  for (const auto& a : advice) items.push_back(requirementFromAdvice(a));
  for (const auto& w : wall) items.push_back(requirementFromWall(w));
  // The swapped operands put later times first. With equal times neither row precedes the other,
  // so the stable sort keeps insertion order: an advice row stays ahead of a wall row created at
  // the same moment.
  std::stable_sort(items.begin(), items.end(),
                   [](const RequirementItem& a, const RequirementItem& b) { return b.createTime.isBefore(a.createTime); });
  return items;
}

std::string requirementStatusLabel(const std::string& status) {
  if (status == "VOTING") return "投票中";
  if (status == "IN_PROGRESS") return "开发中";
  if (status == "REJECTED") return "已拒绝";
  if (status == "COMPLETED") return "已完成";
  return status;
}

AdviceRequirements::Deps AdviceRequirements::Deps::app() {
  Deps d;
  d.getAdviceRequirements = []() -> Task<Result<std::vector<AdviceRequirementVo>>> {
    auto client = Api::client();
    co_return co_await AccountEndpoints(*client).getAdviceRequirements();
  };
  d.getAllFeatureRequests = []() -> Task<std::vector<FeatureRequestVo>> {
    auto client = Api::client();
    co_return co_await FeedbackEndpoints(*client).getAllFeatureRequests();
  };
  return d;
}

AdviceRequirements::AdviceRequirements(FeedbackManagementState& page, Deps deps) : _page(page), _d(std::move(deps)) {}

Task<void> AdviceRequirements::load() {
  // Holds the page, and with it this member, alive across the awaits below.
  auto self = _page.shared_from_this();
  if (_page._shown) {
    _loading = true;
    _page._changed.emit();
  }
  try {
    // The calls run in sequence, so an exception from the first skips the second, and one from
    // either skips the merge and leaves the old rows in place.
    const auto advice = co_await LoadingUtils::withoutApiLoading(_d.getAdviceRequirements());
    const auto wall = co_await LoadingUtils::withoutApiLoading(_d.getAllFeatureRequests());
    std::vector<AdviceRequirementVo> tagged;
    if (advice.success && advice.data) {
      tagged = *advice.data;
    } else if (!advice.success) {
      // Shown even when the page has gone meanwhile: the refusal comes before that check.
      ToastUtil::error(requirementHasText(advice.msg) ? *advice.msg : "加载会话需求失败");
    }
    auto items = mergeRequirements(tagged, wall);
    // The page can go away during the awaits; the fetched rows are then dropped without a signal.
    if (!_page._shown) co_return;
    _items = std::move(items);
    ++_version;
  } catch (...) {
    Global::logger().e("加载需求失败", std::current_exception());
  }
  // Reached after success and after a logged error alike, so a failed load also ends the loading
  // state.
  if (!_page._shown) co_return;
  _loading = false;
  _page._changed.emit();
}

Task<void> AdviceRequirements::open(RequirementItem item) {
  auto self = _page.shared_from_this();
  if (!_page._shown) co_return;
  if (item.fromWall) {
    // With no prompt installed, tapping a wall row does nothing.
    if (_prompts.showWallRequest) co_await _prompts.showWallRequest(std::move(item));
    co_return;
  }
  co_await locateMessage(item.userId, item.userName, item.id);
}

Task<void> AdviceRequirements::locateMessage(std::string userId, std::string name, std::string msgId) {
  // The learner's loaded session, else one made for the conversation's title.
  AdviceSessionVo session;
  // The reference is used only before the await. The match is copied into session, because a
  // session reload may replace the list while the conversation is loading.
  const auto& sessions = _page._sessions;
  const auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.userId == userId; });
  if (it != sessions.end()) {
    session = *it;
  } else {
    // The learner may be absent from the loaded sessions, for example before they have arrived.
    // The requirement count is 1 because the message being opened is itself one.
    session.userId = userId;
    session.nickName = name;
    session.unviewedCount = 0;
    session.totalCount = 0;
    session.requirementCount = 1;
  }
  co_await _page._conversation.openAt(std::move(session), std::move(msgId));
}

}  // namespace vokra
