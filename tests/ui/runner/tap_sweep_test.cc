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
#include <string>
#include <thread>
#include <iostream>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "tests/ui/runner/sweep_support.h"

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
    {"e2e_search_submit", "\"查词\" looks up the typed word; with the field empty there is nothing to look up"},
    {"e2e_toast_info", "a toast only tells, and goes by itself"},
    {"e2e_plan_sync_overlay", "the veil over the plan while it syncs takes taps, so that nothing under it is pressed"},
    {"e2e_msg_send", "with an empty field and no screenshot, sending does nothing; the button stays enabled"},
    {"e2e_farm_apply", "the stop day unchanged on an unplanted scene: it resets counters that stand at day 0"},
    {"e2e_daily_challenge_option_1", "after the right option was picked, the day's question takes no more taps"},
    {"e2e_daily_challenge_option_2", "after the right option was picked, the day's question takes no more taps"},
    {"e2e_plan_settings_min_new_words_chip_0", "\"不限制\" is the learner's minimum: choosing it again changes nothing"},
    {"e2e_select_book_tab_0", "the book chooser's tab already shown as it opens (自定义)"},
    {"e2e_brick_scene", "a tap on the play field says the falling word again; before a round there is none"},
    {"e2e_word_list_guide_card", "the word list's first-use tip keeps taps on its card, so that reading it does not close it"},
    {"e2e_word_list_bookmark", "goes to the bookmarked row, which the list opens on: it already stands in its place"},
    {"e2e_word_list_jump_start", "jumps to row 1, where the list opens: it already shows at the top"},
    {"e2e_word_row_badge_column #1", "row 1 is the current word as the list opens: a tap on it again only says the word"},
    {"e2e_word_left_pane #1", "row 1 is the current word as the list opens: a tap on it again only says the word"},
    {"e2e_handbook_chip_0", "the handbook's category already chosen as it opens (全部)"},
    {"e2e_english_sentence", "an example sentence takes taps on its words, and its centre lies on the blank past a short "
                             "sentence's end; the word taps have their screen test"},
    {"e2e_game_tab_bubble", "the game hall's game already chosen as it opens (戳嘟嘟)"},
    {"e2e_word_detail_tab_0", "the word's tab already shown as it opens (详情)"},
};

// Controls found dead that are still to be mended, by location: the sweep names them apart from new
// finds, and says when one of them answers again.
const std::set<std::string> kKnownDead = {};

// Places that do not follow a theme or font size chosen while they show, still to be mended: the check
// names them apart, and says when one of them follows again.
const std::set<std::string> kKnownStale = {};

class TapSweep : public SweepRun, public testing::WithParamInterface<std::string> {};

TEST_P(TapSweep, EveryControlOfTheFirstScreenAnswersAClick) {
  Place place(GetParam());
  const std::string location = GetParam();
  ASSERT_NO_FATAL_FAILURE(seedFor(place));
  ChildProcess app({kRunner, "--route=/index"}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();
  SweepScreen screen(x.display());
  ASSERT_TRUE(screen.open());
  ASSERT_TRUE(waitUntil([&] { return driver.location() == "/index"; }, 30s)) << tail(app.out());
  ASSERT_TRUE(awaitStartUp(app)) << tail(app.out());

  auto openLocation = [&] { return openPlace(driver, screen, place); };
  ASSERT_TRUE(openLocation()) << driver.location();
  std::vector<bool> restless;
  settled(screen, restless);
  driver.snapshot("tap-sweep" + routeFile(location) + "-first.png");
  const SweepFindings found = clickEveryControl(driver, screen, location, escapeThenReopen(screen, openLocation),
                                                kInert, kKnownDead, {.skip = place.tab});
  expectEveryControlAnswered(location, found,
                             [&] { return driver.snapshot("tap-sweep" + routeFile(location) + ".png"); });
  EXPECT_TRUE(app.running()) << location << ": the program ended while it was swept\n" << tail(app.err());
  EXPECT_TRUE(found.listed) << location << ": the driver did not list the controls\n" << tail(app.out());
  if (found.lost) std::cout << location << ": the sweep could not get back to the place, and stopped\n";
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
  SweepScreen screen(x.display());
  ASSERT_TRUE(screen.open());
  // The window as the program draws it, read back from its snapshot.
  auto look = [&](bool choose) {
    ChildProcess app({kRunner, "--route=/index"}, env());
    DriverClient driver(socket);
    EXPECT_TRUE(driver.connected()) << app.out() << app.err();
    EXPECT_TRUE(waitUntil([&] { return driver.location() == "/index"; }, 30s)) << tail(app.out());
    EXPECT_TRUE(awaitStartUp(app)) << tail(app.out());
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

INSTANTIATE_TEST_SUITE_P(Locations, TapSweep, testing::ValuesIn(kLearnerPlaces), routeName);

INSTANTIATE_TEST_SUITE_P(WithArgument, TapSweep, testing::ValuesIn(kArgumentPlaces), routeName);

INSTANTIATE_TEST_SUITE_P(Reached, TapSweep, testing::ValuesIn(kReachedPlaces), routeName);

std::vector<std::string> followingPlaces() {
  std::vector<std::string> out;
  for (const std::string& place : kLearnerPlaces)
    if (!kKnownStale.count(place) && !kRandomScenes.count(place)) out.push_back(place);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Places, LiveSettings, testing::ValuesIn(followingPlaces()), routeName);

}  // namespace
