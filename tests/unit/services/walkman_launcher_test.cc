#include "app/services/walkman_launcher.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/services/toast_util.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

class WalkmanLauncherTest : public testing::Test {
 protected:
  void SetUp() override { ToastUtil::install(toasts); }
  void TearDown() override {
    ToastUtil::install(nullptr);
    WalkmanLauncher::installSourceResolver({});
    Global::loggedInUser.reset();
  }
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  AppRouter router;
  engine::Lifetime caller;
};

TEST_F(WalkmanLauncherTest, OpensTheWalkmanWithTheResolvedSourceForALoggedInUser) {
  struct Case {
    const char* name;
    bool loggedIn;
    WalkmanLauncher::SourceResolver resolver;
    bool callerEnds;
    std::string top;
    std::optional<std::string> source;
    bool toast;
  } cases[] = {
      {"nobody logged in",
       false,
       []() -> Task<std::any> { co_return std::string("today"); },
       false,
       "/first",
       {},
       true},
      {"the remembered source", true, []() -> Task<std::any> { co_return std::string("wrong_words"); }, false,
       "/walkman", "wrong_words", false},
      {"no resolver yet: the walkman picks", true, {}, false, "/walkman", {}, false},
      {"the caller went away while resolving",
       true,
       []() -> Task<std::any> { co_return std::string("today"); },
       true,
       "/first",
       {},
       false},
      {"a failing resolver opens nothing and reports nothing",
       true,
       []() -> Task<std::any> {
         throw std::runtime_error("no source");
         co_return std::any();
       },
       false,
       "/first",
       {},
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    router.go("/first");
    toasts->shown.clear();
    if (c.loggedIn)
      Global::loggedInUser = std::make_shared<User>();
    else
      Global::loggedInUser.reset();
    engine::Lifetime screen;
    WalkmanLauncher::installSourceResolver(
        c.callerEnds ? WalkmanLauncher::SourceResolver([&screen, r = c.resolver]() -> Task<std::any> {
          screen.end();
          co_return co_await r();
        })
                     : c.resolver);
    EXPECT_NO_THROW(test::runUntilComplete(WalkmanLauncher::open(router, screen.token())));
    EXPECT_EQ(router.top().path, c.top);
    const auto* source = router.top().extraAs<std::string>();
    EXPECT_EQ(source ? std::optional<std::string>(*source) : std::nullopt, c.source);
    EXPECT_EQ(toasts->texts(ToastType::info),
              c.toast ? std::vector<std::string>{"登录后才能使用随身听"} : std::vector<std::string>{});
  }
}

// The bottom bar opens it with no screen of its own to outlive.
TEST_F(WalkmanLauncherTest, WithoutACallerItNeedsOnlyALoggedInUser) {
  router.go("/first");
  test::runUntilComplete(WalkmanLauncher::open(router));
  ASSERT_EQ(toasts->shown.size(), 1u);
  EXPECT_EQ(toasts->shown[0].text, "登录后才能使用随身听");
  EXPECT_EQ(toasts->shown[0].type, ToastType::info);
  EXPECT_EQ(router.top().path, "/first");
  Global::loggedInUser = std::make_shared<User>();
  test::runUntilComplete(WalkmanLauncher::open(router));
  EXPECT_EQ(router.top().path, "/walkman");
  EXPECT_EQ(toasts->shown.size(), 1u);
}

}  // namespace
}  // namespace vokra
