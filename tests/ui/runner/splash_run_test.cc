// The real vokra program's first screens on a private X server: the splash asks for the privacy
// consent on a fresh start, accepting goes on to the login, a second start asks no more, and declining
// ends the program. Clicks are real pointer input at the places the driver reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/util/app_dirs.h"
#include "tests/ui/runner/study_run.h"

using namespace vokra::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

class SplashRun : public StudyRun {
 protected:
  static std::string prefsPath() { return vokra::AppDirs::support() + "/prefs.json"; }
  static json prefs() { return json::parse(readFile(prefsPath())); }
  bool dialogShown(DriverClient& driver) { return driver.find({{"name", "e2e_privacy_dialog"}}).value("shown", false); }
};

TEST_F(SplashRun, AFreshStartAsksForConsentThenLogsInAndTheNextStartAsksNoMore) {
  {
    ChildProcess app({kRunner}, env());
    DriverClient driver(socket);
    ASSERT_TRUE(driver.connected()) << app.out() << app.err();
    ASSERT_TRUE(waitUntil([&] { return dialogShown(driver); })) << tail(app.out());
    EXPECT_EQ(driver.location(), "/first");
    EXPECT_EQ(driver.textsOf({{"name", "e2e_privacy_title"}}), json::array({"服务协议与隐私政策"}));
    driver.snapshot("splash-run-consent.png");
    ASSERT_TRUE(clickUntil(driver, {{"name", "e2e_privacy_accept"}}, [&] { return driver.location() == "/login"; }))
        << driver.location() << "\n" << tail(app.out());
    EXPECT_EQ(prefs().value("accepted_privacy_version", 0), 20260310);
    EXPECT_TRUE(app.waitForOutput("检查更新失败", 1s)) << "offline, the update check fails and is logged";
    EXPECT_TRUE(app.waitForOutput("[启动-FirstPage] 显示隐私协议弹窗: ", 1s));
    app.terminate();
    app.wait(10s);
  }
  ChildProcess again({kRunner}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << again.out() << again.err();
  ASSERT_TRUE(waitUntil([&] { return driver.location() == "/login"; }, 30s)) << driver.location() << tail(again.out());
  EXPECT_FALSE(dialogShown(driver));
  EXPECT_TRUE(again.waitForOutput("[启动-FirstPage] 版本信息完成: ", 1s));
  again.terminate();
}

TEST_F(SplashRun, AnOlderConsentIsAskedAgainAndDecliningEndsTheProgramWithStatusZero) {
  // the data folder of an earlier version that stored the previous consent
  ASSERT_NO_FATAL_FAILURE(firstStart());
  json stored = prefs();
  stored["accepted_privacy_version"] = 20260309;
  writeFile(prefsPath(), stored.dump());

  ChildProcess app({kRunner}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();
  ASSERT_TRUE(waitUntil([&] { return dialogShown(driver); })) << tail(app.out());
  ASSERT_TRUE(clickUntil(driver, {{"name", "e2e_privacy_decline"}}, [&] { return !app.running(); }));
  EXPECT_EQ(app.wait(10s), 0);
  EXPECT_EQ(prefs().value("accepted_privacy_version", 0), 20260309) << "declining stores nothing";
}

}  // namespace
