#pragma once
// A staff tool's screen test as staff reach it: the admin console's pages in a window with a router view,
// over the real REST client and the fake app and admin servers; logging in, finding and clicking named
// widgets, and opening a console card that may sit below the fold.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra::test {

class AdminConsoleScreenTest : public testing::Test {
 protected:
  // `snapshotPrefix` names the picture a failed case leaves behind.
  explicit AdminConsoleScreenTest(std::string snapshotPrefix) : _snapshotPrefix(std::move(snapshotPrefix)) {}

  void SetUp() override {
    PageNavigator::install(navigator);
    registerAdminPage(router, ui.overlay);
    ui.root.pack_start(view, true, true);
    view.show();
  }
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(_snapshotPrefix + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    router.go("/first");
    // Popped pages are destroyed when the transition ends; the view lets go of pages it still holds.
    iterateUntil([&] { return !view.transitionRunning(); }, std::chrono::seconds(5));
    settleWithin(std::chrono::milliseconds(300));
    for (const char* l : {"/admin", "/golden_master", "/admin_image_review", "/page_viewer"})
      ScreenRegistry::registerScreen(l, {});
    for (const char* s : {"AdminCigenOptimizePage", "AdminImageReviewPage", "AdminPronunciationFixPage",
                          "AdminWordCoreImagePage", "AliyunResourceManagementPage", "BatchImportManagementPage",
                          "CdnManagementPage", "DataSanitizePage", "DictGroupManagementPage", "DictImportManagementWidget", "DictionaryManagementWidget",
                          "FeatureRequestManagementWidget", "FeatureRequestReportManagementWidget",
                          "FeedbackManagementWidget", "PdfConvertPage", "ServerExceptionLogPage",
                          "SystemHealthCheckPage", "SystemSettingsPage", "UserManagementWidget", "WordManagementWidget"})
      AdminScreens::registerScreen(s, {});
    SnackBars::install(nullptr);
    PageNavigator::install(nullptr);
    Global::loggedInUser.reset();
  }

  void logIn(const std::string& id, bool admin) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = admin;
    Global::loggedInUser = u;
  }
  // As staff do: logged in as the fake's administrator, the console, its card scrolled into view and
  // clicked, and the tool's page named `page` on screen.
  void openCard(const std::string& card, const std::string& page) {
    logIn(FakeAdminServer::kTestAdminId, true);
    router.push("/admin");
    ui.settle();
    screen.named("e2e_admin_scroll");
    Gtk::Widget& target = screen.named(card);
    screen.scrollIntoView(target, {.in = {"e2e_admin_scroll"}, .edge = Scroll::Edge::top, .always = true});
    screen.click(target);
    screen.named(page);
  }

  FakeAppServer server;
  FakeAdminServer admin{server};
  FakeServerSession session{server};
  DialogTestWindow ui;
  ScreenDriver screen{ui.window, {.find = std::chrono::seconds(20)}};
  AppRouter router;
  std::shared_ptr<RouterPageNavigator> navigator = std::make_shared<RouterPageNavigator>(router);
  RouterView view{router};

 private:
  std::string _snapshotPrefix;
};

}  // namespace vokra::test
