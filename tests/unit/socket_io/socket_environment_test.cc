/*
 * Runs the app's socket environment against a fixed client key and the same API sources the
 * start-up installs. The environment object is built before the globals are changed, so the checks
 * also show that headers, user ids and the online state are looked up at each call and not kept
 * from construction. Globals and hooks belong to the whole process, which is why the fixture
 * restores or clears them.
 */
#include "app/socket_io/socket_environment.h"

#include <gtest/gtest.h>

#include "app/api/api_environment.h"
#include "app/api/config.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/startup/api_wiring.h"
#include "tests/support/loop.h"

using namespace vokra;

namespace {

// Only the key is replaced, so the other header values still come from the default environment and
// its sources.
class KeyedEnvironment : public DefaultApiEnvironment {
 public:
  std::string clientKey() const override { return "k-0123456789012345678901234567"; }
};

// Puts the session, build number and installed hooks back after each case.
class DefaultSocketEnvironmentTest : public testing::Test {
 protected:
  void SetUp() override {
    ApiEnvironment::install(std::make_shared<KeyedEnvironment>());
    DefaultApiEnvironment::installSources(appApiSources());  // as the start-up wires them
  }
  void TearDown() override {
    ApiEnvironment::install(nullptr);
    DefaultApiEnvironment::installSources({});
    // The installed check refers to a local variable of the test body, which is gone by now, so it
    // has to be removed.
    DefaultSocketEnvironment::setNetworkCheck({});
    Global::buildNumber = _build;
    Global::currentUserId = _userId;
    Global::loggedInUser = _user;
  }

 private:
  // These initialisers run when the fixture is constructed, before the set-up and the test body,
  // and so hold the values from before the case.
  std::string _build = Global::buildNumber;
  std::optional<std::string> _userId = Global::currentUserId;
  std::shared_ptr<User> _user = Global::loggedInUser;
};

TEST_F(DefaultSocketEnvironmentTest, ReadsAddressHeadersAndSessionFromTheApp) {
  DefaultSocketEnvironment env;
  Global::buildNumber = "137";
  EXPECT_EQ(env.serverUrl(), Config::socketServerUrl());
  // The comparison covers the order of the headers as well as their values.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"X-QWNT-CLIENT", "k-0123456789012345678901234567"}, {"X-Client-Platform", "Linux"}, {"X-Client-Version", "137"}};
  EXPECT_EQ(env.connectionHeaders(), expected);

  // A guest has a current id but no logged-in user, so the two getters have to differ here.
  Global::currentUserId = "guest";
  Global::loggedInUser = nullptr;
  EXPECT_EQ(env.currentUserId(), "guest");
  EXPECT_EQ(env.loggedInUserId(), std::nullopt);
  auto user = std::make_shared<User>();
  user->id = "u7";
  Global::loggedInUser = user;
  EXPECT_EQ(env.loggedInUserId(), "u7");
}

TEST_F(DefaultSocketEnvironmentTest, OnlineUntilANetworkCheckIsInstalled) {
  DefaultSocketEnvironment env;
  EXPECT_TRUE(test::runUntilComplete(env.isOnline()));
  // Captured by reference: changing it between calls shows that the check runs again each time.
  bool online = false;
  DefaultSocketEnvironment::setNetworkCheck([&]() -> Task<bool> { co_return online; });
  EXPECT_FALSE(test::runUntilComplete(env.isOnline()));
  online = true;
  EXPECT_TRUE(test::runUntilComplete(env.isOnline()));
}

}  // namespace
