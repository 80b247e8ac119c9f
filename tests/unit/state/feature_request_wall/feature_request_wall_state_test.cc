// The feature request wall's state over fake server calls and a remembered-votes store in memory:
// the first load, voting with its refusals, the memory per user, creating and deleting.

#include "app/state/feature_request_wall/feature_request_wall_state.h"

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/services/toast_util.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// Drives the wall's state through its public calls, with each dependency replaced by a lambda over
// the fixture's fields. A test sets the fields that decide how the fakes answer, calls open() for
// a freshly loaded state, acts on it, and then reads the recorded calls and toasts. The remembered
// votes live in the fixture, not in the state, so they outlast a reopening as they would on a
// device. Nothing runs in parallel: each task is run to completion before the next check.
FeatureRequestVo wallItem(const std::string& id, std::optional<std::int64_t> votes) {
  FeatureRequestVo r;
  r.id = id;
  r.title = "标题 " + id;
  r.status = "VOTING";
  r.voteCount = votes;
  r.createTime = DateTime::local(2025, 6, 1);
  return r;
}

Result<nlohmann::json> answer(bool success, std::optional<std::string> msg = std::nullopt) {
  return Result<nlohmann::json>(success ? "0" : "1", std::move(msg), success);
}

class FeatureRequestWall : public testing::Test {
 protected:
  void SetUp() override { ToastUtil::install(toasts); }
  // The page is closed while the toast recorder is still installed. The recorder is then taken out
  // because it is installed through a static call and would otherwise stay for later tests.
  void TearDown() override {
    if (state) state->pageGone();
    ToastUtil::install(nullptr);
  }
  // Replaces the user object. The state asks for the user through a lambda, so a login takes
  // effect even on a wall that is already open.
  void logIn(const std::string& id, bool admin = false) {
    user = std::make_shared<User>();
    user->id = id;
    user->isAdmin = admin;
  }
  // Closes the page of an earlier state, then builds a new one and waits for its opening to
  // finish. The returned reference points into the state field, so don't use it after the next
  // call of open().
  FeatureRequestWallState& open() {
    FeatureRequestWallState::Deps d{
        .user = [this] { return user; },
        .getAllFeatureRequests = [this]() -> Task<std::vector<FeatureRequestVo>> {
          // Counted before the throw, so a failed load is counted as well.
          ++listCalls;
          if (listFails) throw std::runtime_error("offline");
          co_return server;
        },
        .vote = [this](const std::string& id, const std::string& uid) -> Task<Result<nlohmann::json>> {
          // Recorded before the throw, which lets the timeout case still check that one vote went
          // out.
          votes.emplace_back(id, uid);
          if (voteThrows) throw std::runtime_error("timeout");
          co_return voteAnswer;
        },
        .report = [this](const std::string& id, const std::string& content,
                         const std::string& uid) -> Task<Result<std::string>> {
          reports.push_back({id, content, uid});
          co_return Result<std::string>(reportOk ? "0" : "1", std::nullopt, reportOk);
        },
        .create = [this](const std::string& t, const std::string& c, const std::string& cat,
                         const std::string& uid) -> Task<Result<FeatureRequestVo>> {
          created.push_back({t, c, cat, uid});
          co_return Result<FeatureRequestVo>(createOk ? "0" : "1", createMsg, createOk);
        },
        .remove = [this](const std::string& id, const std::string& admin) -> Task<Result<nlohmann::json>> {
          deletes.emplace_back(id, admin);
          co_return answer(true);
        },
        .confirmDelete = [this](const FeatureRequestVo&) -> Task<bool> { co_return confirm; },
        .readVotes = [this](const std::string& key) -> std::optional<std::vector<std::string>> {
          auto it = prefs.find(key);
          // A key never written reads as nullopt, not as an empty list, so the state meets both a
          // device without memory and one with it.
          if (it == prefs.end()) return std::nullopt;
          return it->second;
        },
        .writeVotes = [this](const std::string& key, const std::vector<std::string>& ids) -> Task<bool> {
          prefs[key] = ids;
          co_return true;
        },
    };
    if (state) state->pageGone();
    state = FeatureRequestWallState::create(std::move(d));
    runUntilComplete(state->open());
    return *state;
  }
  // Gives nullopt both for an unknown id and for a request without a count. In the voting cases it
  // stands for the second: "a" starts without a count and a refusal must leave it so.
  std::optional<std::int64_t> countOf(const std::string& id) {
    for (const auto& r : state->requests())
      if (r.id == id) return r.voteCount;
    return std::nullopt;
  }

  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::shared_ptr<FeatureRequestWallState> state;
  std::shared_ptr<User> user;
  // The fakes for voting and deleting don't touch this list. A changed count or a vanished row in
  // the state therefore comes from the state itself, not from a reload.
  std::vector<FeatureRequestVo> server = {wallItem("a", std::nullopt), wallItem("b", 4)};
  std::map<std::string, std::vector<std::string>> prefs;
  std::vector<std::pair<std::string, std::string>> votes, deletes;
  std::vector<std::vector<std::string>> created, reports;
  bool reportOk = true;
  Result<nlohmann::json> voteAnswer = answer(true);
  bool voteThrows = false, listFails = false, confirm = false, createOk = true;
  std::optional<std::string> createMsg;
  int listCalls = 0;
};

TEST_F(FeatureRequestWall, TheFirstLoadAndAFailedReloadKeepsTheList) {
  auto& s = open();
  EXPECT_FALSE(s.loading());
  ASSERT_EQ(s.shown().size(), 2u);
  EXPECT_EQ(s.shown()[0].id, "b") << "hot: most votes first";
  // The reload throws, yet both rows stay and no toast is shown.
  listFails = true;
  runUntilComplete(s.loadRequests());
  EXPECT_EQ(s.requests().size(), 2u);
  EXPECT_TRUE(toasts->shown.empty());
}

TEST_F(FeatureRequestWall, VotingAndItsRefusals) {
  // One reply of the server, or a throw, with what must follow from it: the count of "a", whether
  // the vote is remembered, and the toast.
  struct Case {
    const char* name;
    Result<nlohmann::json> reply;
    bool throws;
    std::optional<std::int64_t> count;
    bool remembered;
    ToastType toast;
    std::string text;
  };
  // The second-vote refusal is the odd one: the vote is remembered as after a success, but the
  // count stays missing and the toast is information, not an error. The other failures leave no
  // memory, so the user can try again.
  const std::vector<Case> cases = {
      {"success: a missing count becomes 1", answer(true), false, 1, true, ToastType::success, "投票成功"},
      {"the server's second-vote refusal", answer(false, "您已经投过票了"), false, std::nullopt, true, ToastType::info,
       "您已经为此需求投过票了"},
      {"another refusal with its msg", answer(false, "需求已关闭"), false, std::nullopt, false, ToastType::error, "需求已关闭"},
      {"a refusal without msg", answer(false, ""), false, std::nullopt, false, ToastType::error, "投票失败"},
      {"a failed call", answer(true), true, std::nullopt, false, ToastType::error, "投票失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same user votes for the same request in each case. Without this the vote remembered by
    // the first case would stop the next one before it reached the server.
    prefs.clear();
    votes.clear();
    toasts->shown.clear();
    logIn("u1");
    voteAnswer = c.reply;
    voteThrows = c.throws;
    auto& s = open();
    runUntilComplete(s.vote("a"));
    // A failed ASSERT leaves the test, so votes[0] below is not read from an empty list.
    ASSERT_EQ(votes.size(), 1u);
    EXPECT_EQ(votes[0], (std::pair<std::string, std::string>{"a", "u1"}));
    EXPECT_EQ(countOf("a"), c.count);
    EXPECT_EQ(s.hasVoted("a"), c.remembered);
    // The memory must reach the store too, under a key ending in the user's id, and not just the
    // running state.
    EXPECT_EQ(prefs.count("voted_feature_requests_u1") > 0, c.remembered);
    EXPECT_EQ(toasts->texts(c.toast), std::vector<std::string>{c.text});
  }
}

TEST_F(FeatureRequestWall, AVoteIsRememberedPerUserAndNotSentTwice) {
  logIn("u1");
  auto& s = open();
  // Taken after the opening load, so the check below isolates what the vote itself requests.
  const int loads = listCalls;
  runUntilComplete(s.vote("b"));
  // The count goes from 4 to 5 locally, since the fake server's own row still says 4.
  EXPECT_EQ(countOf("b"), 5);
  EXPECT_EQ(listCalls, loads) << "no second list request";
  EXPECT_EQ(prefs["voted_feature_requests_u1"], std::vector<std::string>{"b"});
  runUntilComplete(s.vote("b"));
  EXPECT_EQ(votes.size(), 1u) << "the second tap sends nothing";
  EXPECT_EQ(toasts->texts(ToastType::info), std::vector<std::string>{"您已经为此需求投过票了"});

  // Reopened: the memory is read back; another user on the device has not voted.
  EXPECT_TRUE(open().hasVoted("b"));
  logIn("u2");
  // The store still holds u1's vote for "b". The key differs by user id, so u2 starts without it.
  EXPECT_FALSE(open().hasVoted("b"));
  user.reset();
  auto& guest = open();
  runUntilComplete(guest.vote("a"));
  EXPECT_EQ(toasts->texts(ToastType::info).back(), "请先登录");
  EXPECT_EQ(FeatureRequestWallState::votedPrefsKey(nullptr), std::nullopt);
  // A user whose id is empty gets no key, just like a missing user, so no memory is kept under a
  // key without an owner.
  User empty;
  EXPECT_EQ(FeatureRequestWallState::votedPrefsKey(&empty), std::nullopt);
}

TEST_F(FeatureRequestWall, CreatingResetsSortAndCategoryAndReloads) {
  logIn("u1");
  auto& s = open();
  s.setTab(3);
  s.setCategory("INTERACTION");
  // Text that is blank after trimming is refused before any server call. The two toasts come in
  // the order of the two attempts, title first.
  EXPECT_FALSE(runUntilComplete(s.createRequest("  ", "desc", "INTERACTION")));
  EXPECT_FALSE(runUntilComplete(s.createRequest("t", " \n", "INTERACTION")));
  EXPECT_EQ(toasts->texts(ToastType::info), (std::vector<std::string>{"请填写需求标题", "请填写需求描述"}));
  EXPECT_TRUE(created.empty());

  createOk = false;
  createMsg = "标题过长";
  EXPECT_FALSE(runUntilComplete(s.createRequest("t", "d", "INTERACTION")));
  EXPECT_EQ(toasts->texts(ToastType::error), std::vector<std::string>{"标题过长"});

  // createMsg stays set from the failed attempt, so the success toast checked below is the state's
  // own text and not the message in the reply.
  createOk = true;
  const int loads = listCalls;
  EXPECT_TRUE(runUntilComplete(s.createRequest("  新想法 ", " 细节 ", "INTERACTION")));
  EXPECT_EQ(created.back(), (std::vector<std::string>{"新想法", "细节", "INTERACTION", "u1"}));
  EXPECT_EQ(s.sort(), FeatureRequestSortMode::newest);
  EXPECT_EQ(s.category(), "ALL");
  EXPECT_EQ(s.tab(), 3) << "the tab stays";
  // Creating costs one list request, unlike a vote, which changes the count in place.
  EXPECT_EQ(listCalls, loads + 1);
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"提交成功，感谢你的建议！"});
}

TEST_F(FeatureRequestWall, ReportingChecksTheReasonAndTheUser) {
  auto& s = open();
  // Nobody is logged in here either, but the toast is about the reason: the reason is checked
  // before the user.
  EXPECT_FALSE(runUntilComplete(s.report("a", "   ")));
  EXPECT_FALSE(runUntilComplete(s.report("a", "spam"))) << "nobody logged in";
  EXPECT_EQ(toasts->texts(ToastType::info), (std::vector<std::string>{"请填写举报原因", "请先登录"}));
  logIn("u1");
  reportOk = false;
  // The refusal carries no message, so the fallback text is shown.
  EXPECT_FALSE(runUntilComplete(s.report("a", " spam ")));
  EXPECT_EQ(toasts->texts(ToastType::error), std::vector<std::string>{"举报失败"});
  reportOk = true;
  EXPECT_TRUE(runUntilComplete(s.report("a", " spam ")));
  // The reason is sent without its surrounding spaces.
  EXPECT_EQ(reports.back(), (std::vector<std::string>{"a", "spam", "u1"}));
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"举报成功"});
}

TEST_F(FeatureRequestWall, OnlyAnAdminDeletesAndOnlyOnConfirmation) {
  logIn("u1");
  // Confirmation would be given, so the missing delete call can be put down to the role alone.
  confirm = true;
  auto& learner = open();
  runUntilComplete(learner.deleteRequest("a"));
  EXPECT_TRUE(deletes.empty());
  EXPECT_EQ(toasts->texts(ToastType::error), std::vector<std::string>{"权限不足"});

  logIn("admin1", true);
  confirm = false;
  auto& admin = open();
  runUntilComplete(admin.deleteRequest("a"));
  EXPECT_TRUE(deletes.empty()) << "the barrier answers no";
  confirm = true;
  runUntilComplete(admin.deleteRequest("a"));
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0], (std::pair<std::string, std::string>{"a", "admin1"}));
  // The fake server still lists both requests. A size of 1 shows that the row was removed from the
  // loaded list and not by fetching it again.
  EXPECT_EQ(admin.requests().size(), 1u);
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"需求已删除"});
}

}  // namespace
}  // namespace vokra
