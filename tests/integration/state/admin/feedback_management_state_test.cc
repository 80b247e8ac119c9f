// The support desk's state over the real REST client and the fake admin server: the session load and
// its quiet failures (a refused non-admin included), the search and filter over the loaded list, the
// cleanup with its checks, toasts and reload, and answers that arrive after the page closed.
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/feedback/feedback_management_state.h"

#include <gtest/gtest.h>

#include "app/api/api_environment.h"
#include "app/db/tables/users.h"
#include "app/services/toast_util.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;

// A missing nick or name leaves its key out, as for a user who never set one. The requirement
// count drives the filter and the chip; the remaining values are fixed filler.
json sessionJson(const std::string& userId, std::optional<std::string> nick, std::optional<std::string> name,
                 std::int64_t requirements = 0, std::int64_t unread = 0) {
  json s = {{"userId", userId}, {"unviewedCount", unread}, {"totalCount", 3}, {"requirementCount", requirements},
            {"lastContent", "你好"}, {"lastMsgType", "Advice"}, {"lastCreateTime", "2024-03-05T09:05:00"}};
  if (nick) s["nickName"] = *nick;
  if (name) s["userName"] = *name;
  return s;
}

// Counts back from the real clock, since the cleanup measures age against the present. 40 days
// give 960 hours, or 3,456,000,000 ms, which does not fit in 32 bits.
std::int64_t daysAgoMs(int days) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             (std::chrono::system_clock::now() - std::chrono::hours(24 * days)).time_since_epoch())
      .count();
}

// Real wiring with two replacements: the prompt for the number of days, answered from typed, and
// the logged-in user. The fake admin and the session are bound to server and so are declared after
// it.
class FeedbackManagementStateTest : public testing::Test {
 protected:
  // Builds the state without loading, for tests that look at it before the first answer. asked
  // counts the prompts and changes the notifications; both belong to the fixture and are not reset
  // by a second call.
  std::shared_ptr<FeedbackManagementState> make() {
    auto d = feedbackManagementAppDeps([this]() -> Task<std::optional<std::string>> {
      ++asked;
      co_return typed;
    });
    d.loggedInUser = [this] { return user; };
    auto s = std::make_shared<FeedbackManagementState>(std::move(d));
    sub = s->listen([this] { ++changes; });
    return s;
  }
  // Leaves one session request on record, the baseline for the sessionLoads() checks: 1 afterwards
  // means no reload, 2 means one.
  std::shared_ptr<FeedbackManagementState> loaded() {
    auto s = make();
    test::runUntilComplete(s->loadSessions());
    return s;
  }
  void logIn(const std::string& id, bool isAdmin) {
    user = std::make_shared<User>();
    user->id = id;
    user->isAdmin = isAdmin;
  }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }
  static std::vector<std::string> ids(const std::vector<AdviceSessionVo>& sessions) {
    std::vector<std::string> out;
    for (const auto& s : sessions) out.push_back(s.userId);
    return out;
  }
  // Counts requests that reached the server, whatever the answer was, so a refused or failed load
  // counts too.
  size_t sessionLoads() { return server.requestsTo("/getAdviceSessions.do").size(); }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  std::shared_ptr<User> user;
  // The default is a valid answer and the source of daysAge=30 in the cleanup test. nullopt stands
  // for a dismissed prompt.
  std::optional<std::string> typed = "30";
  int asked = 0;
  engine::Subscription sub;
  int changes = 0;
};

TEST_F(FeedbackManagementStateTest, OpeningAsksForTwoHundredSessionsAndKeepsTheServersOrder) {
  admin.setAdviceSessions(json::array({sessionJson("u2", "小红", "red"), sessionJson("u1", std::nullopt, "alice")}));
  auto state = make();
  // Loading is already true before anything was requested, so a page drawn before its first load
  // shows the spinner and not an empty list.
  EXPECT_TRUE(state->sessionsLoading());
  test::runUntilComplete(state->loadSessions());
  ASSERT_EQ(sessionLoads(), 1u);
  EXPECT_EQ(server.requestsTo("/getAdviceSessions.do")[0].target, "/getAdviceSessions.do?limit=200");
  EXPECT_FALSE(state->sessionsLoading());
  // u2 was listed first by the server, so sorting by id on the client would fail here.
  EXPECT_EQ(ids(state->sessions()), (std::vector<std::string>{"u2", "u1"}));
  EXPECT_EQ(state->view(), AdviceView::sessions);
}

TEST_F(FeedbackManagementStateTest, AFailedLoadKeepsTheOldListQuietly) {
  admin.setAdviceSessions(json::array({sessionJson("u1", "a", "a")}));
  auto state = loaded();
  // Three different ways to fail: an HTTP error, an object where a list is expected, and a list
  // whose entry lacks its userId.
  const FakeReply failures[] = {FakeReply::withStatus(500), FakeReply::json({{"not", "a list"}}),
                                FakeReply::json(json::array({json{{"userName", "no id"}}}))};
  for (const auto& reply : failures) {
    admin.setAdviceSessionsAnswer(reply);
    test::runUntilComplete(state->loadSessions());
    EXPECT_FALSE(state->sessionsLoading()) << "the spinner stops";
    EXPECT_EQ(ids(state->sessions()), std::vector<std::string>{"u1"});
  }
  EXPECT_TRUE(session.toasts().shown.empty());
  EXPECT_TRUE(session.logged(LogLevel::error, "加载意见会话失败"));
}

TEST_F(FeedbackManagementStateTest, TheServerRefusesTheListOfANonAdminAndTheListStaysEmpty) {
  admin.setAdviceSessions(json::array({sessionJson("u1", "a", "a")}));
  const ApiSources saved = DefaultApiEnvironment::sources();
  ApiSources sources = saved;
  // Changes who the API layer says is calling; the fixture's user stays unset. The sources are
  // shared by the whole process, so the test must put them back.
  sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-3", std::nullopt, std::nullopt}; };
  DefaultApiEnvironment::installSources(sources);
  // A destructor restores the sources even when the test leaves early. It is declared before
  // state, so state is destroyed while the learner's sources are still installed.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  auto state = loaded();
  EXPECT_TRUE(state->sessions().empty());
  EXPECT_FALSE(state->sessionsLoading());
  EXPECT_TRUE(session.toasts().shown.empty());
}

TEST_F(FeedbackManagementStateTest, TheKeywordIsLoweredAndHidingTheSearchClearsIt) {
  admin.setAdviceSessions(json::array({sessionJson("u1", std::nullopt, "alice", 1), sessionJson("u2", "Bob", "bob"),
                                       sessionJson("u3", "carol", "carol", 3)}));
  auto state = loaded();
  // The chip counts sessions that have requirements, not the requirements themselves: u1 has 1 and
  // u3 has 3, which gives 2 and not 4.
  EXPECT_EQ(state->requirementChip(), "💡 含需求 (2)");
  state->toggleSearch();
  EXPECT_TRUE(state->searchShown());
  // u1 has no nickname, so the match must come from the user name, and a missing nickname must not
  // break the search.
  state->setKeyword("ALICE");
  EXPECT_EQ(state->keyword(), "alice");
  EXPECT_EQ(ids(state->filteredSessions()), std::vector<std::string>{"u1"});
  state->selectFilter(AdviceSessionFilter::requirement);
  // Keyword and filter apply together: u3 passes the filter but not the keyword. Once the keyword
  // is cleared below, u3 comes back.
  EXPECT_EQ(ids(state->filteredSessions()), std::vector<std::string>{"u1"});
  state->toggleSearch();
  EXPECT_FALSE(state->searchShown());
  EXPECT_EQ(state->keyword(), "");
  EXPECT_EQ(ids(state->filteredSessions()), (std::vector<std::string>{"u1", "u3"})) << "the filter stays";
  state->selectView(AdviceView::requirements);
  state->selectView(AdviceView::sessions);
  EXPECT_EQ(state->filter(), AdviceSessionFilter::requirement) << "the filter survives a view change";
}

TEST_F(FeedbackManagementStateTest, TheAdminsIdAndRoleComeFromTheLoggedInUser) {
  auto state = make();
  EXPECT_EQ(state->adminUserId(), "");
  EXPECT_FALSE(state->isAdmin());
  // The state was built before this login, so the id and role are read at each call and not kept
  // from creation.
  logIn("staff-7", false);
  EXPECT_EQ(state->adminUserId(), "staff-7");
  EXPECT_FALSE(state->isAdmin());
  logIn("staff-8", true);
  EXPECT_TRUE(state->isAdmin());
}

TEST_F(FeedbackManagementStateTest, ACleanupWithoutAPositiveWholeNumberSendsNothing) {
  logIn(test::FakeAdminServer::kTestAdminId, true);
  auto state = loaded();
  for (const char* text : {"0", "-1", "1.5", "abc"}) {
    SCOPED_TRACE(text);
    typed = text;
    test::runUntilComplete(state->cleanupOldAdvice());
    EXPECT_EQ(toasts(ToastType::error).back(), "请输入有效的正整数");
  }
  // The four texts are equal, so back() could be showing an older toast. The total proves that
  // each bad input raised its own.
  EXPECT_EQ(toasts(ToastType::error).size(), 4u);
  typed.reset();  // "取消", a tap outside or Escape
  test::runUntilComplete(state->cleanupOldAdvice());
  // Four bad inputs and one dismissal. The prompt appeared each time, and the dismissal added no
  // toast.
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(toasts(ToastType::error).size(), 4u);
  EXPECT_TRUE(server.requestsTo("/cleanupOldAdvice.do").empty());
  EXPECT_EQ(sessionLoads(), 1u);
}

TEST_F(FeedbackManagementStateTest, ACleanupDeletesOldUnkeptMessagesReportsTheCountAndReloads) {
  logIn(test::FakeAdminServer::kTestAdminId, true);
  // With a limit of 30 days these five are old enough and have nothing to protect them. Of the
  // nine messages added, they are the ones that go.
  for (int i = 0; i < 5; ++i) admin.addAdviceMessage({{"id", "old-" + std::to_string(i)}, {"createTime", daysAgoMs(40)}});
  // Old enough to go, but kept for its tag.
  admin.addAdviceMessage({{"id", "old-tagged"}, {"createTime", daysAgoMs(40)}, {"tag", "需求"}});
  admin.addAdviceMessage({{"id", "old-quoted"}, {"createTime", daysAgoMs(40)}});
  // The recent reply protects the old message it quotes. With the tagged and the recent one that
  // leaves four, as checked below.
  admin.addAdviceMessage({{"id", "reply"}, {"createTime", daysAgoMs(1)}, {"quotedMsgId", "old-quoted"}});
  admin.addAdviceMessage({{"id", "recent"}, {"createTime", daysAgoMs(2)}});
  auto state = loaded();
  test::runUntilComplete(state->cleanupOldAdvice());
  const auto requests = server.requestsTo("/cleanupOldAdvice.do");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].target, std::string("/cleanupOldAdvice.do?daysAge=30&adminUserId=") + test::FakeAdminServer::kTestAdminId);
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"成功清理了 5 条旧反馈"});
  EXPECT_EQ(admin.adviceMessages().size(), 4u);
  EXPECT_EQ(sessionLoads(), 2u) << "the sessions are fetched again before the cleanup ends";
  EXPECT_FALSE(state->sessionsLoading());
}

TEST_F(FeedbackManagementStateTest, ARefusedOrFailedCleanupSaysWhy) {
  logIn(test::FakeAdminServer::kTestAdminId, true);
  auto state = loaded();
  struct Case {
    const char* name;
    FakeReply reply;
    const char* toast;  // the prefix, for a thrown call
  };
  // The first case shows the server's own message, the second the fallback when there is none, and
  // the third the text for a call that threw. The last ends in error details, hence the comparison
  // by prefix.
  const Case cases[] = {
      {"refused", FakeReply::failedResult("ERROR", "只有管理员可以清理"), "只有管理员可以清理"},
      {"refused without a message", FakeReply::json({{"code", "ERROR"}, {"success", false}}), "清理失败"},
      {"a server error", FakeReply::withStatus(500), "清理过程中出现错误: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin.setCleanupAnswer(c.reply);
    test::runUntilComplete(state->cleanupOldAdvice());
    const auto errors = toasts(ToastType::error);
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.back().starts_with(c.toast)) << errors.back();
  }
  // The last toast is still that of the server error. Being longer than the bare prefix, it must
  // carry some detail of the failure.
  EXPECT_GT(toasts(ToastType::error).back().size(), std::string("清理过程中出现错误: ").size());
  EXPECT_TRUE(toasts(ToastType::success).empty());
  EXPECT_EQ(sessionLoads(), 1u) << "no reload after a failure";

  // Nobody logged in: the admin id goes out empty and the server refuses it.
  user.reset();
  // Takes the canned answer away, so that the fake server judges the empty id by its own rules.
  admin.setCleanupAnswer(std::nullopt);
  test::runUntilComplete(state->cleanupOldAdvice());
  EXPECT_EQ(server.requestsTo("/cleanupOldAdvice.do").back().queryValue("adminUserId"), "");
}

TEST_F(FeedbackManagementStateTest, ClosingThePageDuringALoadOrACleanupLeavesNoToastAndNoChange) {
  logIn(test::FakeAdminServer::kTestAdminId, true);
  admin.setAdviceSessions(json::array({sessionJson("u1", "a", "a")}));
  auto state = make();
  // Both delays are far longer than the 50 ms before the page closes, so both calls are still
  // waiting then. The cleanup answers first, at about 300 ms, and the list at about 2 s.
  admin.delayPath("/getAdviceSessions.do", 2s);
  admin.delayPath("/cleanupOldAdvice.do", 300ms);
  int finished = 0;
  // Runs at the end of each task. A closed page must let both finish normally, so an exception
  // counts as a failure here.
  const auto count = [&finished](std::exception_ptr e) {
    EXPECT_FALSE(e);
    ++finished;
  };
  engine::startTask(state->loadSessions(), count);
  engine::startTask(state->cleanupOldAdvice(), count);
  test::iterateFor(50ms);
  state->pageGone();
  // Taken after pageGone(), so notifications from starting the two calls do not count, just those
  // that come later.
  const int before = changes;
  // Waits for both late answers, since the checks below would prove nothing while one was still on
  // its way. The 6 s limit leaves room beyond the 2 s delay.
  test::iterateUntil([&] { return finished == 2; }, 6s);
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(changes, before);
  EXPECT_TRUE(state->sessions().empty());
  EXPECT_TRUE(session.toasts().shown.empty());
  // The one request is the load started above; a cleanup on an open page would have added a
  // second.
  EXPECT_EQ(sessionLoads(), 1u) << "no reload after a cleanup whose page went";
}

}  // namespace
}  // namespace vokra
