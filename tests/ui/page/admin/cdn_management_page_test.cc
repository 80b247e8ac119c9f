// The CDN page opened from the admin console's card over the real REST client and the fake admin
// server: the stored lists in the editors, typing with real keys into both tabs, the checks and the
// two refresh requests in order, saving, the tabs switched by click and by swipe, and the gate.
#include "app/page/admin/cdn_management/cdn_management_page.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "app/api/config.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/services/toast_util.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/widget/admin/segmented_tabs.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/page/admin/admin_console_screen_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

class CdnPageTest : public test::AdminConsoleScreenTest {
 protected:
  CdnPageTest() : AdminConsoleScreenTest("cdn-") {}
  // As staff do: the console, then its card "CDN管理".
  void openFromConsole() {
    openCard("e2e_admin_card_19", "e2e_cdn_file_urls");
    ui.settle();
    test::focusWindow(ui.window);
  }
  std::string editorText(const std::string& name) {
    return dynamic_cast<Gtk::TextView&>(screen.named(name)).get_buffer()->get_text(true);
  }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }
  size_t refreshRequests() { return server.requestsTo("/admin/refreshCdnCache.do").size(); }
  void waitForToasts(size_t n) {
    test::iterateUntil([&] { return session.toasts().shown.size() >= n; }, 5s);
  }

};

TEST_F(CdnPageTest, TheCardOpensThePageWithTheStoredListsAndTheHints) {
  admin.setCdnUrls("https://cdn.example/img/word/a.jpg", std::nullopt);
  openFromConsole();
  EXPECT_EQ(router.top().path, "CDN管理");
  EXPECT_EQ(editorText("e2e_cdn_file_urls"), "https://cdn.example/img/word/a.jpg");
  EXPECT_EQ(ui.find("e2e_cdn_file_hint"), nullptr) << "no hint over a filled editor";
  EXPECT_EQ(test::labelText(ui.window, "e2e_cdn_file_banner_text"), "文件刷新会批量处理该类型的所有URL");
  ui.snapshot("cdn-file-tab.png");

  screen.click("e2e_cdn_tabs_1");
  EXPECT_EQ(editorText("e2e_cdn_dir_urls"), "");
  EXPECT_EQ(test::labelText(ui.window, "e2e_cdn_dir_banner_text"), "目录刷新会批量处理该类型的所有URL");
  const std::string host = "http://" + Config::hosts().contentServer;
  EXPECT_EQ(test::labelText(ui.window, "e2e_cdn_dir_hint"),
            "请输入需要刷新的目录URL（必须以/结尾），多个URL请换行分隔\n\n示例:\n" + host + "/img/word/\n" + host + "/img/");
  auto& editor = screen.named("e2e_cdn_dir_urls");
  EXPECT_GE(editor.get_allocated_height(), 10 * 14) << "at least ten lines";
  ui.snapshot("cdn-dir-tab.png");
}

// The editors are made while the lists load, but only the spinner shows until the answer has come;
// then they show at once with the stored text.
TEST_F(CdnPageTest, OnlyTheSpinnerShowsUntilTheListsArrive) {
  admin.setCdnUrls(std::nullopt, "https://cdn.example/img/");
  server.hold("/admin/getCdnRefreshUrls.do");
  openCard("e2e_admin_card_19", "e2e_cdn_loading");
  test::iterateUntil([&] { return !server.requestsTo("/admin/getCdnRefreshUrls.do").empty(); }, 5s);
  ui.settle();
  EXPECT_NE(ui.find("e2e_cdn_loading"), nullptr);
  for (const char* hidden : {"e2e_cdn_file_urls", "e2e_cdn_file_hint", "e2e_cdn_save", "e2e_cdn_refresh"})
    EXPECT_EQ(ui.find(hidden), nullptr) << hidden;
  server.release("/admin/getCdnRefreshUrls.do");
  test::iterateUntil([&] { return ui.find("e2e_cdn_loading") == nullptr; }, 5s);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_cdn_loading"), nullptr);
  EXPECT_NE(ui.find("e2e_cdn_file_hint"), nullptr) << "the empty file list shows its hint";
  EXPECT_NE(ui.find("e2e_cdn_save"), nullptr);
  screen.click("e2e_cdn_tabs_1");
  EXPECT_EQ(editorText("e2e_cdn_dir_urls"), "https://cdn.example/img/");
}

TEST_F(CdnPageTest, EmptyEditorsAskForAddressesAndABadSchemeStopsTheSubmission) {
  openFromConsole();
  screen.click("e2e_cdn_refresh");
  waitForToasts(1);
  EXPECT_EQ(toasts(ToastType::info), std::vector<std::string>{"请先配置需要刷新的URL"});

  screen.typeInto("e2e_cdn_file_urls", "HTTPS://x");
  screen.click("e2e_cdn_refresh");
  waitForToasts(2);
  EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>{"文件URL必须以http://或https://开头: HTTPS://x"});
  EXPECT_EQ(editorText("e2e_cdn_file_urls"), "HTTPS://x") << "what was typed stays";
  EXPECT_EQ(refreshRequests(), 0u);
}

TEST_F(CdnPageTest, BothTabsAreSubmittedFilesFirstWithTheirBlankLines) {
  openFromConsole();
  screen.typeInto("e2e_cdn_file_urls", " https://a/1.jpg\n\nhttps://a/2.jpg");
  // A bad directory line stops the whole submission, good files included.
  screen.click("e2e_cdn_tabs_1");
  screen.typeInto("e2e_cdn_dir_urls", "a/img/");
  screen.click("e2e_cdn_refresh");
  waitForToasts(1);
  EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>{"目录URL必须以http://或https://开头: a/img/"});
  EXPECT_EQ(refreshRequests(), 0u);

  screen.click("e2e_cdn_dir_urls");  // back into the editor, behind its text
  for (int i = 0; i < 6; ++i) test::pressKey(ui.window, GDK_KEY_BackSpace);
  test::typeKeys(ui.window, "https://a/img/");
  ui.settle();
  ui.snapshot("cdn-typed.png");
  screen.click("e2e_cdn_refresh");
  waitForToasts(2);
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"缓存刷新任务已全部提交"});
  const auto refreshes = admin.cdnRefreshes();
  ASSERT_EQ(refreshes.size(), 2u);
  EXPECT_EQ(refreshes[0].objectType, "File");
  EXPECT_EQ(refreshes[0].urls, "https://a/1.jpg\n\nhttps://a/2.jpg");
  EXPECT_EQ(refreshes[1].objectType, "Directory");
  EXPECT_EQ(refreshes[1].urls, "https://a/img/");
}

TEST_F(CdnPageTest, AFailedFileRefreshSendsNoDirectoryRequest) {
  admin.setCdnUrls("https://a/1.jpg", "https://a/img/");
  admin.setCdnRefreshAnswer("File", test::FakeReply::failedResult("ERROR", "刷新配额已用完"));
  openFromConsole();
  screen.click("e2e_cdn_refresh");
  waitForToasts(1);
  EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>{"文件缓存刷新失败: 刷新配额已用完"});
  test::settleWithin(100ms);
  ASSERT_EQ(admin.cdnRefreshes().size(), 1u);
  EXPECT_EQ(admin.cdnRefreshes()[0].objectType, "File");
}

TEST_F(CdnPageTest, SavingTwoEmptyEditorsPostsTwoEmptyTexts) {
  openFromConsole();
  screen.click("e2e_cdn_save");
  waitForToasts(1);
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"配置保存成功"});
  ASSERT_EQ(admin.cdnSaves().size(), 1u);
  EXPECT_EQ(admin.cdnSaves()[0].fileUrls, "");
  EXPECT_EQ(admin.cdnSaves()[0].dirUrls, "");

  // Typed text is saved trimmed, from whichever tab.
  screen.typeInto("e2e_cdn_file_urls", "  https://a/1.jpg  ");
  screen.click("e2e_cdn_tabs_1");
  screen.click("e2e_cdn_save");
  waitForToasts(2);
  ASSERT_EQ(admin.cdnSaves().size(), 2u);
  EXPECT_EQ(admin.cdnSaves()[1].fileUrls, "https://a/1.jpg");
}

TEST_F(CdnPageTest, ASwipeMovesBetweenTheTabs) {
  openFromConsole();
  // On the banner, above the editor (which keeps its own drags for selecting text).
  auto& pages = screen.named("e2e_cdn_pages");
  int x = 0, y = 0;
  screen.named("e2e_cdn_file_banner").translate_coordinates(pages, 0, 0, x, y);
  y += screen.named("e2e_cdn_file_banner").get_allocated_height() / 2;
  test::dragOn(ui.window, pages, {{400, y}, {300, y}, {150, y}});
  ui.settle();
  EXPECT_TRUE((screen.named("e2e_cdn_tabs_1").get_state_flags() & Gtk::STATE_FLAG_CHECKED) != 0);
  // The page that slid out goes once its move has ended, which a loaded machine draws late.
  test::iterateUntil([&] { return ui.find("e2e_cdn_file_urls") == nullptr; }, std::chrono::seconds(5));
  EXPECT_NE(ui.find("e2e_cdn_dir_urls"), nullptr);
  EXPECT_EQ(ui.find("e2e_cdn_file_urls"), nullptr);
}

TEST_F(CdnPageTest, ANonAdminGetsTheNoPermissionPage) {
  logIn("learner-1", false);
  router.pushPage("CDN管理", AdminScreens::builderFor("CdnManagementPage", "CDN管理"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_cdn_page"), nullptr);
  test::settleWithin(100ms);
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vokra
