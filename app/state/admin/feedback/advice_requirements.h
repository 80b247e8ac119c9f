#pragma once
// The support desk's requirement list: the learners' messages that staff tagged "需求" beside every
// request of the feature request wall, newest first. Only read here: tagging happens in the
// conversation, the wall's requests change in their own administration. An advice requirement leads
// back to its message in the learner's conversation. Part of the desk's page state; toolkit-free.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/account_endpoints.h"
#include "app/api/endpoints/feedback_endpoints.h"
#include "app/api/result.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"

namespace vokra {

class FeedbackManagementState;

// One row of the list, from either source.
struct RequirementItem {
  std::string id;
  std::string title;    // empty for an advice requirement
  std::string content;
  std::optional<std::string> status;  // a wall request's, "VOTING" when it has none
  std::int64_t voteCount = 0;
  bool fromWall = false;
  std::string userId;
  std::string userName;  // nickname, else account name, else "未知用户"
  DateTime createTime = DateTime::fromMillisecondsSinceEpoch(0, true);

  // The title when there is one, else the content's preview of 80 characters.
  std::string displayText() const;
};

RequirementItem requirementFromAdvice(const AdviceRequirementVo& vo);
RequirementItem requirementFromWall(const FeatureRequestVo& vo);
// Both sources in one list, newest first.
std::vector<RequirementItem> mergeRequirements(const std::vector<AdviceRequirementVo>& advice,
                                               const std::vector<FeatureRequestVo>& wall);
// "投票中", "开发中", "已拒绝", "已完成"; any other status as it is.
std::string requirementStatusLabel(const std::string& status);

class AdviceRequirements {
 public:
  struct Deps {
    std::function<Task<Result<std::vector<AdviceRequirementVo>>>()> getAdviceRequirements;
    std::function<Task<std::vector<FeatureRequestVo>>()> getAllFeatureRequests;
    // The REST client.
    static Deps app();
  };
  struct Prompts {
    // The wall request's dialog ("知道了").
    std::function<Task<void>(RequirementItem item)> showWallRequest;
  };

  AdviceRequirements(FeedbackManagementState& page, Deps deps);
  AdviceRequirements(const AdviceRequirements&) = delete;
  AdviceRequirements& operator=(const AdviceRequirements&) = delete;
  void setPrompts(Prompts prompts) { _prompts = std::move(prompts); }

  const std::vector<RequirementItem>& items() const { return _items; }
  bool loading() const { return _loading; }
  // Counts the lists received.
  std::uint64_t version() const { return _version; }

  // Both sources one after the other, without the overlay. A refused advice list shows its toast and
  // the wall alone is listed; any error is logged and keeps the old list.
  Task<void> load();
  // A card's tap: the wall request's dialog, or the advice requirement's message in its conversation.
  Task<void> open(RequirementItem item);

 private:
  Task<void> locateMessage(std::string userId, std::string name, std::string msgId);

  FeedbackManagementState& _page;
  Deps _d;
  Prompts _prompts;
  std::vector<RequirementItem> _items;
  bool _loading = true;
  std::uint64_t _version = 0;
};

}  // namespace vokra
