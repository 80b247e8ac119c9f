#pragma once
// The feature request wall ("需求墙"): every request from the app server, shown by status tab, category
// and sort; a vote per user and request, remembered on the device per user; reports, new requests
// and, for admins, deletion. Nothing is stored locally but the remembered votes.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/feedback_endpoints.h"
#include "app/api/result.h"
#include "app/state/feature_request_wall/feature_request_wall_filter.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct User;

class FeatureRequestWallState : public std::enable_shared_from_this<FeatureRequestWallState> {
 public:
  struct Deps {
    std::function<std::shared_ptr<User>()> user;
    std::function<Task<std::vector<FeatureRequestVo>>()> getAllFeatureRequests;
    std::function<Task<Result<nlohmann::json>>(const std::string& requestId, const std::string& userId)> vote;
    std::function<Task<Result<std::string>>(const std::string& requestId, const std::string& content,
                                            const std::string& userId)>
        report;
    std::function<Task<Result<FeatureRequestVo>>(const std::string& title, const std::string& content,
                                                 const std::string& category, const std::string& userId)>
        create;
    std::function<Task<Result<nlohmann::json>>(const std::string& requestId, const std::string& adminUserId)> remove;
    // The delete dialog: true only for "确认删除".
    std::function<Task<bool>(const FeatureRequestVo&)> confirmDelete;
    // The remembered votes; by default the preference store.
    std::function<std::optional<std::vector<std::string>>(const std::string& key)> readVotes;
    std::function<Task<bool>(const std::string& key, const std::vector<std::string>& ids)> writeVotes;
  };
  static std::shared_ptr<FeatureRequestWallState> create(Deps deps);

  // "voted_feature_requests_<user id>"; none without a user or with an empty id.
  static std::optional<std::string> votedPrefsKey(const User* user);

  bool loading() const { return _loading; }
  const std::vector<FeatureRequestVo>& requests() const { return _requests; }
  // The requests of the current tab, category and sort, computed once per change.
  const std::vector<FeatureRequestVo>& shown() const { return _shown; }
  int tab() const { return _tab; }
  const std::string& category() const { return _category; }
  FeatureRequestSortMode sort() const { return _sort; }
  bool hasVoted(const std::string& id) const { return _voted.count(id) > 0; }
  bool isAdmin() const;

  void setTab(int tab);
  void setCategory(std::string key);
  void setSort(FeatureRequestSortMode sort);

  // Reads the remembered votes, then the list (the spinner shows on this first load only).
  Task<void> open();
  Task<void> loadRequests();
  Task<void> vote(std::string id);
  // True when the dialog may close.
  Task<bool> report(std::string id, std::string reason);
  Task<bool> createRequest(std::string title, std::string description, std::string category);
  Task<void> deleteRequest(std::string id);

  void pageGone() { _shown_page = false; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  explicit FeatureRequestWallState(Deps deps);
  void refilter();
  Task<void> rememberVote(const std::string& id);

  Deps _d;
  bool _loading = true;
  bool _shown_page = true;
  std::vector<FeatureRequestVo> _requests;
  std::vector<FeatureRequestVo> _shown;
  int _tab = 0;
  std::string _category = "ALL";
  FeatureRequestSortMode _sort = FeatureRequestSortMode::hot;
  std::map<std::string, bool> _voted;
  engine::Signal<> _changed;
};

}  // namespace vokra
