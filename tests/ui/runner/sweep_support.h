#pragma once
// What the sweeps over the real program share: the window's pixels and pointer through the X server, a
// screen that has settled, the seeded learner's history, and the way back to a place.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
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
  // The pixels of a rectangle inside the screen, row by row.
  std::vector<std::uint32_t> grabArea(int x, int y, int width, int height);
  void moveTo(int x, int y);
  // From outside the window in, a press and release, and out again: the target sees the pointer come in.
  void click(int x, int y);
  // Two clicks in quick succession, as a double tap.
  void doubleClick(int x, int y);
  void escape();
  // A press at (x, y), a move by (dx, dy) in a few steps, a release: a short drag, quicker than a long press.
  void drag(int x, int y, int dx, int dy);
  // Wheel clicks with the pointer at (x, y), where it stays: down when `clicks` is positive, up when negative.
  void wheel(int x, int y, int clicks);
  // The parts of a drag, for a test that looks at the screen while the button is held: a press where the
  // pointer is, a move to (x, y) in `steps` motions `stepMs` apart (as the server times them), a release.
  void press();
  void glideTo(int x, int y, int steps, int stepMs);
  void release();
  std::pair<int, int> pointer() const;

  static constexpr int kWidth = 1600, kHeight = 900;
  static constexpr std::pair<int, int> kAway{1595, 895};  // outside the program's window

  _XDisplay* display() const { return _display; }

 private:
  _XDisplay* _display;
};

// Pixels that differ, outside those that change on their own.
std::size_t changedPixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                          const std::vector<bool>& restless);

// A rectangle of the screen, in its pixels.
struct ScreenBox {
  int x, y, width, height;
};

// Whether what `box` showed in `before` shows in `after` moved by about (dx, dy): most of its marks (the
// pixels unlike the box's ground: text, icons, edges) are found again there, and their old place shows
// something else now. A picture that did not follow the pointer either stayed or went. With
// VOKRA_DRAG_DEBUG set, the counts are printed; set to a path, the two screens are saved beside it.
bool movedWith(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after, ScreenBox box, int dx,
               int dy);

// Waits until two grabs a moment apart show the same screen; false when it kept changing for `bound`.
bool screenHoldsStill(SweepScreen& screen, std::chrono::milliseconds bound);

// A location as a file name part ("/index|e2e_nav_me" → "_index_e2e_nav_me").
std::string routeFile(const std::string& location);

// On top of the sample book's learner: words in learning (some due, some mastered), wrong words and
// yesterday's check-in, so that the lists and counters of each screen have rows.
void seedHistory(const std::string& database);

// The learner's places that open by their path alone, in the route table's order, less the splash, which
// moves on by itself, the two documents with no content on this platform, the study page and the finish,
// which need a session, the duel, which needs a matched peer, the imports, which need a word list, and
// the staff's pages; the home shell's other tabs are places of their own.
inline const std::vector<std::string> kLearnerPlaces = {
    "/login", "/email_login", "/index", "/pic_search", "/select_book", "/game", "/monster", "/brick", "/farm",
    "/word_lists", "/msg", "/search",
    "/ai_activation", "/ai_diagnostic", "/study_stats", "/reminder_settings", "/study_date_rules",
    "/study_plan_settings", "/feature_handbook", "/daily_challenge", "/index|e2e_nav_word_lists",
    "/index|e2e_nav_game", "/index|e2e_nav_me"};

// Places whose scene moves at random, with the reason: two runs never draw the same frame, so the
// live-settings check cannot compare them (their screen tests show that they follow), and their texts
// change on their own, so a drag there is judged by the route alone.
inline const std::map<std::string, std::string> kRandomScenes = {
    {"/monster", "the game scene moves at random: the monsters walk and the hints change on their own"},
};

// The places that need an argument, opened as the app opens them. The duel is not among them: a battle
// starts only once the socket server has matched two players.
inline const std::vector<std::string> kArgumentPlaces = {"/word_list", "/word_detail", "/walkman"};

// What a place that needs an argument takes along, from the seeded learner: the learner's book for
// its word list and walkman, the first word in learning for a word's detail; and for the book chooser,
// which the app only ever pushes, the home shell to push it over.
nlohmann::json argumentOf(const std::string& location, const std::string& database);

// The learner has put the word list's first-use tip away: it would come up over the rows a moment
// after the list opens.
void putWordListGuideAway();

// The learner plays the walkman by hand ("手动"): a tap on the word moves on, and no timer turns the page.
void seedManualWalkman(const std::string& database);

// Places that only a click opens, as a person reaches them: a location, its tab and the control clicked
// there ("/index|e2e_nav_me>e2e_me_review_distribution").
inline const std::vector<std::string> kReachedPlaces = {"/index|e2e_nav_me>e2e_me_review_distribution"};

// A place to sweep: a location, for the home shell the tab of its bottom bar ("/index|e2e_nav_me"), and
// the control whose click opens the place from there. A place that needs an argument has it as the
// driver's "go" takes it.
struct Place {
  std::string location, tab, control;
  nlohmann::json argument = nlohmann::json::object();
  explicit Place(const std::string& param);
};

// Waits until the program has finished starting: it builds its start page again once the learner is
// restored, which would reset a tab chosen before. False when it did not within a minute.
bool awaitStartUp(ChildProcess& app);

// Waits until no toast shows (at most 10 s): one goes by itself a few seconds after it came, and
// would answer for a click as it went, or change what lies under it.
void awaitNoToast(DriverClient& driver);

// Goes to the place with every dialog closed; false when the program did not get there.
bool openPlace(DriverClient& driver, SweepScreen& screen, const Place& place);

// Waits until the screen holds still, and marks the pixels that change meanwhile anyway.
std::vector<std::uint32_t> settledScreen(SweepScreen& screen, std::vector<bool>& restless);

// What clicking every control of a place's first screen found.
struct SweepFindings {
  std::vector<std::string> dead;     // new finds, with where they were clicked
  std::vector<std::string> revived;  // on the known-dead list, but they answered
  std::vector<std::string> names;    // those clicked, in order
  std::vector<std::string> gone;     // listed first, but no longer shown when their turn came
  int clicked = 0;
  bool listed = false;               // the driver answered the listing
  bool lost = false;                 // the way back to the place failed after a live click
};

// What a sweep of one place may leave out or look at besides the screen.
struct SweepOptions {
  std::string skip;                         // a control not to click (the tab that opened the place)
  std::function<std::size_t()> requests;    // the number of requests a fake server has had
  // The widget that shows the place, when a scene that never holds still lies around it: only its
  // texts, and its pixels less a rim as wide as a rounded corner, are compared.
  std::string area;
};

// Clicks, at its centre, every control the driver lists on the first screen of `place` (one click per
// spot), and names those that changed nothing: no new route, no pixel outside the restless ones, no
// new text; and those inside another listed control (a button on a tappable card) whose click opened
// the same route as that control's: the card took their tap. A control is named by the name it was
// given, else by its type and label; those in `inert` (by name, or by name and place in the listing,
// `e2e_row #1`, for one of many alike), and the one named `options.skip`, are not clicked, and those
// whose "<place> <id>" is in `knownDead` are not new finds. After a live click, `reopen` brings the
// first screen back. With `options.requests`, a click that sends one to a page that was quiet also
// answers: a reload of what the screen already shows changes no pixel.
SweepFindings clickEveryControl(DriverClient& driver, SweepScreen& screen, const std::string& place,
                                const std::function<bool()>& reopen, const std::map<std::string, std::string>& inert,
                                const std::set<std::string>& knownDead, const SweepOptions& options = {});

// The way back to a place's first screen after a live click: Escape closes a menu, and `reopen`'s reset
// a dialog.
std::function<bool()> escapeThenReopen(SweepScreen& screen, std::function<bool()> reopen);

// The findings as a test reads them: a failure naming the dead controls, with `snapshot` (taken only
// then) to show the screen, and lines naming those that answered though known dead, those that no
// longer showed and all that were clicked.
void expectEveryControlAnswered(const std::string& place, const SweepFindings& found,
                                const std::function<std::string()>& snapshot);

class SweepRun : public StudyRun {
 protected:
  // The seeded learner with its history, and what the place takes along.
  void seedFor(Place& place);
  std::vector<std::uint32_t> settled(SweepScreen& screen, std::vector<bool>& restless) {
    return settledScreen(screen, restless);
  }
};

}  // namespace vokra::test
