// The exception log's state over the real REST client and the fake server: a load replaces the list
// in the server's order, a refusal or a failed decoding keeps it with its toast, the loading flag
// around every load, the server's refusal of a non-admin, and an answer after the page went.
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/server_exception_log_state.h"

#include <gtest/gtest.h>

#include "app/api/api_environment.h"
#include "app/services/toast_util.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_operations_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;

// The first record has every field the tests use, the second only an id and a type, the least that
// decodes. With e2 ahead of e1, a client that sorted by id would be noticed.
const json kTwoRecords = json::array({
    {{"id", "e2"}, {"errorType", "CLIENT_SYNC_ERROR"}, {"userId", "42"}, {"details", "同步失败\n第二行"},
     {"clientType", "linux"}, {"clientVersion", "108"}, {"createTime", "2024-03-05T07:04:09"}},
    {{"id", "e1"}, {"errorType", "NullPointerException"}},
});

// The fixture pairs a state built with the app's own wiring with a listener that notes the loading
// flag at every change. Tests set the fake server's answer, run a load and then compare the list,
// the recorded flags and the toasts.
class ServerExceptionLogStateTest : public testing::Test {
 protected:
  std::shared_ptr<ServerExceptionLogState> make() {
    auto s = std::make_shared<ServerExceptionLogState>(serverExceptionLogAppDeps());
    loadingSeen.clear();
    // The listener holds a plain pointer because a shared one, kept inside the state's own
    // listener, would stop the state from ever being freed.
    sub = s->listen([this, raw = s.get()] { loadingSeen.push_back(raw->loading()); });
    return s;
  }
  std::vector<std::string> ids(const ServerExceptionLogState& s) {
    std::vector<std::string> out;
    for (const auto& e : s.errors()) out.push_back(e.id);
    return out;
  }
  std::vector<std::string> errorToasts() { return session.toasts().texts(ToastType::error); }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeOperationsServer operations{admin};
  test::FakeServerSession session{server};
  engine::Subscription sub;
  std::vector<bool> loadingSeen;
};

// Three loads run on one state: two records, then one, then a success without data. Each result
// replaces the list whole, so nothing is merged or left over, and none of them shows a toast.
TEST_F(ServerExceptionLogStateTest, ALoadReplacesTheListInTheServersOrder) {
  operations.setSysErrors(kTwoRecords);
  auto state = make();
  EXPECT_TRUE(state->loading()) << "loading from the start";
  test::runUntilComplete(state->loadErrors());
  EXPECT_FALSE(state->loading());
  EXPECT_EQ(ids(*state), (std::vector<std::string>{"e2", "e1"}));
  // The server's time has no zone and is read as local time.
  EXPECT_EQ(state->errors()[0].createTime, DateTime::local(2024, 3, 5, 7, 4, 9));
  // The flag is already true before the first load, yet the load still announces it, so listeners
  // get one change at the start and one at the end.
  EXPECT_EQ(loadingSeen, (std::vector<bool>{true, false}));

  // A reload with fewer records replaces the list, and a success without data empties it.
  operations.setSysErrors(json::array({kTwoRecords[1]}));
  test::runUntilComplete(state->loadErrors());
  EXPECT_EQ(ids(*state), std::vector<std::string>{"e1"});
  operations.setSysErrorsAnswer(FakeReply::result(nullptr));
  test::runUntilComplete(state->loadErrors());
  EXPECT_TRUE(state->errors().empty());
  EXPECT_TRUE(session.toasts().shown.empty());
  EXPECT_EQ(server.requestsTo("/admin/getSysErrors.do").size(), 3u);
}

// All cases run against the same loaded state, so the two records must survive five failures in a
// row.
TEST_F(ServerExceptionLogStateTest, AFailedLoadKeepsTheListAndSaysWhy) {
  operations.setSysErrors(kTwoRecords);
  auto state = make();
  test::runUntilComplete(state->loadErrors());
  struct Case {
    const char* name;
    FakeReply reply;
    std::string toast;  // a prefix for thrown errors
    // Tells apart the two failure paths: a refusal has a fixed text that is compared whole, while
    // an exception adds its own text after the prefix.
    bool thrown;
  };
  // One bad record fails the whole load: the case without a type also holds a valid e2, and still
  // the old list stays instead of a partly decoded one.
  const Case cases[] = {
      {"a refusal", FakeReply::failedResult("ERROR", "数据库繁忙"), "加载失败: 数据库繁忙", false},
      {"a refusal without a message",
       FakeReply::json({{"code", "ERROR"}, {"msg", nullptr}, {"success", false}, {"data", nullptr}}),
       "加载失败: 未知错误", false},
      {"a record without an id", FakeReply::result(json::array({{{"errorType", "X"}}})), "加载异常日志失败: ", true},
      {"a record without a type", FakeReply::result(json::array({kTwoRecords[0], {{"id", "e3"}}})),
       "加载异常日志失败: ", true},
      {"a server error", FakeReply::withStatus(500), "加载异常日志失败: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    operations.setSysErrorsAnswer(c.reply);
    test::runUntilComplete(state->loadErrors());
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(ids(*state), (std::vector<std::string>{"e2", "e1"})) << "the list stays";
    ASSERT_FALSE(errorToasts().empty());
    const std::string shown = errorToasts().back();
    if (c.thrown) {
      EXPECT_TRUE(shown.starts_with(c.toast)) << shown;
      EXPECT_GT(shown.size(), c.toast.size()) << "the error's text follows";
    } else {
      EXPECT_EQ(shown, c.toast);
    }
  }
  // One toast per failed load; the successful load before the cases added none.
  EXPECT_EQ(errorToasts().size(), std::size(cases));
}

// The list is loaded as an admin first, and only then is the user changed, so there is something
// to keep when the second load is refused.
TEST_F(ServerExceptionLogStateTest, TheServerRefusesANonAdminAndTheOldListStays) {
  operations.setSysErrors(kTwoRecords);
  auto state = make();
  test::runUntilComplete(state->loadErrors());
  const ApiSources saved = DefaultApiEnvironment::sources();
  ApiSources sources = saved;
  sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-3", std::nullopt, std::nullopt}; };
  DefaultApiEnvironment::installSources(sources);
  // Puts the process-wide sources back on every way out of the test, a failed ASSERT included.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  test::runUntilComplete(state->loadErrors());
  // This refusal comes as a failed result with a message, so the toast has the refusal prefix and
  // not the exception one.
  EXPECT_EQ(errorToasts(), std::vector<std::string>{"加载失败: 需要管理员权限"});
  EXPECT_EQ(ids(*state), (std::vector<std::string>{"e2", "e1"}));
}

// The first load leaves an empty list, so the two records of the delayed answer would show at once
// if they were still applied.
TEST_F(ServerExceptionLogStateTest, AnAnswerAfterThePageWentChangesNothing) {
  auto state = make();
  test::runUntilComplete(state->loadErrors());
  operations.setSysErrors(kTwoRecords);
  admin.delayPath("/admin/getSysErrors.do", 150ms);
  bool finished = false;
  engine::startTask(state->loadErrors(), [&](std::exception_ptr e) {
    // The task itself must not fail: loadErrors turns its errors into toasts and lets none out.
    EXPECT_FALSE(e);
    finished = true;
  });
  // 20 ms is enough for the request to start and well below the 150 ms delay, so the page goes
  // while the answer is pending.
  test::iterateFor(20ms);
  state->pageGone();
  // Counted after the load has announced its start, so any further change would come from the late
  // answer.
  const size_t changes = loadingSeen.size();
  test::iterateUntil([&] { return finished; }, 5s);
  EXPECT_TRUE(state->errors().empty());
  EXPECT_EQ(loadingSeen.size(), changes);
  EXPECT_TRUE(session.toasts().shown.empty());

  // A request that fails is still told, page or not; the state stays as it was.
  operations.setSysErrorsAnswer(FakeReply::withStatus(500));
  finished = false;
  engine::startTask(state->loadErrors(), [&](std::exception_ptr e) {
    EXPECT_FALSE(e);
    finished = true;
  });
  test::iterateUntil([&] { return finished; }, 5s);
  // No toast had been shown up to the previous load, so this single one belongs to the failed
  // request.
  ASSERT_EQ(errorToasts().size(), 1u);
  EXPECT_TRUE(errorToasts()[0].starts_with("加载异常日志失败: ")) << errorToasts()[0];
  EXPECT_TRUE(state->errors().empty());
}

}  // namespace
}  // namespace vokra
