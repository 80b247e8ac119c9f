// The support desk's requirement list: items built from both sources (a table of cases), merged newest
// first; the load over the real REST client and the fake admin server (advice first, then the wall; a
// refused advice list still lists the wall; errors keep the old list quietly; a closed page); the view
// switch that loads an empty list; the reload after a tag; and opening an advice requirement at its
// message.
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/feedback/advice_requirements.h"

#include <gtest/gtest.h>

#include "app/api/api_environment.h"
#include "app/db/tables/users.h"
#include "app/services/toast_util.h"
#include "app/state/admin/feedback/feedback_management_state.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;
using Strings = std::vector<std::string>;

// Base time in milliseconds. The builders below add minute * 60000 to it, so a larger minute
// always means a newer item.
constexpr std::int64_t kReqStartMs = 1733000000000;

// Builds one learner message as the server would send it. The tag key is present only when tagged
// is true, and a nullopt nick leaves nickName out altogether instead of sending null. The account
// name is derived from the user id, so "u2" gets "u2-account", which later tests expect as the
// name shown when there is no nickname.
json reqLearnerMsg(const std::string& id, const std::string& user, int minute, bool tagged,
                   std::optional<std::string> nick = "小明") {
  json from = {{"id", user}, {"userName", user + "-account"}};
  if (nick) from["nickName"] = *nick;
  json m = {{"id", id},
            {"content", "需求 " + id},
            {"msgType", "Advice"},
            {"fromUser", from},
            {"toUser", {{"id", "15118"}, {"userName", "sys"}}},
            {"createTime", kReqStartMs + minute * 60000},
            {"viewed", true}};
  if (tagged) m["tag"] = "需求";
  return m;
}

// Builds a wall request with only an id and a time. Keys in extra are merged last, so they add to
// these two or replace them; whatever a test does not pass stays absent, which exercises the
// defaults.
json reqWall(const std::string& id, int minute, json extra = json::object()) {
  json w = {{"id", id}, {"createTime", kReqStartMs + minute * 60000}};
  w.update(extra);
  return w;
}

// Keeps the list's order, so comparing the result checks sorting as well as membership.
Strings reqIds(const std::vector<RequirementItem>& items) {
  Strings out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

TEST(RequirementItemTest, ItemsOfBothSourcesFillTheirFields) {
  const auto advice = AdviceRequirementVo::fromJson(
      json{{"id", "m1"}, {"content", "能加夜间模式吗"}, {"userId", "u1"}, {"createTime", kReqStartMs}, {"userName", "xm"}});
  // Each wall object is laid over a bare request. The rows drop fields step by step: a missing
  // status becomes VOTING, missing votes become 0, and the name falls from nickname to account
  // name to the fixed unknown-user text. A creator with only an id still keeps that id.
  const struct {
    const char* name;
    json wall;
    std::string title, content, status, userId, userName;
    std::int64_t votes;
  } cases[] = {
      {"everything given",
       {{"title", "导出"}, {"content", "导出 PDF"}, {"status", "IN_PROGRESS"}, {"voteCount", 3},
        {"creator", {{"id", "u9"}, {"nickName", "小红"}, {"userName", "red"}}}},
       "导出", "导出 PDF", "IN_PROGRESS", "u9", "小红", 3},
      {"no status, votes or creator", json::object(), "", "", "VOTING", "", "未知用户", 0},
      {"a creator without nickname", {{"creator", {{"id", "u8"}, {"userName", "bob"}}}}, "", "", "VOTING", "u8", "bob", 0},
      {"a creator without names", {{"creator", {{"id", "u7"}}}}, "", "", "VOTING", "u7", "未知用户", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto item = requirementFromWall(FeatureRequestVo::fromJson(reqWall("w1", 0, c.wall)));
    EXPECT_TRUE(item.fromWall);
    EXPECT_EQ(item.title, c.title);
    EXPECT_EQ(item.content, c.content);
    EXPECT_EQ(item.status, c.status);
    EXPECT_EQ(item.voteCount, c.votes);
    EXPECT_EQ(item.userId, c.userId);
    EXPECT_EQ(item.userName, c.userName);
  }
  const auto a = requirementFromAdvice(advice);
  EXPECT_FALSE(a.fromWall);
  EXPECT_EQ(a.status, std::nullopt);
  EXPECT_EQ(a.voteCount, 0);
  EXPECT_EQ(a.userId, "u1");
  EXPECT_EQ(a.userName, "xm") << "no nickname: the account name";
  // Works on a copy so that the checks above keep their input. With both names gone the fixed text
  // is used; then a nickname alone is enough.
  auto nameless = advice;
  nameless.userName.reset();
  EXPECT_EQ(requirementFromAdvice(nameless).userName, "未知用户");
  nameless.nickName = "小明";
  EXPECT_EQ(requirementFromAdvice(nameless).userName, "小明");
}

TEST(RequirementItemTest, TheDisplayTextIsTheTitleElseAShortPreviewAndStatusesHaveLabels) {
  RequirementItem item;
  item.title = "导出";
  item.content = "正文";
  EXPECT_EQ(item.displayText(), "导出");
  // An empty title makes the content the source of the text. Outer blanks are dropped, and the
  // line breaks with the spaces around them shrink to a single space.
  item.title.clear();
  item.content = "  第一行\n\n  第二行 ";
  EXPECT_EQ(item.displayText(), "第一行 第二行");
  // 85 characters are cut to the first 80 plus an ellipsis, so the result is longer than 80 by the
  // ellipsis.
  item.content = std::string(85, 'x');
  EXPECT_EQ(item.displayText(), std::string(80, 'x') + "…");
  // The picture marker and its file list are taken out of the text, and a short picture label is
  // put in front instead.
  item.content = "看图【报错图片】[\"a.png\"]";
  EXPECT_EQ(item.displayText(), "[图片] 看图");
  // ON_HOLD stands for a status without a label of its own: it is shown unchanged.
  const std::pair<const char*, const char*> labels[] = {
      {"VOTING", "投票中"}, {"IN_PROGRESS", "开发中"}, {"REJECTED", "已拒绝"}, {"COMPLETED", "已完成"}, {"ON_HOLD", "ON_HOLD"}};
  for (const auto& [status, label] : labels) EXPECT_EQ(requirementStatusLabel(status), label) << status;
}

// Neither source is given in order: the minutes are 5, 1 for advice and 2, 9, 4 for the wall. The
// merge must therefore sort across both, giving 9, 5, 4, 2, 1.
TEST(RequirementItemTest, BothSourcesMergeNewestFirst) {
  std::vector<AdviceRequirementVo> advice;
  for (const auto& [id, minute] : {std::pair{"a1", 5}, std::pair{"a2", 1}})
    advice.push_back(AdviceRequirementVo::fromJson(
        json{{"id", id}, {"content", "x"}, {"userId", "u1"}, {"createTime", kReqStartMs + minute * 60000}}));
  std::vector<FeatureRequestVo> wall;
  for (const auto& [id, minute] : {std::pair{"w1", 2}, std::pair{"w2", 9}, std::pair{"w3", 4}})
    wall.push_back(FeatureRequestVo::fromJson(reqWall(id, minute)));
  EXPECT_EQ(reqIds(mergeRequirements(advice, wall)), (Strings{"w2", "a1", "w3", "w1", "a2"}));
}

class AdviceRequirementsTest : public testing::Test {
 protected:
  void SetUp() override { logIn(test::FakeAdminServer::kTestAdminId, true); }
  // Builds the page state on the app's real wiring, replacing only two dependencies. loggedInUser
  // reads the fixture's user at each call, so a later logIn() also affects states already made.
  // Every state is kept in made so that TearDown can close it.
  std::shared_ptr<FeedbackManagementState> make() {
    auto d = feedbackManagementAppDeps([]() -> Task<std::optional<std::string>> { co_return std::nullopt; });
    d.loggedInUser = [this] { return user; };
    auto s = std::make_shared<FeedbackManagementState>(std::move(d));
    made.push_back(s);
    return s;
  }
  // A reload still on its way (after leaving a conversation) ends without reaching this fixture.
  void TearDown() override {
    // A test may already have closed its page, so pageGone() has to bear a second call.
    for (const auto& s : made) s->pageGone();
  }
  void logIn(const std::string& id, bool isAdmin) {
    user = std::make_shared<User>();
    user->id = id;
    user->isAdmin = isAdmin;
  }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }
  size_t adviceLoads() { return server.requestsTo("/getAdviceRequirements.do").size(); }

  // The order of these members matters. The admin fake and the session are built on server, so it
  // must come first; members are destroyed in reverse, so the fixture lets go of the states before
  // the user and the servers.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  std::shared_ptr<User> user;
  std::vector<std::shared_ptr<FeedbackManagementState>> made;
};

TEST_F(AdviceRequirementsTest, TheListLoadsAdviceThenTheWallAndOnlyWhenItsViewIsChosenEmpty) {
  admin.addAdviceMessage(reqLearnerMsg("m1", "u1", 3, true));
  admin.addAdviceMessage(reqLearnerMsg("m2", "u2", 1, false));
  admin.addAdviceMessage(reqLearnerMsg("m3", "u2", 7, true, std::nullopt));
  admin.setFeatureRequests(json::array({reqWall("w1", 5, {{"title", "导出"}}), reqWall("w2", 0)}));
  auto s = make();
  test::runUntilComplete(s->loadSessions());
  EXPECT_EQ(adviceLoads(), 0u) << "never loaded when the page opens";
  // loading() is already true before the first load, so the wait below cannot end until that load
  // has finished.
  EXPECT_TRUE(s->requirements().loading());

  s->selectView(AdviceView::requirements);
  test::iterateUntil([&] { return !s->requirements().loading(); }, 5s);
  const auto& order = server.requests();
  std::vector<std::string> paths;
  for (const auto& r : order)
    if (r.path == "/getAdviceRequirements.do" || r.path == "/getAllFeatureRequests.do") paths.push_back(r.path);
  EXPECT_EQ(paths, (Strings{"/getAdviceRequirements.do", "/getAllFeatureRequests.do"}));
  // The minutes are 7, 5, 3 and 0. m2 is missing because it carries no tag.
  EXPECT_EQ(reqIds(s->requirements().items()), (Strings{"m3", "w1", "m1", "w2"}));
  EXPECT_EQ(s->requirements().items()[0].userName, "u2-account");
  EXPECT_TRUE(session.toasts().shown.empty());

  s->selectView(AdviceView::sessions);
  s->selectView(AdviceView::requirements);
  // A request that must not happen cannot be waited for, so the loop runs for a while to let an
  // unwanted one show up in the count.
  test::iterateFor(100ms);
  EXPECT_EQ(adviceLoads(), 1u) << "a filled list is not loaded again by the switch";
  s->reloadRequirements();
  // Both conditions are needed: the count shows that the second load has reached the server, but
  // the wall is asked for after that, and only loading() tells when the whole load is over.
  test::iterateUntil([&] { return adviceLoads() == 2u && !s->requirements().loading(); }, 5s);
  EXPECT_EQ(s->requirements().items().size(), 4u);
}

TEST_F(AdviceRequirementsTest, ARefusedAdviceListStillListsTheWallAndErrorsKeepTheOldListQuietly) {
  admin.setFeatureRequests(json::array({reqWall("w1", 1), reqWall("w2", 2), reqWall("w3", 3)}));
  auto s = make();
  // A refusal's own message is shown as it is; a null message is replaced by the default text. In
  // both cases the load goes on to the wall.
  const struct {
    const char* name;
    FakeReply reply;
    const char* toast;
  } refusals[] = {
      {"with its reason", FakeReply::failedResult("FAIL", "x"), "x"},
      {"without one", FakeReply::json({{"code", "FAIL"}, {"success", false}, {"msg", nullptr}}), "加载会话需求失败"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    // Toasts pile up in the session, so they are cleared to let each case expect exactly one.
    session.toasts().shown.clear();
    admin.setAdviceRequirementsAnswer(r.reply);
    test::runUntilComplete(s->requirements().load());
    EXPECT_EQ(toasts(ToastType::error), Strings{r.toast});
    EXPECT_EQ(reqIds(s->requirements().items()), (Strings{"w3", "w2", "w1"}));
  }

  // Two failures follow, one at each step: an HTTP 500 for the advice list, then a wall entry
  // without an id. Unlike a refusal, neither shows a toast or touches the three items left by the
  // loads above; the failure is only logged, and loading() still ends as false.
  session.toasts().shown.clear();
  admin.setAdviceRequirementsAnswer(FakeReply::withStatus(500));
  test::runUntilComplete(s->requirements().load());
  admin.setAdviceRequirementsAnswer(std::nullopt);
  server.on("GET", "/getAllFeatureRequests.do", FakeReply::json(json::array({{{"title", "no id"}}})));
  test::runUntilComplete(s->requirements().load());
  EXPECT_FALSE(s->requirements().loading());
  EXPECT_EQ(reqIds(s->requirements().items()), (Strings{"w3", "w2", "w1"}));
  EXPECT_TRUE(session.toasts().shown.empty());
  EXPECT_TRUE(session.logged(LogLevel::error, "加载需求失败"));
}

// Two identities have to change together: the fixture's user, which the page state reads, and
// currentUser in the API sources, which the requests are made with.
TEST_F(AdviceRequirementsTest, ANonAdminIsRefusedTheAdviceRequirementsAndSeesTheWall) {
  logIn("learner-3", false);
  const ApiSources saved = DefaultApiEnvironment::sources();
  ApiSources sources = saved;
  sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-3", std::nullopt, std::nullopt}; };
  DefaultApiEnvironment::installSources(sources);
  // The installed sources outlive this test, so they are put back by a destructor, which also runs
  // if the test leaves early. Otherwise later tests would send their requests as this learner.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  admin.addAdviceMessage(reqLearnerMsg("m1", "u1", 3, true));
  admin.setFeatureRequests(json::array({reqWall("w1", 1)}));
  auto s = make();
  test::runUntilComplete(s->requirements().load());
  EXPECT_EQ(toasts(ToastType::error), Strings{"需要管理员权限"});
  EXPECT_EQ(reqIds(s->requirements().items()), Strings{"w1"});
}

TEST_F(AdviceRequirementsTest, AClosedPageKeepsItsListButTheRefusalIsStillShown) {
  admin.setAdviceRequirementsAnswer(FakeReply::failedResult("FAIL", "x"));
  admin.setFeatureRequests(json::array({reqWall("w1", 1)}));
  // The delay holds the load open between its two steps, leaving time to close the page after the
  // refusal but before the wall's answer.
  admin.delayPath("/getAllFeatureRequests.do", 300ms);
  auto s = make();
  // Detached because the test must act while the load is still running; waiting for its end would
  // be too late to close the page.
  engine::detach(s->requirements().load());
  test::iterateUntil([&] { return !server.requestsTo("/getAllFeatureRequests.do").empty(); }, 5s);
  s->pageGone();
  // 600ms is well past the 300ms delay, so the late wall answer has arrived by the time the list
  // is checked and found still empty.
  test::iterateFor(600ms);
  EXPECT_EQ(toasts(ToastType::error), Strings{"x"});
  EXPECT_TRUE(s->requirements().items().empty());
}

TEST_F(AdviceRequirementsTest, TaggingInTheConversationReloadsTheList) {
  admin.addAdviceMessage(reqLearnerMsg("m1", "u1", 3, false));
  auto s = make();
  AdviceSessionVo learner;
  learner.userId = "u1";
  test::runUntilComplete(s->conversation().load(learner));
  // The message starts untagged, and the reload is part of what toggleRequirementTag() completes,
  // so no extra wait is needed. Finding m1 in the list shows that the reload came after the server
  // had stored the tag.
  test::runUntilComplete(s->conversation().toggleRequirementTag(s->conversation().messages()[0]));
  EXPECT_EQ(adviceLoads(), 1u);
  EXPECT_EQ(reqIds(s->requirements().items()), Strings{"m1"});
}

TEST_F(AdviceRequirementsTest, AnAdviceRequirementOpensItsLearnersConversationAtTheMessage) {
  admin.setAdviceSessions(json::array({{{"userId", "u1"}, {"nickName", "会话里的名字"}, {"unviewedCount", 0},
                                         {"totalCount", 9}, {"requirementCount", 1}}}));
  // Only a2 is tagged among u1's five messages, so the highlight has to pick it out of the middle.
  // With b1 at minute 9 and a2 at minute 2, b1 is listed first.
  for (int i = 0; i < 5; ++i) admin.addAdviceMessage(reqLearnerMsg("a" + std::to_string(i), "u1", i, i == 2));
  admin.addAdviceMessage(reqLearnerMsg("b1", "u2", 9, true, "小红"));
  auto s = make();
  test::runUntilComplete(s->loadSessions());
  test::runUntilComplete(s->requirements().load());
  // A copy, so the items opened below do not depend on what open() does to the state's own list.
  const auto items = s->requirements().items();
  ASSERT_EQ(reqIds(items), (Strings{"b1", "a2"}));

  test::runUntilComplete(s->requirements().open(items[1]));
  EXPECT_EQ(s->view(), AdviceView::detail);
  EXPECT_EQ(s->conversation().session()->nickName, "会话里的名字") << "the loaded session";
  EXPECT_EQ(s->conversation().session()->totalCount, 9);
  EXPECT_EQ(s->conversation().highlighted(), "a2");

  // The loaded sessions hold only u1, so for u2 a session is made up from the item itself: its
  // user and name, no message counts, and a requirement count of 1.
  test::runUntilComplete(s->requirements().open(items[0]));
  const auto& fallback = *s->conversation().session();
  EXPECT_EQ(fallback.userId, "u2");
  EXPECT_EQ(AdviceConversation::title(fallback), "与 小红 的对话");
  EXPECT_EQ(fallback.unviewedCount, 0);
  EXPECT_EQ(fallback.totalCount, 0);
  EXPECT_EQ(fallback.requirementCount, 1);
  EXPECT_EQ(s->conversation().highlighted(), "b1");

  // Same learner, but an id that is not among the conversation's messages. The info toast takes
  // the place of the highlight, and the one left from b1 must be gone.
  RequirementItem older = items[0];
  older.id = "long-ago";
  test::runUntilComplete(s->requirements().open(older));
  EXPECT_EQ(toasts(ToastType::info), Strings{AdviceConversation::kOlderThanLatest});
  EXPECT_FALSE(s->conversation().highlighted());
  s->conversation().leave();
  EXPECT_EQ(s->view(), AdviceView::sessions) << "back leads to the sessions";
}

}  // namespace
}  // namespace vokra
