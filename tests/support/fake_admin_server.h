#pragma once
// The administration side of the app server on a FakeAppServer: the staff user ids, the role check on
// every administration path, and scripted delays per path (to answer out of order). A request whose
// "X-User-Id" header, or "adminUserId"/"operatorUserId" field (query, form or JSON body), names a user
// who is not staff is refused as the server does: the NO_PERMISSION Result, or status 403 for the
// paths that answer a bare array. Later screens add their paths and their state here.
//
//   GET  /getMsgCounts.do?userId=…                  the unread count of the support desk (setUnread)
//   POST /admin/reGenerateSystemSyncLogs.do          counts the regenerations (setRegenerateAnswer)
//   GET  /admin/getCdnRefreshUrls.do                 the stored CDN lists (setCdnUrls, setCdnLoadAnswer)
//   POST /admin/saveCdnRefreshUrls.do                stores and records both lists (setCdnSaveAnswer)
//   POST /admin/refreshCdnCache.do                   records each refresh (setCdnRefreshAnswer per type)
//   GET  /admin/queryAliyunBalance.do                the balance object (setAliyunBalance, …Answer)
//   GET  /admin/queryAliyunResourcePackages.do       the packages as JSON text (setAliyunPackagesText, …Answer)
//   GET  /admin/searchUsers.do                       the user store searched, filtered and paged (addUser)
//   GET  /admin/getUserById.do                       one user of the store, refused when unknown
//   DELETE /admin/deleteUser.do                      removes a user of the store
//   POST /admin/updateAdminPermission.do             sets the role fields it is sent
//   GET  /getAdviceSessions.do?limit=…               the support desk's sessions, a bare array (setAdviceSessions);
//                                                    the unread count of a learner with stored messages is theirs
//   DELETE /cleanupOldAdvice.do?daysAge=…            deletes old messages of the message store, keeping those
//                                                    tagged "需求" and those another message quotes
//   GET  /getLastestMsgsBetweenUserAndSys.do         the latest `msgCount` messages of the store from or to
//                                                    `user`, newest first (no role check: learners ask too)
//   PUT  /setMsgsAsViewed.do                         marks the "msgIds" of the store viewed (no role check)
//   POST /setMsgTag.do                               sets the message's tag, or removes it without one
//   DELETE /deleteMsg.do?msgId=…                     removes a message of the store; refused while another
//                                                    message quotes it
//   POST /replyAdvice.do                             stores the desk's reply ("AdviceReply" from "15118")
//   POST /uploadImg.do                               names each upload "advice-<n>.png" (no role check)
//   GET  /getAdviceRequirements.do                   the store's messages tagged "需求", as requirements
//   GET  /getAllFeatureRequests.do                   the wall's requests, a bare array (setFeatureRequests;
//                                                    no role check: learners read the wall too)
//   POST /voteFeatureRequest.do                      one vote per user and request; a second is refused
//                                                    with "您已经投过票了"
//   POST /saveFeatureRequestReport.do                records the report (featureRequestReports)
//   POST /createFeatureRequest.do                    adds a "VOTING" request "fr-<n>" without votes
//   DELETE /deleteFeatureRequest.do                  removes the request and its reports (staff only)
//   PUT  /updateFeatureRequestStatus.do              sets the request's status, one of the four texts
//   GET  /getAllFeatureRequestReports.do             the reports, a bare array: those saved (each carrying its
//                                                    request as it was then) and those added (addFeatureRequestReport)
//   GET  /getSystemDictsWithStats.do                 the system books (addSystemDict, setSystemDictsAnswer)
//   POST /updateSystemDict.do                        stores the fields sent into the book (setSystemDictUpdateAnswer)
//   GET  /getGameHallData.do                         the hall groups, a bare object; a learner's call, so no role
//                                                    check (setHallGroups), or a bare status (setHallStatus).
//                                                    A FakeSyncServer made later on the same server takes this
//                                                    path over.
//   GET  /admin/check<Name>.do                       the ten system health checks: a healthy answer, or the one
//                                                    set per path (setHealthCheckAnswer)
//   POST /admin/autoFixSystemIssues.do               records each request's "issueTypes" (fixRequests); fixedCount
//                                                    0 by default (setAutoFixAnswer)
//   POST /admin/repairLearningProgress.do            records userId, wordId and operatorUserId (progressRepairs);
//                                                    the success Result without data by default (setProgressRepairAnswer)
//   GET  /admin/getAllDictGroups.do                  the groups, each with "dicts": its linked books (addDictGroup)
//   GET  /admin/getAllDicts.do                       the books (addDict)
//   POST /admin/saveDictGroup.do                     changes the group it names, or adds one ("g-<n>") without an id
//   DELETE /admin/deleteDictGroup.do                 removes the group with its subgroups and their links
//   GET  /import/allBatches                          the import batches, batch id → job records (setBatches)
//   POST /import/batch, /import/cancelBatch, /import/deleteBatch
//                                                    the success Result with a text (setBatchAnswer per path)
//   POST /import/submit                              answers the new task's id "task-<n>" (setImportSubmitAnswer)
//   GET  /import/getTaskStatus?taskId=…              the task's next scripted status: each poll advances one,
//                                                    the last repeats; "CANCELED" once a cancel was accepted
//                                                    (scriptImportTask, delayImportPoll); refused when unknown
//   POST /import/cancel?taskId=…                     records the cancel (importCancels, setImportCancelAnswer)
//   GET  /import/searchSystemDicts?keyword=…         the system books whose name holds the keyword as sent, as
//                                                    {"id", "name"} (setSystemDictSearchAnswer)
//   POST /import/deleteSystemDict?dictId=…           removes the system book; refused when unknown
//                                                    (setSystemDictDeleteAnswer)
//   A book's links follow its updates: one sent with targetDictGroupId puts it in that group alone, one
//   without takes it out of every group.
//
// Handlers run on the server's thread; every method locks the model.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fake_app_server.h"

namespace vokra::test {

class FakeAdminServer {
 public:
  static constexpr const char* kTestAdminId = "admin-1";
  static constexpr const char* kNoPermissionBody =
      R"({"code":"NO_PERMISSION","msg":"需要管理员权限","success":false,"data":null})";

  explicit FakeAdminServer(FakeAppServer& server);
  ~FakeAdminServer();
  FakeAdminServer(const FakeAdminServer&) = delete;
  FakeAdminServer& operator=(const FakeAdminServer&) = delete;

  void addAdmin(const std::string& userId);
  bool isAdmin(const std::string& userId) const;

  // An administration path: refused for a named non-admin, else `handler` answers. `bareArray`: the
  // path answers a JSON array, so a refusal is status 403.
  void onAdmin(const std::string& method, const std::string& path, FakeAppServer::Handler handler,
               bool bareArray = false);
  // Each later answer of `path` waits this long first.
  void delayPath(const std::string& path, std::chrono::milliseconds delay);

  void setUnread(std::int64_t unread);
  // The next answers of the regeneration (the success Result by default).
  void setRegenerateAnswer(FakeReply reply);
  int regenerations() const;

  // CDN lists: what a load answers (absent members are left out); a scripted answer instead.
  void setCdnUrls(std::optional<std::string> fileUrls, std::optional<std::string> dirUrls);
  void setCdnLoadAnswer(FakeReply reply);
  void setCdnSaveAnswer(FakeReply reply);
  // The answer of refreshes of one object type ("File" or "Directory"); the success Result by default.
  void setCdnRefreshAnswer(const std::string& objectType, FakeReply reply);
  struct CdnSave {
    std::string fileUrls, dirUrls;
  };
  struct CdnRefresh {
    std::string urls, objectType;
  };
  std::vector<CdnSave> cdnSaves() const;
  std::vector<CdnRefresh> cdnRefreshes() const;  // in the order they arrived

  // The balance object of the success Result; a scripted answer instead.
  void setAliyunBalance(nlohmann::json balance);
  void setAliyunBalanceAnswer(FakeReply reply);
  // The packages text of the success Result; a scripted answer instead.
  void setAliyunPackagesText(std::string text);
  void setAliyunPackagesAnswer(FakeReply reply);

  // Accounts: UserVo objects with an "id". A keyword matches user name, nickname or e-mail (ASCII
  // letter case ignored); filterType 1–3 keeps those with isAdmin, isSuperAdmin or isInputor true.
  void addUser(nlohmann::json user);
  std::optional<nlohmann::json> user(const std::string& id) const;
  // Scripted answers instead of the store's; none goes back to the store.
  void setUserSearchAnswer(std::optional<FakeReply> reply);
  void setUserByIdAnswer(std::optional<FakeReply> reply);
  void setUserDeleteAnswer(std::optional<FakeReply> reply);
  void setPermissionAnswer(std::optional<FakeReply> reply);
  // Each later search for page `pageNo` waits this long first.
  void delayUserPage(std::int64_t pageNo, std::chrono::milliseconds delay);

  // The support desk: the sessions list as sent (at most `limit` of them); a scripted answer instead.
  void setAdviceSessions(nlohmann::json sessions);
  void setAdviceSessionsAnswer(std::optional<FakeReply> reply);
  // Messages between learners and the desk, MsgVo objects whose "createTime" is epoch milliseconds.
  void addAdviceMessage(nlohmann::json message);
  std::vector<nlohmann::json> adviceMessages() const;
  void setCleanupAnswer(std::optional<FakeReply> reply);
  // Scripted answers of the conversation's calls instead of the store's; none goes back to the store.
  void setConversationAnswer(std::optional<FakeReply> reply);
  void setTagAnswer(std::optional<FakeReply> reply);
  void setDeleteMsgAnswer(std::optional<FakeReply> reply);
  void setReplyAnswer(std::optional<FakeReply> reply);
  void setUploadAnswer(std::optional<FakeReply> reply);
  int uploads() const;
  // The wall's requests as sent (FeatureRequestVo objects).
  void setFeatureRequests(nlohmann::json requests);
  nlohmann::json featureRequests() const;
  struct FeatureRequestReport {
    std::string requestId, content, userId;
  };
  std::vector<FeatureRequestReport> featureRequestReports() const;
  // A FeatureRequestReportVo object as the report list answers it; its "featureRequest" ties it to
  // that request, so that it goes when the request is deleted.
  void addFeatureRequestReport(nlohmann::json report);
  // A scripted answer of the report list instead of the store's; none goes back to the store.
  void setFeatureRequestReportsAnswer(std::optional<FakeReply> reply);
  void setAdviceRequirementsAnswer(std::optional<FakeReply> reply);

  // System books: DictStatsVo objects with an "id", listed in the order added. An update stores the
  // name and the flags it is sent, and the limit, group and halls as sent: a field left out clears
  // them, as the page sends none for "no group" or "no halls". Halls arrive as JSON array text.
  void addSystemDict(nlohmann::json dict);
  std::optional<nlohmann::json> systemDict(const std::string& id) const;
  void setSystemDictsAnswer(std::optional<FakeReply> reply);
  void setSystemDictUpdateAnswer(std::optional<FakeReply> reply);
  // The "hallGroups" of the game hall's answer (HallGroupVo objects); none by default.
  void setHallGroups(nlohmann::json hallGroups);

  // The answer of GET `path` among the ten health checks instead of the healthy one; none goes back to it.
  void setHealthCheckAnswer(const std::string& path, std::optional<FakeReply> reply);
  void setAutoFixAnswer(std::optional<FakeReply> reply);
  // The "issueTypes" of each repair request, in the order sent.
  std::vector<std::vector<std::string>> fixRequests() const;
  void setProgressRepairAnswer(std::optional<FakeReply> reply);
  struct ProgressRepair {
    std::optional<std::string> userId, wordId, operatorUserId;
  };
  std::vector<ProgressRepair> progressRepairs() const;
  // "/getGameHallData.do" answers this bare status (404, 503…) instead of the hall; none goes back.
  void setHallStatus(std::optional<int> status);

  // The group tree: DictGroupVo objects with an "id" (without "dicts"), and DictVo books, each listed in
  // the order added; a link puts a book into a group.
  void addDictGroup(nlohmann::json group);
  void addDict(nlohmann::json dict);
  void linkDict(const std::string& groupId, const std::string& dictId);
  std::optional<nlohmann::json> dictGroup(const std::string& id) const;
  std::vector<nlohmann::json> dictGroups() const;
  // The ids of the books linked to the group, in the order linked.
  std::vector<std::string> linkedDicts(const std::string& groupId) const;
  void setDictGroupsAnswer(std::optional<FakeReply> reply);
  void setDictsAnswer(std::optional<FakeReply> reply);
  void setSaveDictGroupAnswer(std::optional<FakeReply> reply);
  void setDeleteDictGroupAnswer(std::optional<FakeReply> reply);

  // Import batches: the map the batch list answers; a scripted answer of one of the batch paths
  // ("/import/allBatches", "/import/batch", "/import/cancelBatch", "/import/deleteBatch") instead.
  // Listed in the order given.
  void setBatches(nlohmann::ordered_json batches);
  void setBatchAnswer(const std::string& path, std::optional<FakeReply> reply);

  // Scripted answers of the AI import's paths instead of the store's; none goes back to the store.
  void setImportSubmitAnswer(std::optional<FakeReply> reply);
  void setSystemDictSearchAnswer(std::optional<FakeReply> reply);
  void setSystemDictDeleteAnswer(std::optional<FakeReply> reply);

  // The statuses an AI import task answers, one per poll (the last one repeats), e.g. "RUNNING" with
  // counts, then "COMPLETED" with its "results" and "log" texts.
  void scriptImportTask(const std::string& taskId, std::vector<nlohmann::json> statuses);
  // The n-th status answer (from 1, over all tasks) waits this long first.
  void delayImportPoll(int n, std::chrono::milliseconds delay);
  int importStatusPolls() const;
  // Whether a status request came in while the answer to an earlier one was still being held back.
  bool importPollsOverlapped() const;
  void setImportCancelAnswer(std::optional<FakeReply> reply);
  // The task ids of the accepted cancels, in order.
  std::vector<std::string> importCancels() const;

  // The user a request names: the field first, else the header; none when it names nobody.
  static std::optional<std::string> namedUser(const RecordedRequest& request);

 private:
  // Every route of this fake goes through here, so that none outlives it.
  void on(const std::string& method, const std::string& path, FakeAppServer::Handler handler);
  FakeReply delayed(const std::string& path, FakeReply reply) const;

  FakeAppServer& _server;
  RouteLifetime _routes;
  mutable std::mutex _mutex;
  std::set<std::string> _admins{kTestAdminId};
  std::map<std::string, std::chrono::milliseconds> _delays;
  std::int64_t _unread = 0;
  std::optional<FakeReply> _regenerateAnswer;
  int _regenerations = 0;
  std::optional<std::string> _cdnFileUrls, _cdnDirUrls;
  std::optional<FakeReply> _cdnLoadAnswer, _cdnSaveAnswer;
  std::map<std::string, FakeReply> _cdnRefreshAnswers;
  std::vector<CdnSave> _cdnSaves;
  std::vector<CdnRefresh> _cdnRefreshes;
  nlohmann::json _aliyunBalance = nlohmann::json::object();
  std::optional<FakeReply> _aliyunBalanceAnswer;
  std::string _aliyunPackagesText = R"({"Instances":{"Instance":[]}})";
  std::optional<FakeReply> _aliyunPackagesAnswer;
  std::vector<nlohmann::json> _users;
  std::optional<FakeReply> _userSearchAnswer, _userByIdAnswer, _userDeleteAnswer, _permissionAnswer;
  std::map<std::int64_t, std::chrono::milliseconds> _userPageDelays;
  nlohmann::json _adviceSessions = nlohmann::json::array();
  std::optional<FakeReply> _adviceSessionsAnswer, _cleanupAnswer;
  std::vector<nlohmann::json> _adviceMessages;
  std::optional<FakeReply> _conversationAnswer, _tagAnswer, _deleteMsgAnswer, _replyAnswer, _uploadAnswer;
  int _replies = 0;
  nlohmann::json _featureRequests = nlohmann::json::array();
  std::set<std::pair<std::string, std::string>> _featureVotes;  // request id, user id
  std::vector<FeatureRequestReport> _featureReports;
  std::vector<nlohmann::json> _featureReportList;  // as the report list answers them
  std::optional<FakeReply> _featureReportsAnswer;
  int _createdFeatureRequests = 0;
  std::optional<FakeReply> _adviceRequirementsAnswer;
  int _uploads = 0;
  std::vector<nlohmann::json> _systemDicts;
  std::optional<FakeReply> _systemDictsAnswer, _systemDictUpdateAnswer;
  nlohmann::json _hallGroups = nlohmann::json::array();
  std::optional<int> _hallStatus;
  std::map<std::string, FakeReply> _healthCheckAnswers;
  std::optional<FakeReply> _autoFixAnswer, _progressRepairAnswer;
  std::vector<std::vector<std::string>> _fixRequests;
  std::vector<ProgressRepair> _progressRepairs;
  std::vector<nlohmann::json> _dictGroups;
  std::vector<nlohmann::json> _dicts;
  std::vector<std::pair<std::string, std::string>> _groupLinks;  // group id, book id
  int _createdGroups = 0;
  nlohmann::ordered_json _batches = nlohmann::ordered_json::object();
  std::map<std::string, FakeReply> _batchAnswers;
  std::optional<FakeReply> _dictGroupsAnswer, _dictsAnswer, _saveDictGroupAnswer, _deleteDictGroupAnswer;
  int _importTasks = 0;
  struct ScriptedImportTask {
    std::vector<nlohmann::json> statuses;
    std::size_t next = 0;
    bool cancelled = false;
  };
  std::map<std::string, ScriptedImportTask> _scriptedImportTasks;
  std::map<int, std::chrono::milliseconds> _importPollDelays;
  int _importPolls = 0;
  std::chrono::steady_clock::time_point _importAnswerDue{};
  bool _importPollsOverlapped = false;
  std::optional<FakeReply> _importCancelAnswer;
  std::vector<std::string> _importCancels;
  std::optional<FakeReply> _importSubmitAnswer, _systemDictSearchAnswer, _systemDictDeleteAnswer;
};

}  // namespace vokra::test
