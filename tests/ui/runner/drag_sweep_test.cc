// The drag sweep: the real program, a plain start or a seeded learner, and every drag and long press it
// offers, driven through the X server as a person drags: the study track's tray chips into each branch,
// a step back to the tray and a step moved within its branch (saved, and shown again after a restart);
// a word row slid open and each of its tiles tapped, a row held for selection and the list's scroll bar
// dragged; the walkman's swipes; the home bar held for its menu; the starfield turned; the picture
// preview and the farm's scene panned. A case fails when the dragged thing does not move with the
// pointer (the screen is compared while the button is held), when a drop or a swipe changes nothing, or
// when a click on a known control right after the drag does not reach it.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/state/admin/admin_menu.h"
#include "app/util/app_dirs.h"
#include "tests/ui/runner/sweep_support.h"

using namespace vokra::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

struct Centre {
  int x = 0, y = 0, width = 0, height = 0;
};

// The shown widget's centre and size on the screen, once it shows.
std::optional<Centre> shownAt(DriverClient& driver, const std::string& name, std::chrono::milliseconds bound = 10s) {
  json w;
  if (!waitUntil([&] { return (w = driver.find({{"name", name}})).value("shown", false) && w.contains("x"); }, bound))
    return std::nullopt;
  return Centre{w["x"].get<int>() + w["width"].get<int>() / 2, w["y"].get<int>() + w["height"].get<int>() / 2,
                w["width"].get<int>(), w["height"].get<int>()};
}

bool isShown(DriverClient& driver, const std::string& name) {
  return driver.find({{"name", name}}).value("shown", false);
}

json allTexts(DriverClient& driver) { return driver.ask({{"cmd", "texts"}}).value("texts", json::array()); }

bool textShown(DriverClient& driver, const std::string& text) {
  for (const json& t : allTexts(driver))
    if (t.is_string() && t.get<std::string>().find(text) != std::string::npos) return true;
  return false;
}

std::size_t changedIn(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, const Centre& c) {
  std::size_t n = 0;
  for (int y = std::max(0, c.y - c.height / 2); y < std::min(SweepScreen::kHeight, c.y + c.height / 2); ++y)
    for (int x = std::max(0, c.x - c.width / 2); x < std::min(SweepScreen::kWidth, c.x + c.width / 2); ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * SweepScreen::kWidth + x;
      n += a[i] != b[i];
    }
  return n;
}

// A drag with a look at the screen on the way: from where the pointer is to `a`, a moment there, then on
// to `b`; true when the part of the screen `box` (relative to the pointer) followed from `a` to `b`.
bool followedOnTheWay(SweepScreen& screen, std::pair<int, int> a, std::pair<int, int> b, ScreenBox box) {
  const auto start = screen.grab();
  screen.glideTo(a.first, a.second, 6, 15);
  // The program answers the first moves of a drag (and may build what it uncovers) before it settles:
  // a still screen alone may be one that has not yet drawn them, on a busy machine.
  const ScreenBox there{a.first + box.x, a.second + box.y, box.width, box.height};
  const Centre thereCentre{there.x + there.width / 2, there.y + there.height / 2, there.width, there.height};
  waitUntil([&] { return changedIn(start, screen.grab(), thereCentre) > 20; }, 3s);
  screenHoldsStill(screen, 3s);
  const auto atA = screen.grab();
  screen.glideTo(b.first, b.second, 6, 15);
  return waitUntil([&] { return movedWith(atA, screen.grab(), there, b.first - a.first, b.second - a.second); }, 3s);
}

std::string joined(const std::vector<std::string>& v) {
  std::ostringstream out;
  for (const auto& s : v) out << "\n  " << s;
  return out.str();
}

class DragSweep : public SweepRun {
 protected:
  // The program started on the home shell with the seeded learner, once it has finished starting.
  void start(const std::vector<std::string>& args = {"--route=/index"}) {
    std::vector<std::string> argv = {kRunner};
    argv.insert(argv.end(), args.begin(), args.end());
    _app = std::make_unique<ChildProcess>(argv, env());
    _driver = std::make_unique<DriverClient>(socket);
    ASSERT_TRUE(_driver->connected()) << _app->out() << _app->err();
    ASSERT_TRUE(waitUntil([&] { return !_driver->location().empty(); }, 30s)) << tail(_app->out());
    ASSERT_TRUE(awaitStartUp(*_app)) << tail(_app->out());
  }
  void stop() {
    _driver.reset();
    if (_app) _app->terminate();
    _app.reset();
  }
  DriverClient& driver() { return *_driver; }
  std::string snapshot(const std::string& what) { return _driver->snapshot("drag-sweep-" + what + ".png"); }

  // Clicks the control until `effect` holds; false when `attempts` clicks did not bring it. A click right
  // after a drag has one attempt: a person's click there must not be lost.
  template <class Effect>
  bool clickReaches(const std::string& name, Effect effect, int attempts = 3) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      const auto c = shownAt(driver(), name, 5s);
      if (!c) return false;
      screen.click(c->x, c->y);
      if (waitUntil(effect, 5s)) return true;
    }
    return false;
  }

  SweepScreen screen{x.display()};
  std::unique_ptr<ChildProcess> _app;
  std::unique_ptr<DriverClient> _driver;
};

// ---- the study track ---------------------------------------------------------------------------------

const std::map<std::string, std::string> kStepLabels = {
    {"英译汉", "En2Ch"}, {"汉译英", "Ch2En"}, {"例句英译汉", "EnSentence2Ch"}, {"例句汉译英", "ChSentence2En"}};
const std::vector<std::string> kTraySteps = {"En2Ch", "Ch2En", "EnSentence2Ch", "ChSentence2En"};
const std::vector<std::pair<std::string, std::string>> kBranches = {
    {"new", "correct"}, {"new", "wrong"}, {"review", "correct"}, {"review", "wrong"}};
using Track = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;

// The steps each branch shows, read from the labels of its nodes.
Track shownTrack(DriverClient& driver) {
  Track out;
  for (const auto& [scope, group] : kBranches) {
    auto& steps = out[{scope, group}];
    for (int i = 0;; ++i) {
      const json node = driver.find({{"name", "today_plan_step_" + scope + "_" + group + "_" + std::to_string(i)}});
      if (!node.value("shown", false)) break;
      std::string label;
      for (const json& t : node.value("texts", json::array()))
        if (t.is_string()) label += t.get<std::string>();
      steps.push_back(kStepLabels.count(label) ? kStepLabels.at(label) : label);
    }
  }
  return out;
}

Track storedTrack(const std::string& database) {
  Track out;
  for (const auto& branch : kBranches) out[branch];
  try {
    SQLite::Database db(database, SQLite::OPEN_READONLY);
    SQLite::Statement rows(db, "SELECT scope, \"group\", study_step FROM user_study_steps WHERE user_id = 'e2e-learner' "
                               "AND \"group\" != 'check' AND state = 'Active' ORDER BY scope, \"group\", seq");
    while (rows.executeStep()) out[{rows.getColumn(0).getString(), rows.getColumn(1).getString()}].push_back(rows.getColumn(2).getString());
  } catch (const std::exception&) {
    out.clear();  // busy while the program writes: asked again
  }
  return out;
}

std::string describe(const Track& t) {
  std::ostringstream out;
  for (const auto& [branch, steps] : t) {
    out << branch.first << "/" << branch.second << ":";
    for (const auto& s : steps) out << " " << s;
    out << "; ";
  }
  return out.str();
}

// Where the drag feedback's node stands: its right edge 10 left of the pointer, its top 18 above it (under
// a slot of 40 for the hint, 58 above the pointer).
constexpr ScreenBox kFeedbackBox{-60, -14, 44, 26};

TEST_F(DragSweep, StudyTrackStepsDragIntoEveryBranchBackToTheTrayAndWithinABranch) {
  ASSERT_TRUE(screen.open());
  ASSERT_NO_FATAL_FAILURE(seedLearner("choose"));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(awaitTodaysPlan(driver(), *_app));
  // 学习轨道 ▾, then 编辑: the tray shows.
  if (!isShown(driver(), "today_plan_track_card"))
    ASSERT_TRUE(clickReaches("today_plan_track_toggle", [&] { return isShown(driver(), "today_plan_track_card"); }))
        << snapshot("track-expand");
  ASSERT_TRUE(clickReaches("today_plan_track_edit", [&] { return isShown(driver(), "today_plan_track_tray"); }))
      << snapshot("track-edit");
  EXPECT_FALSE(isShown(driver(), "today_plan_tray_hint")) << "the tray asks to let go before any step is dragged";

  Track expected = shownTrack(driver());
  std::vector<std::string> faults;
  // One drag from a source widget to a target widget: a long press, a look at the feedback on the way,
  // and the release there. False when the drag broke down (the sweep stops there: the pointer may be
  // held by the program).
  const auto dragStep = [&](const std::string& from, const std::string& to, bool overTray) {
    // The card takes its new height after a drop, and a toast that covers the tray goes by itself.
    waitUntil([&] { return !isShown(driver(), "e2e_toast_info") && !isShown(driver(), "e2e_toast_error"); }, 10s);
    screenHoldsStill(screen, 3s);
    const auto source = shownAt(driver(), from, 5s);
    const auto target = shownAt(driver(), to, 5s);
    if (!source || !target) {
      faults.push_back("no " + (source ? to : from) + " to drag " + from + " to");
      return false;
    }
    const auto before = screen.grab();
    screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
    screen.moveTo(source->x, source->y);
    screen.press();
    // Held, the source dims: the drag has started.
    if (!waitUntil([&] { return changedIn(before, screen.grab(), *source) > 40; }, 3s)) {
      screen.release();
      faults.push_back("a long press on " + from + " started no drag: the source did not dim");
      return false;
    }
    const std::pair<int, int> a{(source->x + target->x) / 2 + 40, (source->y + target->y) / 2 + 20};
    const std::pair<int, int> b{a.first - 60, a.second - 30};
    const bool followed = followedOnTheWay(screen, a, b, kFeedbackBox);
    screen.glideTo(target->x, target->y, 8, 15);
    bool hinted = true;
    if (overTray) hinted = waitUntil([&] { return isShown(driver(), "today_plan_tray_hint"); }, 3s);
    screen.release();
    screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
    if (!followed) faults.push_back("the dragged " + from + " did not follow the pointer\n" + snapshot("track-follow"));
    if (!hinted) faults.push_back("a step over the tray showed no \"松手删除这个环节\"");
    return followed;
  };
  const auto awaitTrack = [&](const std::string& what) {
    const bool stored = waitUntil([&] { return storedTrack(databasePath()) == expected; }, 5s);
    const bool shown = waitUntil([&] { return shownTrack(driver()) == expected; }, 5s);
    if (!stored)
      faults.push_back(what + ": saved " + describe(storedTrack(databasePath())) + "expected " + describe(expected));
    if (!shown) faults.push_back(what + ": shows " + describe(shownTrack(driver())) + "expected " + describe(expected));
    return stored && shown;
  };

  bool broken = false;
  // Each chip into each branch, at its start and at its end in turn: a step already in the branch is
  // refused with its reason, the others are put in.
  for (const auto& branch : kBranches) {
    for (std::size_t k = 0; k < kTraySteps.size() && !broken; ++k) {
      auto& steps = expected[branch];
      const int position = k % 2 == 0 ? 0 : static_cast<int>(steps.size());
      const std::string zone = "today_plan_zone_" + branch.first + "_" + branch.second + "_" + std::to_string(position);
      const bool refused = std::find(steps.begin(), steps.end(), kTraySteps[k]) != steps.end() || steps.size() >= 4;
      if (!dragStep("today_plan_tray_" + kTraySteps[k], zone, false)) {
        broken = true;
        break;
      }
      if (refused) {
        if (!waitUntil([&] { return textShown(driver(), "本轨道已有该环节") || textShown(driver(), "本轨道环节已满"); }, 5s))
          faults.push_back(kTraySteps[k] + " dropped on " + zone + " was refused without its reason");
      } else {
        steps.insert(steps.begin() + position, kTraySteps[k]);
      }
      if (!awaitTrack(kTraySteps[k] + " to " + zone)) broken = true;
    }
  }
  // The new words' correct branch holds all four now: its first step to the zone between its second and
  // third, then its last step back to the tray.
  if (!broken) {
    auto& steps = expected[{"new", "correct"}];
    if (dragStep("today_plan_step_new_correct_0", "today_plan_zone_new_correct_2", false)) {
      const std::string moved = steps.front();
      steps.erase(steps.begin());
      steps.insert(steps.begin() + 1, moved);
      broken = !awaitTrack("the first step moved between the second and third");
    } else {
      broken = true;
    }
  }
  if (!broken) {
    auto& steps = expected[{"new", "correct"}];
    const std::string last = "today_plan_step_new_correct_" + std::to_string(steps.size() - 1);
    if (dragStep(last, "today_plan_track_tray", true)) {
      steps.pop_back();
      awaitTrack("the last step dropped on the tray");
    }
  }
  // A click right after the drags reaches "完成": the tray goes.
  if (!clickReaches("today_plan_track_edit", [&] { return !isShown(driver(), "today_plan_track_tray"); }, 1))
    faults.push_back("a click on 完成 after the drags did not reach it\n" + snapshot("track-click-after"));
  EXPECT_TRUE(faults.empty()) << joined(faults);

  // After a restart the track shows as it did before.
  const Track shownBefore = shownTrack(driver());
  stop();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(awaitTodaysPlan(driver(), *_app));
  if (!isShown(driver(), "today_plan_track_card"))
    ASSERT_TRUE(clickReaches("today_plan_track_toggle", [&] { return isShown(driver(), "today_plan_track_card"); }));
  EXPECT_TRUE(waitUntil([&] { return shownTrack(driver()) == shownBefore; }, 10s))
      << "after a restart the track shows " << describe(shownTrack(driver())) << "but before it showed "
      << describe(shownBefore);
  if (!broken) EXPECT_EQ(describe(shownBefore), describe(expected));
}

// ---- the word list -------------------------------------------------------------------------------------

// The first row's card, slid open by a drag to the left that follows the pointer; false when it did not.
bool slideFirstRowOpen(DriverClient& driver, SweepScreen& screen, std::string& fault) {
  const auto row = shownAt(driver, "e2e_word_row_slidable");
  if (!row) {
    fault = "no sliding row shows";
    return false;
  }
  const int right = row->x + row->width / 2 - 30;
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  screen.moveTo(right, row->y);
  screen.press();
  // The card's left half (its spelling and meaning), seen from where the pointer is at the first look:
  // the tiles lie under its right half.
  const int left = row->x - row->width / 2;
  const bool followed = followedOnTheWay(screen, {right - 60, row->y}, {right - 160, row->y},
                                         ScreenBox{left + 50 - (right - 60), -row->height / 3, row->width / 2 - 100, row->height * 2 / 3});
  screen.glideTo(row->x - row->width / 4, row->y, 6, 15);
  screen.release();
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  screenHoldsStill(screen, 3s);  // the row opens the rest of the way
  if (!followed) fault = "the word row did not slide with the pointer";
  return followed;
}

TEST_F(DragSweep, AWordRowSlidesOpenItsTilesTakeTapsARowHeldSelectsAndTheScrollBarDrags) {
  ASSERT_TRUE(screen.open());
  Place place("/word_list");
  ASSERT_NO_FATAL_FAILURE(seedFor(place));
  ASSERT_NO_FATAL_FAILURE(start());
  const auto reopen = [&] { return openPlace(driver(), screen, place); };
  ASSERT_TRUE(reopen()) << driver().location();
  ASSERT_TRUE(shownAt(driver(), "e2e_word_row_slidable")) << snapshot("word-list-first");
  std::vector<std::string> faults;

  // Which tiles the first row has, from a first slide.
  std::string fault;
  std::vector<std::string> tiles;
  if (slideFirstRowOpen(driver(), screen, fault)) {
    for (const json& c : driver().ask({{"cmd", "controls"}}).value("controls", json::array())) {
      const std::string name = c.value("name", "");
      if (name.rfind("e2e_row_action_", 0) == 0 && std::find(tiles.begin(), tiles.end(), name) == tiles.end())
        tiles.push_back(name);
    }
    if (tiles.empty()) faults.push_back("the slid row shows no tiles\n" + snapshot("word-row-open"));
  } else {
    faults.push_back(fault + "\n" + snapshot("word-row-slide"));
  }
  // Each tile, the detail last (it leaves the list): slid open again, the tile tapped; it answers with
  // a new route, new texts or a write to the database.
  std::stable_partition(tiles.begin(), tiles.end(), [](const std::string& t) { return t != "e2e_row_action_detail"; });
  for (const std::string& tile : tiles) {
    if (!reopen()) break;
    if (!slideFirstRowOpen(driver(), screen, fault)) {
      faults.push_back(fault + " (before " + tile + ")");
      continue;
    }
    SQLite::Database db(databasePath(), SQLite::OPEN_READONLY);
    const auto written = [&] { return db.execAndGet("PRAGMA data_version").getInt(); };
    const int writtenBefore = written();
    const std::string routeBefore = driver().data("route").dump();
    std::vector<bool> restless;
    settled(screen, restless);
    const json textsBefore = allTexts(driver());
    const auto at = shownAt(driver(), tile, 3s);
    if (!at) {
      faults.push_back(tile + " did not show on the row slid open again");
      continue;
    }
    screen.click(at->x, at->y);
    const bool answered = waitUntil(
        [&] {
          return driver().data("route").dump() != routeBefore || allTexts(driver()) != textsBefore || written() != writtenBefore;
        },
        5s);
    if (!answered) faults.push_back("a tap on " + tile + " of the slid row changed nothing\n" + snapshot("word-row-" + tile));
    std::cout << tile << ": " << (answered ? "answered" : "changed nothing") << "\n";
  }

  // A row held starts the selection; a click right after reaches 取消.
  ASSERT_TRUE(reopen()) << driver().location();
  if (const auto badge = shownAt(driver(), "e2e_word_row_badge_column")) {
    screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
    screen.moveTo(badge->x, badge->y);
    screen.press();
    const bool selecting = waitUntil([&] { return isShown(driver(), "e2e_selection_cancel"); }, 5s);
    screen.release();
    screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
    screenHoldsStill(screen, 3s);
    if (!selecting) faults.push_back("a row held did not start the selection\n" + snapshot("word-row-hold"));
    else if (!clickReaches("e2e_selection_cancel", [&] { return !isShown(driver(), "e2e_selection_cancel"); }, 1))
      faults.push_back("a click on 取消 after the long press did not reach it");
  }

  // The scroll bar's slider dragged down: the list scrolls while the button is held, and stays there
  // once it is let go; a click right after on "jump to the start" takes the list back up.
  ASSERT_TRUE(reopen()) << driver().location();
  const auto list = shownAt(driver(), "indexed_list_view");
  const auto position = [&]() -> double {
    for (const json& s : driver().ask({{"cmd", "gesture_targets"}}).value("targets", json()).value("scrollers", json::array()))
      if (s.value("name", "") == "indexed_list_view") return s.value("position", 0.0);
    return -1;
  };
  if (!list) {
    faults.push_back("the word list shows no list");
  } else {
    const int barX = list->x + list->width / 2 - 4, top = list->y - list->height / 2 + 12;
    const double start = position();
    screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
    screen.moveTo(barX, top);
    screen.press();
    screen.glideTo(barX, top + list->height / 4, 6, 20);
    double midway = -1;
    const bool scrolling = waitUntil([&] { return (midway = position()) > start + 1; }, 3s);
    screen.glideTo(barX, top + list->height / 2, 6, 20);
    const bool further = waitUntil([&] { return position() > midway + 1; }, 3s);
    screen.release();
    screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
    if (!scrolling || !further)
      faults.push_back("the list did not scroll with its bar while the bar was held (at " + std::to_string(start) +
                       ", then " + std::to_string(midway) + ", then " + std::to_string(position()) + ")\n" +
                       snapshot("word-list-bar"));
    // Let go at the end of the loaded rows, the list goes on to its end: the click waits till it rests.
    double resting = position();
    waitUntil(
        [&] {
          const double now = position();
          return std::exchange(resting, now) == now && screenHoldsStill(screen, 1s);
        },
        15s);
    const double after = position();
    if (!clickReaches("e2e_word_list_jump_start", [&] { return position() < after - 1; }, 1))
      faults.push_back("a click on the jump to the start after the bar was let go did not reach it (at " +
                       std::to_string(position()) + ")");
  }
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

// ---- the walkman -------------------------------------------------------------------------------------

TEST_F(DragSweep, TheWalkmanSwipesToTheNextAndTheLastWordAndASlowSwipeDoesNothing) {
  ASSERT_TRUE(screen.open());
  Place place("/walkman");
  ASSERT_NO_FATAL_FAILURE(seedFor(place));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(openPlace(driver(), screen, place)) << driver().location();
  const auto positionText = [&] {
    std::string out;
    for (const json& t : driver().textsOf({{"name", "e2e_walkman_position"}}))
      if (t.is_string()) out += t.get<std::string>();
    return out;
  };
  ASSERT_TRUE(waitUntil([&] { return positionText().rfind("1 /", 0) == 0; })) << positionText();
  const auto word = shownAt(driver(), "e2e_walkman_word");
  ASSERT_TRUE(word) << snapshot("walkman");
  const std::string total = positionText().substr(positionText().find('/') + 2);
  std::vector<std::string> faults;
  // A swipe of 240 px across the word block, quick (6 steps 10 ms apart) or slow (24 steps 100 ms apart).
  const auto swipe = [&](int dx, int steps, int stepMs) {
    screenHoldsStill(screen, 3s);  // the last word's block is built anew under the pointer
    screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
    screen.moveTo(word->x - dx / 2, word->y);
    screen.press();
    screen.glideTo(word->x + dx / 2, word->y, steps, stepMs);
    screen.release();
    screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  };
  struct Case {
    const char* what;
    int dx, steps, stepMs;
    std::string then;
  };
  const std::vector<Case> cases = {
      {"a quick swipe to the left plays the next word", -240, 6, 10, "2 / " + total},
      {"a quick swipe to the right plays the word before", 240, 6, 10, "1 / " + total},
      {"a quick swipe to the right on the first word plays the last", 240, 6, 10, total + " / " + total},
      {"a slow swipe to the left changes nothing", -240, 24, 100, total + " / " + total},
  };
  for (const Case& c : cases) {
    const std::string before = positionText();
    swipe(c.dx, c.steps, c.stepMs);
    // A swipe that changes nothing is known only after a while.
    const bool moved = waitUntil([&] { return positionText() != before; }, c.then == before ? 1500ms : 5s);
    if (positionText() != c.then)
      faults.push_back(std::string(c.what) + ": " + before + " became " + positionText() + ", not " + c.then +
                       (moved || c.then == before ? "" : " (the swipe was not taken)"));
  }
  // A click right after reaches the settings button: the panel comes up.
  if (!clickReaches("e2e_walkman_settings", [&] { return isShown(driver(), "e2e_walkman_dim"); }, 1))
    faults.push_back("a click on the settings button after the swipes did not reach it\n" + snapshot("walkman-after"));
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

// ---- the home bar ------------------------------------------------------------------------------------

TEST_F(DragSweep, TheHomeBarHeldOpensItsMenuAndATabTakesAClickAfterIt) {
  ASSERT_TRUE(screen.open());
  ASSERT_NO_FATAL_FAILURE(seedLearner("choose"));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(awaitTodaysPlan(driver(), *_app));
  const auto tab = shownAt(driver(), "e2e_nav_me");
  ASSERT_TRUE(tab);
  const json textsBefore = allTexts(driver());
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  screen.moveTo(tab->x, tab->y);
  screen.press();
  const bool menu = waitUntil([&] { return allTexts(driver()) != textsBefore; }, 5s);
  screen.release();
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  EXPECT_TRUE(menu) << "the bottom bar held opened nothing\n" << snapshot("home-bar-hold");
  EXPECT_NE(driver().data("route").dump().find("/index"), std::string::npos) << "the held tab was taken as a tap";
  // Back on the study tab with the menu closed, one click on 我的 switches the tab.
  ASSERT_TRUE(openPlace(driver(), screen, Place("/index"))) << driver().location();
  screenHoldsStill(screen, 3s);
  const std::vector<bool> none(static_cast<std::size_t>(SweepScreen::kWidth) * SweepScreen::kHeight, false);
  const auto study = screen.grab();
  screen.click(tab->x, tab->y);
  EXPECT_TRUE(waitUntil([&] { return changedPixels(study, screen.grab(), none) > 100000; }, 5s))
      << "a click on 我的 after the bar was held did not reach it\n" << snapshot("home-bar-after");
}

// ---- the starfield -----------------------------------------------------------------------------------

TEST_F(DragSweep, TheStarfieldTurnsWithADragAndHoldsStillWhileHeld) {
  ASSERT_TRUE(screen.open());
  ASSERT_NO_FATAL_FAILURE(firstStart());
  {
    // An admin signed in, and words with an embedding for the cloud.
    SQLite::Database db(databasePath(), SQLite::OPEN_READWRITE);
    db.exec("INSERT INTO users (id, user_name, nick_name, is_admin, game_score, daka_score, learned_days, words_per_day, "
            "daka_day_count, mastered_words_count, cow_dung, throw_dice_chance, continuous_daka_day_count, "
            "max_continuous_daka_day_count) VALUES ('e2e-admin', 'staff', '管理员', 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0)");
    ASSERT_GT(db.exec("UPDATE words SET embedding1bit = randomblob(256) WHERE id IN (SELECT id FROM words LIMIT 300)"), 2);
    const std::string prefsPath = vokra::AppDirs::support() + "/prefs.json";
    json prefs = json::parse(readFile(prefsPath));
    prefs["currentUserId"] = "e2e-admin";
    prefs["accepted_privacy_version"] = 20260310;
    writeFile(prefsPath, prefs.dump());
  }
  ASSERT_NO_FATAL_FAILURE(start({"--route=/admin"}));
  // The console's card of the starfield, brought into view by the wheel, and clicked.
  const auto& cards = vokra::adminMenuCards();
  std::size_t index = 0;
  while (index < cards.size() && cards[index].target != std::string("WordStarfieldPage")) ++index;
  ASSERT_LT(index, cards.size());
  const std::string cardName = "e2e_admin_card_" + std::to_string(index);
  ASSERT_TRUE(shownAt(driver(), "e2e_admin_grid", 30s)) << snapshot("starfield-console");
  std::optional<Centre> card;
  for (int turn = 0; turn < 12; ++turn) {
    screenHoldsStill(screen, 2s);
    for (const json& c : driver().ask({{"cmd", "controls"}}).value("controls", json::array()))
      if (c.value("name", "") == cardName) card = Centre{c["x"].get<int>(), c["y"].get<int>()};
    if (card) break;
    screen.wheel(SweepScreen::kWidth / 2 - 200, SweepScreen::kHeight / 2, 3);
  }
  ASSERT_TRUE(card) << snapshot("starfield-card");
  screen.click(card->x, card->y);
  const auto canvas = shownAt(driver(), "e2e_starfield_canvas", 15s);
  ASSERT_TRUE(canvas) << snapshot("starfield-open");
  ASSERT_TRUE(waitUntil([&] { return !isShown(driver(), "e2e_starfield_loading"); }, 30s)) << snapshot("starfield-loading");
  std::vector<std::string> faults;
  // Loaded, the cloud turns on its own.
  const std::vector<bool> none(static_cast<std::size_t>(SweepScreen::kWidth) * SweepScreen::kHeight, false);
  auto last = screen.grab();
  if (!waitUntil(
          [&] {
            auto now = screen.grab();
            const bool moved = changedPixels(last, now, none) > 200;
            last = std::move(now);
            return moved;
          },
          20s))
    faults.push_back("the cloud does not turn on its own, or shows no stars");
  const int x0 = canvas->x - 100, y0 = canvas->y + 60;
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  screen.moveTo(x0, y0);
  screen.press();
  screen.glideTo(x0 + 30, y0, 4, 15);
  // Held, the cloud stops turning on its own; moved, it turns with the pointer.
  const bool held = screenHoldsStill(screen, 3s);
  const auto heldScreen = screen.grab();
  screen.glideTo(x0 + 150, y0 - 40, 8, 15);
  const bool turned = waitUntil([&] { return changedPixels(heldScreen, screen.grab(), none) > 500; }, 3s);
  const bool stillAgain = screenHoldsStill(screen, 3s);
  screen.release();
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  const std::string shot = snapshot("starfield");
  if (!held || !stillAgain) faults.push_back("the cloud went on turning on its own while the pointer held it");
  if (!turned) faults.push_back("the cloud did not turn with the drag");
  if (!clickReaches("e2e_starfield_back", [&] { return !isShown(driver(), "e2e_starfield_canvas"); }, 1))
    faults.push_back("a click on the back arrow after the drag did not reach it");
  EXPECT_TRUE(faults.empty()) << joined(faults) << "\n" << shot;
}

// ---- the picture preview -----------------------------------------------------------------------------

TEST_F(DragSweep, ThePicturePreviewZoomedInPansWithTheDrag) {
  ASSERT_TRUE(screen.open());
  Place place("/word_detail");
  ASSERT_NO_FATAL_FAILURE(seedFor(place));
  {
    SQLite::Database db(databasePath(), SQLite::OPEN_READWRITE);
    SQLite::Statement add(db, "INSERT INTO word_images (id, image_file, foot, hand, author_id, owner_id, word_id, status, "
                              "create_time, update_time) VALUES ('e2e-picture', 'e2e.png', 0, 0, 'e2e-learner', '15118', ?, "
                              "NULL, 0, 0)");
    add.bind(1, place.argument.value("word", ""));
    ASSERT_EQ(add.exec(), 1);
  }
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(openPlace(driver(), screen, place)) << driver().location();
  ASSERT_TRUE(clickReaches("e2e_word_detail_picture_0", [&] { return isShown(driver(), "e2e_study_word_image_zoom"); }))
      << snapshot("picture-open");
  const auto zoom = shownAt(driver(), "e2e_study_word_image_zoom");
  ASSERT_TRUE(zoom);
  // The picture settles (it loads, or shows that it could not), then the wheel zooms in about the centre.
  screenHoldsStill(screen, 10s);
  screen.wheel(zoom->x, zoom->y, -6);
  screenHoldsStill(screen, 3s);
  std::vector<std::string> faults;
  screen.moveTo(zoom->x, zoom->y);
  screen.press();
  const bool followed = followedOnTheWay(screen, {zoom->x - 10, zoom->y - 5}, {zoom->x - 50, zoom->y - 25},
                                         ScreenBox{-zoom->width / 4, -zoom->height / 4, zoom->width / 2, zoom->height / 2});
  screen.release();
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  if (!followed) faults.push_back("the zoomed picture did not pan with the pointer\n" + snapshot("picture-pan"));
  if (!clickReaches("e2e_study_word_image_close", [&] { return !isShown(driver(), "e2e_study_word_image_zoom"); }, 1))
    faults.push_back("a click on the preview's close button after the pan did not reach it");
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

// ---- the farm -------------------------------------------------------------------------------------------

TEST_F(DragSweep, TheFarmScenePansWithTheDrag) {
  ASSERT_TRUE(screen.open());
  Place place("/farm");
  ASSERT_NO_FATAL_FAILURE(seedFor(place));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(openPlace(driver(), screen, place)) << driver().location();
  const auto view = shownAt(driver(), "e2e_farm_view");
  ASSERT_TRUE(view) << snapshot("farm");
  screenHoldsStill(screen, 5s);
  std::vector<std::string> faults;
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  screen.moveTo(view->x, view->y);
  screen.press();
  // Sideways: the ground stays pinned to the bottom of the scene.
  const bool followed = followedOnTheWay(screen, {view->x + 20, view->y}, {view->x + 90, view->y},
                                         ScreenBox{-view->width / 2 + 20, -view->height / 3, view->width - 200, view->height * 2 / 3});
  screen.release();
  screen.moveTo(SweepScreen::kAway.first, SweepScreen::kAway.second);
  if (!followed) faults.push_back("the farm scene did not pan with the pointer\n" + snapshot("farm-pan"));
  // A click right after takes the stop day's field into the keyboard.
  if (!clickReaches("e2e_farm_stop_day", [&] { return driver().find({{"name", "e2e_farm_stop_day"}}).value("focus_widget", false); }, 1))
    faults.push_back("a click on the stop day's field after the pan did not reach it");
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

}  // namespace
