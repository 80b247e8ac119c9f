// The real vokra program opened on the page viewer as an admin: each listed row, found by typing its
// path into the search and clicked with the pointer, opens its screen as the app has it registered,
// without the router's error page, whether that screen takes an extra or not.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/state/admin/page_viewer_routes.h"
#include "app/util/app_dirs.h"
#include "tests/ui/runner/study_run.h"

namespace vokra {
// The case names and failures show a row by its path.
void PrintTo(const PageRouteInfo& row, std::ostream* os) { *os << row.path; }
}  // namespace vokra

namespace vokra::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class PageViewerRun : public StudyRun, public testing::WithParamInterface<PageRouteInfo> {
 protected:
  // The data folder of a first start, with an admin as its signed-in user.
  void seedAdmin() {
    {
      ChildProcess first({kRunner}, env());
      ASSERT_TRUE(first.waitForOutput("首帧回调完毕", 60s * kSanitizerSlowdown)) << first.out() << first.err();
      first.terminate();
      first.wait(10s);
    }
    SQLite::Database db(databasePath(), SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO users (id, user_name, nick_name, is_admin, game_score, daka_score, learned_days, words_per_day, "
        "daka_day_count, mastered_words_count, cow_dung, throw_dice_chance, continuous_daka_day_count, "
        "max_continuous_daka_day_count) VALUES ('e2e-admin', 'staff', '管理员', 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0)");
    const std::string prefsPath = AppDirs::support() + "/prefs.json";
    json prefs = json::parse(readFile(prefsPath));
    prefs["currentUserId"] = "e2e-admin";
    prefs["accepted_privacy_version"] = 20260310;
    writeFile(prefsPath, prefs.dump());
  }
};

TEST_P(PageViewerRun, TheRowOpensItsScreenWithoutTheErrorPage) {
  const PageRouteInfo& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(seedAdmin());
  ChildProcess app({kRunner, "--route=/page_viewer"}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << tail(app.out());
  const std::string rowName = "e2e_page_viewer_row_" + row.path.substr(1);
  ASSERT_TRUE(waitUntil([&] { return driver.find({{"name", "e2e_page_viewer_search"}}).value("shown", false); }, 30s))
      << driver.ask({{"cmd", "texts"}}).dump() << "\n" << tail(app.out());
  // The path as the query leaves the row near the top, in view.
  ASSERT_TRUE(click(driver, {{"name", "e2e_page_viewer_search"}}));
  typeText(row.path);
  ASSERT_TRUE(waitUntil([&] {
    const json shown = driver.textsOf({{"name", "e2e_page_viewer_list"}});
    return !shown.empty() && shown.size() <= 2 * 4;  // at most a few rows of title and path
  })) << driver.textsOf({{"name", "e2e_page_viewer_list"}}).dump();
  ASSERT_TRUE(clickUntil(driver, {{"name", rowName}}, [&] { return driver.location() != "/page_viewer"; }))
      << driver.location();
  std::this_thread::sleep_for(1500ms);  // the screen's first load and its own redirects
  EXPECT_FALSE(driver.find({{"name", "e2e_route_error_page"}}).value("shown", false))
      << driver.ask({{"cmd", "texts"}}).dump();
  EXPECT_EQ(app.out().find("页面构建失败"), std::string::npos) << tail(app.out());
  EXPECT_FALSE(driver.find({{"name", "e2e_admin_no_permission"}}).value("shown", false));
  driver.snapshot("page-viewer-run" + row.path + ".png");
  app.terminate();
  app.wait(10s);
}

INSTANTIATE_TEST_SUITE_P(EveryRow, PageViewerRun, testing::ValuesIn(pageViewerRoutes()),
                         [](const testing::TestParamInfo<PageRouteInfo>& info) {
                           return info.param.path.substr(1);  // "word_list", "ai_activation", …
                         });

}  // namespace
}  // namespace vokra::test
