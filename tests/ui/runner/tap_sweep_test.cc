// The tap sweep: the real vokra program, a seeded learner, every location that opens by its path, and on
// each one's first screen every control a person could take for one (buttons, list rows, named tap
// areas). Each is clicked at its centre through the X server, and the sweep fails on a click that
// changes nothing: no pixel of the window within a few seconds, no route change, no dialog, no toast.
// Hover and press highlights do not count: the pointer leaves the window before the screen is compared,
// and the pixels that change on their own (a clock, an animation) are left out of the comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <iostream>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "tests/ui/runner/study_run.h"

// Last: Xlib's macros (None, Status, True) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace vokra::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Controls that rightly show nothing when clicked, each with its reason.
const std::map<std::string, std::string> kInert = {
    {"e2e_nav_study", "the bottom bar's tab of the page that shows: the home shell opens on it"},
    {"e2e_login_brand", "the brand answers a double tap (the hidden server switch); one tap is nothing"},
    {"e2e_monster_joystick", "a joystick answers a drag, not a tap"},
    {"e2e_msg_list", "the message list itself: a tap between its messages is nothing, the wheel scrolls it"},
    {"e2e_search_field", "the search field has the focus and its caret as the page opens"},
    {"e2e_toast_info", "a toast only tells, and goes by itself"},
    {"e2e_plan_sync_overlay", "the veil over the plan while it syncs takes taps, so that nothing under it is pressed"},
};

// Controls found dead that are still to be mended, by location: the sweep names them apart from new
// finds, and says when one of them answers again.
const std::set<std::string> kKnownDead = {
    "/msg e2e_msg_field",                 // the feedback field does not show that it took the focus
    "/msg e2e_msg_send",                  // sending an empty message tells nothing
    "/farm e2e_farm_stop_day",            // the staff's stop-day field over the farm scene
    "/farm e2e_farm_apply",               // "应用" with the stop day unchanged
    "/daily_challenge e2e_daily_challenge_option_1",  // once one option is picked, the others stay silent
    "/daily_challenge e2e_daily_challenge_option_2",
    "/search e2e_search_submit",          // "搜索" with an empty field
    "/study_plan_settings e2e_plan_settings_min_new_words_chip_0",  // "不限制" under 今日最少新词
    // The study tab's top bar, listed as shown under the hub tab, where its clicks change nothing.
    "/index|e2e_nav_word_lists e2e_home_batch",
    "/index|e2e_nav_word_lists e2e_home_settings",
};

// Places that do not follow a theme or font size chosen while they show, still to be mended: the check
// names them apart, and says when one of them follows again.
const std::set<std::string> kKnownStale = {
    "/select_book", "/game", "/monster", "/word_lists", "/search", "/study_stats", "/study_date_rules",
    "/study_plan_settings", "/feature_handbook",
};

// The window's pixels through the X server, as a person sees them.
class Screen {
 public:
  explicit Screen(const std::string& display) : _display(XOpenDisplay(display.c_str())) {}
  ~Screen() {
    if (_display) XCloseDisplay(_display);
  }
  bool open() const { return _display != nullptr; }

  std::vector<std::uint32_t> grab() {
    std::vector<std::uint32_t> out;
    XImage* image = XGetImage(_display, DefaultRootWindow(_display), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image) return out;
    out.resize(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) out[static_cast<std::size_t>(y) * kWidth + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return out;
  }
  void moveTo(int x, int y) {
    XTestFakeMotionEvent(_display, -1, x, y, 0);
    XSync(_display, False);
  }
  void click(int x, int y) {
    moveTo(kAway.first, kAway.second);  // from outside, so that the target sees the pointer come in
    moveTo(x, y);
    XTestFakeButtonEvent(_display, 1, True, 0);
    XTestFakeButtonEvent(_display, 1, False, 30);
    XSync(_display, False);
    moveTo(kAway.first, kAway.second);
  }
  void escape() {
    const KeyCode code = XKeysymToKeycode(_display, XStringToKeysym("Escape"));
    XTestFakeKeyEvent(_display, code, True, 0);
    XTestFakeKeyEvent(_display, code, False, 0);
    XSync(_display, False);
  }

  static constexpr int kWidth = 1600, kHeight = 900;
  static constexpr std::pair<int, int> kAway{1595, 895};  // outside the program's window

 private:
  Display* _display;
};

// Pixels that differ, outside those that change on their own.
std::size_t changed(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                    const std::vector<bool>& restless) {
  if (a.size() != b.size()) return a.size() + b.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] && !restless[i];
  return n;
}

std::string routeFile(const std::string& location) {
  std::string out;
  for (char c : location) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

class TapSweep : public StudyRun, public testing::WithParamInterface<std::string> {
 protected:
  // Waits until the screen holds still, and marks the pixels that change meanwhile anyway.
  std::vector<std::uint32_t> settled(Screen& screen, std::vector<bool>& restless) {
    restless.assign(static_cast<std::size_t>(Screen::kWidth) * Screen::kHeight, false);
    auto last = screen.grab();
    int still = 0;
    for (int round = 0; round < 40 && still < 3; ++round) {
      std::this_thread::sleep_for(100ms);
      auto now = screen.grab();
      const std::size_t moved = changed(last, now, restless);
      still = moved == 0 ? still + 1 : 0;
      if (round >= 20)  // an endless animation: its pixels are left out from here on
        for (std::size_t i = 0; i < now.size(); ++i) restless[i] = restless[i] || now[i] != last[i];
      last = std::move(now);
    }
    return last;
  }
};

// On top of the sample book's learner: words in learning (some due, some mastered), wrong words and
// yesterday's check-in, so that the lists and counters of each screen have rows.
void seedHistory(const std::string& database) {
  SQLite::Database db(database, SQLite::OPEN_READWRITE);
  const std::string now = "CAST(strftime('%s', 'now') AS INTEGER)";
  const std::string dayAgo = "CAST(strftime('%s', 'now', '-1 day') AS INTEGER)";
  db.exec("INSERT INTO learning_words (user_id, word_id, add_day, add_time, last_learning_date, learning_order, "
          "stability, difficulty, elapsed_days, scheduled_days, reps, lapses, state, is_today_new_word, "
          "learned_times, create_time) "
          "SELECT 'e2e-learner', word_id, 1, " + dayAgo + ", " + dayAgo + ", seq, "
          "CASE WHEN seq % 4 = 0 THEN 400 ELSE 2 END, 5, 1, CASE WHEN seq % 4 = 0 THEN 365 ELSE 1 END, 3, 0, 2, 0, 3, " +
          dayAgo + " FROM dict_words WHERE dict_id = (SELECT dict_id FROM learning_dicts WHERE user_id = 'e2e-learner') "
          "ORDER BY seq LIMIT 12");
  db.exec("INSERT INTO user_wrong_words (user_id, word_id, wrong_count, in_wrong_book, create_time) "
          "SELECT user_id, word_id, 2, 1, " + now + " FROM learning_words WHERE user_id = 'e2e-learner' LIMIT 3");
  db.exec("INSERT INTO dakas (user_id, for_learning_date, text_content, create_time) VALUES ('e2e-learner', " + dayAgo +
          ", '打卡', " + dayAgo + ")");
}

// A place to sweep: a location, and for the home shell the tab of its bottom bar ("/index|e2e_nav_me").
struct Place {
  std::string location, tab;
  explicit Place(const std::string& param)
      : location(param.substr(0, param.find('|'))),
        tab(param.find('|') == std::string::npos ? "" : param.substr(param.find('|') + 1)) {}
};

// Goes to the place with every dialog closed; false when the program did not get there.
bool openPlace(DriverClient& driver, Screen& screen, const Place& place) {
  driver.ask({{"cmd", "data"}, {"name", "go"}, {"args", {{"location", place.location}}}});
  if (!waitUntil([&] { return driver.location() == place.location; }, 10s)) return false;
  if (place.tab.empty()) return true;
  json tab;
  if (!waitUntil([&] { return (tab = driver.find({{"name", place.tab}})).value("shown", false) && tab.contains("x"); }))
    return false;
  screen.click(tab["x"].get<int>() + tab["width"].get<int>() / 2, tab["y"].get<int>() + tab["height"].get<int>() / 2);
  return true;
}

TEST_P(TapSweep, EveryControlOfTheFirstScreenAnswersAClick) {
  const Place place(GetParam());
  const std::string location = GetParam();
  ASSERT_NO_FATAL_FAILURE(seedLearner("choose"));
  ASSERT_NO_THROW(seedHistory(databasePath()));
  ChildProcess app({kRunner, "--route=/index"}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();
  Screen screen(x.display());
  ASSERT_TRUE(screen.open());
  ASSERT_TRUE(waitUntil([&] { return driver.location() == "/index"; }, 30s)) << tail(app.out());

  auto openLocation = [&] { return openPlace(driver, screen, place); };
  ASSERT_TRUE(openLocation()) << driver.location();
  std::vector<bool> restless;
  settled(screen, restless);
  const json listed = driver.ask({{"cmd", "controls"}}).value("controls", json::array());

  std::vector<std::string> dead, revived;
  std::set<std::pair<int, int>> tried;
  int clicked = 0;
  for (const json& c : listed) {
    const int cx = c["x"], cy = c["y"];
    const std::string name = c.value("name", ""), type = c.value("type", ""), label = c.value("label", "");
    // One click per place: a label inside a button is the button.
    if (!tried.insert({cx, cy}).second || cx >= Screen::kWidth || cy >= Screen::kHeight) continue;
    if (kInert.count(name) || name == place.tab) continue;  // the tab of the page that shows is no control
    ++clicked;
    const std::string id = name.rfind("e2e_", 0) == 0 ? name : type + " \"" + label + "\"";
    // A new route, pixels that changed outside the restless ones, or new texts (a toast or a dialog
    // over an animated scene). A control rebuilt under the pointer misses a click, and a person clicks
    // again: only a third silent click counts.
    bool alive = false;
    for (int attempt = 0; attempt < 3 && !alive; ++attempt) {
      auto before = settled(screen, restless);
      const std::string routeBefore = driver.data("route").dump();
      const json textsBefore = driver.ask({{"cmd", "texts"}}).value("texts", json::array());
      screen.click(cx, cy);
      alive = waitUntil(
          [&] {
            return driver.data("route").dump() != routeBefore || changed(before, screen.grab(), restless) > 12 ||
                   driver.ask({{"cmd", "texts"}}).value("texts", json::array()) != textsBefore;
          },
          3s);
    }
    if (alive) {
      if (kKnownDead.count(location + " " + id)) revived.push_back(id);
      // Back to the location's first screen: a menu closes on Escape, a dialog with the reset.
      screen.escape();
      if (!openLocation()) break;
    } else if (!kKnownDead.count(location + " " + id)) {
      dead.push_back(id + " at " + std::to_string(cx) + "," + std::to_string(cy));
    }
  }
  std::ostringstream list;
  for (const auto& d : dead) list << "\n  " << d;
  EXPECT_TRUE(dead.empty()) << location << ": " << dead.size() << " of " << clicked
                            << " controls changed nothing when clicked:" << list.str() << "\n"
                            << driver.snapshot("tap-sweep" + routeFile(location) + ".png");
  for (const auto& r : revived) std::cout << location << ": " << r << " is on the dead list but answered\n";
  std::cout << location << ": clicked " << clicked << " controls\n";
}

// The place after the darkest theme style and the largest font size were chosen while it showed, and
// after a restart with them: the two must look the same, but for the noise of text drawn anew.
// The live-settings check runs over the places that follow a live change; those that do not yet are
// named in kKnownStale, and left out until they are mended.
class LiveSettings : public TapSweep {};

TEST_P(LiveSettings, ThemeAndFontSizeChosenWhileOpenLookAsAfterARestart) {
  const Place place(GetParam());
  ASSERT_NO_FATAL_FAILURE(seedLearner("choose"));
  ASSERT_NO_THROW(seedHistory(databasePath()));
  Screen screen(x.display());
  ASSERT_TRUE(screen.open());
  // The window as the program draws it, read back from its snapshot.
  auto look = [&](bool choose) {
    ChildProcess app({kRunner, "--route=/index"}, env());
    DriverClient driver(socket);
    EXPECT_TRUE(driver.connected()) << app.out() << app.err();
    EXPECT_TRUE(waitUntil([&] { return driver.location() == "/index"; }, 30s)) << tail(app.out());
    EXPECT_TRUE(openPlace(driver, screen, place)) << driver.location();
    std::vector<bool> moving;
    settled(screen, moving);
    if (choose) {
      const json now = driver.ask({{"cmd", "data"}, {"name", "appearance"}, {"args", {{"style", "midnight"}, {"scale", "large"}}}});
      const json chosen = now.value("data", json::object());
      EXPECT_TRUE(chosen.is_object() && chosen.value("style", "") == "midnight") << now.dump();
    }
    settled(screen, moving);
    const std::string path =
        kRunSnapshots + "live-settings" + routeFile(GetParam()) + (choose ? "-live.png" : "-restarted.png");
    json saved;
    EXPECT_TRUE(waitUntil([&] { return (saved = driver.ask({{"cmd", "snapshot"}, {"path", path}})).value("ok", false); },
                          5s))
        << "no snapshot of " << GetParam() << ": " << saved.dump() << "\n" << tail(app.err());
    // The choice is saved on its own: the program stays until the parameters hold it.
    if (choose) {
      EXPECT_TRUE(waitUntil([&] {
        try {
          SQLite::Database db(databasePath(), SQLite::OPEN_READONLY);
          return db.execAndGet("SELECT count(*) FROM local_params WHERE (name = 'themeStyle' AND value = 'midnight') "
                               "OR (name = 'fontScale' AND value = 'large')")
                     .getInt() == 2;
        } catch (const std::exception&) {
          return false;  // busy while the program writes
        }
      })) << "the choice was not saved";
    }
    app.terminate();
    return path;
  };
  const std::string live = look(true), restarted = look(false);
  GdkPixbuf* a = gdk_pixbuf_new_from_file(live.c_str(), nullptr);
  GdkPixbuf* b = gdk_pixbuf_new_from_file(restarted.c_str(), nullptr);
  ASSERT_TRUE(a && b) << live << " " << restarted;
  const int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a);
  ASSERT_EQ(w, gdk_pixbuf_get_width(b));
  ASSERT_EQ(h, gdk_pixbuf_get_height(b));
  // Pixels that differ clearly: a colour channel by more than a fifth of its range.
  std::size_t differ = 0;
  const int channels = gdk_pixbuf_get_n_channels(a);
  for (int y = 0; y < h; ++y) {
    const guchar* ra = gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a);
    const guchar* rb = gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b);
    for (int x = 0; x < w; ++x) {
      int most = 0;
      for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(ra[x * channels + c] - rb[x * channels + c]));
      differ += most > 51;
    }
  }
  g_object_unref(a);
  g_object_unref(b);
  const std::size_t shown = static_cast<std::size_t>(w) * h;
  EXPECT_LT(static_cast<double>(differ), 0.03 * static_cast<double>(shown))
      << GetParam() << " did not follow the new theme and font size while open: " << differ << " of " << shown
      << " pixels differ from the same place after a restart (" << live << ", " << restarted << ")";
}

std::string routeName(const testing::TestParamInfo<std::string>& info) { return routeFile(info.param); }

// The locations that open by their path alone, in the route table's order (the program's driver
// answers the same list under "routes"), less the splash, which moves on by itself, the two documents
// with no content on this platform, the study page, which needs a session (the study road's own
// end-to-end tests click through it), and the staff's pages.
const std::vector<std::string> kPlaces = {
    "/login", "/index", "/select_book", "/game", "/monster", "/farm", "/word_lists", "/msg", "/search",
    "/ai_activation", "/ai_diagnostic", "/study_stats", "/reminder_settings", "/study_date_rules",
    "/study_plan_settings", "/feature_handbook", "/daily_challenge", "/index|e2e_nav_word_lists",
    "/index|e2e_nav_game", "/index|e2e_nav_me"};

INSTANTIATE_TEST_SUITE_P(Locations, TapSweep, testing::ValuesIn(kPlaces), routeName);

std::vector<std::string> followingPlaces() {
  std::vector<std::string> out;
  for (const std::string& place : kPlaces)
    if (!kKnownStale.count(place)) out.push_back(place);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Places, LiveSettings, testing::ValuesIn(followingPlaces()), routeName);

}  // namespace
