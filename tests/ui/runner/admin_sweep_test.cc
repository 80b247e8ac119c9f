// The staff's tap sweep: the real vokra program with an admin signed in, reaching fake servers on a
// loopback address of their own through the development profile (chosen as staff choose it, with a
// double tap on the login brand and "切换"). For every staff location and every page of the console's
// grid, every control of the first screen is clicked at its centre through the X server, and the sweep
// fails on a click that changes nothing (see clickEveryControl).
#include <gtest/gtest.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/state/admin/admin_menu.h"
#include "app/util/app_dirs.h"
#include "tests/support/fake_admin_jobs.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_admin_words.h"
#include "tests/support/fake_content_jobs.h"
#include "tests/support/fake_embedding_server.h"
#include "tests/support/fake_operations_server.h"
#include "tests/support/fake_pdf_convert_server.h"
#include "tests/ui/runner/sweep_support.h"

using namespace vokra::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Staff controls that rightly show nothing when clicked, each with its reason.
const std::map<std::string, std::string> kStaffInert = {
    {"e2e_toast_info", "a toast only tells, and goes by itself"},
    // The chip or tab already chosen as the page opens.
    {"e2e_feedback_views_chip_sessions", "the desk's view already shown (按用户会话)"},
    {"e2e_feedback_filter_chip_all", "the desk's filter already chosen (全部)"},
    {"e2e_users_tab_0", "the user list's tab already shown (全部)"},
    {"e2e_cdn_tabs_0", "the CDN page's tab already shown"},
    {"e2e_word_mgmt_clear", "the word search's clear button while the field is still empty: nothing to clear"},
    {"e2e_word_mgmt_search_button", "the word search with the field empty ends with no change"},
    {"e2e_starfield_canvas", "the turning word cloud: its centre is a star or empty sky by chance, and a tap on "
                             "empty sky with no word open is nothing (its screen tests press a star)"},
};

// Staff controls that answer but are not clicked, each with its reason.
const std::map<std::string, std::string> kStaffUnclicked = {
    {"e2e_page_viewer_row_first", "the first page runs the start flow, which moves on by itself (to the home shell and "
                                  "its book download) after the sweep has gone back, over the next clicks"},
    {"e2e_page_viewer_row_index", "the home shell starts the download of the learner's first book, whose dialog comes "
                                  "up after the sweep has gone back, over the next clicks"},
};

// Staff controls found dead that are still to be mended, by place.
const std::set<std::string> kStaffKnownDead = {};

// The development profile reaches its REST interface on this port of the development host.
constexpr int kDevelopmentPort = 5200;

// The fake servers on a loopback address of this process's own: parallel sweeps each take another.
std::unique_ptr<FakeAppServer> serverOnDevelopmentPort() {
  const unsigned seed = static_cast<unsigned>(getpid());
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned n = seed * 64 + i;
    const std::string host = "127." + std::to_string(1 + (n >> 16) % 254) + "." + std::to_string((n >> 8) & 255) +
                             "." + std::to_string(1 + n % 254);
    try {
      return std::make_unique<FakeAppServer>(host, kDevelopmentPort);
    } catch (const std::runtime_error&) {
      // taken: the next address
    }
  }
  throw std::runtime_error("no loopback address has the development port free");
}

// What the staff pages read, with a few rows in each list.
struct StaffServers {
  std::unique_ptr<FakeAppServer> server = serverOnDevelopmentPort();
  FakeAdminServer admin{*server};
  FakeOperationsServer operations{admin};
  FakeContentJobs contentJobs{admin};
  FakePdfConvertServer pdf{admin};
  FakeEmbeddingServer embedding{admin};
  FakeAdminWords words{admin};
  FakeAdminJobs jobs{admin};

  StaffServers() {
    admin.setUnread(3);
    admin.setAdviceSessions(json::array(
        {{{"userId", "u1"}, {"nickName", "小明"}, {"userName", "xm"}, {"unviewedCount", 2}, {"totalCount", 4},
          {"requirementCount", 1}, {"lastContent", "能不能加个复习提醒"}, {"lastMsgType", "Advice"},
          {"lastCreateTime", "2024-03-05T09:05:00"}}}));
    admin.setFeatureRequests(json::array({{{"id", "r1"},
                                           {"title", "导出"},
                                           {"content", "导出单词"},
                                           {"status", "VOTING"},
                                           {"voteCount", 2},
                                           {"createTime", "2024-03-01T10:00:00"},
                                           {"creator", {{"id", "u1"}, {"nickName", "小明"}}}}}));
    admin.addUser({{"id", "u1"}, {"userName", "xm"}, {"nickName", "小明"}, {"email", "xm@example.com"}});
    admin.addSystemDict({{"id", "d1"},          {"name", "四级词汇"},   {"ownerId", "15118"},     {"isShared", true},
                         {"isReady", true},     {"visible", true},      {"wordCount", 1200},      {"popularityLimit", nullptr},
                         {"createTime", 1700000000000},                 {"userSelectionCount", 8}, {"totalUsers", 64},
                         {"selectionRate", 12.5}, {"targetDictGroupId", nullptr}, {"targetGameHallIds", nullptr}});
    operations.addSysParam({{"paramName", "timeout"}, {"paramValue", "30"}, {"comment", "超时"}});
  }
};

// A staff place: a location of the route table, or a page of the console's grid by its screen
// ("/admin|UserManagementWidget").
struct StaffPlace {
  std::string location, screen;
  explicit StaffPlace(const std::string& param)
      : location(param.substr(0, param.find('|'))),
        screen(param.find('|') == std::string::npos ? "" : param.substr(param.find('|') + 1)) {}
};

class AdminSweep : public SweepRun, public testing::WithParamInterface<std::string> {
 protected:
  // The data folder of a first start, with the fake servers' admin as its signed-in user.
  void seedAdmin() {
    ASSERT_NO_FATAL_FAILURE(firstStart());
    SQLite::Database db(databasePath(), SQLite::OPEN_READWRITE);
    db.exec(std::string("INSERT INTO users (id, user_name, nick_name, is_admin, game_score, daka_score, learned_days, "
                        "words_per_day, daka_day_count, mastered_words_count, cow_dung, throw_dice_chance, "
                        "continuous_daka_day_count, max_continuous_daka_day_count) VALUES ('") +
            FakeAdminServer::kTestAdminId + "', 'staff', '管理员', 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0)");
    const std::string prefsPath = vokra::AppDirs::support() + "/prefs.json";
    json prefs = json::parse(readFile(prefsPath));
    prefs["currentUserId"] = FakeAdminServer::kTestAdminId;
    prefs["accepted_privacy_version"] = 20260310;
    writeFile(prefsPath, prefs.dump());
  }

  std::map<std::string, std::string> staffEnv(const FakeAppServer& server) {
    auto e = env();
    e["VOKRA_DEV_SERVER_HOST"] = server.host();
    e["VOKRA_CLIENT_KEY"] = FakeServerEnvironment::kClientKey;
    return e;
  }

  // The centre of a listed control of the screen, when it shows.
  static std::optional<std::pair<int, int>> shownControl(DriverClient& driver, const std::string& name) {
    for (const json& c : driver.ask({{"cmd", "controls"}}).value("controls", json::array()))
      if (c.value("name", "") == name) return std::make_pair(c["x"].get<int>(), c["y"].get<int>());
    return std::nullopt;
  }

  // The development profile, as staff choose it: a double tap on the login brand, then "切换".
  bool chooseDevelopmentProfile(DriverClient& driver, SweepScreen& screen) {
    driver.ask({{"cmd", "data"}, {"name", "go"}, {"args", {{"location", "/login"}}}});
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::optional<std::pair<int, int>> brand;
      if (!waitUntil([&] { return (brand = shownControl(driver, "e2e_login_brand")).has_value(); })) return false;
      screen.doubleClick(brand->first, brand->second);
      std::optional<std::pair<int, int>> toggle;
      if (!waitUntil([&] { return (toggle = shownControl(driver, "e2e_login_info_switch")).has_value(); }, 5s)) continue;
      screen.click(toggle->first, toggle->second);
      return waitUntil([&] { return !driver.find({{"name", "e2e_login_info_dialog"}}).value("shown", false); });
    }
    return false;
  }

  // Goes to the staff place with every dialog closed; false when the program did not get there.
  bool openStaffPlace(DriverClient& driver, SweepScreen& screen, const StaffPlace& place) {
    driver.ask({{"cmd", "data"}, {"name", "go"}, {"args", {{"location", place.location}}}});
    if (!waitUntil([&] { return driver.location() == place.location; }, 10s)) return false;
    if (place.screen.empty()) return true;
    const auto& cards = vokra::adminMenuCards();
    std::size_t index = 0;
    while (index < cards.size() && cards[index].target != place.screen) ++index;
    if (index == cards.size()) return false;
    const std::string name = "e2e_admin_card_" + std::to_string(index);
    if (!waitUntil([&] { return driver.find({{"name", "e2e_admin_grid"}}).value("shown", false); })) return false;
    // A card below the first screenful comes into view under the wheel, as a person scrolls to it; the
    // wheel scrolls smoothly, so the card is clicked where it came to rest.
    std::optional<std::pair<int, int>> card;
    const auto atRest = [&] {
      const auto now = shownControl(driver, name);
      const bool still = now && now == card;
      card = now;
      return still;
    };
    for (int turn = 0; turn < 12 && !waitUntil(atRest, 1s); ++turn)
      if (!card) screen.wheel(SweepScreen::kWidth / 2 - 200, SweepScreen::kHeight / 2, 3);
    if (!card) return false;
    const std::string title(cards[index].title);
    for (int attempt = 0; attempt < 3; ++attempt) {
      screen.click(card->first, card->second);
      if (waitUntil([&] { return driver.location() == title; }, 5s)) return true;
    }
    return false;
  }
};

TEST_P(AdminSweep, EveryControlOfTheFirstScreenAnswersAClick) {
  const StaffPlace place(GetParam());
  ASSERT_NO_FATAL_FAILURE(seedAdmin());
  std::unique_ptr<StaffServers> servers;
  ASSERT_NO_THROW(servers = std::make_unique<StaffServers>());
  ChildProcess app({kRunner, "--route=/login"}, staffEnv(*servers->server));
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();
  SweepScreen screen(x.display());
  ASSERT_TRUE(screen.open());
  ASSERT_TRUE(waitUntil([&] { return driver.location() == "/login"; }, 30s)) << tail(app.out());
  ASSERT_TRUE(chooseDevelopmentProfile(driver, screen))
      << driver.ask({{"cmd", "texts"}}).dump() << "\n" << driver.snapshot("admin-sweep-profile.png");

  // The profile's toast goes before the sweep begins: it would cover the top bar's buttons.
  EXPECT_TRUE(waitUntil([&] { return !driver.find({{"name", "e2e_toast_success"}}).value("shown", false); }));
  auto reopen = [&] { return openStaffPlace(driver, screen, place); };
  ASSERT_TRUE(reopen()) << driver.location() << "\n" << driver.snapshot("admin-sweep-open" + routeFile(GetParam()) + ".png");
  std::vector<bool> restless;
  settled(screen, restless);
  driver.snapshot("admin-sweep" + routeFile(GetParam()) + "-first.png");
  // The console asks the fake server for the desk's count: the program is on the fake servers.
  ASSERT_TRUE(place.location != "/admin" ||
              waitUntil([&] { return !servers->server->requestsTo("/getMsgCounts.do").empty(); }))
      << "the program did not reach the fake servers at " << servers->server->baseUrl();
  std::map<std::string, std::string> unclicked = kStaffInert;
  unclicked.insert(kStaffUnclicked.begin(), kStaffUnclicked.end());
  const SweepFindings found =
      clickEveryControl(driver, screen, GetParam(), escapeThenReopen(screen, reopen), unclicked, kStaffKnownDead,
                        {.requests = [&] { return servers->server->requestCount(); }});
  expectEveryControlAnswered(GetParam(), found,
                             [&] { return driver.snapshot("admin-sweep" + routeFile(GetParam()) + ".png"); });
  EXPECT_FALSE(found.lost) << GetParam() << ": the sweep could not get back to the place after a live click ("
                           << driver.location() << ")";
  EXPECT_TRUE(app.running()) << GetParam() << ": the program ended while it was swept\n" << tail(app.err());
  EXPECT_TRUE(found.listed) << GetParam() << ": the driver did not list the controls\n" << tail(app.out());
  EXPECT_GT(found.clicked, 0) << GetParam() << " listed no control";
  app.terminate();
}

// The staff locations of the route table, and every page of the console's grid (the image review
// page is also a location).
std::vector<std::string> staffPlaces() {
  std::vector<std::string> out = {"/admin", "/admin_image_review", "/golden_master", "/page_viewer"};
  for (const auto& card : vokra::adminMenuCards())
    if (card.kind == vokra::AdminCardKind::openPage && card.target != "AdminImageReviewPage")
      out.push_back("/admin|" + std::string(card.target));
  return out;
}

INSTANTIATE_TEST_SUITE_P(Staff, AdminSweep, testing::ValuesIn(staffPlaces()),
                         [](const testing::TestParamInfo<std::string>& info) { return routeFile(info.param); });

}  // namespace
