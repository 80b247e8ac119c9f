// User management's state over the real REST client and the fake admin server's user store: the
// delayed search on a fake scheduler, the tabs and the pager, the latest load deciding what is shown,
// silent load failures, deletion with its overlay and snack bars, and the role dialog's save with its
// read-back, its failures, the server's refusal of a non-admin and a dialog dismissed mid-save.
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/user_management/user_management_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/api/api_environment.h"
#include "app/state/admin/snack_bars.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;

// One snack bar as the state requested it. Messages from the role dialog's callback carry text
// alone and are stored with an empty colour.
struct Snack {
  std::string text;
  std::optional<std::uint32_t> colour;
  // Equality lets a test compare the whole recorded vector, so an extra, missing or reordered
  // snack bar fails as well as a wrong text.
  bool operator==(const Snack&) const = default;
};

// The state gets the app's own dependencies, with the confirmation, snack bars and overlay
// replaced by recorders, so its requests still pass through the REST client to the fake server. A
// test builds a state with make or loaded, runs its tasks on the test loop, then compares the
// recorded requests and callbacks with what it expects.
class UserManagementStateTest : public testing::Test {
 protected:
  // Builds a state that has loaded nothing yet. A second call in one test overwrites sub, the
  // handle of the earlier listener, so a test that counts changes should create a single state.
  std::shared_ptr<UserManagementState> make() {
    auto d = userManagementAppDeps(
        [this](std::string title, std::string text, std::string label, bool destructive) -> Task<bool> {
          // Title, text and button label are kept together as one entry per question. The answer
          // is read from confirmAnswer at that moment, so a test can decline and then accept on
          // the same state.
          confirmations.push_back({title, text, label});
          confirmedDestructive = destructive;
          co_return confirmAnswer;
        },
        scheduler);
    d.snack = [this](const std::string& text, std::optional<std::uint32_t> colour) { snacks.push_back({text, colour}); };
    d.permission.snack = [this](const std::string& text) { snacks.push_back({text, std::nullopt}); };
    // The text comes by value because a coroutine copies its parameters into its frame, while a
    // reference could outlive the string it points to.
    d.showLoading = [this](std::string text) -> Task<void> {
      overlay.push_back("show " + text);
      co_return;
    };
    d.dismissLoading = [this]() -> Task<void> {
      // Goes into the same vector as the show step, so one comparison checks both the texts and
      // their order.
      overlay.push_back("dismiss");
      co_return;
    };
    auto s = std::make_shared<UserManagementState>(std::move(d));
    sub = s->listen([this] { ++changes; });
    return s;
  }
  // Leaves the state with one recorded search and one counted answer. Tests therefore find their
  // own first request at searches()[1] and wait for answer number 2.
  std::shared_ptr<UserManagementState> loaded() {
    auto s = make();
    test::runUntilComplete(s->loadUsers());
    return s;
  }
  // `n` accounts "user-1" …, every third an admin.
  void addUsers(int n, int from = 1) {
    for (int i = from; i < from + n; ++i) {
      // Admins are the ids divisible by three: 45 accounts give 15, which fit on one page of 20,
      // and user-3 is the first. The other two roles are not set here.
      admin.addUser({{"id", "user-" + std::to_string(i)},
                     {"userName", "user" + std::to_string(i)},
                     {"nickName", "Nick " + std::to_string(i)},
                     {"isAdmin", i % 3 == 0}});
    }
  }
  std::vector<test::RecordedRequest> searches() { return server.requestsTo("/admin/searchUsers.do"); }
  // Waits until n searches have arrived or 5 s have passed, then requires exactly n, so a surplus
  // request seen by then fails too. ASSERT leaves just this helper; the calling test runs on.
  void waitForSearches(size_t n) {
    test::iterateUntil([&] { return searches().size() >= n; }, 5s);
    ASSERT_EQ(searches().size(), n);
  }
  // Until `n` answers have reached the list (loads started by the scheduler or a save run detached).
  void waitForAnswers(UserManagementState& state, std::uint64_t n) {
    // A recorded search shows only that the request reached the server. The answers counter shows
    // that the reply came back to the state, which has to happen before users(), page() or total()
    // are read.
    test::iterateUntil([&] { return state.answers() >= n; }, 5s);
    ASSERT_EQ(state.answers(), n);
  }
  // Time for a request that should not come.
  void settle() { test::iterateFor(80ms); }
  // Reduces users to their ids for comparison. A user without an id becomes an empty string
  // instead of being skipped, so positions and count still match the list.
  static std::vector<std::string> ids(const std::vector<UserVo>& users) {
    std::vector<std::string> out;
    for (const auto& u : users) out.push_back(u.id.value_or(""));
    return out;
  }
  // Opens the role dialog for an account in the list now shown, so the account must be on the
  // loaded page. Close requests of every editor opened here add to the same closeRequests counter.
  std::shared_ptr<UserPermissionEditor> editorFor(UserManagementState& state, const std::string& id) {
    for (const auto& u : state.users())
      if (u.id == id) {
        auto editor = state.editPermission(u);
        editor->onCloseRequest([this] { ++closeRequests; });
        return editor;
      }
    // ADD_FAILURE records the failure without leaving the function, so a null editor still has to
    // be returned.
    ADD_FAILURE() << "no " << id;
    return nullptr;
  }

  // Declared before the fakes built on it: members are constructed in this order and destroyed in
  // reverse, so the server outlives both of them.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  // Moves only when a test calls advance. Network replies run on the real loop, which is why tests
  // combine advance with waiting or settling.
  test::FakeScheduler scheduler;
  engine::Subscription sub;
  int changes = 0;
  std::vector<std::vector<std::string>> confirmations;
  bool confirmAnswer = true;
  bool confirmedDestructive = false;
  std::vector<Snack> snacks;
  std::vector<std::string> overlay;
  int closeRequests = 0;
};

// Each key restarts the delay of 500 ms. On the fake clock the keys fall at 0, 100 and 200 ms, so
// nothing may be sent before 700 ms.
TEST_F(UserManagementStateTest, TypingWithinTheDelaySendsOneSearchForTheWholeText) {
  addUsers(3);
  admin.addUser({{"id", "abc-1"}, {"userName", "abcdef"}});
  auto state = loaded();
  ASSERT_EQ(searches().size(), 1u);
  EXPECT_FALSE(searches()[0].queryValue("keyword")) << "the first load has no keyword";
  EXPECT_EQ(state->total(), 4);

  state->searchChanged("a");
  scheduler.advance(100ms);
  state->searchChanged("ab");
  scheduler.advance(100ms);
  state->searchChanged("abc");
  // Brings the clock to 699 ms, one short of the deadline. Settling afterwards gives a search sent
  // too early real time to reach the server and be counted.
  scheduler.advance(499ms);
  settle();
  EXPECT_EQ(searches().size(), 1u) << "499 ms after the last key";
  scheduler.advance(1ms);
  waitForSearches(2);
  // Copied into a local because searches() returns a temporary vector that is gone at the end of
  // the statement.
  const auto q = searches()[1];
  EXPECT_EQ(q.queryValue("keyword"), "abc");
  EXPECT_EQ(q.queryValue("pageNo"), "1");
  EXPECT_EQ(q.queryValue("pageSize"), "20");
  // Type 0 is the tab for all users, the one selected at the start.
  EXPECT_EQ(q.queryValue("filterType"), "0");
  // The request has arrived but its reply may not have, so the list is read after the second
  // answer.
  waitForAnswers(*state, 2);
  EXPECT_EQ(ids(state->users()), std::vector<std::string>{"abc-1"});

  // Blanks are no keyword; padding around a word is trimmed.
  state->searchChanged("   ");
  scheduler.advance(500ms);
  waitForSearches(3);
  EXPECT_FALSE(searches()[2].queryValue("keyword"));
  state->searchChanged("  abc ");
  scheduler.advance(500ms);
  waitForSearches(4);
  EXPECT_EQ(searches()[3].queryValue("keyword"), "abc");
}

// Covers two rules: new text always starts from page 1, and once the page has gone neither a
// waiting search nor later typing sends a request.
TEST_F(UserManagementStateTest, ASearchGoesBackToPageOneAndADelayedSearchAfterThePageWentSendsNothing) {
  addUsers(45);
  auto state = loaded();
  // This is the second search, so the typed one below is the third, at index 2. Starting from page
  // 3 makes the return to page 1 visible.
  test::runUntilComplete(state->loadPage(3));
  EXPECT_EQ(state->page(), 3);
  state->searchChanged("Nick");
  scheduler.advance(500ms);
  waitForSearches(3);
  EXPECT_EQ(searches()[2].queryValue("pageNo"), "1");
  waitForAnswers(*state, 3);
  EXPECT_EQ(state->page(), 1);

  state->searchChanged("Nick 4");
  scheduler.advance(200ms);
  // Comes 200 ms into the delay, while the search for "Nick 4" is still waiting.
  state->pageGone();
  scheduler.advance(1s);
  // Typing after the page went must not start a new delay. A full second passes each time, twice
  // what a search needs.
  state->searchChanged("Nick 5");
  scheduler.advance(1s);
  settle();
  EXPECT_EQ(searches().size(), 3u);
  // Checks that no delayed call is left queued, in addition to none having been sent.
  EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(UserManagementStateTest, ATabReloadsPageOneEvenWhenItIsAlreadySelected) {
  addUsers(45);  // 15 admins
  auto state = loaded();
  // Moves off page 1 first; otherwise page 1 after the tab change would prove nothing.
  test::runUntilComplete(state->loadPage(2));
  test::runUntilComplete(state->selectFilter(UserFilter::admins));
  EXPECT_EQ(state->filter(), UserFilter::admins);
  EXPECT_EQ(state->page(), 1);
  EXPECT_EQ(state->total(), 15);
  EXPECT_EQ(searches().back().queryValue("filterType"), "1");
  EXPECT_EQ(searches().back().queryValue("pageNo"), "1");
  for (const auto& u : state->users()) EXPECT_TRUE(u.isAdmin.value_or(false)) << *u.id;

  // Selecting the current tab again must cost one more request, so it works as a reload and is not
  // skipped as unchanged.
  const size_t before = searches().size();
  test::runUntilComplete(state->selectFilter(UserFilter::admins));
  EXPECT_EQ(searches().size(), before + 1);
  // Pairs each remaining tab with the filterType it sends. The admins tab, type 1, was checked
  // above.
  const std::pair<UserFilter, const char*> tabs[] = {
      {UserFilter::superAdmins, "2"}, {UserFilter::inputors, "3"}, {UserFilter::all, "0"}};
  for (auto [filter, type] : tabs) {
    test::runUntilComplete(state->selectFilter(filter));
    EXPECT_EQ(searches().back().queryValue("filterType"), type);
  }
}

// With 45 accounts the division rounds up to 3 pages holding 20, 20 and 5 users. Previous is off
// on the first page and next is off on the last.
TEST_F(UserManagementStateTest, ThePagerCountsPagesOfTwenty) {
  addUsers(45);
  auto state = loaded();
  EXPECT_EQ(state->pageCount(), 3);
  EXPECT_FALSE(state->hasPrevious());
  EXPECT_TRUE(state->hasNext());
  EXPECT_EQ(state->users().size(), 20u);
  test::runUntilComplete(state->loadPage(3));
  EXPECT_TRUE(state->hasPrevious());
  EXPECT_FALSE(state->hasNext());
  EXPECT_EQ(ids(state->users()), (std::vector<std::string>{"user-41", "user-42", "user-43", "user-44", "user-45"}));
  EXPECT_EQ(searches().back().queryValue("pageNo"), "3");

  // The tab change also leaves page 3, which would not exist with a single page.
  test::runUntilComplete(state->selectFilter(UserFilter::admins));  // 15: one page
  EXPECT_EQ(state->pageCount(), 1);
  EXPECT_FALSE(state->hasNext());
}

TEST_F(UserManagementStateTest, OnlyTheLatestLoadIsShownWhenAnEarlierAnswerComesLate) {
  addUsers(45);
  auto state = loaded();
  // Page 2 is answered a second late, so page 3, requested after it, is answered first.
  admin.delayUserPage(2, 1s);
  int finished = 0;
  // Runs when a started task ends. A null exception means it ended normally, which a dropped
  // answer must do as well.
  const auto count = [&finished](std::exception_ptr e) {
    EXPECT_FALSE(e);
    ++finished;
  };
  engine::startTask(state->loadPage(2), count);
  // Lets the first request leave before the second load starts, so that page 3 is surely the later
  // one.
  test::iterateFor(30ms);
  engine::startTask(state->loadPage(3), count);
  // Both tasks have to end before the checks. Stopping after page 3 would pass without page 2's
  // late reply ever having arrived.
  test::iterateUntil([&] { return finished == 2; }, 5s);
  ASSERT_EQ(finished, 2);
  EXPECT_EQ(searches().size(), 3u) << "both loads reached the server";
  EXPECT_EQ(state->page(), 3);
  EXPECT_EQ(ids(state->users()).front(), "user-41") << "page 2's late answer was dropped";
  EXPECT_EQ(state->users().size(), 5u);

  // A tab's answer is not overtaken by the late answer of the page before it either.
  admin.delayUserPage(3, 600ms);
  // Reset so that the same callback counts the next two tasks from zero.
  finished = 0;
  engine::startTask(state->loadUsers(), count);  // page 3, late
  test::iterateFor(30ms);
  // Asks for page 1 with type 1, which has no delay, so its reply overtakes page 3. If the late
  // reply won, the total would be 45 instead of 15.
  engine::startTask(state->selectFilter(UserFilter::admins), count);
  test::iterateUntil([&] { return finished == 2; }, 5s);
  EXPECT_EQ(state->total(), 15);
  EXPECT_EQ(state->page(), 1);
}

TEST_F(UserManagementStateTest, AFailedLoadEmptiesTheListSilently) {
  addUsers(5);
  struct Case {
    const char* name;
    FakeReply reply;
  };
  // Three ways to fail: a refusal in the answer, a success that carries no data, and an HTTP
  // error. The outcome must be the same for each.
  const Case cases[] = {
      {"refused", FakeReply::failedResult("ERROR", "查询失败")},
      {"no data", FakeReply::result(nullptr)},
      {"a server error", FakeReply::withStatus(500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's canned answer, so every case starts from a list with five users
    // and the emptying can be seen.
    admin.setUserSearchAnswer(std::nullopt);
    auto state = loaded();
    ASSERT_EQ(state->users().size(), 5u);
    EXPECT_EQ(state->body(), UserManagementState::Body::list);
    admin.setUserSearchAnswer(c.reply);
    test::runUntilComplete(state->loadUsers());
    EXPECT_TRUE(state->users().empty());
    EXPECT_EQ(state->total(), 0);
    EXPECT_FALSE(state->loading());
    // With a total of zero the body says there are no users; an empty page with a total above zero
    // gives noMatch instead, as the deletion test shows.
    EXPECT_EQ(state->body(), UserManagementState::Body::noUsers);
  }
  EXPECT_TRUE(snacks.empty());
  EXPECT_TRUE(session.toasts().shown.empty());

  // The spinner lasts until the first answer, also a failed one.
  admin.setUserSearchAnswer(FakeReply::withStatus(500));
  // Uses make instead of loaded, because the spinner belongs to a state that has had no answer
  // yet.
  auto fresh = make();
  EXPECT_EQ(fresh->body(), UserManagementState::Body::spinner);
  test::runUntilComplete(fresh->loadUsers());
  EXPECT_EQ(fresh->body(), UserManagementState::Body::noUsers);
}

TEST_F(UserManagementStateTest, DeletingAsksFirstThenRunsUnderTheOverlayAndReloadsTheSamePage) {
  // Page 1 holds 20 users and page 2 just user-21, so deleting that one empties the page being
  // shown.
  addUsers(21);
  auto state = loaded();
  test::runUntilComplete(state->loadPage(2));
  ASSERT_EQ(ids(state->users()), std::vector<std::string>{"user-21"});

  // First pass: the question is declined, so neither the request nor the overlay may appear.
  confirmAnswer = false;
  test::runUntilComplete(state->deleteUser(state->users()[0]));
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_EQ(confirmations[0], (std::vector<std::string>{"确认删除用户",
                                                       "确定要删除用户 \"Nick 21\" 吗？\n\n"
                                                       "此操作将永久删除该用户及其所有相关数据，且无法恢复！",
                                                       "确认删除"}));
  EXPECT_TRUE(confirmedDestructive);
  EXPECT_TRUE(server.requestsTo("/admin/deleteUser.do").empty());
  EXPECT_TRUE(overlay.empty());

  confirmAnswer = true;
  const size_t before = searches().size();
  test::runUntilComplete(state->deleteUser(state->users()[0]));
  ASSERT_EQ(server.requestsTo("/admin/deleteUser.do").size(), 1u);
  EXPECT_EQ(server.requestsTo("/admin/deleteUser.do")[0].queryValue("userId"), "user-21");
  EXPECT_EQ(overlay, (std::vector<std::string>{"show 正在删除用户...", "dismiss"}));
  // The page's own message carries a colour, unlike those of the role dialog.
  EXPECT_EQ(snacks, (std::vector<Snack>{{"用户删除成功", SnackBars::kSuccessColour}}));
  ASSERT_EQ(searches().size(), before + 1);
  EXPECT_EQ(searches().back().queryValue("pageNo"), "2") << "the same page again";
  // The last page came back empty while accounts remain before it.
  EXPECT_EQ(state->page(), 2);
  EXPECT_EQ(state->total(), 20);
  EXPECT_EQ(state->body(), UserManagementState::Body::noMatch);

  // A plain reload keeps the page number and so stays on the empty page 2. Choosing a tab goes
  // back to page 1 and shows the 20 remaining users.
  test::runUntilComplete(state->loadUsers());  // "刷新"
  EXPECT_EQ(searches().back().queryValue("pageNo"), "2");
  EXPECT_EQ(state->body(), UserManagementState::Body::noMatch);
  test::runUntilComplete(state->selectFilter(UserFilter::all));
  EXPECT_EQ(state->page(), 1);
  EXPECT_EQ(state->body(), UserManagementState::Body::list);
}

TEST_F(UserManagementStateTest, AFailedDeletionSaysWhyInRedAndKeepsTheList) {
  addUsers(2);
  auto state = loaded();
  struct Case {
    const char* name;
    FakeReply reply;
    const char* snack;  // the prefix, for a thrown call
  };
  // The first two texts are complete, with a fixed fallback when the answer has no message. For
  // the HTTP error only the prefix is fixed, and the size check below makes sure that something
  // follows it.
  const Case cases[] = {
      {"refused", FakeReply::failedResult("ERROR", "不能删除自己"), "删除失败: 不能删除自己"},
      {"without a message", FakeReply::json({{"code", "ERROR"}, {"success", false}}), "删除失败: 未知错误"},
      {"a server error", FakeReply::withStatus(500), "删除失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin.setUserDeleteAnswer(c.reply);
    // One state serves all cases, so the recorders are emptied to count each case by itself.
    snacks.clear();
    overlay.clear();
    const size_t before = searches().size();
    test::runUntilComplete(state->deleteUser(state->users()[0]));
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_TRUE(snacks[0].text.starts_with(c.snack)) << snacks[0].text;
    EXPECT_GT(snacks[0].text.size(), std::string("删除失败: ").size());
    EXPECT_EQ(snacks[0].colour, SnackBars::kFailureColour);
    EXPECT_EQ(overlay, (std::vector<std::string>{"show 正在删除用户...", "dismiss"})) << "the overlay goes in every case";
    EXPECT_EQ(searches().size(), before) << "no reload";
    EXPECT_EQ(state->users().size(), 2u);
  }
  EXPECT_EQ(admin.user("user-1").has_value(), true);
}

// Saves twice: once with nothing changed, to see the full request and the steps after it, then
// with changed switches, to see the values stored and shown again.
TEST_F(UserManagementStateTest, SavingSendsAllThreeRolesThenReadsBackClosesAndReloads) {
  addUsers(3);
  auto state = loaded();
  // user-3 is an admin by the divisible-by-three rule, so isAdmin starts as true and the form
  // below contains a role that is set.
  auto editor = editorFor(*state, "user-3");
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->userLine(), "用户: Nick 3");
  EXPECT_TRUE(editor->isAdmin());
  EXPECT_FALSE(editor->isSuperAdmin());
  const size_t before = searches().size();
  test::runUntilComplete(editor->savePermission());  // no switch changed
  const auto updates = server.requestsTo("/admin/updateAdminPermission.do");
  ASSERT_EQ(updates.size(), 1u);
  // All three roles go out on every save, changed or not, in this field order.
  EXPECT_EQ(updates[0].formFields(), (std::vector<std::pair<std::string, std::string>>{
                                         {"userId", "user-3"}, {"isAdmin", "true"}, {"isSuperAdmin", "false"}, {"isInputor", "false"}}));
  // The complete log is needed here: requests filtered by path could not show that the read-back
  // directly follows the update.
  const auto all = server.requests();
  const auto update = std::find_if(all.begin(), all.end(), [](const auto& r) { return r.path == "/admin/updateAdminPermission.do"; });
  ASSERT_NE(update, all.end());
  // Guards update[1] below, which would read past the end if the update were the last request.
  ASSERT_NE(update + 1, all.end());
  EXPECT_EQ(update[1].method, "GET");
  EXPECT_EQ(update[1].path, "/admin/getUserById.do") << "read back right after the update";
  EXPECT_EQ(update[1].queryValue("userId"), "user-3");
  // The list reload runs detached from savePermission, so the save's completion does not mean that
  // the reload has finished.
  waitForAnswers(*state, 2);
  EXPECT_EQ(closeRequests, 1);
  EXPECT_FALSE(editor->open());
  EXPECT_EQ(snacks, (std::vector<Snack>{{"权限更新成功", std::nullopt}}));
  EXPECT_EQ(searches().size(), before + 1) << "the list reloads its page";

  // Changed switches reach the store, and the reload shows them.
  editor = editorFor(*state, "user-1");
  editor->setIsSuperAdmin(true);
  editor->setIsInputor(true);
  test::runUntilComplete(editor->savePermission());
  waitForAnswers(*state, 3);
  const auto stored = admin.user("user-1");
  EXPECT_EQ(stored->value("isSuperAdmin", false), true);
  EXPECT_EQ(stored->value("isInputor", false), true);
  // The default is the opposite of the expected value, so a missing field fails instead of passing
  // by accident. The two checks above do the same with false.
  EXPECT_EQ(stored->value("isAdmin", true), false);
  EXPECT_EQ(state->users()[0].isInputor, true);
}

// Only the read-back is given a canned answer, so the update itself succeeds. The message then
// reports both facts, and the dialog still closes.
TEST_F(UserManagementStateTest, AFailedReadBackStillClosesAndReloadsWithItsOwnMessage) {
  addUsers(1);
  auto state = loaded();
  struct Case {
    const char* name;
    FakeReply reply;
    const char* snack;
  };
  const Case cases[] = {
      {"refused", FakeReply::failedResult("ERROR", "用户不存在"), "权限更新成功但获取最新信息失败: 用户不存在"},
      {"no data", FakeReply::result(nullptr), "权限更新成功但获取最新信息失败: 未知错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin.setUserByIdAnswer(c.reply);
    snacks.clear();
    closeRequests = 0;
    // The state is shared by both cases and its counter keeps growing, so the wait is relative to
    // the value before this save.
    const auto answersBefore = state->answers();
    auto editor = editorFor(*state, "user-1");
    test::runUntilComplete(editor->savePermission());
    waitForAnswers(*state, answersBefore + 1);
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_TRUE(snacks[0].text.starts_with(c.snack)) << snacks[0].text;
    EXPECT_EQ(closeRequests, 1);
  }
}

// A refusal is an answer that can be read; an HTTP error or a dropped connection throws. The throw
// counts as a failure of the whole save, so the dialog stays open and the list is not reloaded.
TEST_F(UserManagementStateTest, AReadBackThatThrowsKeepsTheDialogOpenWithTheError) {
  addUsers(1);
  auto state = loaded();
  struct Case {
    const char* name;
    FakeReply reply;
  };
  const Case cases[] = {
      {"a server error", FakeReply::withStatus(500)},
      {"a dropped answer", FakeReply::dropped()},
  };
  const size_t before = searches().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin.setUserByIdAnswer(c.reply);
    snacks.clear();
    auto editor = editorFor(*state, "user-1");
    test::runUntilComplete(editor->savePermission());
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_TRUE(snacks[0].text.starts_with("更新失败: ")) << snacks[0].text;
    EXPECT_GT(snacks[0].text.size(), std::string("更新失败: ").size()) << "the error follows";
    EXPECT_TRUE(editor->open());
    // The saving flag must be cleared on the throwing path as well, because a press while it is
    // set does nothing.
    EXPECT_FALSE(editor->saving());
  }
  EXPECT_EQ(closeRequests, 0);
  EXPECT_EQ(searches().size(), before) << "no reload";
}

TEST_F(UserManagementStateTest, AFailedUpdateKeepsTheDialogOpenForAnotherTry) {
  addUsers(1);
  auto state = loaded();
  auto editor = editorFor(*state, "user-1");
  // Set once before the loop: all three cases retry the same dialog, so the switch has to survive
  // each failure.
  editor->setIsAdmin(true);
  struct Case {
    const char* name;
    FakeReply reply;
    const char* snack;
  };
  const Case cases[] = {
      {"refused", FakeReply::failedResult("ERROR", "参数错误"), "更新失败: 参数错误"},
      {"without a message", FakeReply::json({{"code", "ERROR"}, {"success", false}}), "更新失败: 未知错误"},
      {"a server error", FakeReply::withStatus(500), "更新失败: "},
  };
  const size_t before = searches().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin.setPermissionAnswer(c.reply);
    snacks.clear();
    int savingChanges = 0;
    // Counter and subscription are local to one pass, so each case sees just its own two
    // notifications.
    auto watch = editor->listen([&] { ++savingChanges; });
    test::runUntilComplete(editor->savePermission());
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_TRUE(snacks[0].text.starts_with(c.snack)) << snacks[0].text;
    EXPECT_GT(snacks[0].text.size(), std::string("更新失败: ").size());
    EXPECT_TRUE(editor->open());
    EXPECT_FALSE(editor->saving());
    EXPECT_EQ(savingChanges, 2) << "on and off";
    EXPECT_TRUE(editor->isAdmin()) << "the switches stay as they were";
  }
  EXPECT_EQ(closeRequests, 0);
  // The read-back depends on a successful update, so none of the three attempts may have sent it.
  EXPECT_TRUE(server.requestsTo("/admin/getUserById.do").empty());
  EXPECT_EQ(searches().size(), before);
  EXPECT_EQ(admin.user("user-1")->value("isAdmin", true), false);
}

// The list is loaded as an admin and only then does the request user change, so the refusal comes
// from the update itself.
TEST_F(UserManagementStateTest, TheServerRefusesTheRoleUpdateOfANonAdmin) {
  addUsers(1);
  auto state = loaded();
  const ApiSources saved = DefaultApiEnvironment::sources();
  ApiSources sources = saved;
  sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-3", std::nullopt, std::nullopt}; };
  DefaultApiEnvironment::installSources(sources);
  // The sources are global to the process. Restoring them in a destructor also covers an early
  // return, so later tests do not run as the learner.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  auto editor = editorFor(*state, "user-1");
  editor->setIsAdmin(true);
  test::runUntilComplete(editor->savePermission());
  EXPECT_EQ(snacks, (std::vector<Snack>{{"更新失败: 需要管理员权限", std::nullopt}}));
  EXPECT_TRUE(editor->open());
  EXPECT_EQ(admin.user("user-1")->value("isAdmin", true), false);
}

TEST_F(UserManagementStateTest, ADialogDismissedDuringTheSaveGetsNeitherReloadNorMessage) {
  addUsers(1);
  auto state = loaded();
  auto editor = editorFor(*state, "user-1");
  editor->setIsInputor(true);
  // Holds the update for 200 ms, which leaves time to press again and dismiss the dialog while it
  // is in flight.
  admin.delayPath("/admin/updateAdminPermission.do", 200ms);
  bool finished = false;
  engine::startTask(editor->savePermission(), [&finished](std::exception_ptr e) {
    EXPECT_FALSE(e);
    finished = true;
  });
  test::iterateFor(30ms);
  EXPECT_TRUE(editor->saving());
  test::runUntilComplete(editor->savePermission());  // a second press while saving does nothing
  // Dismissed after the request went out: the role change still takes effect on the server, but
  // the editor must no longer report, close or reload anything.
  editor->dialogGone();
  const size_t before = searches().size();
  test::iterateUntil([&] { return finished; }, 5s);
  // The save has ended by now; this leaves time for a detached reload that should not come.
  settle();
  EXPECT_EQ(admin.user("user-1")->value("isInputor", false), true) << "the save reached the server";
  EXPECT_EQ(server.requestsTo("/admin/updateAdminPermission.do").size(), 1u);
  EXPECT_TRUE(snacks.empty());
  EXPECT_EQ(closeRequests, 0);
  EXPECT_EQ(searches().size(), before);
}

TEST_F(UserManagementStateTest, AnswersAfterThePageWentChangeNothing) {
  addUsers(3);
  auto state = loaded();
  // Set after the first load, which therefore ran without delay. Both requests below are then
  // still unanswered when the page goes.
  admin.delayPath("/admin/searchUsers.do", 150ms);
  admin.delayPath("/admin/deleteUser.do", 150ms);
  int finished = 0;
  const auto count = [&finished](std::exception_ptr e) {
    EXPECT_FALSE(e);
    ++finished;
  };
  engine::startTask(state->loadPage(1), count);
  engine::startTask(state->deleteUser(state->users()[0]), count);
  test::iterateFor(30ms);
  state->pageGone();
  // Taken after pageGone, so the comparison covers only what the late answers do.
  const int changesBefore = changes;
  test::iterateUntil([&] { return finished == 2; }, 5s);
  settle();
  EXPECT_EQ(changes, changesBefore);
  EXPECT_TRUE(snacks.empty());
  // The overlay is the exception: it was shown before the page went and must be dismissed even so.
  EXPECT_EQ(overlay, (std::vector<std::string>{"show 正在删除用户...", "dismiss"}));
  EXPECT_EQ(state->users().size(), 3u);
  // No role dialog is created for a page that has gone; the caller gets null.
  EXPECT_EQ(state->editPermission(state->users()[0]), nullptr);
}

}  // namespace
}  // namespace vokra
