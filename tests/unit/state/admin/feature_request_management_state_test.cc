// The staff pages of the feature request wall over fake server calls and dialogs: the status chips
// and card texts, the role check after each dialog, the outcomes of status changes and deletions, the
// quiet list failures, the report list fetched again after a deletion, and answers that arrive after
// the page went.

#include "app/state/admin/feature_request_management/feature_request_management_state.h"

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/services/toast_util.h"
#include "app/state/admin/feature_request_management/feature_request_cards.h"
#include "app/state/admin/feature_request_management/feature_request_report_management_state.h"
#include "app/util/completion.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Drives the two staff pages, requests and reports, against fakes for the server calls and the
// dialogs. Each fixture passes lambdas that read its own fields, so a test steers the next call by
// setting a field and then reads back the recorded calls, the list and the toasts. An action runs
// in a fixed order: dialog, role check, server call, then the outcome. The pages differ after a
// success: the request page edits the list it holds, while the report page loads its list again.
// Pages are told they are gone before they are replaced or the toasts are removed.
FeatureRequestVo managedItem(const std::string& id, std::optional<std::string> status) {
  FeatureRequestVo r;
  r.id = id;
  r.title = "标题 " + id;
  r.status = std::move(status);
  r.createTime = DateTime::local(2025, 6, 1);
  return r;
}

// The message stays optional so that a refusal with none and one with an empty text can be told
// apart; both must lead to the fallback toast.
Result<nlohmann::json> managedAnswer(bool success, std::optional<std::string> msg = std::nullopt) {
  return Result<nlohmann::json>(success ? "SUCCESS" : "FAIL", std::move(msg), success);
}

// The role has three states, and an unset one must be refused just like false.
std::shared_ptr<User> managedUser(const std::string& id, std::optional<bool> admin) {
  auto u = std::make_shared<User>();
  u->id = id;
  u->isAdmin = admin;
  return u;
}

TEST(FeatureRequestCards, StatusChips) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::string label;
    std::uint32_t colour;
    std::optional<FeatureRequestStatus> status;
  };
  // The match is exact: lower-case "voting" is unknown, so it keeps its raw text, turns grey and
  // has no status. A missing text is different and counts as voting.
  const Case cases[] = {
      {"voting", "VOTING", "投票中", 0xFF2196F3, FeatureRequestStatus::voting},
      {"in progress", "IN_PROGRESS", "开发中", 0xFFFF9800, FeatureRequestStatus::inProgress},
      {"rejected", "REJECTED", "已拒绝", 0xFFF44336, FeatureRequestStatus::rejected},
      {"completed", "COMPLETED", "已完成", 0xFF4CAF50, FeatureRequestStatus::completed},
      {"missing reads as voting", std::nullopt, "投票中", 0xFF2196F3, FeatureRequestStatus::voting},
      {"unknown shown raw in grey", "WHATEVER", "WHATEVER", 0xFF9E9E9E, std::nullopt},
      {"case matters", "voting", "voting", 0xFF9E9E9E, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chip = featureRequestStatusChip(c.text);
    EXPECT_EQ(chip.label, c.label);
    EXPECT_EQ(chip.colour, c.colour);
    EXPECT_EQ(chip.status, c.status);
  }
}

TEST(FeatureRequestCards, PersonAndDates) {
  struct Case {
    const char* name;
    std::optional<UserVo> person;
    std::string initial, nick;
  };
  UserVo full;
  full.nickName = "  小明";
  full.userName = "ming";
  UserVo nameOnly;
  nameOnly.userName = "bob";
  UserVo blankNick;
  blankNick.nickName = " ";
  blankNick.userName = "carl";
  // The initial and the nick follow different rules. With just a user name, bob gives the initial
  // B but the nick stays 匿名用户. A nickname of one blank still counts as present, so carl is not
  // used and the initial becomes a question mark. The initial skips leading blanks, while the nick
  // keeps them.
  const Case cases[] = {
      {"nickname first", full, "小", "  小明"},
      {"user name without a nickname", nameOnly, "B", "匿名用户"},
      {"a blank nickname is not replaced by the user name", blankNick, "?", " "},
      {"nobody", UserVo{}, "?", "匿名用户"},
      {"no person", std::nullopt, "?", "匿名用户"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(featureRequestPersonInitial(c.person), c.initial);
    EXPECT_EQ(featureRequestPersonNick(c.person), c.nick);
  }
  EXPECT_EQ(featureRequestDay(DateTime::local(2024, 3, 5, 9, 7)), "2024-03-05");
  EXPECT_EQ(featureRequestMinute(DateTime::local(2024, 3, 5, 9, 7, 59)), "2024-03-05 09:07");
  // The UTC value is printed as it stands; converting it to local time could move it into the next
  // year.
  EXPECT_EQ(featureRequestMinute(DateTime::utc(2024, 12, 31, 23, 59)), "2024-12-31 23:59") << "in its own zone";
}

// Fixture for the request page. The fakes look at its fields at the moment of each call, so a test
// can change the user, the answer or the dialog's choice after open() and the same page sees it.
class FeatureRequestManagement : public testing::Test {
 protected:
  void SetUp() override { ToastUtil::install(toasts); }
  // The page goes first, so nothing it still has running reports to a toast sink that is being
  // removed.
  void TearDown() override {
    if (state) state->pageGone();
    ToastUtil::install(nullptr);
  }
  // Makes a new page and loads it to the end, which adds one to listCalls. Calling it again
  // replaces the page, so a test can loop over cases with a fresh list each time.
  FeatureRequestManagementState& open() {
    FeatureRequestManagementState::Deps d{
        .user = [this] { return user; },
        .getAllFeatureRequests = [this]() -> Task<std::vector<FeatureRequestVo>> {
          ++listCalls;
          // When set, the call hangs here until the test completes it, and neither listFails nor
          // server is looked at.
          if (pendingList) co_return co_await pendingList->wait();
          if (listFails) throw std::runtime_error("offline");
          co_return server;
        },
        .updateStatus = [this](const std::string& id, const std::string& status,
                               const std::string& admin) -> Task<Result<nlohmann::json>> {
          // Recorded before any wait or throw, so a test can see that the call was made while its
          // answer is still open.
          updates.push_back({id, status, admin});
          if (pendingAnswer) co_return co_await pendingAnswer->wait();
          if (callThrows) throw std::runtime_error("timeout");
          co_return answer;
        },
        .remove = [this](const std::string& id, const std::string& admin) -> Task<Result<nlohmann::json>> {
          deletes.push_back({id, admin});
          if (callThrows) throw std::runtime_error("timeout");
          co_return answer;
        },
        .chooseStatus = [this](const FeatureRequestVo& r) -> Task<std::optional<FeatureRequestStatus>> {
          // Recorded even when the choice is empty, which lets a test tell a cancelled dialog from
          // one that was never shown.
          asked.push_back(r.id);
          co_return choice;
        },
        .confirmDelete = [this](const FeatureRequestVo& r) -> Task<bool> {
          asked.push_back(r.id);
          co_return confirm;
        },
    };
    // The old page is closed before its pointer is overwritten, since TearDown reaches just the
    // last one.
    if (state) state->pageGone();
    state = FeatureRequestManagementState::create(std::move(d));
    runUntilComplete(state->loadRequests());
    return *state;
  }
  // A missing status is a valid answer here, so an absent item needs its own marker; returning
  // nullopt for both would hide a wrongly removed row. With duplicate ids the first one counts.
  std::optional<std::string> statusOf(const std::string& id) {
    for (const auto& r : state->requests())
      if (r.id == id) return r.status;
    return "<gone>";
  }
  Strings ids() {
    Strings out;
    for (const auto& r : state->requests()) out.push_back(r.id);
    return out;
  }

  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::shared_ptr<FeatureRequestManagementState> state;
  std::shared_ptr<User> user = managedUser("admin-1", true);
  // The order is deliberately neither by id nor by status, so any sorting by the page would show.
  // Item a has no status, which makes a written status visible.
  std::vector<FeatureRequestVo> server = {managedItem("c", "COMPLETED"), managedItem("a", std::nullopt),
                                          managedItem("b", "IN_PROGRESS")};
  // Empty means the fakes answer at once; a test that needs a call in flight fills one of these
  // first.
  std::optional<Completion<std::vector<FeatureRequestVo>>> pendingList;
  std::optional<Completion<Result<nlohmann::json>>> pendingAnswer;
  bool listFails = false, callThrows = false, confirm = true;
  // Empty stands for a dialog closed without a choice, which is also the starting state.
  std::optional<FeatureRequestStatus> choice;
  Result<nlohmann::json> answer = managedAnswer(true);
  int listCalls = 0;
  std::vector<Strings> updates, deletes;
  Strings asked;
};

TEST_F(FeatureRequestManagement, TheListInTheServersOrderAndAFailedReloadKeepsIt) {
  // This page gets no callbacks and is never loaded, so the check sees the state right after
  // create.
  FeatureRequestManagementState::Deps d;
  auto fresh = FeatureRequestManagementState::create(std::move(d));
  EXPECT_TRUE(fresh->loading()) << "the spinner shows when the page opens";

  auto& s = open();
  EXPECT_FALSE(s.loading());
  EXPECT_EQ(ids(), (Strings{"c", "a", "b"})) << "neither sorted nor filtered";
  listFails = true;
  // The revision must rise even though the reload fails and the list stays the same, because the
  // end of loading is a change to show too.
  const auto before = s.revision();
  runUntilComplete(s.loadRequests());
  EXPECT_EQ(ids(), (Strings{"c", "a", "b"}));
  EXPECT_FALSE(s.loading());
  EXPECT_GT(s.revision(), before);
  EXPECT_TRUE(toasts->shown.empty()) << "a failed list says nothing";
}

TEST_F(FeatureRequestManagement, TheRoleIsCheckedAfterTheChoiceAndBeforeAnyCall) {
  struct Case {
    const char* name;
    std::shared_ptr<User> user;
  };
  const Case cases[] = {
      {"nobody logged in", nullptr},
      {"a learner", managedUser("u1", false)},
      {"no role recorded", managedUser("u2", std::nullopt)},
  };
  // updates and deletes are not cleared between the cases, so one stray call in any of them fails
  // the rest as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toasts->shown.clear();
    asked.clear();
    user = c.user;
    auto& s = open();
    choice = FeatureRequestStatus::rejected;
    runUntilComplete(s.changeStatus("a"));
    EXPECT_EQ(asked, Strings{"a"}) << "the dialog comes first";
    runUntilComplete(s.deleteRequest("a"));
    // One toast for the status change and one for the deletion, in that order.
    EXPECT_EQ(toasts->texts(ToastType::error), (Strings{"权限不足", "权限不足"}));
    EXPECT_TRUE(updates.empty());
    EXPECT_TRUE(deletes.empty());
    EXPECT_EQ(statusOf("a"), std::nullopt);
  }
  // A cancelled dialog ends before the check: nothing is said.
  toasts->shown.clear();
  // The page of the last case is still open and its user has no role. Silence therefore proves
  // that a cancelled dialog returns before the role is looked at, as the check would have raised a
  // toast.
  choice.reset();
  confirm = false;
  runUntilComplete(state->changeStatus("a"));
  runUntilComplete(state->deleteRequest("a"));
  EXPECT_TRUE(toasts->shown.empty());
}

TEST_F(FeatureRequestManagement, StatusChangeOutcomes) {
  struct Case {
    const char* name;
    Result<nlohmann::json> answer;
    bool throws;
    std::optional<std::string> status;
    Strings success, error;
  };
  // The refusals and the thrown call leave item a without a status. The server's own text is shown
  // if it has any, and otherwise the fallback, which the thrown call uses too.
  const Case cases[] = {
      {"accepted", managedAnswer(true), false, "REJECTED", {"状态已更新"}, {}},
      {"refused with a message", managedAnswer(false, "需要管理员权限"), false, std::nullopt, {}, {"需要管理员权限"}},
      {"refused without one", managedAnswer(false), false, std::nullopt, {}, {"更新失败"}},
      {"refused with an empty one", managedAnswer(false, ""), false, std::nullopt, {}, {"更新失败"}},
      {"the call fails", managedAnswer(true), true, std::nullopt, {}, {"更新失败"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toasts->shown.clear();
    updates.clear();
    answer = c.answer;
    callThrows = c.throws;
    // The fake list is never changed by an update, so each new page starts again with no status on
    // a and a "REJECTED" seen below comes from this case alone.
    auto& s = open();
    choice = FeatureRequestStatus::rejected;
    runUntilComplete(s.changeStatus("a"));
    // An assertion, because updates[0] is read next; it also shows that a failed call is not tried
    // again.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Strings{"a", "REJECTED", "admin-1"}));
    EXPECT_EQ(statusOf("a"), c.status);
    EXPECT_EQ(toasts->texts(ToastType::success), c.success);
    EXPECT_EQ(toasts->texts(ToastType::error), c.error);
  }
  // The five loads are the five open() calls, so the new status on the page was set locally and
  // not fetched.
  EXPECT_EQ(listCalls, 5) << "one list per page opened, none after a change";
}

TEST_F(FeatureRequestManagement, ChoosingTheCurrentStatusStillSendsIt) {
  auto& s = open();
  choice = FeatureRequestStatus::voting;
  runUntilComplete(s.changeStatus("a"));  // no status: reads as voting
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0][1], "VOTING");
  // The status goes from missing to an explicit "VOTING", although the chip looks the same before
  // and after.
  EXPECT_EQ(statusOf("a"), "VOTING");
  EXPECT_EQ(toasts->texts(ToastType::success), Strings{"状态已更新"});
  choice.reset();
  runUntilComplete(s.changeStatus("b"));
  EXPECT_EQ(updates.size(), 1u) << "取消 sends nothing";
}

TEST_F(FeatureRequestManagement, DeletingRemovesEveryCopyOnlyOnSuccess) {
  // Added before open(), as the page holds what it loaded and would not see a later change to
  // server.
  server.push_back(managedItem("a", "REJECTED"));  // the same id twice
  auto& s = open();
  confirm = false;
  runUntilComplete(s.deleteRequest("a"));
  EXPECT_TRUE(deletes.empty()) << "a dialog closed without 删除 deletes nothing";

  confirm = true;
  // Three failures in a row: no message, a message, and a thrown call. The texts below must come
  // in that order, and all four rows must still be there.
  answer = managedAnswer(false);
  runUntilComplete(s.deleteRequest("a"));
  answer = managedAnswer(false, "需求不存在");
  runUntilComplete(s.deleteRequest("a"));
  callThrows = true;
  runUntilComplete(s.deleteRequest("a"));
  EXPECT_EQ(toasts->texts(ToastType::error), (Strings{"删除失败", "需求不存在", "删除失败"}));
  EXPECT_EQ(ids(), (Strings{"c", "a", "b", "a"}));

  callThrows = false;
  answer = managedAnswer(true);
  runUntilComplete(s.deleteRequest("a"));
  EXPECT_EQ(deletes.back(), (Strings{"a", "admin-1"}));
  // Both rows with id a are gone, so removal goes by id and does not stop at the first match.
  EXPECT_EQ(ids(), (Strings{"c", "b"}));
  EXPECT_EQ(toasts->texts(ToastType::success), Strings{"删除成功"});
  // Still the single load from open(), so the rows were removed on the page itself.
  EXPECT_EQ(listCalls, 1);
}

TEST_F(FeatureRequestManagement, AnswersAfterThePageWentChangeNothing) {
  auto& s = open();
  // Set before the task starts so that its server call hangs and the page can go while the answer
  // is open.
  pendingAnswer.emplace();
  choice = FeatureRequestStatus::completed;
  bool done = false;
  // Started without waiting, since runUntilComplete would not return while the answer is held
  // back.
  engine::startTask(s.changeStatus("a"), [&done](std::exception_ptr) { done = true; });
  // Waits until the call is really out; otherwise the page could go before the dialog step and the
  // test would check a different path.
  test::iterateUntil([&] { return updates.size() == 1; }, 2s);
  // Set after open(), whose own load had to finish normally to give the page its three rows.
  pendingList.emplace();
  bool listed = false;
  engine::startTask(s.loadRequests(), [&listed](std::exception_ptr) { listed = true; });
  s.pageGone();
  // Read after pageGone, so the comparison below covers just what the late answers do.
  const auto revision = s.revision();
  pendingAnswer->complete(managedAnswer(true));
  pendingList->complete({managedItem("z", "VOTING")});
  // Both tasks must have run to their end before the checks, or unchanged values would prove
  // nothing.
  test::iterateUntil([&] { return done && listed; }, 2s);
  EXPECT_EQ(statusOf("a"), std::nullopt);
  EXPECT_EQ(ids(), (Strings{"c", "a", "b"}));
  EXPECT_EQ(s.revision(), revision);
  EXPECT_TRUE(toasts->shown.empty());
}

// Fixture for the report page, built like the one above. Its fake deletion also changes the
// server's list, because this page is expected to fetch again.
class FeatureRequestReports : public testing::Test {
 protected:
  void SetUp() override { ToastUtil::install(toasts); }
  void TearDown() override {
    if (state) state->pageGone();
    ToastUtil::install(nullptr);
  }
  FeatureRequestReportManagementState& open() {
    FeatureRequestReportManagementState::Deps d{
        .user = [this] { return user; },
        .getAllFeatureRequestReports = [this]() -> Task<std::vector<FeatureRequestReportVo>> {
          ++listCalls;
          if (listFails) throw std::runtime_error("offline");
          co_return server;
        },
        .remove = [this](const std::string& id, const std::string& admin) -> Task<Result<nlohmann::json>> {
          deletes.push_back({id, admin});
          // Drops the reports of the deleted request on the server side, so the page can show the
          // shorter list after a new load. The test for a request comes first because r4 has none.
          if (answer.success) std::erase_if(server, [&](const auto& r) { return r.featureRequest && r.featureRequest->id == id; });
          co_return answer;
        },
        .confirmDelete = [this]() -> Task<bool> {
          ++asked;
          co_return confirm;
        },
    };
    if (state) state->pageGone();
    state = FeatureRequestReportManagementState::create(std::move(d));
    runUntilComplete(state->loadReports());
    return *state;
  }
  // Without a request id the report stands alone, which no deletion by request may touch.
  static FeatureRequestReportVo report(const std::string& id, std::optional<std::string> requestId) {
    FeatureRequestReportVo r;
    r.id = id;
    r.content = "理由 " + id;
    r.createTime = DateTime::local(2025, 6, 1, 8, 30);
    if (requestId) r.featureRequest = managedItem(*requestId, "VOTING");
    return r;
  }
  Strings ids() {
    Strings out;
    for (const auto& r : state->reports()) out.push_back(r.id);
    return out;
  }

  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::shared_ptr<FeatureRequestReportManagementState> state;
  std::shared_ptr<User> user = managedUser("admin-1", true);
  // r1 and r3 belong to the same request x, so one deletion must take away two reports.
  std::vector<FeatureRequestReportVo> server = {report("r1", "x"), report("r2", "y"), report("r3", "x"),
                                                report("r4", std::nullopt)};
  bool listFails = false, confirm = true;
  Result<nlohmann::json> answer = managedAnswer(true);
  int listCalls = 0, asked = 0;
  std::vector<Strings> deletes;
};

TEST_F(FeatureRequestReports, AFailedLoadKeepsTheListSilently) {
  auto& s = open();
  EXPECT_EQ(ids(), (Strings{"r1", "r2", "r3", "r4"}));
  // The server list is still full; the fake throws instead of answering, so the rows seen
  // afterwards are the ones kept from the first load.
  listFails = true;
  runUntilComplete(s.loadReports());
  EXPECT_EQ(ids(), (Strings{"r1", "r2", "r3", "r4"}));
  EXPECT_TRUE(toasts->shown.empty());
}

TEST_F(FeatureRequestReports, ASuccessfulDeletionFetchesTheReportsAgain) {
  auto& s = open();
  // The argument is the id of the request and not of a report.
  runUntilComplete(s.deleteRequest("x"));
  EXPECT_EQ(deletes, (std::vector<Strings>{{"x", "admin-1"}}));
  EXPECT_EQ(toasts->texts(ToastType::success), Strings{"删除成功"});
  // One load from open() and one after the deletion.
  EXPECT_EQ(listCalls, 2);
  EXPECT_EQ(ids(), (Strings{"r2", "r4"}));
}

TEST_F(FeatureRequestReports, RefusalsAndTheRoleCheck) {
  auto& s = open();
  confirm = false;
  // Cancelled with a valid admin; the next two calls confirm but fail on the role, which is why
  // the dialog count below reaches three.
  runUntilComplete(s.deleteRequest("x"));
  EXPECT_TRUE(deletes.empty());
  EXPECT_TRUE(toasts->shown.empty()) << "cancelled before the role check";

  confirm = true;
  user = managedUser("u1", false);
  runUntilComplete(s.deleteRequest("x"));
  user = nullptr;
  runUntilComplete(s.deleteRequest("x"));
  EXPECT_TRUE(deletes.empty());
  EXPECT_EQ(asked, 3);

  user = managedUser("admin-1", true);
  // The role passes from here on, so the last two errors come from the server's answer: first its
  // own message, then the fallback.
  answer = managedAnswer(false, "需要管理员权限");
  runUntilComplete(s.deleteRequest("x"));
  answer = managedAnswer(false);
  runUntilComplete(s.deleteRequest("x"));
  EXPECT_EQ(toasts->texts(ToastType::error), (Strings{"权限不足", "权限不足", "需要管理员权限", "删除失败"}));
  // Neither the role failures nor the server's refusals lead to a new load, so the count stays at
  // the one from open().
  EXPECT_EQ(listCalls, 1) << "a refusal fetches nothing";
  EXPECT_EQ(ids(), (Strings{"r1", "r2", "r3", "r4"}));
}

}  // namespace
}  // namespace vokra
