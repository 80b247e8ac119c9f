// The database's notices: silent until the start-up wires the services behind them, then each kind
// reaches its service.

#include <gtest/gtest.h>

#include "app/db/db_notices.h"
#include "app/services/analytics_util.h"
#include "app/services/client_error_reporter.h"
#include "app/services/toast_util.h"
#include "tests/support/db_wiring_scope.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

using namespace vokra;
using namespace std::chrono_literals;

namespace {

class DbWiring : public testing::Test {
 protected:
  void SetUp() override {
    // The quota is shared by the process, so reports sent by earlier cases could otherwise use it
    // up.
    resetClientReportQuotaForTesting();
    server.on("POST", "/reportSysError.do", test::FakeReply::result(nullptr));
    AnalyticsUtil::setSink([this](const std::string& name, const AnalyticsParams& p) { events.emplace_back(name, p); });
  }
  // The sink writes into this fixture and must not outlive it.
  void TearDown() override { AnalyticsUtil::setSink({}); }

  // One notice of each kind.
  static void notifyAll(const std::string& tag) {
    // Looked up anew for each call, so it gives whichever notices are in force at that moment.
    auto notices = DbNotices::current();
    notices->toast(DbNotices::Toast::success, "toast " + tag);
    notices->event("event_" + tag, {{"n", std::int64_t{1}}});
    notices->reportFailure("details " + tag, "scene " + tag);
  }

  test::FakeAppServer server;
  // Built from the server, so it has to be declared after it.
  test::FakeServerSession session{server};
  std::vector<std::pair<std::string, AnalyticsParams>> events;
};

// The same three notices are sent before, during and after the wiring. The tag tells them apart,
// so the exact comparisons show that only the middle round arrived.
TEST_F(DbWiring, NoticesReachTheServicesOnlyWhileWired) {
  notifyAll("before");
  {
    test::ScopedDbWiring wiring;
    notifyAll("wired");
  }
  notifyAll("after");

  EXPECT_EQ(session.toasts().texts(ToastType::success), std::vector<std::string>{"toast wired"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "event_wired");
  EXPECT_EQ(events[0].second, (AnalyticsParams{{"n", std::int64_t{1}}}));
  test::iterateUntil([&] { return !server.requestsTo("/reportSysError.do").empty(); }, 5s);
  // The wait above ends at the first report. This extra time lets a wrongly sent second one arrive
  // before the count is checked.
  test::iterateFor(100ms);
  const auto sent = server.requestsTo("/reportSysError.do");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].formValue("errorType"), "CLIENT_DB_ERROR");
  // The scene is put on a line of its own before the details.
  EXPECT_EQ(sent[0].formValue("details"), "场景=scene wired\ndetails wired");
}

}  // namespace
