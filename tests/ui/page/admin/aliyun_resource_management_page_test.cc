// The cloud resources page opened from the admin console's card over the real REST client and the fake
// admin server: the cards before any answer, the balance rows and package tiles with their colours,
// the refresh action, refusals and wrong shapes, and the gate.
#include "app/page/admin/aliyun_resource_management/aliyun_resource_management_page.h"

#include <gtest/gtest.h>

#include "app/api/api_environment.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/services/toast_util.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/scoped_api_user.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/page/admin/admin_console_screen_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The tests set the fake server's balance and package answers, open the page, and compare each
// label's text together with its colour. The two queries are separate requests, so the fixture
// counts both to tell one load from the next. A request having arrived does not mean its answer is
// drawn, which is why tests add their own wait on the widgets before reading them. Most tests
// enter through the console card, while the last one pushes the page through the router to check
// it with and without the gate.
constexpr const char* kCloudGreen = "#4caf50";
constexpr const char* kCloudRed = "#f44336";
// Expected for a status that reads neither as valid nor as expired, such as "冻结".
constexpr const char* kCloudOrange = "#ff9800";

// The servers, window, session, router and login helper used below come from the base fixture;
// this class adds the request counting and the label readers.
class CloudPageTest : public test::AdminConsoleScreenTest {
 protected:
  CloudPageTest() : AdminConsoleScreenTest("cloud-") {}
  void openFromConsole() { openCard("e2e_admin_card_20", "e2e_aliyun_page"); }
  // Call this exactly once per load, after opening the page and again after each refresh. With
  // requestsSeen at 0 it waits for the first request on both paths; after a refresh it is 1, so it
  // waits for the second.
  void waitForCards() {
    test::iterateUntil([&] { return server.requestsTo("/admin/queryAliyunBalance.do").size() >= requestsSeen + 1 &&
                                    server.requestsTo("/admin/queryAliyunResourcePackages.do").size() >= requestsSeen + 1; },
                       5s);
    ++requestsSeen;
    ui.settle();
  }
  // Pairs come back in the order the widgets are found, so expectations list rows from top to
  // bottom. The name given must belong to labels.
  std::vector<std::pair<std::string, std::string>> textsAndColours(const std::string& name) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto* w : test::allNamed(ui.window, name)) out.emplace_back(dynamic_cast<Gtk::Label*>(w)->get_text(), test::colourOf(*w));
    return out;
  }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }

  // Number of loads already waited for, shared by both query paths because each load sends one
  // request to each.
  size_t requestsSeen = 0;
};

TEST_F(CloudPageTest, TheCardsShowTheBalanceAndThePackagesInTheirColours) {
  // No currency is sent, so the fallback applies to all three rows. The amounts cover a positive,
  // a zero and a negative value.
  admin.setAliyunBalance({{"availableAmount", "12.50"}, {"availableCashAmount", "0"}, {"creditAmount", "-500.00"}});
  // The package answer is handed over as JSON text, hence the dump. The last instance has only a
  // status, which exercises the fallbacks for name and expiry.
  admin.setAliyunPackagesText(json{{"Instances",
                                    {{"Instance",
                                      json::array({{{"InstanceName", "CDN流量包"}, {"ExpiryTime", "2026-06-30"}, {"Status", "Active"}},
                                                   {{"InstanceName", "OSS存储包"}, {"Status", "有效"}},
                                                   {{"InstanceName", "短信包"}, {"Status", "Expired"}},
                                                   {{"InstanceName", "语音包"}, {"Status", "已过期"}},
                                                   {{"InstanceName", "流量包B"}, {"Status", "冻结"}},
                                                   {{"Status", "有效期内即将过期"}}})}}}}
                                  .dump());
  // Both answers are held before the page opens; otherwise they could arrive before the first
  // hints are checked.
  server.hold("/admin/queryAliyunBalance.do");
  server.hold("/admin/queryAliyunResourcePackages.do");
  openFromConsole();
  ui.settle();
  EXPECT_EQ(text("e2e_aliyun_balance_hint"), "点击右上角刷新按钮查询余额");
  EXPECT_EQ(text("e2e_aliyun_packages_hint"), "正在加载资源包信息...");
  ui.snapshot("cloud-before-answers.png");
  server.release("/admin/queryAliyunBalance.do");
  server.release("/admin/queryAliyunResourcePackages.do");
  waitForCards();
  // Waits for the drawn result of both answers: the balance hint is gone and at least one package
  // tile exists.
  test::iterateUntil([&] { return ui.find("e2e_aliyun_balance_hint") == nullptr && !test::allNamed(ui.window, "e2e_aliyun_package").empty(); }, 5s);
  ui.settle();
  ui.snapshot("cloud-answers.png");

  std::vector<std::string> labels;
  for (auto* w : test::allNamed(ui.window, "e2e_aliyun_balance_label")) labels.push_back(dynamic_cast<Gtk::Label*>(w)->get_text());
  EXPECT_EQ(labels, (std::vector<std::string>{"可用余额", "可用现金", "信用额度"}));
  // Zero counts as green; only the negative credit is red.
  EXPECT_EQ(textsAndColours("e2e_aliyun_balance_amount"),
            (std::vector<std::pair<std::string, std::string>>{
                {"12.50 CNY", kCloudGreen}, {"0 CNY", kCloudGreen}, {"-500.00 CNY", kCloudRed}}))
      << "without a currency every row reads CNY";

  // Both the English and the Chinese wording are covered. The last status contains "有效" as well as
  // "过期" and is expected green, so the valid wording wins over the expiring one.
  EXPECT_EQ(textsAndColours("e2e_aliyun_package_status"),
            (std::vector<std::pair<std::string, std::string>>{{"Active", kCloudGreen},
                                                              {"有效", kCloudGreen},
                                                              {"Expired", kCloudRed},
                                                              {"已过期", kCloudRed},
                                                              {"冻结", kCloudOrange},
                                                              {"有效期内即将过期", kCloudGreen}}));
  std::vector<std::string> names, expiries;
  for (auto* w : test::allNamed(ui.window, "e2e_aliyun_package_name")) names.push_back(dynamic_cast<Gtk::Label*>(w)->get_text());
  for (auto* w : test::allNamed(ui.window, "e2e_aliyun_package_expiry")) expiries.push_back(dynamic_cast<Gtk::Label*>(w)->get_text());
  EXPECT_EQ(names.front(), "CDN流量包");
  EXPECT_EQ(names.back(), "未知资源包");
  EXPECT_EQ(expiries.front(), "有效期至: 2026-06-30");
  EXPECT_EQ(expiries.back(), "有效期至: -");
  EXPECT_EQ(text("e2e_aliyun_info_heading"), "说明");
  EXPECT_EQ(text("e2e_aliyun_info_text"),
            "1. 此功能用于查询阿里云账户的余额和资源使用情况。\n2. 余额信息需要配置正确的阿里云AccessKey。\n"
            "3. 点击右上角刷新按钮可以实时查询最新余额。\n4. 信用额度显示为负数表示透支额度。");
  // A successful load stays silent.
  EXPECT_TRUE(session.toasts().shown.empty());
}

TEST_F(CloudPageTest, RefreshAsksAgainAndRedrawsWithTheNewAnswers) {
  // Only one amount is sent, and it is not a number, so the row texts and colours for odd input
  // can be checked.
  admin.setAliyunBalance({{"availableAmount", "abc"}, {"currency", "USD"}});
  admin.setAliyunPackagesText(R"({"Instances":{"Instance":[{"InstanceName":"A","Status":"Active"}]}})");
  openFromConsole();
  waitForCards();
  test::iterateUntil([&] { return !test::allNamed(ui.window, "e2e_aliyun_balance_amount").empty(); }, 5s);
  // Missing amounts become "-" and come out red, while "abc" is green. This fits a colour chosen
  // by a minus sign in the text rather than by a parsed value.
  EXPECT_EQ(textsAndColours("e2e_aliyun_balance_amount"),
            (std::vector<std::pair<std::string, std::string>>{
                {"abc USD", kCloudGreen}, {"- USD", kCloudRed}, {"- USD", kCloudRed}}));

  // The currency is left out this time, so the rows must fall back to CNY and not keep USD from
  // the first answer.
  admin.setAliyunBalance({{"availableAmount", "-1.00"}, {"creditAmount", "20"}});
  admin.setAliyunPackagesText(R"({"TotalCount":0})");  // no "Instances"
  test::clickOn(ui.window, *ui.find("e2e_aliyun_refresh"));
  waitForCards();
  // The helper above only proves that the second pair of requests arrived, so this waits until the
  // empty text is on screen.
  test::iterateUntil([&] { return text("e2e_aliyun_packages_hint") == "暂无资源包"; }, 5s);
  EXPECT_EQ(text("e2e_aliyun_packages_hint"), "暂无资源包");
  // A missing key is reported as type null, and the page shows the empty hint instead of an error.
  EXPECT_TRUE(session.logged(LogLevel::warning, "资源包数据格式错误: Instances 不是 Map 类型，实际类型: null"));
  // The cash amount is absent from the new answer and shows "-", so nothing is carried over from
  // the earlier rows.
  EXPECT_EQ(textsAndColours("e2e_aliyun_balance_amount"),
            (std::vector<std::pair<std::string, std::string>>{
                {"-1.00 CNY", kCloudRed}, {"- CNY", kCloudRed}, {"20 CNY", kCloudGreen}}));
  ui.settle();
  ui.snapshot("cloud-refreshed.png");
}

TEST_F(CloudPageTest, RefusalsKeepTheFirstCardsWithOnlyTheBalanceToast) {
  // Both queries are refused, but with different messages, so the toast and the log line can each
  // be matched to their query.
  admin.setAliyunBalanceAnswer(test::FakeReply::failedResult("ERROR", "AccessKey 无效"));
  admin.setAliyunPackagesAnswer(test::FakeReply::failedResult("ERROR", "无法查询"));
  openFromConsole();
  waitForCards();
  test::iterateUntil([&] { return !session.toasts().shown.empty(); }, 5s);
  // Comparing the whole list also proves that the package refusal raised no toast of its own.
  EXPECT_EQ(session.toasts().texts(ToastType::error), std::vector<std::string>{"查询失败: AccessKey 无效"});
  EXPECT_EQ(text("e2e_aliyun_balance_hint"), "点击右上角刷新按钮查询余额");
  // The loading text stays after the refusal, since this card is redrawn only by a usable answer.
  EXPECT_EQ(text("e2e_aliyun_packages_hint"), "正在加载资源包信息...");
  // The log is the only place where the refused package query is reported.
  EXPECT_TRUE(session.logged(LogLevel::warning, "资源包查询失败: 无法查询"));
}

TEST_F(CloudPageTest, ANonAdminGetsTheNoPermissionPageAndTheServerRefusesTheQueryPastIt) {
  logIn("learner-2", false);
  // The builder from AdminScreens includes the permission check, so a learner gets the refusal
  // page in place of the real one.
  router.pushPage("阿里云资源", AdminScreens::builderFor("AliyunResourceManagementPage", "阿里云资源"));
  ui.settle();
  EXPECT_EQ(text("e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_aliyun_page"), nullptr);
  // Gives a stray request time to reach the server; without the pause the zero count could pass
  // too early.
  test::settleWithin(100ms);
  EXPECT_EQ(server.requestCount(), 0u);

  // The page itself, past the gate: the request names the learner and the server says no.
  const test::ScopedApiUser requestsAs("learner-2");
  // This builder creates the page directly, without the one from AdminScreens, so no permission
  // check runs before its queries go out.
  router.pushPage("bypassed", ScreenBuilder([](const RoutePage&) -> Gtk::Widget* {
                    return Gtk::make_managed<AliyunResourceManagementPage>(
                        std::make_shared<AliyunResourceManagementState>(aliyunResourceManagementAppDeps()));
                  }));
  test::iterateUntil([&] { return !session.toasts().shown.empty(); }, 5s);
  // Here the refusal comes from the server's reply and takes the same path as any failed balance
  // query, prefix included.
  EXPECT_EQ(session.toasts().texts(ToastType::error), std::vector<std::string>{"查询失败: 需要管理员权限"});
  ui.settle();
  EXPECT_EQ(text("e2e_aliyun_balance_hint"), "点击右上角刷新按钮查询余额");
}

}  // namespace
}  // namespace vokra
