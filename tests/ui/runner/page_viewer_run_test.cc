// The real vokra program opened on the page viewer as an admin: each listed row, found by typing its
// path into the search and clicked with the pointer, opens its screen as the app has it registered,
// without the router's error page, whether that screen takes an extra or not.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
    ASSERT_NO_FATAL_FAILURE(firstStart());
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
  // Whether the widget shows; a program that no longer answers shows nothing.
  const auto shows = [&](const std::string& name) {
    const json found = driver.find({{"name", name}});
    return found.is_object() && found.value("shown", false);
  };
  ASSERT_TRUE(waitUntil([&] { return shows("e2e_page_viewer_search"); }, 30s))
      << driver.ask({{"cmd", "texts"}}).dump() << "\n" << tail(app.out());
  // The path as the query leaves the row near the top, in view. The list follows each key, so it is
  // final once the field holds the whole path: a click before that lands on a row the next key replaces.
  const auto filtered = [&] {
    if (driver.textsOf({{"name", "e2e_page_viewer_search"}}) != json::array({row.path})) return false;
    const json shown = driver.textsOf({{"name", "e2e_page_viewer_list"}});
    return !shown.empty() && shown.size() <= 2 * 4;  // a few rows of title and path
  };
  // Keys typed before the click has given the window the focus are lost: a person types again.
  for (int attempt = 0; attempt < 3 && !filtered(); ++attempt) {
    ASSERT_TRUE(click(driver, {{"name", "e2e_page_viewer_search"}}));
    pressKey("ctrl+a");
    typeText(row.path);
    waitUntil(filtered, 5s);
  }
  ASSERT_TRUE(filtered()) << driver.textsOf({{"name", "e2e_page_viewer_list"}}).dump();
  // The route's location; empty once the program no longer answers.
  const auto location = [&] {
    const json answer = driver.ask({{"cmd", "data"}, {"name", "route"}});
    const json* data = answer.is_object() && answer.contains("data") ? &answer["data"] : nullptr;
    return data && data->is_object() ? data->value("location", "") : std::string();
  };
  const bool opened = clickUntil(driver, {{"name", rowName}}, [&] { return location() != "/page_viewer"; });
  ASSERT_TRUE(app.running()) << tail(app.out()) << tail(app.err());
  ASSERT_TRUE(opened) << location();
  // The screen is built as it is pushed; once the page transition has covered the viewer it shows.
  EXPECT_TRUE(waitUntil([&] { return !shows("e2e_page_viewer"); })) << driver.ask({{"cmd", "texts"}}).dump();
  ASSERT_TRUE(app.running()) << tail(app.out()) << tail(app.err());
  EXPECT_FALSE(shows("e2e_route_error_page")) << driver.ask({{"cmd", "texts"}}).dump();
  EXPECT_EQ(app.out().find("页面构建失败"), std::string::npos) << tail(app.out());
  EXPECT_FALSE(shows("e2e_admin_no_permission"));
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
