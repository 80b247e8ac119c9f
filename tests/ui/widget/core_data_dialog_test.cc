// A sync run that fails on the learner's core data: the scheduler opens the core-data dialog over the
// root view, lets its waiters go and hands the error to the uncaught-error handler; "确定" closes it.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/router/app_router.h"
#include "app/services/sync/core_data_dialog.h"
#include "app/services/sync/sync_exceptions.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/widget/core_data_dialog_gtk.h"
#include "app/widget/router/dialog_service.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

class CoreDataDialogScreen : public testing::Test {
 protected:
  void SetUp() override {
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    window.set_default_size(480, 560);
    window.add(view);
    window.show_all();
    DialogService::setHost(&view, &router);
    CoreDataDialogPresenter::install(std::make_shared<CoreDataDialogGtk>());
    // The handler captures the fixture, so it must be replaced in TearDown before the fixture is
    // destroyed.
    engine::setUncaughtErrorHandler([this](std::exception_ptr e, const std::string&) { uncaught.push_back(e); });
  }
  void TearDown() override {
    if (HasFailure()) test::saveSnapshot(window, "core_data_dialog-failed.png");
    engine::setUncaughtErrorHandler({});
    CoreDataDialogPresenter::install(nullptr);
    DialogService::setHost(nullptr, nullptr);
    Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
  }

  // Declared before the view, which is built from it and is therefore also destroyed first.
  AppRouter router;
  Gtk::Window window;
  RouterView view{router};
  test::FakeScheduler scheduler;
  std::vector<std::exception_ptr> uncaught;
  // Kept as one pointer so the test can check that this very exception arrives at the handler.
  std::exception_ptr failure =
      std::make_exception_ptr(CoreDataMissingException("用户核心词书缺失: 生词本 (dictId=d-raw-7)"));
  // The dialog callback is the application's own, so the path from the failed run to the presenter
  // is the one under test.
  ThrottledDbSyncService service{{.scheduler = &scheduler,
                                  .runSync = [this]() -> Task<void> {
                                    // The co_return after it is never reached, but it makes the
                                    // lambda a coroutine, so the exception travels in the task and
                                    // isn't thrown at the call.
                                    std::rethrow_exception(failure);
                                    co_return;
                                  },
                                  .isConnected = []() -> Task<bool> { co_return true; },
                                  .showCoreDataDialog = ThrottledDbSyncService::appCollaborators().showCoreDataDialog}};
};

TEST_F(CoreDataDialogScreen, AMissingCoreBookShowsTheDialogWithTheHealthCheckHint) {
  // Stays empty until the wait returns, which tells a waiter still held from one released with a
  // failed result.
  std::optional<SyncResult> waited;
  engine::startTask(
      [](ThrottledDbSyncService& s, std::optional<SyncResult>& out) -> Task<void> {
        out = co_await s.requestSyncAndWait();
      }(service, waited),
      [](std::exception_ptr) {});
  scheduler.advance(50ms);

  ASSERT_TRUE(waited.has_value()) << "the waiter is released";
  // The waiter gets a result, not an exception, and has it while the dialog is still open.
  EXPECT_EQ(waited->outcome, SyncOutcome::failed);
  ASSERT_EQ(uncaught.size(), 1u);
  // Equal exception pointers refer to the same exception object, so the error was passed on and
  // not rebuilt.
  EXPECT_EQ(uncaught[0], failure);
  ASSERT_EQ(DialogService::openDialogCount(), 1);
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  test::saveSnapshot(window, "core_data_dialog.png");

  EXPECT_EQ(test::labelText(window, "e2e_core_data_title"), "核心数据异常");
  EXPECT_EQ(test::labelText(window, "e2e_core_data_message"), "用户核心词书缺失: 生词本 (dictId=d-raw-7)");
  const std::string hint = test::labelText(window, "e2e_core_data_hint");
  EXPECT_NE(hint.find("\"我的\" -> \"健康检查\""), std::string::npos) << hint;
  auto* title = test::findWidget(window, "e2e_core_data_title");
  ASSERT_NE(title, nullptr);
  // Drops the leading character of the colour text and reads the rest as hexadecimal, so the red
  // channel sits 16 bits up.
  const unsigned red = std::stoul(test::colourOf(*title).substr(1), nullptr, 16);
  EXPECT_GT(test::colourChannel(red, 16), 0xB0) << test::colourOf(*title);
  // The hint is sized in proportion to the message: at 15 pixels for the message it should be 13,
  // give or take 1.
  EXPECT_NEAR(test::fontPx(*test::findWidget(window, "e2e_core_data_hint")),
              test::fontPx(*test::findWidget(window, "e2e_core_data_message")) * 13.0 / 15.0, 1.0);

  auto* ok = test::findWidget(window, "e2e_core_data_ok");
  ASSERT_NE(ok, nullptr);
  test::clickOn(window, *ok);
  test::iterateUntil([] { return DialogService::openDialogCount() == 0; }, 5s);
  EXPECT_EQ(DialogService::openDialogCount(), 0);
  EXPECT_EQ(test::findWidget(window, "e2e_core_data_dialog"), nullptr);
  // Closing the dialog must not report the failure a second time.
  EXPECT_EQ(uncaught.size(), 1u);
}

}  // namespace
}  // namespace vokra
