#pragma once
// What the sweeps over the real program share: the window's pixels and pointer through the X server, a
// screen that has settled, the seeded learner's history, and the way back to a place.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/runner/study_run.h"

struct _XDisplay;

namespace vokra::test {

// The window's pixels through the X server, as a person sees them, and a pointer and keys that go in
// through it.
class SweepScreen {
 public:
  explicit SweepScreen(const std::string& display);
  ~SweepScreen();
  SweepScreen(const SweepScreen&) = delete;
  SweepScreen& operator=(const SweepScreen&) = delete;
  bool open() const { return _display != nullptr; }

  std::vector<std::uint32_t> grab();
  void moveTo(int x, int y);
  // From outside the window in, a press and release, and out again: the target sees the pointer come in.
  void click(int x, int y);
  void escape();
  // A press at (x, y), a move by (dx, dy) in a few steps, a release: a short drag, quicker than a long press.
  void drag(int x, int y, int dx, int dy);
  // Wheel clicks with the pointer at (x, y): down when `clicks` is positive, up when negative.
  void wheel(int x, int y, int clicks);

  static constexpr int kWidth = 1600, kHeight = 900;
  static constexpr std::pair<int, int> kAway{1595, 895};  // outside the program's window

  _XDisplay* display() const { return _display; }

 private:
  _XDisplay* _display;
};

// Pixels that differ, outside those that change on their own.
std::size_t changedPixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                          const std::vector<bool>& restless);

// A location as a file name part ("/index|e2e_nav_me" → "_index_e2e_nav_me").
std::string routeFile(const std::string& location);

// On top of the sample book's learner: words in learning (some due, some mastered), wrong words and
// yesterday's check-in, so that the lists and counters of each screen have rows.
void seedHistory(const std::string& database);

// The learner's places that open by their path alone, in the route table's order, less the splash, which
// moves on by itself, the two documents with no content on this platform, the study page, which needs a
// session, and the staff's pages; the home shell's other tabs are places of their own.
inline const std::vector<std::string> kLearnerPlaces = {
    "/login", "/index", "/select_book", "/game", "/monster", "/farm", "/word_lists", "/msg", "/search",
    "/ai_activation", "/ai_diagnostic", "/study_stats", "/reminder_settings", "/study_date_rules",
    "/study_plan_settings", "/feature_handbook", "/daily_challenge", "/index|e2e_nav_word_lists",
    "/index|e2e_nav_game", "/index|e2e_nav_me"};

// A place to sweep: a location, and for the home shell the tab of its bottom bar ("/index|e2e_nav_me").
struct Place {
  std::string location, tab;
  explicit Place(const std::string& param);
};

// Goes to the place with every dialog closed; false when the program did not get there.
bool openPlace(DriverClient& driver, SweepScreen& screen, const Place& place);

class SweepRun : public StudyRun {
 protected:
  // Waits until the screen holds still, and marks the pixels that change meanwhile anyway.
  std::vector<std::uint32_t> settled(SweepScreen& screen, std::vector<bool>& restless);
};

}  // namespace vokra::test
