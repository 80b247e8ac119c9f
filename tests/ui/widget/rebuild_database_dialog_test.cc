// Rebuilding the local data from the missing-meaning guide, with a backup sync that talks to the
// fake app server over the app's HTTP pipeline, on a real database file.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>

#include "app/api/api.h"
#include "app/api/rest_client.h"
#include "app/db/dao/local_params_dao.h"
#include "app/db/db.h"
#include "app/services/prefs.h"
#include "app/services/sync/sync_status.h"
#include "app/util/app_dirs.h"
#include "app/widget/missing_meaning_guide.h"
#include "tests/support/db_wiring_scope.h"
#include "tests/support/fake_app_server.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// The backup a real sync would make, reduced to its upload call.
class UploadingSync : public SyncRequester {
 public:
  // Reports every failure as a result, never as an exception: a refused reply gives its message,
  // or its code where there is none, and a thrown error gives its description.
  Task<SyncResult> requestSyncAndWait(bool) override {
    // Counted before the call is made, so an attempt that never reaches a server counts too.
    ++requests;
    try {
      const Result<void> r =
          co_await Api::client()->callResult(RestCall::post("/syncUserDb2Back.do").withJson(nlohmann::json::array()));
      if (r.success) co_return SyncResult{SyncOutcome::success, ""};
      co_return SyncResult{SyncOutcome::failed, r.msg.value_or(r.code)};
    } catch (...) {
      co_return SyncResult{SyncOutcome::failed, engine::describeError(std::current_exception())};
    }
  }
  int requests = 0;
};

// Plants one marker in the preferences and one in the database, so a test can tell which of the
// two a rebuild wiped.
class RebuildDatabaseDialog : public testing::Test {
 protected:
  void SetUp() override {
    // The database has to be closed before its folder is removed, and both come before Prefs::init
    // and the first use of the new database below.
    MyDatabase::closeDatabase();
    std::filesystem::remove_all(AppDirs::documents());
    server->on("POST", "/reportSysError.do", test::FakeReply::result(nullptr));
    server->on("POST", "/syncUserDb2Back.do", test::FakeReply::result(7));
    test::runUntilComplete(Prefs::init());
    test::runUntilComplete(Prefs::write("rebuild_marker", std::string("kept")));
    test::runUntilComplete(MyDatabase::instance()->localParamsDao().setValue("rebuild_marker", "old"));
    SyncRequester::install(sync);
    guide = Gtk::make_managed<MissingMeaningGuide>(
        std::string("abandon"),
        MissingMeaningGuide::Actions{.onRetry = [] {}, .replaceRoute = [this](const std::string& r) { routes.push_back(r); }});
    ui.root.pack_start(*guide);
    ui.root.show_all();
    ui.settle();
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    SyncRequester::install(nullptr);
    test::runUntilComplete(Prefs::remove("rebuild_marker"));
    // Leaves no open database behind for the next SetUp, which deletes the folder.
    MyDatabase::closeDatabase();
  }
  // Asks for the instance on each call, as a rebuild replaces the database; no value means the row
  // is gone.
  std::optional<std::string> marker() {
    return test::runUntilComplete(MyDatabase::instance()->localParamsDao().getValue("rebuild_marker"));
  }
  // Goes as far as confirming the rebuild; what follows depends on the server and is left to each
  // test.
  void startRebuild() {
    ASSERT_TRUE(ui.tapButton("清空本地数据重新同步"));
    ui.settle();
    ASSERT_NE(ui.find("dismiss_wipe_data"), nullptr);
    // Near the corner, away from the dialog. The dialog must still be found afterwards.
    ui.tapAt(*ui.find("dismiss_wipe_data"), 3, 3);  // the barrier ignores taps
    ui.settle();
    ASSERT_NE(ui.find("e2e_rebuild_confirm_dialog"), nullptr);
    ui.snapshot("rebuild-confirm.png");
    ASSERT_TRUE(ui.tapButton("继续重建"));
  }
  // Null while there is no such widget, which lets the tests poll it until the error appears.
  Gtk::Label* errorLabel() { return dynamic_cast<Gtk::Label*>(ui.find("e2e_rebuild_error")); }

  test::ScopedDbWiring wiring;
  std::unique_ptr<test::FakeAppServer> server = std::make_unique<test::FakeAppServer>();
  // Built from the server, so it has to be declared after it.
  test::FakeServerSession session{*server};
  std::shared_ptr<UploadingSync> sync = std::make_shared<UploadingSync>();
  test::DialogTestWindow ui;
  MissingMeaningGuide* guide = nullptr;
  std::vector<std::string> routes;
};

TEST_F(RebuildDatabaseDialog, ASuccessfulBackupWipesTheDatabaseKeepsPreferencesAndOpensLogin) {
  // Compared as a difference, so folders that were there before do not matter.
  const size_t copies = MyDatabase::backupFolders().size();
  EXPECT_TRUE(ui.showsText("「abandon」的中文释义在本机丢了。先做一次数据健康检查，把缺的数据从云端补回来；补不回来时，再清空本地数据重新同步一次。"));
  startRebuild();
  // The condition does the tapping itself: it is tried again until the button exists and takes the
  // tap.
  test::iterateUntil([&] { return ui.tapButton("完成"); }, 5s);
  test::iterateUntil([&] { return !routes.empty(); }, 3s);
  EXPECT_EQ(routes, std::vector<std::string>{"/login"});
  // The backup went out exactly once.
  EXPECT_EQ(server->requestsTo("/syncUserDb2Back.do").size(), 1u);
  EXPECT_EQ(marker(), std::nullopt) << "the database file was replaced by an empty one";
  EXPECT_EQ(Prefs::read<std::string>("rebuild_marker"), "kept");
  EXPECT_EQ(MyDatabase::backupFolders().size(), copies) << "a backed-up database is deleted, not kept";
}

TEST_F(RebuildDatabaseDialog, AStoppedServerShowsTheFailureAndDeletesNothing) {
  // The upload now fails at the connection, and UploadingSync turns that into a failed result.
  server.reset();  // nobody listens on its port any more
  startRebuild();
  test::iterateUntil([&] { return errorLabel() != nullptr; }, 10s);
  ui.settle();
  ui.snapshot("rebuild-backup-failed.png");
  // rfind from position 0 tests for a prefix; the rest of the text is the error's own description
  // and is left open.
  EXPECT_EQ(errorLabel()->get_text().rfind("⚠ 备份失败: ", 0), 0u) << errorLabel()->get_text();
  EXPECT_NE(ui.find("e2e_rebuild_step_backup"), nullptr);
  // One attempt only: a failure is shown, not retried unasked.
  EXPECT_EQ(sync->requests, 1);
  ASSERT_TRUE(ui.tapButton("取消"));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_rebuild_progress_dialog"), nullptr);
  EXPECT_TRUE(routes.empty());
  EXPECT_EQ(marker(), "old") << "nothing was deleted";
}

TEST_F(RebuildDatabaseDialog, IgnoringAFailedBackupWipesAndKeepsACopyOfTheOldFile) {
  // Taken before the rebuild, as this path must add exactly one folder.
  const size_t copies = MyDatabase::backupFolders().size();
  server.reset();
  startRebuild();
  test::iterateUntil([&] { return errorLabel() != nullptr; }, 10s);
  // Goes on without a backup, so the wipe must still finish and lead away from the page.
  ASSERT_TRUE(ui.tapButton("忽略并清空"));
  test::iterateUntil([&] { return ui.tapButton("完成"); }, 5s);
  test::iterateUntil([&] { return !routes.empty(); }, 3s);
  EXPECT_EQ(marker(), std::nullopt);
  EXPECT_EQ(MyDatabase::backupFolders().size(), copies + 1) << "its changes never reached the server";
}

}  // namespace
}  // namespace vokra
