// The staff pages of the feature request wall over the real REST client and the fake admin server:
// a status change as the server gets it and its refusal for someone the server does not count as
// staff, the report list with and without the reported request, the reports that go with a deleted
// request, and a refused or unreadable report list that keeps the old one.
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/feature_request_management/feature_request_management_state.h"

#include <gtest/gtest.h>

#include "app/api/api.h"
#include "app/db/tables/users.h"
#include "app/services/toast_util.h"
#include "app/state/admin/feature_request_management/feature_request_report_management_state.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::FakeReply;
using Strings = std::vector<std::string>;

// An empty status leaves the key out instead of sending null, so a request that never had a status
// can be listed. serverStatus then reads it back as nullopt, not as an empty string.
json staffRequest(const std::string& id, std::optional<std::string> status) {
  json r = {{"id", id}, {"title", "需求 " + id}, {"content", "描述 " + id}, {"createTime", "2024-03-01T10:00:00"}};
  if (status) r["status"] = *status;
  return r;
}

// The request is nested whole under the report, and without one the key is missing. createTime is
// epoch milliseconds here but ISO text in staffRequest, so a report with a request takes the
// client through both date forms in one answer.
json staffReport(const std::string& id, const std::optional<json>& request, json reporter) {
  json r = {{"id", id}, {"content", "理由 " + id}, {"reporter", std::move(reporter)}, {"createTime", 1709280000000}};
  if (request) r["featureRequest"] = *request;
  return r;
}

// The states are built from the app's own wiring, and just the user and the dialog answers are
// replaced, so endpoints, parsing and toasts are the real ones. Both admin and session are bound
// to server and must be declared after it.
class FeatureRequestStaffStateTest : public testing::Test {
 protected:
  // Puts a new User in place rather than changing the old one. The states fetch the user through a
  // lambda, so a login after a state was built counts from its next action on.
  void logIn(const std::string& id, bool isAdmin) {
    user = std::make_shared<User>();
    user->id = id;
    user->isAdmin = isAdmin;
  }
  // Returns a state that has already loaded, so a test starts with one list request on the
  // server's record. The picker reads choice when it is asked, which lets a test change the answer
  // between two calls on the same state.
  std::shared_ptr<FeatureRequestManagementState> requests() {
    auto d = featureRequestManagementAppDeps(
        [this](const FeatureRequestVo&) -> Task<std::optional<FeatureRequestStatus>> { co_return choice; },
        [](const FeatureRequestVo&) -> Task<bool> { co_return true; });
    d.user = [this] { return user; };
    auto s = FeatureRequestManagementState::create(std::move(d));
    test::runUntilComplete(s->loadRequests());
    return s;
  }
  std::shared_ptr<FeatureRequestReportManagementState> reports() {
    auto d = featureRequestReportManagementAppDeps([]() -> Task<bool> { co_return true; });
    d.user = [this] { return user; };
    auto s = FeatureRequestReportManagementState::create(std::move(d));
    test::runUntilComplete(s->loadReports());
    return s;
  }
  // Reads the fake server's own data, not the state's copy. Three outcomes stay apart: the status
  // text, nullopt for a request without a status, and "<gone>" for an id the server no longer has.
  std::optional<std::string> serverStatus(const std::string& id) {
    for (const auto& r : admin.featureRequests())
      if (r["id"] == id) return r.contains("status") ? std::optional<std::string>(r["status"].get<std::string>()) : std::nullopt;
    return "<gone>";
  }
  static Strings reportIds(const FeatureRequestReportManagementState& s) {
    Strings out;
    for (const auto& r : s.reports()) out.push_back(r.id);
    return out;
  }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  std::shared_ptr<User> user;
  std::optional<FeatureRequestStatus> choice = FeatureRequestStatus::completed;
};

TEST_F(FeatureRequestStaffStateTest, AStatusChangeIsAPutFormAndTheServerDecidesWhoIsStaff) {
  admin.setFeatureRequests(json::array({staffRequest("r1", std::nullopt), staffRequest("r2", "VOTING")}));
  logIn(test::FakeAdminServer::kTestAdminId, true);
  auto s = requests();
  ASSERT_EQ(s->requests().size(), 2u);

  test::runUntilComplete(s->changeStatus("r1"));
  // requestsTo is asked again after the second change because this result is a snapshot: sent
  // holds one request here and two there.
  auto sent = server.requestsTo("/updateFeatureRequestStatus.do");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PUT");
  // The vector comparison also fixes the order of the fields and rules out extra ones. "admin-1"
  // is the id behind kTestAdminId.
  EXPECT_EQ(sent[0].formFields(), (std::vector<std::pair<std::string, std::string>>{
                                      {"requestId", "r1"}, {"status", "COMPLETED"}, {"adminUserId", "admin-1"}}));
  EXPECT_EQ(serverStatus("r1"), "COMPLETED");
  EXPECT_EQ(s->requests()[0].status, "COMPLETED");
  EXPECT_EQ(toasts(ToastType::success), Strings{"状态已更新"});
  // Still the one load from requests(): a successful change updates the row in place and does not
  // fetch the list again.
  EXPECT_EQ(server.requestsTo("/getAllFeatureRequests.do").size(), 1u);

  // An admin on this device whom the server does not know as staff.
  logIn("u9", true);
  choice = FeatureRequestStatus::rejected;
  // The local admin check passes, so the request goes out and the refusal is the server's. The row
  // must keep VOTING, which shows that the new status is not written before the server agrees.
  test::runUntilComplete(s->changeStatus("r2"));
  sent = server.requestsTo("/updateFeatureRequestStatus.do");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].formValue("adminUserId"), "u9");
  EXPECT_EQ(toasts(ToastType::error), Strings{"需要管理员权限"});
  EXPECT_EQ(serverStatus("r2"), "VOTING");
  EXPECT_EQ(s->requests()[1].status, "VOTING");

  // A learner: refused here, nothing sent.
  logIn("u1", false);
  test::runUntilComplete(s->changeStatus("r2"));
  EXPECT_EQ(server.requestsTo("/updateFeatureRequestStatus.do").size(), 2u);
  // Toasts pile up over the test, so the server's refusal comes first and the local one second.
  // The different texts tell which side refused.
  EXPECT_EQ(toasts(ToastType::error), (Strings{"需要管理员权限", "权限不足"}));
}

TEST_F(FeatureRequestStaffStateTest, TheReportsOfADeletedRequestGoWithIt) {
  const json r1 = staffRequest("r1", "VOTING");
  admin.setFeatureRequests(json::array({r1, staffRequest("r2", "IN_PROGRESS")}));
  admin.addUser({{"id", "u5"}, {"userName", "eve"}});
  // Three reports share one request, so a single delete has to clear more than one row.
  for (const char* id : {"p1", "p2", "p3"}) admin.addFeatureRequestReport(staffReport(id, r1, {{"id", "u3"}, {"nickName", "小张"}}));
  admin.addFeatureRequestReport(staffReport("p4", std::nullopt, {{"id", "u4"}}));
  logIn(test::FakeAdminServer::kTestAdminId, true);
  // A learner's report from the wall shows up too, with its request.
  auto client = Api::client();
  // The fake server fills in the reporter from the user added above, which is where "eve" comes
  // from, and numbers the report itself as "rep-1".
  EXPECT_TRUE(test::runUntilComplete(FeedbackEndpoints(*client).saveFeatureRequestReport("r2", "广告", "u5")).success);

  auto s = reports();
  // An assert, because the checks below index into this order: 3 is p4, without a request, and 4
  // is the learner's report.
  ASSERT_EQ(reportIds(*s), (Strings{"p1", "p2", "p3", "p4", "rep-1"}));
  EXPECT_EQ(s->reports()[0].featureRequest->title, "需求 r1");
  EXPECT_FALSE(s->reports()[3].featureRequest);
  EXPECT_FALSE(s->reports()[3].reporter->nickName);
  EXPECT_EQ(s->reports()[4].featureRequest->id, "r2");
  EXPECT_EQ(s->reports()[4].reporter->userName, "eve");
  EXPECT_EQ(s->reports()[4].content, "广告");

  test::runUntilComplete(s->deleteRequest("r1"));
  const auto deletes = server.requestsTo("/deleteFeatureRequest.do");
  ASSERT_EQ(deletes.size(), 1u);
  // The delete carries its parameters in the query, unlike the status change, which sends a form.
  EXPECT_EQ(deletes[0].queryValue("requestId"), "r1");
  EXPECT_EQ(deletes[0].queryValue("adminUserId"), "admin-1");
  EXPECT_EQ(toasts(ToastType::success), Strings{"删除成功"});
  // One load from reports() and one after the delete. The shorter list below therefore follows the
  // server's cascade: p1 to p3 pointed at r1, p4 at nothing and rep-1 at r2.
  EXPECT_EQ(server.requestsTo("/getAllFeatureRequestReports.do").size(), 2u);
  EXPECT_EQ(reportIds(*s), (Strings{"p4", "rep-1"}));
  EXPECT_EQ(serverStatus("r1"), "<gone>");
}

TEST_F(FeatureRequestStaffStateTest, ARefusedOrUnreadableReportListKeepsTheOldOne) {
  admin.addFeatureRequestReport(staffReport("p1", staffRequest("r1", "VOTING"), {{"id", "u3"}}));
  logIn(test::FakeAdminServer::kTestAdminId, true);
  auto s = reports();
  ASSERT_EQ(reportIds(*s), Strings{"p1"});

  struct Case {
    const char* name;
    FakeReply reply;
  };
  // The last two replies arrive as valid JSON and fail while being read. In the third the report
  // itself is complete and just its nested request lacks an id, so one bad inner object rejects
  // the whole list.
  const Case cases[] = {
      {"refused", FakeReply::withStatus(403)},
      {"a report without its time", FakeReply::json(json::array({{{"id", "p9"}}}))},
      {"a reported request without its id",
       FakeReply::json(json::array({{{"id", "p9"}, {"createTime", 1}, {"featureRequest", {{"createTime", 1}}}}}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin.setFeatureRequestReportsAnswer(c.reply);
    // The message is the same in each case, so logged() alone would be satisfied by an earlier
    // round. The growing count shows that this round logged something too.
    const auto before = session.logs().size();
    test::runUntilComplete(s->loadReports());
    EXPECT_EQ(reportIds(*s), Strings{"p1"});
    EXPECT_GT(session.logs().size(), before);
    EXPECT_TRUE(session.logged(LogLevel::error, "加载举报列表失败"));
  }
  EXPECT_TRUE(session.toasts().shown.empty());
}

}  // namespace
}  // namespace vokra
