// The real vokra program opened straight on a screen with --route: the screen is built for the
// learner restored from the data folder, not for nobody; with nobody restored, it gives way to the login.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/db/db.h"
#include "app/util/app_dirs.h"
#include "tests/support/test_env.h"
#include "tests/ui/runner/study_run.h"

using namespace vokra::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The texts of the program's window, asked on its driver socket; empty until it answers.
std::vector<std::string> windowTexts(const std::string& socketPath) {
  DriverClient driver(socketPath);
  const json answer = driver.ask({{"cmd", "texts"}});
  return answer.is_object() && answer.contains("texts") ? answer["texts"].get<std::vector<std::string>>()
                                                        : std::vector<std::string>{};
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A POSIX zone in which the clock reads about `hour`:30 right now.
std::string zoneWhereItIsNow(int hour) {
  const auto utc = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
  const auto sinceMidnight = utc - std::chrono::floor<std::chrono::days>(utc);
  long east = (hour * 60 + 30 - sinceMidnight.count()) % (24 * 60);  // minutes east of UTC
  if (east > 12 * 60) east -= 24 * 60;
  if (east <= -12 * 60) east += 24 * 60;
  const long west = -east;  // POSIX offsets count west of UTC
  char zone[32];  // both fields of two digits: GLib reads "+3:8" as no zone at all, hence UTC
  std::snprintf(zone, sizeof zone, "ZZZ%c%02ld:%02ld", west < 0 ? '-' : '+', std::labs(west) / 60, std::labs(west) % 60);
  return zone;
}

// At 23:30 the check-in also earns the night badge, whose animated award card opens over the screen
// while it loads: the screen still fills in beneath it.
TEST(StartRoute, TheFinishScreenOpenedAtStartIsTheRestoredLearnersCheckIn) {
  XServer x(false);
  TempDir home;  // a data folder of this test's own
  const std::string socketPath = home.file("driver.sock");
  const auto env =
      programEnv(x.display(), home, {{"TZ", zoneWhereItIsNow(23)}, {"VOKRA_DRIVER_SOCKET", socketPath}});
  const std::string support = home.file("data") + "/com.zq.vokra.vokra";
  const std::string database = support + "/documents/" + vokra::MyDatabase::kFileName;
  {  // the data folder of a first start, then a signed-in learner in it
    ChildProcess first({kRunner}, env);
    ASSERT_TRUE(first.waitForOutput("首帧回调完毕", 60s * kSanitizerSlowdown)) << first.out() << first.err();
    first.terminate();
    first.wait(10s);
  }
  {
    SQLite::Database db(database, SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO users (id, user_name, nick_name, game_score, daka_score, learned_days, words_per_day, "
        "daka_day_count, mastered_words_count, cow_dung, throw_dice_chance, continuous_daka_day_count, "
        "max_continuous_daka_day_count) VALUES ('e2e-learner', 'learner', '小明', 0, 0, 0, 5, 0, 0, 0, 0, 0, 0)");
  }
  const std::string prefsPath = support + "/prefs.json";
  json prefs = json::parse(readFile(prefsPath));
  prefs["currentUserId"] = "e2e-learner";
  writeFile(prefsPath, prefs.dump());

  ChildProcess app({kRunner, "--route=/finish"}, env);
  std::vector<std::string> texts;
  const auto until = std::chrono::steady_clock::now() + 30s * kSanitizerSlowdown;
  // The award card opens as the check-in's badges are saved, and may show a frame after the headline.
  const auto settled = [&] {
    return (contains(texts, "打卡成功") && contains(texts, "夜行学者")) || contains(texts, "用户未登录");
  };
  while (std::chrono::steady_clock::now() < until && !settled()) {
    std::this_thread::sleep_for(100ms);
    texts = windowTexts(socketPath);
  }
  EXPECT_FALSE(contains(texts, "用户未登录")) << testing::PrintToString(texts);
  EXPECT_TRUE(contains(texts, "打卡成功")) << testing::PrintToString(texts) << "\n" << app.out();
  EXPECT_TRUE(contains(texts, "夜行学者")) << "the night badge's award card is up";
  SQLite::Database db(database, SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM dakas WHERE user_id = 'e2e-learner'").getInt(), 1)
      << "the check-in is the learner's";
  app.terminate();
}

}  // namespace

namespace vokra::test {
namespace {

// A guest session never survives a restart: a start straight on the home shell, or another screen of
// the learner's own, then finds nobody and opens the login instead of a home without a user.
class StartRouteRun : public StudyRun {};

TEST_F(StartRouteRun, AGuestsRestartOnALearnersScreenOpensTheLogin) {
  ASSERT_NO_FATAL_FAILURE(firstStart());
  {
    SQLite::Database db(databasePath(), SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO users (id, user_name, nick_name, game_score, daka_score, learned_days, words_per_day, "
        "daka_day_count, mastered_words_count, cow_dung, throw_dice_chance, continuous_daka_day_count, "
        "max_continuous_daka_day_count) VALUES ('guest', 'guest@vokra.example', '游客', 0, 0, 0, 20, 0, 0, 0, 0, 0, 0)");
  }
  const std::string prefsPath = vokra::AppDirs::support() + "/prefs.json";
  json prefs = json::parse(readFile(prefsPath));
  prefs["currentUserId"] = "guest";
  prefs["accepted_privacy_version"] = 20260310;
  writeFile(prefsPath, prefs.dump());

  for (const char* route : {"/index", "/word_lists"}) {
    SCOPED_TRACE(route);
    ChildProcess app({kRunner, std::string("--route=") + route}, env());
    DriverClient driver(socket);
    ASSERT_TRUE(driver.connected()) << tail(app.out());
    ASSERT_TRUE(app.waitForOutput("首帧回调完毕", 60s * kSanitizerSlowdown)) << tail(app.out());
    EXPECT_TRUE(waitUntil([&] { return driver.location() == "/login"; })) << driver.location();
    EXPECT_TRUE(waitUntil([&] { return driver.find({{"name", "e2e_login_guest_button"}}).value("shown", false); }))
        << driver.ask({{"cmd", "texts"}}).dump();
    EXPECT_FALSE(driver.find({{"name", "e2e_home_nav_bar"}}).value("shown", false)) << "no home without a user";
    app.terminate();
    app.wait(10s);
  }
}

}  // namespace
}  // namespace vokra::test
