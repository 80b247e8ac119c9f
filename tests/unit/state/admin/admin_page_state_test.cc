// The admin console's state over scripted answers: the role gate (no server call behind it), the
// support desk's unread count, the regeneration of the system sync logs with its snack bars, and the
// pure menu pieces (cards, badge text, grid).
#include "app/state/admin/admin_page_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <set>
#include <stdexcept>

#include "app/db/tables/users.h"
#include "app/state/admin/admin_menu.h"
#include "app/state/admin/load_generation.h"
#include "engine/async/runtime.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using MsgCounts = Result<Pair<std::int64_t, std::int64_t>>;

// The unread count is the second number of the pair. The first is fixed at 3, so a state that read
// the wrong one would show 3 instead of the expected value.
MsgCounts unreadAnswer(std::int64_t unread) { return MsgCounts("SUCCESS", std::nullopt, true, Pair<std::int64_t, std::int64_t>{3, unread}); }

class AdminConsoleState : public testing::Test {
 protected:
  // Builds the state on fakes that record each request and take their answers from the fixture.
  // The coroutine lambdas reach the fixture through their own captures, so the state holding them
  // has to stay alive until each call has ended.
  std::shared_ptr<AdminPageState> make(std::shared_ptr<User> user) {
    return std::make_shared<AdminPageState>(AdminPageState::Deps{
        .loggedInUser = [user] { return user; },
        .getMsgCounts = [this](const std::string& id) -> Task<MsgCounts> {
          // Copied before the first suspension, because the id is only a reference to the caller's
          // text.
          msgCountIds.push_back(id);
          InFlight call(inFlight);
          // Yielding makes the answer arrive on a later turn, as a real one would, so a test can
          // act while the call is open.
          co_await engine::yieldToLoop();
          // An empty queue plays a lost connection. Each answer is used once, so a case has to
          // queue one for each call that should succeed.
          if (counts.empty()) throw std::runtime_error("连接被拒绝");
          auto next = counts.front();
          counts.pop_front();
          co_return next;
        },
        .reGenerateSystemSyncLogs = [this]() -> Task<Result<void>> {
          ++regenerations;
          InFlight call(inFlight);
          co_await engine::yieldToLoop();
          if (!regenerateAnswer) throw std::runtime_error("网络超时");
          co_return *regenerateAnswer;
        },
        .withApiLoading = [this](Task<Result<void>> call) -> Task<Result<void>> {
          // Counts the overlay and passes on the result of the call. An exception passes through
          // the co_await too, so the state still has to handle it.
          ++overlays;
          co_return co_await std::move(call);
        },
        .confirm = [this](std::string title, std::string text, std::string label, bool destructive) -> Task<bool> {
          // The destructive flag appears as "|red", so an expected text without it also checks
          // that the button isn't marked as destructive.
          asked.push_back(title + "|" + label + (destructive ? "|red" : ""));
          EXPECT_NE(text.find("同步日志"), std::string::npos);
          co_return confirmAnswer;
        },
        .snack = [this](const std::string& text, std::chrono::milliseconds d) {
          snacks.push_back(text);
          snackDurations.push_back(d);
        },
    });
  }
  // An absent role differs from a false one, so the roles are optional and the gate is tried with
  // both.
  static std::shared_ptr<User> user(std::optional<bool> admin, std::optional<bool> superAdmin = std::nullopt,
                                    std::optional<bool> inputor = std::nullopt) {
    auto u = std::make_shared<User>();
    u->id = "u7";
    u->userName = "staff";
    u->nickName = "小管";
    u->isAdmin = admin;
    u->isSuperAdmin = superAdmin;
    u->isInputor = inputor;
    return u;
  }
  // Until every faked server call has answered: the state goes on in the same turn of the loop.
  void settle() { test::iterateUntil([this] { return inFlight == 0; }, std::chrono::seconds(5)); }

  // Counts a call for as long as its coroutine is running. The pre-increment gives back the
  // counter itself, so the reference is bound to it, and the destructor takes the call off again
  // even when the fake throws.
  struct InFlight {
    explicit InFlight(int& n) : count(++n) {}
    ~InFlight() { --count; }
    int& count;
  };
  int inFlight = 0;

  std::deque<MsgCounts> counts;
  std::vector<std::string> msgCountIds;
  std::optional<Result<void>> regenerateAnswer = Result<void>("SUCCESS", std::nullopt, true);
  int regenerations = 0, overlays = 0;
  bool confirmAnswer = true;
  std::vector<std::string> asked, snacks;
  std::vector<std::chrono::milliseconds> snackDurations;
};

// Only isAdmin opens the console; super admin or input staff without it is turned away. After a
// refusal the later actions are tried as well, and they have to stop before the server and even
// before the confirmation.
TEST_F(AdminConsoleState, OnlyTheAdminRolePassesTheGateAndNothingReachesTheServerOtherwise) {
  struct Case {
    const char* name;
    std::shared_ptr<User> row;
    bool passes;
  };
  const Case cases[] = {
      {"no user row", nullptr, false},
      {"admin absent", user(std::nullopt), false},
      {"admin false, super admin true", user(false, true), false},
      {"admin false, input staff", user(false, false, true), false},
      {"admin true", user(true), true},
      {"admin with the other roles", user(true, true, true), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    msgCountIds.clear();
    // Replaced for each case, since a refused one leaves its answer in the queue.
    counts = {unreadAnswer(7)};
    auto state = make(c.row);
    EXPECT_EQ(state->phase(), AdminPageState::Phase::loading);
    int changes = 0;
    // The subscription is kept in a variable so that the listener lasts through the case.
    auto sub = state->listen([&] { ++changes; });
    state->checkAdminPermission();
    state->checkAdminPermission();  // once only
    settle();
    if (c.passes) {
      EXPECT_EQ(state->phase(), AdminPageState::Phase::console);
      ASSERT_TRUE(state->currentAdmin());
      EXPECT_EQ(state->currentAdmin()->id, "u7");
      EXPECT_EQ(state->currentAdmin()->nickName, "小管");
      // The single entry shows that the second check started no second load. The count is asked
      // for under this fixed id and not under the admin's own "u7".
      EXPECT_EQ(msgCountIds, std::vector<std::string>{"15118"});
      EXPECT_EQ(state->unreadCount(), 7);
    } else {
      EXPECT_EQ(state->phase(), AdminPageState::Phase::noPermission);
      EXPECT_FALSE(state->currentAdmin());
      EXPECT_TRUE(msgCountIds.empty());
      // With an answer still queued, a call that slipped past the gate would be recorded and found
      // below.
      state->supportDeskClosed();
      test::runUntilComplete(state->reGenerateSystemSyncLogs());
      settle();
      EXPECT_TRUE(msgCountIds.empty());
      EXPECT_TRUE(asked.empty());
      EXPECT_EQ(regenerations, 0);
    }
    EXPECT_GE(changes, 1);
  }
}

// The count goes 4, 4, 4, 0. A failed result and a thrown error both keep the last known value,
// while a success without data counts as zero. The four recorded ids show that each close did ask
// the server again.
TEST_F(AdminConsoleState, TheUnreadCountFollowsEachSupportDeskCloseAndAFailureKeepsIt) {
  counts = {unreadAnswer(4)};
  auto state = make(user(true));
  state->checkAdminPermission();
  settle();
  EXPECT_EQ(state->unreadCount(), 4);

  counts = {MsgCounts("ERR", "服务器忙", false, std::nullopt)};  // a failed Result
  state->supportDeskClosed();
  settle();
  EXPECT_EQ(state->unreadCount(), 4);

  state->supportDeskClosed();  // nothing scripted: the call throws
  settle();
  EXPECT_EQ(state->unreadCount(), 4);

  counts = {MsgCounts("SUCCESS", std::nullopt, true, std::nullopt)};  // success without data
  state->supportDeskClosed();
  settle();
  EXPECT_EQ(state->unreadCount(), 0);
  EXPECT_EQ(msgCountIds.size(), 4u);
}

// The page goes while the unread answer is still on its way, so the 9 is dropped and the count
// stays at its initial 0. The regeneration still reaches the server, but its outcome is no longer
// shown in a snack bar.
TEST_F(AdminConsoleState, AnAnswerAfterThePageWentChangesNothing) {
  counts = {unreadAnswer(9)};
  auto state = make(user(true));
  state->checkAdminPermission();
  state->pageGone();
  settle();
  EXPECT_EQ(state->unreadCount(), 0);

  regenerateAnswer = Result<void>("SUCCESS", std::nullopt, true);
  auto task = state->reGenerateSystemSyncLogs();
  test::runUntilComplete(std::move(task));
  EXPECT_EQ(regenerations, 1);
  EXPECT_TRUE(snacks.empty());
}

// Cancelling stops before the overlay and the server. After a confirmation each outcome gives one
// snack bar: a failed result shows its message or 未知错误, and a thrown error has its own prefix.
TEST_F(AdminConsoleState, RegeneratingTheSyncLogsAsksFirstAndReportsEachOutcome) {
  struct Case {
    const char* name;
    bool confirmed;
    std::optional<Result<void>> answer;  // none: the call throws
    std::vector<std::string> snacks;
  };
  const Case cases[] = {
      {"cancelled or dismissed", false, Result<void>("SUCCESS", std::nullopt, true), {}},
      {"success", true, Result<void>("SUCCESS", std::nullopt, true), {"系统同步日志重新生成成功"}},
      {"failure with a message", true, Result<void>("NO_PERMISSION", "需要管理员权限", false), {"操作失败: 需要管理员权限"}},
      {"failure without a message", true, Result<void>("ERROR", std::nullopt, false), {"操作失败: 未知错误"}},
      {"the call throws", true, std::nullopt, {"发生错误: 网络超时"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    counts = {unreadAnswer(0)};
    asked.clear();
    snacks.clear();
    snackDurations.clear();
    regenerations = overlays = 0;
    confirmAnswer = c.confirmed;
    regenerateAnswer = c.answer;
    auto state = make(user(true));
    // The role gate comes first; without it the confirmation wouldn't be reached.
    state->checkAdminPermission();
    test::runUntilComplete(state->reGenerateSystemSyncLogs());
    EXPECT_EQ(asked, std::vector<std::string>{"生成同步日志|确定"});
    EXPECT_EQ(regenerations, c.confirmed ? 1 : 0);
    EXPECT_EQ(overlays, c.confirmed ? 1 : 0);
    EXPECT_EQ(snacks, c.snacks);
    for (auto d : snackDurations) EXPECT_EQ(d, std::chrono::milliseconds(4000));
  }
}

// A placeholder touches neither the server nor the state. The one recorded id comes from the
// permission check.
TEST_F(AdminConsoleState, APlaceholderCardOnlyShowsItsTitleForTwoSeconds) {
  counts = {unreadAnswer(2)};
  auto state = make(user(true));
  state->checkAdminPermission();
  // The unread answer has to be in before the listener is added, or its change would be counted
  // against the placeholder.
  settle();
  int changes = 0;
  auto sub = state->listen([&] { ++changes; });
  state->showComingSoon("数据统计");
  EXPECT_EQ(snacks, std::vector<std::string>{"数据统计 功能开发中..."});
  EXPECT_EQ(snackDurations, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000)});
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(msgCountIds.size(), 1u);
  EXPECT_EQ(regenerations, 0);
}

// Cards are checked by position, so adding or moving one means going through the indexes here.
// Only the first card has a badge.
TEST(AdminMenu, TheTwentyFiveCardsKeepTheirOrderKindsAndIcons) {
  const auto& cards = adminMenuCards();
  ASSERT_EQ(cards.size(), 25u);
  EXPECT_EQ(cards.front().title, "意见建议");
  EXPECT_TRUE(cards.front().hasBadge);
  EXPECT_EQ(cards[21].title, "制作黄金母版");
  EXPECT_EQ(cards[21].kind, AdminCardKind::openRoute);
  EXPECT_EQ(cards[21].target, "/golden_master");
  EXPECT_EQ(cards[16].kind, AdminCardKind::placeholder);
  EXPECT_EQ(cards[17].kind, AdminCardKind::placeholder);
  EXPECT_EQ(cards[13].title, "数据清洗");
  EXPECT_EQ(cards[13].icon, "cleaning_services");
  EXPECT_EQ(cards[13].accent, 0xFFFF9800u) << "orange";
  EXPECT_EQ(cards[13].target, "DataSanitizePage");
  EXPECT_EQ(cards[23].title, "同步日志生成");
  EXPECT_EQ(cards[23].kind, AdminCardKind::inPlace);
  EXPECT_EQ(cards.back().title, "3D 词星空");
  std::set<std::string_view> targets;
  for (size_t i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(std::string(cards[i].title));
    EXPECT_EQ(cards[i].hasBadge, i == 0);
    // An unknown icon name gives a fallback icon, so a card whose icon equals the fallback has no
    // mapping of its own.
    EXPECT_NE(gtkIconForMaterial(cards[i].icon), gtkIconForMaterial("no_such_icon")) << cards[i].icon;
    // insert reports false for a value already in the set, so two cards opening the same page
    // would fail. Cards of the other kinds are not compared.
    if (cards[i].kind == AdminCardKind::openPage) EXPECT_TRUE(targets.insert(cards[i].target).second);
  }
}

// Zero and negative counts give no badge at all, 99 is the last number written out, and 100 and
// above become "99+".
TEST(AdminMenu, TheBadgeShowsUpToNinetyNine) {
  const std::pair<std::int64_t, std::optional<std::string>> cases[] = {
      {-1, std::nullopt}, {0, std::nullopt}, {1, "1"}, {7, "7"}, {99, "99"}, {100, "99+"}, {12345, "99+"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(adminBadgeText(count), text) << count;
}

// Below 900 the grid fills the width with tiles of at most 160. From 900 on it is 780 wide,
// centred, with tiles of at most 180: a width of 1600 leaves (1600 - 780) / 2 = 410 on the left.
// The column count is the smallest that keeps to the cap, so at 357 two tiles of (357 - 24 - 12) /
// 2 = 160.5 are too wide and three are used.
TEST(AdminMenu, TheGridCapsItsTilesAndCentresFromNineHundred) {
  struct Case {
    double width;
    int columns;
    double gridWidth, left, maxTile;
  };
  const Case cases[] = {
      {899, 6, 899, 0, 160},   // five tiles would be 165
      {900, 4, 780, 60, 180},  // four tiles are exactly 180
      {1600, 4, 780, 410, 180},
      {360, 3, 360, 0, 160},  // two would be 162
      {356, 2, 356, 0, 160},  // two are exactly 160
      {357, 3, 357, 0, 160},  // two would be 160.5
      {184, 1, 184, 0, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const auto g = adminGridLayout(c.width, 25);
    EXPECT_EQ(g.gridWidth, c.gridWidth);
    EXPECT_EQ(g.left, c.left);
    // The small allowance is for rounding in tiles that meet the cap exactly, such as the 180 at a
    // width of 900.
    EXPECT_LE(g.tileWidth, c.maxTile + 1e-9);
    EXPECT_EQ(g.columns, c.columns);
    // The tiles, their gaps and the margins fill the grid; one column fewer would break the cap.
    EXPECT_NEAR(g.columns * g.tileWidth + (g.columns - 1) * kAdminGridGap + 2 * kAdminGridMargin, g.gridWidth, 1e-6);
    if (g.columns > 1) {
      // One column fewer also means one gap fewer, hence columns - 2 gaps. At 899 that is (899 -
      // 24 - 48) / 5 = 165.4, above the cap of 160. A single column can't be reduced, so it is
      // skipped.
      const double fewer = (g.gridWidth - 2 * kAdminGridMargin - (g.columns - 2) * kAdminGridGap) / (g.columns - 1);
      EXPECT_GT(fewer, c.maxTile);
    }
    EXPECT_NEAR(g.tileWidth / g.tileHeight, 1.05, 1e-9);
    // Rounds up so that a partly filled last row counts: 25 cards in 4 columns give 28 / 4 = 7
    // rows.
    EXPECT_EQ(g.rows, (25 + g.columns - 1) / g.columns);
    // Margins above and below, the rows, and a gap between rows. At a width of 900 a tile is 180 /
    // 1.05 high, so 7 rows give 24 + 1200 + 72 = 1296.
    EXPECT_NEAR(g.height, 24 + g.rows * g.tileHeight + (g.rows - 1) * 12, 1e-6);
  }
}

// Taking a new token makes the earlier one out of date, so a load can compare its token after
// waiting and drop a late answer. Invalidating leaves the last token out of date without handing
// out another.
TEST(AdminLoadGeneration, OnlyTheLatestTokenIsCurrent) {
  LoadGeneration generation;
  const auto first = generation.next();
  EXPECT_TRUE(generation.isCurrent(first));
  const auto second = generation.next();
  EXPECT_FALSE(generation.isCurrent(first));
  EXPECT_TRUE(generation.isCurrent(second));
  generation.invalidate();
  EXPECT_FALSE(generation.isCurrent(second));
}

}  // namespace
}  // namespace vokra
