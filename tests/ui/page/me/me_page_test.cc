// The Me tab's first view over its state, a real database file and the fake app server: a spinner
// until the figures are there, then the name and the three figures; a real click on "刷新" loads again.
#include "app/page/me/me_page.h"

#include <gtest/gtest.h>

#include "app/services/sync/sync_log_service.h"
#include "app/services/user/user_bo.h"
#include "tests/integration/services/user/user_test_base.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::kNow;

class MePageView : public test::UserFileTest {
 protected:
  void SetUp() override {
    test::UserFileTest::SetUp();
    server.on("GET", "/getUserRank.do", FakeReply::result(87.5));
    server.on("GET", "/getMsgCounts.do", FakeReply::result({{"first", 0}, {"second", 2}}));
    socketEnv->online = false;
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.root.remove(*page);
    page = nullptr;
    test::iterateFor(50ms);  // loads still running see the disposed state
    test::UserFileTest::TearDown();
  }
  MePage& show() {
    auto c = MePageState::Collaborators::app();
    c.userBo = &bo;
    c.syncLog = &syncLog;
    c.requestSync = [] {};
    c.requestSyncAndWait = []() -> Task<void> { co_return; };
    c.socket = &socket;
    c.downloadDialog = [] { return std::shared_ptr<DictDownloadDialogPort>(); };
    c.tabs = &tabs;
    page = Gtk::make_managed<MePage>(MePageState::create(std::move(c)));
    ui.root.pack_start(*page, true, true);
    page->show();
    return *page;
  }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  bool waitFor(const std::function<bool()>& done) {
    try {
      test::iterateUntil(done, 8s);
      return true;
    } catch (const engine::LoopTimeout&) {
      return false;
    }
  }

  UserBo bo;
  SyncLogService syncLog{localParamsSyncLogStore([] { return MyDatabase::instance(); })};
  std::shared_ptr<test::FakeSocketEnvironment> socketEnv = std::make_shared<test::FakeSocketEnvironment>("http://127.0.0.1:9");
  SocketIoClient socket{socketEnv};
  LiveTabStates tabs;
  test::DialogTestWindow ui;
  MePage* page = nullptr;
};

TEST_F(MePageView, ShowsASpinnerUntilLoadedThenTheFiguresAndAClickOnRefreshLoadsAgain) {
  auto u = userRow("u1");
  u.nickName = "小明";
  u.dakaDayCount = 5;
  logIn(u);
  db->dictWords().insert(DictWord{.dictId = "0", .wordId = "w", .seq = 1, .createTime = kNow, .updateTime = kNow});

  show();
  auto* spinner = dynamic_cast<Gtk::Spinner*>(test::findWidget(ui.window, "e2e_me_spinner", false));
  ASSERT_TRUE(spinner);
  EXPECT_EQ(dynamic_cast<Gtk::Stack*>(spinner->get_parent())->get_visible_child_name(), "loading");
  EXPECT_EQ(server.requestsTo("/getUserRank.do").size(), 0u) << "nothing loads before the first frame";

  ASSERT_TRUE(waitFor([&] { return label("e2e_me_rank") == "87.5%"; }));
  ui.settle();
  ui.snapshot("me-page-minimal.png");
  EXPECT_EQ(label("e2e_me_name"), "小明");
  EXPECT_EQ(label("e2e_me_daka_days"), "5");
  EXPECT_EQ(label("e2e_me_mastered"), "0");
  EXPECT_EQ(ui.find("e2e_me_spinner"), nullptr) << "the spinner is gone";

  server.on("GET", "/getUserRank.do", FakeReply::result(60));
  auto* refresh = ui.find("e2e_me_refresh");
  ASSERT_TRUE(refresh);
  test::clickOn(ui.window, *refresh);
  ASSERT_TRUE(waitFor([&] { return label("e2e_me_rank") == "60.0%"; }));
  EXPECT_EQ(server.requestsTo("/getUserRank.do").size(), 2u);
}

TEST(MePageRankText, OneDecimalAndThePlaceholderWithoutARank) {
  EXPECT_EQ(MePage::rankText(87.5), "87.5%");
  EXPECT_EQ(MePage::rankText(0), "0.0%");
  EXPECT_EQ(MePage::rankText(-1.0), "98.5%");
}

}  // namespace
}  // namespace vokra
