#pragma once
// The support desk ("意见建议"): the staff side of the chat between learners and the desk. The page
// has three views: the sessions (one per learner who wrote, with a search and a filter), one learner's
// conversation, and the messages tagged as requirements. This holder owns the page's state; the
// conversation and the requirement view reach it through their slots. Everything lives on the app
// server; nothing is kept locally. Answers that arrive after the page closed change nothing and show
// nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/account_endpoints.h"
#include "app/api/result.h"
#include "app/state/admin/feedback/advice_conversation.h"
#include "app/state/admin/feedback/advice_requirements.h"
#include "app/state/admin/feedback/advice_sessions.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct User;

enum class AdviceView { sessions, detail, requirements };

class FeedbackManagementState : public std::enable_shared_from_this<FeedbackManagementState> {
 public:
  static constexpr std::int64_t kSessionLimit = 200;

  struct Deps {
    std::function<std::shared_ptr<User>()> loggedInUser;
    std::function<Task<std::vector<AdviceSessionVo>>(std::int64_t limit)> getAdviceSessions;
    std::function<Task<Result<std::int64_t>>(std::int64_t daysAge, const std::string& adminUserId)> cleanupOldAdvice;
    // The cleanup dialog: the field's text on "确定删除", none otherwise.
    std::function<Task<std::optional<std::string>>()> askCleanupDays;
    // The system clock, read for the cards' time labels.
    std::function<DateTime()> now;
    AdviceConversation::Deps conversation;
    AdviceRequirements::Deps requirements;
    // The requirement list's load and emptiness; the list's own when left empty.
    std::function<Task<void>()> loadRequirements;
    std::function<bool()> requirementsEmpty;
  };

  explicit FeedbackManagementState(Deps deps);

  // The logged-in user's id, empty when nobody is logged in; and whether that user holds the admin role.
  std::string adminUserId() const;
  bool isAdmin() const;

  AdviceView view() const { return _view; }
  const std::vector<AdviceSessionVo>& sessions() const { return _sessions; }
  bool sessionsLoading() const { return _sessionsLoading; }
  bool searchShown() const { return _searchShown; }
  const std::string& keyword() const { return _keyword; }
  AdviceSessionFilter filter() const { return _filter; }
  // Counts the changes of the session list (the view redraws its cards when it moves).
  std::uint64_t sessionLists() const { return _sessionLists; }

  // The sessions to show, in the server's order.
  std::vector<AdviceSessionVo> filteredSessions() const;
  std::string requirementChip() const { return requirementChipLabel(sessionsWithRequirements(_sessions)); }
  std::string formatTime(const DateTime& time) const;

  // The view switcher; choosing the requirement view while its list is empty also loads it.
  void selectView(AdviceView view);
  void selectFilter(AdviceSessionFilter filter);
  // The field's text, lower-cased.
  void setKeyword(const std::string& text);
  // Hiding the search bar clears the keyword.
  void toggleSearch();
  // A session card's tap.
  void openConversation(const AdviceSessionVo& session) { _conversation.open(session); }
  AdviceConversation& conversation() { return _conversation; }
  AdviceRequirements& requirements() { return _requirements; }
  const AdviceConversation& conversation() const { return _conversation; }
  // The requirement view's "刷新".
  void reloadRequirements();

  // The sessions, without the overlay. A failure is logged and keeps the old list.
  Task<void> loadSessions();
  // Asks for the age in days, deletes older feedback on the server and loads the sessions again.
  Task<void> cleanupOldAdvice();

  bool shown() const { return _shown; }
  void pageGone() {
    _shown = false;
    _conversation.pageGone();
  }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  friend class AdviceConversation;
  friend class AdviceRequirements;
  void start(Task<void> task);

  Deps _d;
  bool _shown = true;
  AdviceView _view = AdviceView::sessions;
  std::vector<AdviceSessionVo> _sessions;
  bool _sessionsLoading = true;
  std::uint64_t _sessionLists = 0;
  bool _searchShown = false;
  std::string _keyword;
  AdviceSessionFilter _filter = AdviceSessionFilter::all;
  engine::Signal<> _changed;
  AdviceConversation _conversation{*this, std::move(_d.conversation)};
  AdviceRequirements _requirements{*this, std::move(_d.requirements)};
};

}  // namespace vokra
