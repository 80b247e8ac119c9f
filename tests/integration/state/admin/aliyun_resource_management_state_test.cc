// Cloud resources' state over the real REST client and the fake admin server: both queries at once,
// each answer applied to its own card as it arrives (overlapping refreshes included), the balance's
// toasts, and the package query's refusals, wrong shapes and broken texts, which only log.
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/aliyun_resource_management_state.h"

#include <gtest/gtest.h>

#include <atomic>

#include "app/api/api_environment.h"
#include "app/services/toast_util.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;

// The adjacent literals join into one JSON text. It travels as the result's data, a string inside
// the answer, so the state has to parse it a second time. The second entry is Expired and has no
// ExpiryTime.
const char* const kTwoPackages =
    R"({"Instances":{"Instance":[{"InstanceName":"CDN流量包","ExpiryTime":"2026-01-01","Status":"Active"},)"
    R"({"InstanceName":"OSS存储包","Status":"Expired"}]}})";

class CloudResourcesStateTest : public testing::Test {
 protected:
  // Builds the state on the app's own dependencies and records its changes. The listener captures
  // the raw pointer, so it adds no owner to the state. The fixture keeps one subscription, and a
  // further make() replaces it.
  std::shared_ptr<AliyunResourceManagementState> make() {
    auto s = std::make_shared<AliyunResourceManagementState>(aliyunResourceManagementAppDeps());
    // One entry per notification, "-" standing for a card still without data. The vector therefore
    // shows both how often the state notified and in what order the cards filled.
    sub = s->listen([this, raw = s.get()] {
      seen.push_back(std::string(raw->balance() ? "balance" : "-") + "/" + (raw->packages() ? "packages" : "-"));
    });
    return s;
  }
  std::vector<std::string> errorToasts() { return session.toasts().texts(ToastType::error); }
  bool warned(const std::string& text) { return session.logged(LogLevel::warning, text); }

  // admin and session are built from server. Members are constructed in declaration order and
  // destroyed in reverse, so server has to stay first.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  engine::Subscription sub;
  std::vector<std::string> seen;  // what each change showed
};

// The 300 ms delay fixes the order of the answers. If the state waited for the balance before
// asking for the packages, the first entry in seen would be "balance/-" instead of "-/packages".
TEST_F(CloudResourcesStateTest, BothQueriesStartAtOnceAndEachFillsItsOwnCard) {
  admin.setAliyunBalance({{"availableAmount", "12.50"}, {"creditAmount", "-500.00"}, {"currency", "CNY"}});
  admin.setAliyunPackagesText(kTwoPackages);
  admin.delayPath("/admin/queryAliyunBalance.do", 300ms);
  auto state = make();
  EXPECT_FALSE(state->balance());
  EXPECT_FALSE(state->packages());
  test::runUntilComplete(state->loadData());
  EXPECT_EQ(seen, (std::vector<std::string>{"-/packages", "balance/packages"})) << "the faster answer shows first";
  ASSERT_TRUE(state->balance());
  // Row 2 is the credit limit. The amount keeps the sign and the two decimals of the server's
  // text, so "-500.00" must not pass through a number.
  EXPECT_EQ(balanceRows(*state->balance())[2], (BalanceRow{"信用额度", "-500.00", "CNY"}));
  ASSERT_TRUE(state->packages());
  // An assertion that stops the test, because the next line reads index 1.
  ASSERT_EQ(state->packages()->size(), 2u);
  EXPECT_EQ(packageTile(state->packages()->at(1)).tone, ResourceTone::red);
  EXPECT_TRUE(session.toasts().shown.empty());
  ASSERT_EQ(server.requestsTo("/admin/queryAliyunResourcePackages.do").size(), 1u);
  EXPECT_EQ(server.requestsTo("/admin/queryAliyunBalance.do").size(), 1u);
}

// The first query puts 3.00 on the card, so each later failure has a value it could wrongly clear.
// The replies set afterwards differ only in how they fail.
TEST_F(CloudResourcesStateTest, AFailedBalanceQueryToastsAndKeepsTheCard) {
  admin.setAliyunBalance({{"availableAmount", "3.00"}});
  auto state = make();
  test::runUntilComplete(state->refreshBalance());
  ASSERT_TRUE(state->balance());
  struct Case {
    const char* name;
    FakeReply reply;
    std::string toast;
  };
  // The server's message follows the prefix when there is one; otherwise 未知错误 does. The last case
  // is a successful result whose data is null, and it still counts as a failure.
  const Case cases[] = {
      {"refused", FakeReply::failedResult("ERROR", "AccessKey 未配置"), "查询失败: AccessKey 未配置"},
      {"without a message", FakeReply::json({{"code", "ERROR"}, {"success", false}}), "查询失败: 未知错误"},
      {"no data", FakeReply::result(nullptr), "查询失败: 未知错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin.setAliyunBalanceAnswer(c.reply);
    test::runUntilComplete(state->refreshBalance());
    // Toasts pile up over the cases, so only the newest belongs to the current one.
    EXPECT_EQ(errorToasts().back(), c.toast);
    EXPECT_EQ((*state->balance())["availableAmount"], "3.00") << "the card keeps what it showed";
  }
  // The words after the prefix are not fixed for an HTTP failure, so the checks ask only for the
  // prefix and for something behind it. Unlike the cases above, this one is also checked for an
  // error entry in the log.
  admin.setAliyunBalanceAnswer(FakeReply::withStatus(500));
  test::runUntilComplete(state->refreshBalance());
  EXPECT_TRUE(errorToasts().back().starts_with("查询失败: ")) << errorToasts().back();
  EXPECT_GT(errorToasts().back().size(), std::string("查询失败: ").size());
  EXPECT_TRUE(session.logged(LogLevel::error, "查询阿里云余额失败"));
  EXPECT_FALSE(state->packages()) << "the balance never touches the packages";
}

// An absent list means loading and an empty one means no packages, so a refusal must leave the
// optional unset. It also must not notify, which the empty seen confirms after two refusals.
TEST_F(CloudResourcesStateTest, APackagesRefusalOnlyLogsAndKeepsTheLoadingCard) {
  admin.setAliyunPackagesAnswer(FakeReply::failedResult("ERROR", "无权限查询资源包"));
  auto state = make();
  test::runUntilComplete(state->refreshResourcePackages());
  EXPECT_FALSE(state->packages()) << "still loading";
  EXPECT_TRUE(warned("资源包查询失败: 无权限查询资源包"));
  admin.setAliyunPackagesAnswer(FakeReply::json({{"code", "ERROR"}, {"success", false}}));
  test::runUntilComplete(state->refreshResourcePackages());
  EXPECT_TRUE(warned("资源包查询失败: 未知错误"));
  EXPECT_TRUE(session.toasts().shown.empty());
  EXPECT_TRUE(seen.empty());

  // After a list, a refusal keeps the list.
  admin.setAliyunPackagesAnswer(FakeReply::result(kTwoPackages));
  test::runUntilComplete(state->refreshResourcePackages());
  admin.setAliyunPackagesAnswer(FakeReply::failedResult("ERROR", "x"));
  test::runUntilComplete(state->refreshResourcePackages());
  ASSERT_TRUE(state->packages());
  EXPECT_EQ(state->packages()->size(), 2u);
}

// A refusal leaves the list alone, but an accepted answer that cannot be read, or a call that
// fails outright, replaces it with an empty one. Each case therefore loads two packages first, so
// that emptying is a visible change.
TEST_F(CloudResourcesStateTest, WrongShapesAndBrokenTextsEmptyTheListWithTheirLogs) {
  struct Case {
    const char* name;
    FakeReply reply;
    // The page's own warnings, complete and in the order they are logged.
    std::vector<std::string> warnings;
    bool logsAnError;
  };
  // A missing Instances is reported with the type null. "[]" is valid JSON but no object, so it
  // ends like broken text: the raw text as a warning, then an error. The last two cases have no
  // text to quote and leave only the error.
  const Case cases[] = {
      {"no Instances", FakeReply::result(R"({"TotalCount":0})"),
       {"资源包数据格式错误: Instances 不是 Map 类型，实际类型: null", "完整数据: {\"TotalCount\":0}"}, false},
      {"Instance not a list", FakeReply::result(R"({"Instances":{"Instance":"none"}})"),
       {"资源包数据格式错误: Instance 不是 List 类型，实际类型: string"}, false},
      {"not JSON", FakeReply::result("<html>"), {"原始数据: <html>"}, true},
      {"a JSON list", FakeReply::result("[]"), {"原始数据: []"}, true},
      {"data that is no text", FakeReply::result(json{{"Instances", json::object()}}), {}, true},
      {"the call throws", FakeReply::withStatus(503), {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin.setAliyunPackagesAnswer(FakeReply::result(kTwoPackages));
    auto state = make();
    test::runUntilComplete(state->refreshResourcePackages());
    ASSERT_EQ(state->packages()->size(), 2u);
    // The session's log runs through all cases. Taking its size after the good load leaves out the
    // entries of earlier cases and of that load.
    const size_t logsBefore = session.logs().size();
    admin.setAliyunPackagesAnswer(c.reply);
    test::runUntilComplete(state->refreshResourcePackages());
    ASSERT_TRUE(state->packages());
    EXPECT_TRUE(state->packages()->empty()) << "the card shows 暂无资源包";
    std::vector<std::string> warnings;
    bool error = false;
    for (size_t i = logsBefore; i < session.logs().size(); ++i) {
      const auto& e = session.logs()[i];
      // The page's own entries; the HTTP layer may log its failures too.
      const bool own = e.message.find("资源包") != std::string::npos || e.message.starts_with("完整数据: ") ||
                       e.message.starts_with("原始数据: ");
      // Warnings are collected for an exact comparison; for errors it only counts whether one
      // appeared.
      if (own && e.level == LogLevel::warning) warnings.push_back(e.message);
      if (own && e.level == LogLevel::error) error = true;
    }
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(error, c.logsAnError);
  }
  EXPECT_TRUE(session.toasts().shown.empty());
}

TEST_F(CloudResourcesStateTest, OverlappingRefreshesApplyEveryAnswerInTheOrderItArrives) {
  // The first balance answer is slow, the second quick: the slow one lands last and stays.
  std::atomic<int> calls = 0;
  admin.onAdmin("GET", "/admin/queryAliyunBalance.do", [&calls](const test::RecordedRequest&) {
    // The number is taken once, so amount and delay belong to the same request: call 1 answers
    // 1.00 after 400 ms, call 2 answers 2.00 at once.
    const int n = ++calls;
    return FakeReply::result({{"availableAmount", n == 1 ? "1.00" : "2.00"}}).after(n == 1 ? 400ms : 0ms);
  });
  auto state = make();
  int finished = 0;
  engine::startTask(state->loadData(), [&](std::exception_ptr) { ++finished; });
  // The second load starts only after the first request has reached the handler. Otherwise either
  // of them could become call 1 and get the slow answer.
  test::iterateUntil([&] { return calls == 1; }, 5s);
  engine::startTask(state->loadData(), [&](std::exception_ptr) { ++finished; });
  // The quick answer is the first to set the balance, so this wait ends on 2.00 while the 1.00 is
  // still on its way.
  test::iterateUntil([&] { return state->balance().has_value(); }, 5s);
  EXPECT_EQ((*state->balance())["availableAmount"], "2.00");
  test::iterateUntil([&] { return finished == 2; }, 5s);
  EXPECT_EQ((*state->balance())["availableAmount"], "1.00");
  // Neither load was dropped or merged: each sent its own package query.
  EXPECT_EQ(server.requestsTo("/admin/queryAliyunResourcePackages.do").size(), 2u);
}

// The same refusal reaches both queries but ends differently: the balance shows a toast, the
// packages only log. The exact one-element list proves that the packages add no toast.
TEST_F(CloudResourcesStateTest, TheServerRefusesANonAdminsBalanceQuery) {
  const ApiSources saved = DefaultApiEnvironment::sources();
  // Starts as a copy, so every source but the current user stays as the session installed it.
  ApiSources sources = saved;
  sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-5", std::nullopt, std::nullopt}; };
  DefaultApiEnvironment::installSources(sources);
  // The sources are shared by the whole process. A destructor puts them back even when the test
  // ends early.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  auto state = make();
  test::runUntilComplete(state->loadData());
  EXPECT_EQ(errorToasts(), std::vector<std::string>{"查询失败: 需要管理员权限"});
  EXPECT_FALSE(state->balance());
  EXPECT_FALSE(state->packages()) << "a refused package query keeps the loading card";
  EXPECT_TRUE(warned("资源包查询失败: 需要管理员权限"));
}

// The balance answer is a refusal on purpose, since a late one would show a toast if the state
// still reacted. Both answers take 150 ms and the page goes after about 20 ms, so they arrive on a
// closed page.
TEST_F(CloudResourcesStateTest, AnswersAfterThePageWentChangeNothing) {
  admin.setAliyunBalanceAnswer(FakeReply::failedResult("ERROR", "late"));
  admin.delayPath("/admin/queryAliyunBalance.do", 150ms);
  admin.delayPath("/admin/queryAliyunResourcePackages.do", 150ms);
  auto state = make();
  bool finished = false;
  engine::startTask(state->loadData(), [&](std::exception_ptr) { finished = true; });
  test::iterateFor(20ms);
  state->pageGone();
  // The load still has to finish. Without this wait the checks would run before the answers came
  // and prove nothing.
  test::iterateUntil([&] { return finished; }, 5s);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(state->packages());
  EXPECT_TRUE(session.toasts().shown.empty());
}

}  // namespace
}  // namespace vokra
