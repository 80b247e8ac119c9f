// The real vokra program opened on the login page of a first start, driven by X pointer clicks: the
// guest button refuses without the tick; ticked, the guest lands on the home screen with its own row.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/ui/runner/study_run.h"

using namespace vokra::test;
using nlohmann::json;

namespace {

using LoginRun = StudyRun;

TEST_F(LoginRun, AFirstStartTicksTheAgreementAndEntersAsTheGuest) {
  ChildProcess app({kRunner, "--route=/login"}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();
  ASSERT_TRUE(waitUntil([&] { return driver.find({{"name", "e2e_login_guest_button"}}).value("shown", false); }))
      << tail(app.out());
  ASSERT_TRUE(app.waitForOutput("首帧回调完毕", std::chrono::seconds(60) * kSanitizerSlowdown)) << tail(app.out());
  driver.snapshot("login-run-start.png");

  // Unticked, the guest button only shows the refusal's toast (the screen tests read it).
  ASSERT_TRUE(click(driver, {{"name", "e2e_login_guest_button"}}));
  driver.snapshot("login-run-refused.png");
  EXPECT_EQ(driver.location(), "/login");

  ASSERT_TRUE(click(driver, {{"name", "e2e_login_agreement_box"}}));
  ASSERT_TRUE(click(driver, {{"name", "e2e_login_guest_button"}}));
  ASSERT_TRUE(waitUntil([&] { return driver.location() == "/index"; })) << tail(app.out());
  EXPECT_TRUE(waitUntil([&] { return !driver.find({{"name", "e2e_login_page"}}).value("shown", false); }))
      << "the login page goes with the stack it was on";
  driver.snapshot("login-run-home.png");
  SQLite::Database db(databasePath(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("SELECT id || ' ' || nick_name FROM users").getString(), "guest 游客");
  app.terminate();
}

}  // namespace
