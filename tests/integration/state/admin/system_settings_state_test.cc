// The system parameters' state over the real REST client and the fake server: the first load and its
// failures, the search, saving (the empty check as typed, the comment always sent, the reload without
// the spinner) and deleting, with the server's refusal of a non-admin and answers after the page went.
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/system_settings_state.h"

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

// Runs the state against a fake server that keeps real parameter data, so a save or delete shows
// up in the list only after a reload. `operations` is built on `admin` and `admin` on `server`, so
// their order of declaration must stay.
class SystemSettingsStateTest : public testing::Test {
 protected:
  void SetUp() override {
    // The three parameters cover the three forms of a comment: none at all, a text, and an empty
    // string. "Connection Timeout" also gives the search something to find in a comment whose
    // parameter name does not match.
    operations.addSysParam({{"paramName", "timeout"}, {"paramValue", "30"}});
    operations.addSysParam({{"paramName", "conn.limit"}, {"paramValue", "8"}, {"comment", "Connection Timeout"}});
    operations.addSysParam({{"paramName", "banner"}, {"paramValue", "欢迎"}, {"comment", ""}});
  }
  std::shared_ptr<SystemSettingsState> make() {
    auto s = std::make_shared<SystemSettingsState>(systemSettingsAppDeps());
    // Emptied for each new state, and the subscription is replaced below, so the record belongs to
    // the latest state only. The listener holds a plain pointer: a shared one would make the state
    // keep itself alive through its own listener.
    loadingSeen.clear();
    sub = s->listen([this, raw = s.get()] { loadingSeen.push_back(raw->loading()); });
    return s;
  }
  std::shared_ptr<SystemSettingsState> loaded() {
    auto s = make();
    test::runUntilComplete(s->loadParams());
    return s;
  }
  static std::vector<std::string> names(const std::vector<SysParamVo>& params) {
    std::vector<std::string> out;
    for (const auto& p : params) out.push_back(p.paramName);
    return out;
  }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeOperationsServer operations{admin};
  test::FakeServerSession session{server};
  engine::Subscription sub;
  std::vector<bool> loadingSeen;
};

TEST_F(SystemSettingsStateTest, TheFirstLoadFillsTheListAndTheSearchFiltersIt) {
  auto state = make();
  // Loading is already true before the first request, so the page can start with the spinner and
  // not with an empty list.
  EXPECT_TRUE(state->loading());
  test::runUntilComplete(state->loadParams());
  EXPECT_FALSE(state->loading());
  EXPECT_EQ(names(state->shownParams()), (std::vector<std::string>{"timeout", "conn.limit", "banner"}));
  state->setSearchText("TIMEOUT");
  // The search ignores case and looks at names and comments: "timeout" matches by its name,
  // "conn.limit" by its comment "Connection Timeout", and "banner" by neither.
  EXPECT_EQ(names(state->shownParams()), (std::vector<std::string>{"timeout", "conn.limit"}));
  EXPECT_EQ(state->params().size(), 3u) << "the search hides, it does not drop";
  state->setSearchText("");
  EXPECT_EQ(state->shownParams().size(), 3u);
}

// Loads again over a filled list, and no failure may empty it.
TEST_F(SystemSettingsStateTest, AFailedLoadSaysWhyAndKeepsTheList) {
  auto state = loaded();
  struct Case {
    const char* name;
    FakeReply reply;
    std::string toast;
    bool prefix;
  };
  // The server's message is shown as it is. Without one, or on success without data, a fixed text
  // takes its place. A call that throws gets the prefix "报错: ", and so does a parameter that lacks
  // its value: it fails the whole load and is not skipped.
  const Case cases[] = {
      {"a refusal", FakeReply::failedResult("ERROR", "无权访问"), "无权访问", false},
      {"without a message", FakeReply::json({{"code", "ERROR"}, {"msg", nullptr}, {"success", false}, {"data", nullptr}}),
       "获取配置失败", false},
      {"success without data", FakeReply::result(nullptr), "获取配置失败", false},
      {"a server error", FakeReply::withStatus(500), "报错: ", true},
      {"a parameter without a value", FakeReply::result(json::array({{{"paramName", "x"}}})), "报错: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    operations.setAllSysParamsAnswer(c.reply);
    test::runUntilComplete(state->loadParams());
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(state->params().size(), 3u);
    // Toasts add up over the cases, so the newest one is the one to check.
    const auto shown = toasts(ToastType::error).back();
    if (c.prefix) {
      EXPECT_TRUE(shown.starts_with(c.toast)) << shown;
      // The text must be longer than the prefix, so a bare "报错: " without a reason fails.
      EXPECT_GT(shown.size(), c.toast.size());
    } else {
      EXPECT_EQ(shown, c.toast);
    }
  }
  // The first load clears the spinner on a failure too.
  auto first = make();
  test::runUntilComplete(first->loadParams());
  EXPECT_FALSE(first->loading());
  EXPECT_TRUE(first->params().empty());
}

// The check does not trim: a single blank counts as filled, for the name as well as for the value.
TEST_F(SystemSettingsStateTest, OnlyEmptyFieldsAsTypedStopASave) {
  auto state = loaded();
  struct Case {
    const char* name;
    const char* paramName;
    const char* value;
    bool accepted;
  };
  const Case cases[] = {
      {"both filled", "a", "1", true},  {"an empty name", "", "1", false}, {"an empty value", "a", "", false},
      {"both empty", "", "", false},    {"a blank value", "a", " ", true}, {"a blank name", " ", "1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = session.toasts().shown.size();
    EXPECT_EQ(state->acceptForSave(c.paramName, c.value), c.accepted);
    EXPECT_EQ(session.toasts().shown.size() - before, c.accepted ? 0u : 1u);
  }
  // Three of the six cases are refused. "Both empty" gives one toast and not one per field.
  EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>(3, "名称和值不能为空"));
  EXPECT_TRUE(operations.saves().empty());
}

TEST_F(SystemSettingsStateTest, ASaveSendsTheCommentAlwaysThenReloadsWithoutTheSpinner) {
  auto state = loaded();
  // Drops the notifications of the first load, so that what follows belongs to the save alone.
  loadingSeen.clear();
  test::runUntilComplete(state->saveParam("greeting", " ", ""));
  ASSERT_EQ(operations.saves().size(), 1u);
  EXPECT_EQ(operations.saves()[0].paramValue, " ") << "a blank is saved as typed";
  EXPECT_EQ(operations.saves()[0].comment, std::optional<std::string>("")) << "an empty comment is still sent";
  // Looks at the raw form, because the comment must be present with an empty value. Leaving the
  // field out would be a different request.
  const auto form = server.requestsTo("/admin/saveSysParam.do").at(0).formFields();
  EXPECT_EQ(form, (std::vector<std::pair<std::string, std::string>>{
                      {"paramName", "greeting"}, {"paramValue", " "}, {"comment", ""}}));
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"保存成功"});
  EXPECT_EQ(names(state->params()), (std::vector<std::string>{"timeout", "conn.limit", "banner", "greeting"}));
  // One entry, and it is false: the reload announces the new list once and never turns loading on.
  EXPECT_EQ(loadingSeen, std::vector<bool>{false}) << "the reload never shows the spinner";

  // A save under an existing name is the same call and overwrites it.
  test::runUntilComplete(state->saveParam("timeout", "60", "秒"));
  EXPECT_EQ(operations.saves().size(), 2u);
  // The overwritten parameter keeps its place at the front and the count stays at 4, so nothing
  // was added under the same name.
  EXPECT_EQ(state->params()[0].paramValue, "60");
  EXPECT_EQ(state->params()[0].comment, std::optional<std::string>("秒"));
  EXPECT_EQ(state->params().size(), 4u);
}

TEST_F(SystemSettingsStateTest, AFailedSaveOrDeleteSaysWhyAndDoesNotReload) {
  auto state = loaded();
  // The count after the first load. It must be the same at the end, since a failed save or delete
  // has changed nothing that would need a reload.
  const size_t loads = server.requestsTo("/admin/getAllSysParams.do").size();
  struct Case {
    const char* name;
    FakeReply reply;
    const char* saveToast;
    const char* deleteToast;
  };
  const Case cases[] = {
      {"a refusal", FakeReply::failedResult("ERROR", "参数被锁定"), "参数被锁定", "参数被锁定"},
      {"without a message", FakeReply::json({{"code", "ERROR"}, {"msg", nullptr}, {"success", false}, {"data", nullptr}}),
       "保存失败", "删除失败"},
  };
  // The same reply goes to both calls, so the fallback texts can be compared: without a message
  // from the server, each action names itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    operations.setSaveSysParamAnswer(c.reply);
    operations.setDeleteSysParamAnswer(c.reply);
    test::runUntilComplete(state->saveParam("timeout", "60", ""));
    EXPECT_EQ(toasts(ToastType::error).back(), c.saveToast);
    test::runUntilComplete(state->deleteParam("timeout"));
    EXPECT_EQ(toasts(ToastType::error).back(), c.deleteToast);
  }
  operations.setSaveSysParamAnswer(FakeReply::withStatus(500));
  operations.setDeleteSysParamAnswer(FakeReply::withStatus(500));
  test::runUntilComplete(state->saveParam("timeout", "60", ""));
  EXPECT_TRUE(toasts(ToastType::error).back().starts_with("报错: "));
  test::runUntilComplete(state->deleteParam("timeout"));
  EXPECT_TRUE(toasts(ToastType::error).back().starts_with("报错: "));
  EXPECT_EQ(server.requestsTo("/admin/getAllSysParams.do").size(), loads);
  EXPECT_TRUE(toasts(ToastType::success).empty());
}

TEST_F(SystemSettingsStateTest, ADeleteRemovesTheParameterAndReloads) {
  auto state = loaded();
  test::runUntilComplete(state->deleteParam("conn.limit"));
  EXPECT_EQ(operations.deletes(), std::vector<std::string>{"conn.limit"});
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"删除成功"});
  // The order of the other two is unchanged, and the list is the one the server gave back after
  // the delete.
  EXPECT_EQ(names(state->params()), (std::vector<std::string>{"timeout", "banner"}));
}

// Load, save and delete are each refused by the server, which gives three equal toasts. Nothing
// reaches the stored parameters.
TEST_F(SystemSettingsStateTest, TheServerRefusesANonAdmin) {
  const ApiSources saved = DefaultApiEnvironment::sources();
  ApiSources sources = saved;
  sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-3", std::nullopt, std::nullopt}; };
  DefaultApiEnvironment::installSources(sources);
  // Puts the process-wide sources back when the test's scope ends, even if it is left early. It is
  // declared before the state, so the state is destroyed first.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  auto state = loaded();
  test::runUntilComplete(state->saveParam("timeout", "60", ""));
  test::runUntilComplete(state->deleteParam("timeout"));
  EXPECT_EQ(toasts(ToastType::error),
            (std::vector<std::string>(3, "需要管理员权限")));
  EXPECT_TRUE(operations.saves().empty());
  EXPECT_TRUE(operations.deletes().empty());
}

TEST_F(SystemSettingsStateTest, AnswersAfterThePageWentShowNothing) {
  auto state = loaded();
  // All three answers are held back for 150 ms, so that the page can close while they are on their
  // way.
  for (const char* path : {"/admin/saveSysParam.do", "/admin/deleteSysParam.do", "/admin/getAllSysParams.do"})
    admin.delayPath(path, 150ms);
  int finished = 0;
  const auto count = [&finished](std::exception_ptr e) {
    // A task whose page is gone must end normally. It may neither throw nor stay unfinished, which
    // is why all three are counted.
    EXPECT_FALSE(e);
    ++finished;
  };
  engine::startTask(state->saveParam("late", "1", ""), count);
  engine::startTask(state->deleteParam("banner"), count);
  engine::startTask(state->loadParams(), count);
  // Long enough for the requests to leave, and well short of the 150 ms after which the first
  // answer could arrive.
  test::iterateFor(20ms);
  state->pageGone();
  test::iterateUntil([&] { return finished == 3; }, 5s);
  EXPECT_TRUE(session.toasts().shown.empty());
  // The list keeps its three old entries although the server has handled a save and a delete
  // meanwhile: the late answer to the load is not applied.
  EXPECT_EQ(state->params().size(), 3u);
  EXPECT_EQ(operations.saves().size(), 1u) << "the save itself still reached the server";
  // One request from `loaded()` and one from the explicit `loadParams()`. A reload after the save
  // or the delete would raise the count to 3 or 4.
  EXPECT_EQ(server.requestsTo("/admin/getAllSysParams.do").size(), 2u) << "no reload after the page went";
}

}  // namespace
}  // namespace vokra
