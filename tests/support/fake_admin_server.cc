/*
 * Models the administration's side of the app server in memory, so that a client can change users,
 * advice, dictionaries or imports and then read its own changes back. The constructor puts a
 * handler per path on the shared FakeAppServer; where a test has scripted a reply the handler
 * returns it, otherwise it works on the stored objects. Admin routes pass a role check first. One
 * mutex guards the stores, scripts and recorded requests. It is not recursive: handlers, setters
 * and getters lock it themselves, while delayed expects it to be held.
 */
#include "tests/support/fake_admin_server.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

#include "app/api/endpoints/health_check_endpoints.h"

namespace vokra::test {

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values, which the
// bytes of Chinese text are where char is signed.
std::string lowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A missing flag, or one that is not a boolean, counts as false. The contains test must come
// first, because [] with an absent key on a const JSON object is undefined.
bool flagSet(const nlohmann::json& user, const char* flag) {
  return user.contains(flag) && user[flag].is_boolean() && user[flag].get<bool>();
}

// Role filter and keyword must both hold. The keyword may stand anywhere in userName, nickName or
// email, in either case: "ann" finds "Joanna".
bool userMatches(const nlohmann::json& user, const std::string& keyword, int filterType) {
  // Index 0 only fills the place so that filterType 1 to 3 can index directly; the range test
  // below keeps the null from being read and lets other values filter nothing.
  static constexpr const char* kFilterFlags[] = {nullptr, "isAdmin", "isSuperAdmin", "isInputor"};
  if (filterType >= 1 && filterType <= 3 && !flagSet(user, kFilterFlags[filterType])) return false;
  if (keyword.empty()) return true;
  for (const char* field : {"userName", "nickName", "email"}) {
    if (user.contains(field) && user[field].is_string() &&
        lowerAscii(user[field].get<std::string>()).find(lowerAscii(keyword)) != std::string::npos)
      return true;
  }
  return false;
}

// Reads an absent key, a null or a number as empty text. The JSON library's value() would throw on
// a value of the wrong type.
std::string textOf(const nlohmann::json& object, const char* key) {
  return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : std::string();
}

// `side` is "fromUser" or "toUser"; a message whose side is missing or not an object belongs to
// nobody.
std::string userIdOf(const nlohmann::json& message, const char* side) {
  return message.contains(side) && message[side].is_object() ? textOf(message[side], "id") : std::string();
}

// A message without a numeric time counts as 0 and so sorts as the oldest.
std::int64_t createdAt(const nlohmann::json& message) {
  return message.contains("createTime") && message["createTime"].is_number() ? message["createTime"].get<std::int64_t>()
                                                                             : 0;
}

// The catch covers text that is no number and numbers beyond 64 bits, as std::stoll throws for
// both.
std::int64_t numberOr(const std::optional<std::string>& text, std::int64_t fallback) {
  if (!text) return fallback;
  try {
    return std::stoll(*text);
  } catch (...) {
    return fallback;
  }
}

// The local time as the server writes it, "2024-03-05T09:05:00".
std::string nowText() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct, so handlers on different threads do not overwrite
  // each other's result.
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

}  // namespace

// Routes added with `on` must wrap their replies in delayed themselves if delayPath is to reach
// them; onAdmin does it for every reply, so its handlers return plain ones. In both cases the
// handler takes _mutex before it touches a store.
FakeAdminServer::FakeAdminServer(FakeAppServer& server) : _server(server) {
  // The desk's count is a learner's call too: no role check.
  on("GET", "/getMsgCounts.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    return delayed("/getMsgCounts.do", FakeReply::result({{"first", 0}, {"second", _unread}}));
  });
  onAdmin("POST", "/admin/reGenerateSystemSyncLogs.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    // Counted before the answer is chosen, so regenerations() includes requests that got a
    // scripted failure.
    ++_regenerations;
    return _regenerateAnswer ? *_regenerateAnswer : FakeReply::result("ok");
  });
  onAdmin("GET", "/admin/getCdnRefreshUrls.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    if (_cdnLoadAnswer) return *_cdnLoadAnswer;
    // A list that was never set leaves its key out of the answer, which differs from a list that
    // is present but empty.
    nlohmann::json config = nlohmann::json::object();
    if (_cdnFileUrls) config["fileUrls"] = *_cdnFileUrls;
    if (_cdnDirUrls) config["dirUrls"] = *_cdnDirUrls;
    return FakeReply::result(config);
  });
  onAdmin("POST", "/admin/saveCdnRefreshUrls.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    // Recorded first, so cdnSaves() also shows a save that the scripted answer refuses; only an
    // accepted save below changes what the next load returns.
    _cdnSaves.push_back({request.formValue("fileUrls").value_or(""), request.formValue("dirUrls").value_or("")});
    if (_cdnSaveAnswer) return *_cdnSaveAnswer;
    _cdnFileUrls = _cdnSaves.back().fileUrls;
    _cdnDirUrls = _cdnSaves.back().dirUrls;
    return FakeReply::result("ok");
  });
  onAdmin("POST", "/admin/refreshCdnCache.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    CdnRefresh refresh{request.formValue("urls").value_or(""), request.formValue("objectType").value_or("")};
    _cdnRefreshes.push_back(refresh);
    // Scripts are kept by objectType, so one kind of refresh can fail while another succeeds in
    // the same test.
    if (auto it = _cdnRefreshAnswers.find(refresh.objectType); it != _cdnRefreshAnswers.end()) return it->second;
    return FakeReply::result("ok");
  });
  onAdmin("GET", "/admin/queryAliyunBalance.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    return _aliyunBalanceAnswer ? *_aliyunBalanceAnswer : FakeReply::result(_aliyunBalance);
  });
  onAdmin("GET", "/admin/queryAliyunResourcePackages.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    return _aliyunPackagesAnswer ? *_aliyunPackagesAnswer : FakeReply::result(_aliyunPackagesText);
  });
  onAdmin("GET", "/admin/searchUsers.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    // Page and size are raised to at least 1, which keeps the start index below from going
    // negative.
    const std::int64_t pageNo = std::max<std::int64_t>(1, numberOr(request.queryValue("pageNo"), 1));
    const std::int64_t pageSize = std::max<std::int64_t>(1, numberOr(request.queryValue("pageSize"), 20));
    // The reply is built in a lambda called on the spot, so that its early return for a scripted
    // answer still leads to the page delay below.
    FakeReply reply = [&] {
      if (_userSearchAnswer) return *_userSearchAnswer;
      const std::string keyword = request.queryValue("keyword").value_or("");
      const int filterType = static_cast<int>(numberOr(request.queryValue("filterType"), 0));
      std::vector<nlohmann::json> matched;
      for (const auto& u : _users)
        if (userMatches(u, keyword, filterType)) matched.push_back(u);
      nlohmann::json rows = nlohmann::json::array();
      // With 45 matches and a page size of 20, page 2 takes indices 20 to 39 and page 3 takes 40
      // to 44; a page past the end is empty, while "total" stays 45.
      for (std::int64_t i = (pageNo - 1) * pageSize; i < pageNo * pageSize && i < static_cast<std::int64_t>(matched.size()); ++i)
        rows.push_back(matched[static_cast<size_t>(i)]);
      return FakeReply::result({{"total", matched.size()}, {"rows", rows}});
    }();
    // Delaying one page lets a test have an earlier page's answer arrive after a later one. A
    // delay set for the whole path replaces this one in onAdmin.
    if (auto it = _userPageDelays.find(pageNo); it != _userPageDelays.end()) reply.delay = it->second;
    return reply;
  });
  onAdmin("GET", "/admin/getUserById.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    if (_userByIdAnswer) return *_userByIdAnswer;
    const std::string id = request.queryValue("userId").value_or("");
    for (const auto& u : _users)
      if (u.value("id", "") == id) return FakeReply::result(u);
    return FakeReply::failedResult("NOT_FOUND", "用户不存在");
  });
  onAdmin("DELETE", "/admin/deleteUser.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    // A scripted answer, even a successful one, leaves the user in the store; the same holds for
    // the permission change below.
    if (_userDeleteAnswer) return *_userDeleteAnswer;
    const std::string id = request.queryValue("userId").value_or("");
    const auto it = std::find_if(_users.begin(), _users.end(), [&](const nlohmann::json& u) { return u.value("id", "") == id; });
    if (it == _users.end()) return FakeReply::failedResult("NOT_FOUND", "用户不存在");
    _users.erase(it);
    return FakeReply::result("删除成功");
  });
  onAdmin("POST", "/admin/updateAdminPermission.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    if (_permissionAnswer) return *_permissionAnswer;
    const std::string id = request.formValue("userId").value_or("");
    for (auto& u : _users) {
      if (u.value("id", "") != id) continue;
      // Only the flags that were sent change, and any text but "true" clears one. This edits the
      // user's record alone: the role check reads _admins, so a user promoted here does not pass
      // it.
      for (const char* flag : {"isAdmin", "isSuperAdmin", "isInputor"})
        if (auto v = request.formValue(flag)) u[flag] = *v == "true";
      return FakeReply::result("更新成功");
    }
    return FakeReply::failedResult("NOT_FOUND", "用户不存在");
  });
  onAdmin(
      "GET", "/getAdviceSessions.do",
      [this](const RecordedRequest& request) {
        std::lock_guard lock(_mutex);
        if (_adviceSessionsAnswer) return *_adviceSessionsAnswer;
        const auto limit = numberOr(request.queryValue("limit"), 200);
        nlohmann::json sessions = nlohmann::json::array();
        // Each session is copied, so the count written below goes into the answer and never into
        // the stored session.
        for (auto s : _adviceSessions) {
          if (static_cast<std::int64_t>(sessions.size()) >= limit) break;
          // A learner with messages in the store is counted from them, as the desk marks them viewed.
          const std::string user = textOf(s, "userId");
          // Tells a learner with no stored messages, whose session keeps the unviewedCount the
          // test gave, from one whose messages are all viewed, who gets 0.
          bool stored = false;
          std::int64_t unviewed = 0;
          for (const auto& m : _adviceMessages) {
            if (userIdOf(m, "fromUser") != user) continue;
            stored = true;
            // Only messages to the system user count; this is the same id that /replyAdvice.do
            // writes as the sender.
            if (userIdOf(m, "toUser") == "15118" && !m.value("viewed", false)) ++unviewed;
          }
          if (stored) s["unviewedCount"] = unviewed;
          sessions.push_back(std::move(s));
        }
        return FakeReply::json(sessions);
      },
      /*bareArray=*/true);
  onAdmin("DELETE", "/cleanupOldAdvice.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    if (_cleanupAnswer) return *_cleanupAnswer;
    // An absent or unreadable daysAge becomes 0 and is refused below, so nothing is deleted
    // without an explicit age.
    const auto days = numberOr(request.queryValue("daysAge"), 0);
    if (days <= 0) return FakeReply::failedResult("ERROR", "天数必须大于0");
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // For 30 days this is 2592000000 ms before now. The product is computed in 64 bits, since
    // `days` is one; in 32 bits it would overflow.
    const std::int64_t cutoff = nowMs - days * 24 * 3600 * 1000;
    // Collected before anything is erased. An old message quoted by an equally old reply therefore
    // survives this call even though the reply goes, and a second call can remove it.
    std::set<std::string> quoted;
    for (const auto& m : _adviceMessages)
      if (auto q = textOf(m, "quotedMsgId"); !q.empty()) quoted.insert(q);
    const auto before = _adviceMessages.size();
    std::erase_if(_adviceMessages, [&](const nlohmann::json& m) {
      // A message without a numeric time is never old, so it stays.
      const bool old = m.contains("createTime") && m["createTime"].is_number() && m["createTime"].get<std::int64_t>() < cutoff;
      const bool kept = textOf(m, "tag") == "需求" || quoted.count(textOf(m, "id")) > 0;
      return old && !kept;
    });
    // Answers with the number of messages removed.
    return FakeReply::result(before - _adviceMessages.size());
  });
  on("GET", "/getLastestMsgsBetweenUserAndSys.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    if (_conversationAnswer) return delayed("/getLastestMsgsBetweenUserAndSys.do", *_conversationAnswer);
    const std::string user = request.queryValue("user").value_or("");
    // Without msgCount the whole conversation is returned, up to 9999 messages.
    const auto count = numberOr(request.queryValue("msgCount"), 9999);
    std::vector<nlohmann::json> theirs;
    for (const auto& m : _adviceMessages)
      if (userIdOf(m, "fromUser") == user || userIdOf(m, "toUser") == user) theirs.push_back(m);
    // Newest first, so the cut below drops the oldest: times 100, 300, 200 with a count of 2 give
    // 300, 200. Being stable, the sort leaves messages of equal time in the order they were added.
    std::stable_sort(theirs.begin(), theirs.end(),
                     [](const nlohmann::json& a, const nlohmann::json& b) { return createdAt(a) > createdAt(b); });
    nlohmann::json latest = nlohmann::json::array();
    for (const auto& m : theirs)
      if (static_cast<std::int64_t>(latest.size()) < count) latest.push_back(m);
    return delayed("/getLastestMsgsBetweenUserAndSys.do", FakeReply::json(latest));
  });
  on("PUT", "/setMsgsAsViewed.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    // The form repeats the msgIds field once per message, so all the fields are walked instead of
    // asking for one value. Ids that match no message are ignored.
    std::set<std::string> ids;
    for (const auto& [key, value] : request.formFields())
      if (key == "msgIds") ids.insert(value);
    for (auto& m : _adviceMessages)
      if (ids.count(textOf(m, "id"))) m["viewed"] = true;
    return delayed("/setMsgsAsViewed.do", FakeReply::result(true));
  });
  onAdmin("POST", "/setMsgTag.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    if (_tagAnswer) return *_tagAnswer;
    const std::string id = request.formValue("msgId").value_or("");
    for (auto& m : _adviceMessages) {
      if (textOf(m, "id") != id) continue;
      // A request without the tag field removes the tag, after which cleanup and the requirements
      // list no longer treat the message as a requirement.
      if (auto tag = request.formValue("tag")) {
        m["tag"] = *tag;
      } else {
        m.erase("tag");
      }
      return FakeReply::result(true);
    }
    return FakeReply::failedResult("NOT_FOUND", "消息不存在");
  });
  onAdmin("DELETE", "/deleteMsg.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    if (_deleteMsgAnswer) return *_deleteMsgAnswer;
    const std::string id = request.queryValue("msgId").value_or("");
    // Checked before the erase, so that no stored reply is left quoting a message that is gone.
    for (const auto& m : _adviceMessages)
      if (textOf(m, "quotedMsgId") == id) return FakeReply::failedResult("QUOTED", "该消息已被回复引用，请先删除引用它的回复");
    const auto before = _adviceMessages.size();
    std::erase_if(_adviceMessages, [&](const nlohmann::json& m) { return textOf(m, "id") == id; });
    // An unchanged size means that no message had this id.
    if (_adviceMessages.size() == before) return FakeReply::failedResult("NOT_FOUND", "消息不存在");
    return FakeReply::result(true);
  });
  onAdmin("POST", "/replyAdvice.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    if (_replyAnswer) return *_replyAnswer;
    const std::string toUser = request.formValue("toUserId").value_or("");
    std::string content = request.formValue("content").value_or("");
    // Images travel inside the text: their names follow the marker at the end of the content.
    if (auto images = request.formValue("imageFiles")) content += "【报错图片】" + *images;
    std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // With the clock at 1000 and a stored message at 5000, the reply gets 5001. Without this, test
    // messages dated in the future would sort above a reply just sent.
    for (const auto& m : _adviceMessages) now = std::max(now, createdAt(m) + 1);  // the newest of all
    nlohmann::json reply = {{"id", "reply-" + std::to_string(++_replies)},
                            {"content", content},
                            {"msgType", "AdviceReply"},
                            {"fromUser", {{"id", "15118"}, {"userName", "sys"}}},
                            {"toUser", {{"id", toUser}}},
                            {"createTime", now},
                            {"viewed", false}};
    // The quoted text and type are copied into the reply. When no stored message has the id, the
    // reply is still saved, only without the quote fields.
    if (auto quoted = request.formValue("replyToId")) {
      for (const auto& m : _adviceMessages) {
        if (textOf(m, "id") != *quoted) continue;
        reply["replyToId"] = *quoted;
        reply["quotedMsgId"] = *quoted;
        reply["quotedMsgType"] = textOf(m, "msgType");
        reply["quotedContent"] = textOf(m, "content");
      }
    }
    _adviceMessages.push_back(std::move(reply));
    return FakeReply::result(true);
  });
  onAdmin("GET", "/getAdviceRequirements.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    if (_adviceRequirementsAnswer) return *_adviceRequirementsAnswer;
    nlohmann::json requirements = nlohmann::json::array();
    // Requirements have no store of their own: they are the advice messages that carry the tag, so
    // tagging, untagging and deleting show up here at once.
    for (const auto& m : _adviceMessages) {
      if (textOf(m, "tag") != "需求") continue;
      nlohmann::json r = {{"id", textOf(m, "id")}, {"content", textOf(m, "content")},
                          {"userId", userIdOf(m, "fromUser")}, {"createTime", createdAt(m)}};
      if (m.contains("fromUser") && m["fromUser"].is_object())
        for (const char* key : {"userName", "nickName", "wechatAvatar"})
          if (auto v = textOf(m["fromUser"], key); !v.empty()) r[key] = v;
      requirements.push_back(std::move(r));
    }
    return FakeReply::result(requirements);
  });
  on("GET", "/getAllFeatureRequests.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    return delayed("/getAllFeatureRequests.do", FakeReply::json(_featureRequests));
  });
  on("POST", "/voteFeatureRequest.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    const std::string id = request.formValue("requestId").value_or("");
    const std::string user = request.formValue("userId").value_or("");
    auto it = std::find_if(_featureRequests.begin(), _featureRequests.end(),
                           [&](const nlohmann::json& r) { return textOf(r, "id") == id; });
    if (it == _featureRequests.end()) return FakeReply::failedResult("NOT_FOUND", "需求不存在");
    // insert reports whether the request and user pair was new, so a user's second vote on the
    // same request is refused before the count changes.
    if (!_featureVotes.insert({id, user}).second) return FakeReply::failedResult("ALREADY_VOTED", "您已经投过票了");
    (*it)["voteCount"] = (it->contains("voteCount") && (*it)["voteCount"].is_number() ? (*it)["voteCount"].get<int>() : 0) + 1;
    return delayed("/voteFeatureRequest.do", FakeReply::result(nullptr));
  });
  on("POST", "/saveFeatureRequestReport.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    // Each report is stored twice: as plain fields for featureRequestReports(), and below as the
    // object that the admin's list answers.
    _featureReports.push_back({request.formValue("requestId").value_or(""), request.formValue("content").value_or(""),
                               request.formValue("userId").value_or("")});
    const auto& saved = _featureReports.back();
    // Starts with the id alone; when a stored user has that id, the whole user object takes its
    // place.
    nlohmann::json reporter = {{"id", saved.userId}};
    for (const auto& u : _users)
      if (textOf(u, "id") == saved.userId) reporter = u;
    nlohmann::json listed = {{"id", "rep-" + std::to_string(_featureReports.size())},
                             {"content", saved.content},
                             {"reporter", reporter},
                             {"createTime", nowText()}};
    // The request is copied into the report as it is now, so a later vote or status change does
    // not show there.
    for (const auto& r : _featureRequests)
      if (textOf(r, "id") == saved.requestId) listed["featureRequest"] = r;
    _featureReportList.push_back(std::move(listed));
    return delayed("/saveFeatureRequestReport.do", FakeReply::result("举报成功"));
  });
  on("POST", "/createFeatureRequest.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    // A new request starts in voting with no votes, under the ids "fr-1", "fr-2" and so on.
    nlohmann::json created = {{"id", "fr-" + std::to_string(++_createdFeatureRequests)},
                              {"title", request.formValue("title").value_or("")},
                              {"content", request.formValue("content").value_or("")},
                              {"category", request.formValue("category").value_or("")},
                              {"creator", {{"id", request.formValue("userId").value_or("")}}},
                              {"status", "VOTING"},
                              {"voteCount", 0},
                              {"createTime", nowText()}};
    _featureRequests.push_back(created);
    return delayed("/createFeatureRequest.do", FakeReply::result(created));
  });
  onAdmin("DELETE", "/deleteFeatureRequest.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    const std::string id = request.queryValue("requestId").value_or("");
    const auto before = _featureRequests.size();
    _featureRequests.erase(std::remove_if(_featureRequests.begin(), _featureRequests.end(),
                                          [&](const nlohmann::json& r) { return textOf(r, "id") == id; }),
                           _featureRequests.end());
    if (_featureRequests.size() == before) return FakeReply::failedResult("NOT_FOUND", "需求不存在");
    // Its reports leave the admin's list with it, but the plain records stay, so a test can still
    // see that they were sent.
    std::erase_if(_featureReportList, [&](const nlohmann::json& report) {
      return report.contains("featureRequest") && report["featureRequest"].is_object() &&
             textOf(report["featureRequest"], "id") == id;
    });
    return FakeReply::result(nullptr);
  });
  onAdmin("PUT", "/updateFeatureRequestStatus.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    const std::string id = request.formValue("requestId").value_or("");
    const std::string status = request.formValue("status").value_or("");
    static const std::set<std::string> kStatuses = {"VOTING", "IN_PROGRESS", "REJECTED", "COMPLETED"};
    // The status is checked before the id, so a request wrong in both gets BAD_REQUEST, and an
    // unknown status never reaches the store.
    if (!kStatuses.count(status)) return FakeReply::failedResult("BAD_REQUEST", "无效的状态");
    auto it = std::find_if(_featureRequests.begin(), _featureRequests.end(),
                           [&](const nlohmann::json& r) { return textOf(r, "id") == id; });
    if (it == _featureRequests.end()) return FakeReply::failedResult("NOT_FOUND", "需求不存在");
    (*it)["status"] = status;
    return FakeReply::result(nullptr);
  });
  // This endpoint answers a bare array instead of an envelope, so the last argument makes a
  // refusal an HTTP 403.
  onAdmin(
      "GET", "/getAllFeatureRequestReports.do",
      [this](const RecordedRequest&) {
        std::lock_guard lock(_mutex);
        if (_featureReportsAnswer) return *_featureReportsAnswer;
        return FakeReply::json(_featureReportList);
      },
      true);
  on("POST", "/uploadImg.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    // A scripted answer does not raise the counter; uploads() counts only the uploads that were
    // given a name here, from "advice-1.png" on.
    if (_uploadAnswer) return delayed("/uploadImg.do", *_uploadAnswer);
    return delayed("/uploadImg.do", FakeReply::result("advice-" + std::to_string(++_uploads) + ".png"));
  });
  onAdmin("GET", "/getSystemDictsWithStats.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    if (_systemDictsAnswer) return *_systemDictsAnswer;
    return FakeReply::result(_systemDicts);
  });
  onAdmin("POST", "/updateSystemDict.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    if (_systemDictUpdateAnswer) return *_systemDictUpdateAnswer;
    const std::string id = request.formValue("dictId").value_or("");
    for (auto& d : _systemDicts) {
      if (d.value("id", "") != id) continue;
      // Name and the two flags keep their value when not sent. The limit, the group and the halls
      // below are set to null instead, so leaving one out clears it.
      if (auto v = request.formValue("name")) d["name"] = *v;
      for (const char* flag : {"isReady", "visible"})
        if (auto v = request.formValue(flag)) d[flag] = *v == "true";
      const auto limit = request.formValue("popularityLimit");
      d["popularityLimit"] = limit ? nlohmann::json(numberOr(limit, 0)) : nlohmann::json(nullptr);
      const auto group = request.formValue("targetDictGroupId");
      d["targetDictGroupId"] = group ? nlohmann::json(*group) : nlohmann::json(nullptr);
      // All earlier links of the dictionary go before the new one is added, so an update moves it
      // between groups and leaves it in one at most; without a group it is in none.
      std::erase_if(_groupLinks, [&](const auto& link) { return link.second == id; });
      if (group) _groupLinks.emplace_back(*group, id);
      const auto halls = request.formValue("targetGameHallIds");
      // Parsing with exceptions turned off keeps a malformed list from throwing inside the
      // handler.
      d["targetGameHallIds"] = halls ? nlohmann::json::parse(*halls, nullptr, false) : nlohmann::json(nullptr);
      return FakeReply::result("更新成功");
    }
    return FakeReply::failedResult("NOT_FOUND", "词典不存在");
  });
  onAdmin("GET", "/admin/getAllDictGroups.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    if (_dictGroupsAnswer) return *_dictGroupsAnswer;
    nlohmann::json groups = nlohmann::json::array();
    // Works on a copy, so "dicts" is joined in for the answer and the stored group never carries
    // it.
    for (auto g : _dictGroups) {
      nlohmann::json linked = nlohmann::json::array();
      // Dictionaries appear in the order they were linked; a link to an id that no dictionary has
      // adds nothing.
      for (const auto& [groupId, dictId] : _groupLinks) {
        if (groupId != g.value("id", "")) continue;
        for (const auto& d : _dicts)
          if (d.value("id", "") == dictId) linked.push_back(d);
      }
      g["dicts"] = linked;
      groups.push_back(g);
    }
    return FakeReply::result(groups);
  });
  onAdmin("GET", "/admin/getAllDicts.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    return _dictsAnswer ? *_dictsAnswer : FakeReply::result(_dicts);
  });
  onAdmin("POST", "/admin/saveDictGroup.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    if (_saveDictGroupAnswer) return *_saveDictGroupAnswer;
    const auto id = request.formValue("id");
    nlohmann::json* group = nullptr;
    // With an id the matching group is edited, and an unknown id is an error; without one a new
    // group "g-1", "g-2" and so on is made.
    if (id) {
      for (auto& g : _dictGroups)
        if (g.value("id", "") == *id) group = &g;
      if (!group) return FakeReply::failedResult("NOT_FOUND", "分组不存在");
    } else {
      _dictGroups.push_back({{"id", "g-" + std::to_string(++_createdGroups)}});
      // Taken after the push, which may move the elements. Nothing is added after this, so the
      // pointer holds until the handler ends.
      group = &_dictGroups.back();
    }
    (*group)["name"] = request.formValue("name").value_or("");
    // Every field is written anew: a missing parentId makes this a top-level group, and a missing
    // displayIndex becomes 0.
    const auto parent = request.formValue("parentId");
    (*group)["parentId"] = parent ? nlohmann::json(*parent) : nlohmann::json(nullptr);
    (*group)["displayIndex"] = numberOr(request.formValue("displayIndex"), 0);
    return FakeReply::result("保存成功");
  });
  onAdmin("DELETE", "/admin/deleteDictGroup.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    if (_deleteDictGroupAnswer) return *_deleteDictGroupAnswer;
    const std::string target = request.queryValue("groupId").value_or("");
    // Groups without a parent read as having an empty parentId, so an empty target would take
    // every top-level group and all below it.
    if (target.empty()) return FakeReply::failedResult("ERROR", "缺少分组");
    std::set<std::string> doomed{target};
    // Collects the whole subtree, repeating until a pass adds nothing, because a child may be
    // stored before its parent. With C under B under A, stored in the order C, B, A, deleting A
    // adds B in the first pass, C in the second, and the third ends the loop. Only new ids count
    // as growth, so even a cycle of parents ends.
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& g : _dictGroups)
        if (doomed.count(textOf(g, "parentId")) && doomed.insert(g.value("id", "")).second) grew = true;
    }
    const auto before = _dictGroups.size();
    std::erase_if(_dictGroups, [&](const nlohmann::json& g) { return doomed.count(g.value("id", "")) > 0; });
    if (_dictGroups.size() == before) return FakeReply::failedResult("NOT_FOUND", "分组不存在");
    // The dictionaries themselves stay; only their links to the deleted groups go.
    std::erase_if(_groupLinks, [&](const auto& link) { return doomed.count(link.first) > 0; });
    return FakeReply::result("删除成功");
  });
  onAdmin("GET", "/import/allBatches", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    if (auto it = _batchAnswers.find("/import/allBatches"); it != _batchAnswers.end()) return it->second;
    // The batches are ordered JSON and need the ordered reply, since the plain JSON type sorts an
    // object's keys by name.
    return FakeReply::orderedResult(_batches);
  });
  // These three only acknowledge: none of them changes the list above, so a test that expects a
  // batch to change must call setBatches again.
  for (const auto& [path, text] : {std::pair<std::string, std::string>{"/import/batch", "批量任务已提交"},
                                   {"/import/cancelBatch", "已中止"},
                                   {"/import/deleteBatch", "批次已删除"}}) {
    // Path and text are captured by value, since the handler runs long after this loop and its
    // list have gone.
    onAdmin("POST", path, [this, path, text](const RecordedRequest&) {
      std::lock_guard lock(_mutex);
      if (auto it = _batchAnswers.find(path); it != _batchAnswers.end()) return it->second;
      return FakeReply::result(text);
    });
  }
  // One route per known check, each healthy with no issues until setHealthCheckAnswer scripts that
  // path.
  for (const HealthCheck check : kHealthChecks) {
    const std::string path = pathOf(check);
    onAdmin("GET", path, [this, path](const RecordedRequest&) {
      std::lock_guard lock(_mutex);
      if (auto it = _healthCheckAnswers.find(path); it != _healthCheckAnswers.end()) return it->second;
      return FakeReply::result({{"isHealthy", true}, {"issues", nlohmann::json::array()},
                                {"errors", nlohmann::json::array()}});
    });
  }
  onAdmin("POST", "/admin/autoFixSystemIssues.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    // issueTypes may be repeated in the form, and each request is kept as one list in the order
    // sent.
    std::vector<std::string> types;
    for (const auto& [key, value] : request.formFields())
      if (key == "issueTypes") types.push_back(value);
    // Recorded before the answer is chosen, so a fix that is made to fail is still visible in
    // fixRequests().
    _fixRequests.push_back(std::move(types));
    if (_autoFixAnswer) return *_autoFixAnswer;
    return FakeReply::result({{"fixedCount", 0}, {"errors", nlohmann::json::array()}, {"fixed", nlohmann::json::array()}});
  });
  onAdmin("POST", "/admin/repairLearningProgress.do", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    // The fields are kept as optionals, so a test can tell a field that was not sent from one sent
    // empty.
    _progressRepairs.push_back(
        {request.formValue("userId"), request.formValue("wordId"), request.formValue("operatorUserId")});
    return _progressRepairAnswer ? *_progressRepairAnswer : FakeReply::result(nullptr);
  });
  onAdmin("POST", "/import/submit", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    if (_importSubmitAnswer) return *_importSubmitAnswer;
    // The ids "task-1", "task-2" and so on are predictable, so a test can script a task before it
    // is submitted. Submitting alone scripts nothing: a poll for such a task finds no task.
    return FakeReply::result("task-" + std::to_string(++_importTasks));
  });
  onAdmin("GET", "/import/getTaskStatus", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    // Polls are numbered from 1 across all tasks, including those for unknown ones;
    // delayImportPoll uses the same numbers.
    const int n = ++_importPolls;
    const auto now = std::chrono::steady_clock::now();
    // A poll that arrives while an earlier answer is still being held back means the client did
    // not wait. If poll 1 is delayed by 300 ms and poll 2 comes after 100 ms, the mark is set, and
    // it stays set.
    if (now < _importAnswerDue) _importPollsOverlapped = true;
    // count comes first because [] would insert an entry for each poll that has no delay.
    const auto delay = _importPollDelays.count(n) ? _importPollDelays[n] : std::chrono::milliseconds(0);
    // The later time is kept, so a quick answer to an overlapping poll does not hide that a slower
    // one is still pending.
    _importAnswerDue = std::max(_importAnswerDue, now + delay);
    auto it = _scriptedImportTasks.find(request.queryValue("taskId").value_or(""));
    // The test for no statuses also protects the index below, where size() - 1 would wrap around
    // to a huge number.
    if (it == _scriptedImportTasks.end() || it->second.statuses.empty())
      return FakeReply::failedResult("NOT_FOUND", "任务不存在").after(delay);
    auto& task = it->second;
    // Each poll moves one step and the last status repeats: with two statuses, three polls answer
    // the first, the second and the second again.
    nlohmann::json status = task.statuses[std::min(task.next, task.statuses.size() - 1)];
    if (task.next < task.statuses.size()) ++task.next;
    // Overrides only the state; the other fields still come from the script.
    if (task.cancelled) status["status"] = "CANCELED";
    return FakeReply::result(status).after(delay);
  });
  onAdmin("POST", "/import/cancel", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    // A scripted answer means the cancel did not happen: it is not listed in importCancels() and
    // the task goes on with its statuses.
    if (_importCancelAnswer) return *_importCancelAnswer;
    const std::string id = request.queryValue("taskId").value_or("");
    _importCancels.push_back(id);
    if (auto it = _scriptedImportTasks.find(id); it != _scriptedImportTasks.end()) it->second.cancelled = true;
    return FakeReply::result(nullptr);
  });
  onAdmin("GET", "/import/searchSystemDicts", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    if (_systemDictSearchAnswer) return *_systemDictSearchAnswer;
    const std::string keyword = request.queryValue("keyword").value_or("");
    // Unlike the user search, this match is case-sensitive, and it returns id and name only.
    nlohmann::json found = nlohmann::json::array();
    for (const auto& d : _systemDicts)
      if (textOf(d, "name").find(keyword) != std::string::npos) found.push_back({{"id", d["id"]}, {"name", d.value("name", nlohmann::json())}});
    return FakeReply::result(found);
  });
  onAdmin("POST", "/import/deleteSystemDict", [this](const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    if (_systemDictDeleteAnswer) return *_systemDictDeleteAnswer;
    const std::string id = request.queryValue("dictId").value_or("");
    const auto before = _systemDicts.size();
    // The type test keeps a dictionary with a missing or numeric id from matching. Links to a
    // group are left as they are.
    std::erase_if(_systemDicts, [&](const nlohmann::json& d) { return d.contains("id") && d["id"].is_string() && d["id"] == id; });
    if (_systemDicts.size() == before) return FakeReply::failedResult("NOT_FOUND", "词书不存在");
    return FakeReply::result("已删除");
  });
  on("GET", "/getGameHallData.do", [this](const RecordedRequest&) {
    std::lock_guard lock(_mutex);
    // A set status makes the endpoint fail at the HTTP level, with no hall data at all.
    if (_hallStatus) return delayed("/getGameHallData.do", FakeReply::withStatus(*_hallStatus));
    return delayed("/getGameHallData.do",
                   FakeReply::json({{"hallGroups", _hallGroups},
                                    {"halls", nlohmann::json::array()},
                                    {"topUserGames", nlohmann::json::array()}}));
  });
}

// The role check knows only the ids added here; "isAdmin" on a user given to addUser plays no part
// in it.
void FakeAdminServer::addAdmin(const std::string& userId) {
  std::lock_guard lock(_mutex);
  _admins.insert(userId);
}

// Takes the mutex itself, so it must not be called from code that already holds it.
bool FakeAdminServer::isAdmin(const std::string& userId) const {
  std::lock_guard lock(_mutex);
  return _admins.count(userId) > 0;
}

// Looks for who is acting in the query, then the form, then a JSON body, for adminUserId first and
// operatorUserId second; the header counts only when none of these names anyone.
std::optional<std::string> FakeAdminServer::namedUser(const RecordedRequest& request) {
  for (const char* field : {"adminUserId", "operatorUserId"}) {
    if (auto v = request.queryValue(field)) return v;
    if (auto v = request.formValue(field)) return v;
    // Most bodies here are forms, not JSON. With exceptions off the parse then gives a discarded
    // value, which is_object rejects.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_object() && body.contains(field) && body[field].is_string()) return body[field].get<std::string>();
  }
  return request.header("X-User-Id");
}

// Ends the routes while the members still exist, because the handlers hold `this` and use the
// mutex and the stores.
FakeAdminServer::~FakeAdminServer() { _routes.end(); }

// Every route of this class is added here, so each one is tied to _routes and ends with it.
void FakeAdminServer::on(const std::string& method, const std::string& path, FakeAppServer::Handler handler) {
  _server.on(method, path, _routes.guard(std::move(handler)));
}

// Wraps a handler in the role check and the path's delay. `bareArray` picks the form of a refusal:
// an endpoint without an envelope has no place for an error code, so it answers with HTTP 403.
void FakeAdminServer::onAdmin(const std::string& method, const std::string& path, FakeAppServer::Handler handler,
                              bool bareArray) {
  on(method, path, [this, path, handler = std::move(handler), bareArray](const RecordedRequest& request) {
    // A request that names nobody passes; only a named user who is not an admin is refused.
    // isAdmin locks the mutex, so this has to run before the lock below.
    if (auto user = namedUser(request); user && !isAdmin(*user)) {
      std::lock_guard lock(_mutex);
      return delayed(path, bareArray ? FakeReply::withStatus(403)
                                     : FakeReply::json(nlohmann::json::parse(kNoPermissionBody)));
    }
    // Called without the lock, as the handler takes it itself; holding it here would deadlock.
    FakeReply reply = handler(request);
    std::lock_guard lock(_mutex);
    return delayed(path, std::move(reply));
  });
}

// Replaces any delay the reply already has. A delay of zero stays in force as an entry, so it also
// cancels the delays of single pages or polls on that path.
void FakeAdminServer::delayPath(const std::string& path, std::chrono::milliseconds delay) {
  std::lock_guard lock(_mutex);
  _delays[path] = delay;
}

// Reads _delays without locking; the caller must hold _mutex.
FakeReply FakeAdminServer::delayed(const std::string& path, FakeReply reply) const {
  if (auto it = _delays.find(path); it != _delays.end()) reply.delay = it->second;
  return reply;
}

// A number of its own: it does not follow the stored advice messages, and marking those viewed
// leaves it unchanged.
void FakeAdminServer::setUnread(std::int64_t unread) {
  std::lock_guard lock(_mutex);
  _unread = unread;
}

// Takes a plain reply, not an optional, so once set it stays for the object's life. The CDN and
// Aliyun answers below work the same way.
void FakeAdminServer::setRegenerateAnswer(FakeReply reply) {
  std::lock_guard lock(_mutex);
  _regenerateAnswer = std::move(reply);
}

int FakeAdminServer::regenerations() const {
  std::lock_guard lock(_mutex);
  return _regenerations;
}

// None leaves the key out of the load's answer. A save that the model accepts later overwrites
// both values.
void FakeAdminServer::setCdnUrls(std::optional<std::string> fileUrls, std::optional<std::string> dirUrls) {
  std::lock_guard lock(_mutex);
  _cdnFileUrls = std::move(fileUrls);
  _cdnDirUrls = std::move(dirUrls);
}

void FakeAdminServer::setCdnLoadAnswer(FakeReply reply) {
  std::lock_guard lock(_mutex);
  _cdnLoadAnswer = std::move(reply);
}

void FakeAdminServer::setCdnSaveAnswer(FakeReply reply) {
  std::lock_guard lock(_mutex);
  _cdnSaveAnswer = std::move(reply);
}

void FakeAdminServer::setCdnRefreshAnswer(const std::string& objectType, FakeReply reply) {
  std::lock_guard lock(_mutex);
  _cdnRefreshAnswers.insert_or_assign(objectType, std::move(reply));
}

// Returned by value under the lock, so the test reads a steady copy while requests keep coming in.
// The other getters do the same.
std::vector<FakeAdminServer::CdnSave> FakeAdminServer::cdnSaves() const {
  std::lock_guard lock(_mutex);
  return _cdnSaves;
}

std::vector<FakeAdminServer::CdnRefresh> FakeAdminServer::cdnRefreshes() const {
  std::lock_guard lock(_mutex);
  return _cdnRefreshes;
}

void FakeAdminServer::setAliyunBalance(nlohmann::json balance) {
  std::lock_guard lock(_mutex);
  _aliyunBalance = std::move(balance);
}

void FakeAdminServer::setAliyunBalanceAnswer(FakeReply reply) {
  std::lock_guard lock(_mutex);
  _aliyunBalanceAnswer = std::move(reply);
}

void FakeAdminServer::setAliyunPackagesText(std::string text) {
  std::lock_guard lock(_mutex);
  _aliyunPackagesText = std::move(text);
}

void FakeAdminServer::setAliyunPackagesAnswer(FakeReply reply) {
  std::lock_guard lock(_mutex);
  _aliyunPackagesAnswer = std::move(reply);
}

// Search results keep the order in which users were added.
void FakeAdminServer::addUser(nlohmann::json user) {
  std::lock_guard lock(_mutex);
  _users.push_back(std::move(user));
}

// Shows the record as the permission and delete endpoints left it; none once the user is deleted.
std::optional<nlohmann::json> FakeAdminServer::user(const std::string& id) const {
  std::lock_guard lock(_mutex);
  for (const auto& u : _users)
    if (u.value("id", "") == id) return u;
  return std::nullopt;
}

// Replaces the result for every page and keyword, but delayUserPage still applies to it. None goes
// back to searching the stored users, as it does for the other optional answers here.
void FakeAdminServer::setUserSearchAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _userSearchAnswer = std::move(reply);
}

void FakeAdminServer::setUserByIdAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _userByIdAnswer = std::move(reply);
}

void FakeAdminServer::setUserDeleteAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _userDeleteAnswer = std::move(reply);
}

void FakeAdminServer::setPermissionAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _permissionAnswer = std::move(reply);
}

// The page is matched after it was raised to at least 1, so an entry for page 0 is never used.
void FakeAdminServer::delayUserPage(std::int64_t pageNo, std::chrono::milliseconds delay) {
  std::lock_guard lock(_mutex);
  _userPageDelays[pageNo] = delay;
}

// Expects an array in the order the desk should show it; the handler cuts it at the limit but does
// not sort it.
void FakeAdminServer::setAdviceSessions(nlohmann::json sessions) {
  std::lock_guard lock(_mutex);
  _adviceSessions = std::move(sessions);
}

void FakeAdminServer::setAdviceSessionsAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _adviceSessionsAnswer = std::move(reply);
}

// Feeds the conversation, the requirements, the cleanup and the unviewed counts alike. Fields may
// be left out, as the handlers read a missing one as empty or zero.
void FakeAdminServer::addAdviceMessage(nlohmann::json message) {
  std::lock_guard lock(_mutex);
  _adviceMessages.push_back(std::move(message));
}

std::vector<nlohmann::json> FakeAdminServer::adviceMessages() const {
  std::lock_guard lock(_mutex);
  return _adviceMessages;
}

void FakeAdminServer::setCleanupAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _cleanupAnswer = std::move(reply);
}

// Applies to every learner's conversation, whatever user is asked for.
void FakeAdminServer::setConversationAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _conversationAnswer = std::move(reply);
}

void FakeAdminServer::setTagAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _tagAnswer = std::move(reply);
}

void FakeAdminServer::setDeleteMsgAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _deleteMsgAnswer = std::move(reply);
}

void FakeAdminServer::setReplyAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _replyAnswer = std::move(reply);
}

void FakeAdminServer::setUploadAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _uploadAnswer = std::move(reply);
}

int FakeAdminServer::uploads() const {
  std::lock_guard lock(_mutex);
  return _uploads;
}

// Votes already cast are remembered by id and survive this, so a new list with the same ids still
// refuses a second vote from the same user.
void FakeAdminServer::setFeatureRequests(nlohmann::json requests) {
  std::lock_guard lock(_mutex);
  _featureRequests = std::move(requests);
}

nlohmann::json FakeAdminServer::featureRequests() const {
  std::lock_guard lock(_mutex);
  return _featureRequests;
}

// What clients sent, in order; reports put in with addFeatureRequestReport are not among them.
std::vector<FakeAdminServer::FeatureRequestReport> FakeAdminServer::featureRequestReports() const {
  std::lock_guard lock(_mutex);
  return _featureReports;
}

// Goes straight into the admin's list. To disappear together with its request, the report needs a
// "featureRequest" object holding that request's id.
void FakeAdminServer::addFeatureRequestReport(nlohmann::json report) {
  std::lock_guard lock(_mutex);
  _featureReportList.push_back(std::move(report));
}

void FakeAdminServer::setFeatureRequestReportsAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _featureReportsAnswer = std::move(reply);
}

void FakeAdminServer::setAdviceRequirementsAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _adviceRequirementsAnswer = std::move(reply);
}

// This store serves the admin's list with statistics, the update, the import search and the
// delete. It is separate from the one addDict fills, which the group pages read.
void FakeAdminServer::addSystemDict(nlohmann::json dict) {
  std::lock_guard lock(_mutex);
  _systemDicts.push_back(std::move(dict));
}

std::optional<nlohmann::json> FakeAdminServer::systemDict(const std::string& id) const {
  std::lock_guard lock(_mutex);
  for (const auto& d : _systemDicts)
    if (d.value("id", "") == id) return d;
  return std::nullopt;
}

void FakeAdminServer::setSystemDictsAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _systemDictsAnswer = std::move(reply);
}

void FakeAdminServer::setSystemDictUpdateAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _systemDictUpdateAnswer = std::move(reply);
}

// `path` must be the check's own path, as pathOf gives it; any other key is stored but never
// looked up.
void FakeAdminServer::setHealthCheckAnswer(const std::string& path, std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  if (reply) {
    _healthCheckAnswers.insert_or_assign(path, std::move(*reply));
  } else {
    _healthCheckAnswers.erase(path);
  }
}

void FakeAdminServer::setAutoFixAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _autoFixAnswer = std::move(reply);
}

std::vector<std::vector<std::string>> FakeAdminServer::fixRequests() const {
  std::lock_guard lock(_mutex);
  return _fixRequests;
}

void FakeAdminServer::setProgressRepairAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _progressRepairAnswer = std::move(reply);
}

std::vector<FakeAdminServer::ProgressRepair> FakeAdminServer::progressRepairs() const {
  std::lock_guard lock(_mutex);
  return _progressRepairs;
}

void FakeAdminServer::setHallStatus(std::optional<int> status) {
  std::lock_guard lock(_mutex);
  _hallStatus = status;
}

// Not used while setHallStatus has a status set.
void FakeAdminServer::setHallGroups(nlohmann::json hallGroups) {
  std::lock_guard lock(_mutex);
  _hallGroups = std::move(hallGroups);
}

void FakeAdminServer::addDictGroup(nlohmann::json group) {
  std::lock_guard lock(_mutex);
  _dictGroups.push_back(std::move(group));
}

void FakeAdminServer::addDict(nlohmann::json dict) {
  std::lock_guard lock(_mutex);
  _dicts.push_back(std::move(dict));
}

// Neither id is checked and a repeated link is kept, so the dictionary would then be listed twice
// in its group.
void FakeAdminServer::linkDict(const std::string& groupId, const std::string& dictId) {
  std::lock_guard lock(_mutex);
  _groupLinks.emplace_back(groupId, dictId);
}

// The group as stored, without "dicts"; linkedDicts gives the links.
std::optional<nlohmann::json> FakeAdminServer::dictGroup(const std::string& id) const {
  std::lock_guard lock(_mutex);
  for (const auto& g : _dictGroups)
    if (g.value("id", "") == id) return g;
  return std::nullopt;
}

std::vector<nlohmann::json> FakeAdminServer::dictGroups() const {
  std::lock_guard lock(_mutex);
  return _dictGroups;
}

std::vector<std::string> FakeAdminServer::linkedDicts(const std::string& groupId) const {
  std::lock_guard lock(_mutex);
  std::vector<std::string> out;
  for (const auto& [g, d] : _groupLinks)
    if (g == groupId) out.push_back(d);
  return out;
}

void FakeAdminServer::setDictGroupsAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _dictGroupsAnswer = std::move(reply);
}

void FakeAdminServer::setDictsAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _dictsAnswer = std::move(reply);
}

void FakeAdminServer::setSaveDictGroupAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _saveDictGroupAnswer = std::move(reply);
}

void FakeAdminServer::setDeleteDictGroupAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _deleteDictGroupAnswer = std::move(reply);
}

}  // namespace vokra::test

namespace vokra::test {

// Replaces the whole list; the order of the keys in each batch is kept through to the answer.
void FakeAdminServer::setBatches(nlohmann::ordered_json batches) {
  std::lock_guard lock(_mutex);
  _batches = std::move(batches);
}

// `path` is the list's path or that of one of the three batch actions, so each can fail on its
// own.
void FakeAdminServer::setBatchAnswer(const std::string& path, std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  if (reply) {
    _batchAnswers.insert_or_assign(path, std::move(*reply));
  } else {
    _batchAnswers.erase(path);
  }
}

void FakeAdminServer::setImportSubmitAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _importSubmitAnswer = std::move(reply);
}

void FakeAdminServer::setSystemDictSearchAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _systemDictSearchAnswer = std::move(reply);
}

void FakeAdminServer::setSystemDictDeleteAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _systemDictDeleteAnswer = std::move(reply);
}

// Replaces the whole entry, so scripting a task again drops its old position and its cancelled
// mark.
void FakeAdminServer::scriptImportTask(const std::string& taskId, std::vector<nlohmann::json> statuses) {
  std::lock_guard lock(_mutex);
  _scriptedImportTasks[taskId] = {std::move(statuses)};
}

// `n` counts every status poll this object has received, not the polls of one task.
void FakeAdminServer::delayImportPoll(int n, std::chrono::milliseconds delay) {
  std::lock_guard lock(_mutex);
  _importPollDelays[n] = delay;
}

int FakeAdminServer::importStatusPolls() const {
  std::lock_guard lock(_mutex);
  return _importPolls;
}

// Once true it stays true; there is no reset, so a test that wants a fresh reading needs a new
// object.
bool FakeAdminServer::importPollsOverlapped() const {
  std::lock_guard lock(_mutex);
  return _importPollsOverlapped;
}

void FakeAdminServer::setImportCancelAnswer(std::optional<FakeReply> reply) {
  std::lock_guard lock(_mutex);
  _importCancelAnswer = std::move(reply);
}

// Ids are listed even when no such task was scripted, and repeated when a task is cancelled twice.
std::vector<std::string> FakeAdminServer::importCancels() const {
  std::lock_guard lock(_mutex);
  return _importCancels;
}

}  // namespace vokra::test
