// How long the window stands still on a learner's library of a year: the real program on its own X
// server, over a library written into its database before it starts (three desk books of 10,000 words,
// a "生词本" of 6,000, 30,000 words in study, 100,000 answers). Every learner location is opened, and
// each heavy action is done as a person does it: pointer and keys through the X server (XTest).
//
// For each, the longest main-loop stall is read from the program's driver, whose meter is a timer of
// the highest priority: the time the loop went without running it is the time no input was handled and
// no frame drawn. Where a person waits for the screen to change (the next word, a theme, the Me tab),
// the time from the input to the first changed pixels of the region that changes is printed too.
// Every line closes with its budget: "held" or "NOT held".
//
// Two scenes reach beyond the library: an Excel workbook of 10,000 rows picked in the file chooser by
// its path, and a first sync of 40,000 changes another device made, served by a fake app server the
// program reaches through its development profile (chosen as staff choose it on the login page).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/db/db.h"
#include "app/db/ext/sys_data_extensions.h"
#include "engine/async/run_loop.h"
#include "tests/support/driver_client.h"
#include "tests/support/excel_workbooks.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/generated_book.h"
#include "tests/support/learner_library.h"
#include "tests/support/test_env.h"

// Last: Xlib's macros (None, Status, True) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace vokra;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

const std::string kVokra = VOKRA_BUNDLE_DIR "/vokra";
constexpr const char* kUser = "bench-learner";
constexpr double kStallBudgetMs = 100;
constexpr double kFirstFrameBudgetMs = 100;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Line {
  std::string name;
  double ms;
  double budgetMs;
};
std::vector<Line> gStalls, gFirstFrames;
std::vector<std::string> gProblems;

// The development profile reaches its REST interface on this port of the development host.
constexpr int kDevelopmentPort = 5200;

// A fake app server on a loopback address of this process's own, so that parallel runs each take another.
std::unique_ptr<test::FakeAppServer> serverOnDevelopmentPort() {
  const unsigned seed = static_cast<unsigned>(getpid());
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned n = seed * 64 + i;
    const std::string host = "127." + std::to_string(1 + (n >> 16) % 254) + "." + std::to_string((n >> 8) & 255) +
                             "." + std::to_string(1 + n % 254);
    try {
      return std::make_unique<test::FakeAppServer>(host, kDevelopmentPort);
    } catch (const std::runtime_error&) {
      // taken: the next address
    }
  }
  throw std::runtime_error("no loopback address has the development port free");
}

// The program and its X server, started once for every case.
class Session {
 public:
  Session() {
    home = std::make_unique<test::TempDir>();
    firstStart();
    seed();
    if (const char* keep = std::getenv("VOKRA_ROUTE_STALLS_SEEDED")) {
      test::runCommand("cp -a " + home->file("home") + " " + keep);  // the library before any start
    }
    // The first start after the library arrived does its one-time repairs; the second is every day's.
    firstStartStallMs = start();
    app->terminate();
    app->wait(10s);
    startStallMs = start();
  }
  ~Session() {
    if (display) XCloseDisplay(display);
    if (app) app->terminate();
  }

  std::unique_ptr<test::TempDir> home;
  std::unique_ptr<test::FakeAppServer> server = serverOnDevelopmentPort();
  std::unique_ptr<test::FakeSyncServer> sync = std::make_unique<test::FakeSyncServer>(*server);
  std::unique_ptr<test::XServer> x = std::make_unique<test::XServer>(true);
  std::unique_ptr<test::ChildProcess> app;
  std::unique_ptr<test::DriverClient> driver;
  Display* display = nullptr;
  test::LearnerLibrary library;

  std::map<std::string, std::string> env() const {
    const std::string h = home->file("home");
    return {{"HOME", h},
            {"XDG_DATA_HOME", h + "/.local/share"},
            {"XDG_CACHE_HOME", h + "/.cache"},
            {"XDG_CONFIG_HOME", h + "/.config"},
            {"DISPLAY", x->display()},
            {"GDK_BACKEND", "x11"},
            {"NO_AT_BRIDGE", "1"},
            {"GTK_IM_MODULE", "gtk-im-context-simple"},
            {"VOKRA_DRIVER_SOCKET", home->file("driver.sock")},
            {"VOKRA_DEV_SERVER_HOST", server->host()},
            {"VOKRA_CLIENT_KEY", test::FakeServerEnvironment::kClientKey}};
  }
  std::string databasePath() const { return supportDir() + "/documents/" + MyDatabase::kFileName; }
  std::string supportDir() const { return home->file("home") + "/.local/share/com.zq.vokra.vokra"; }

  // One request. A program that leaves a request unanswered for the driver's ten seconds has stood
  // still that long: that counts as a stall, and a new connection keeps later answers in step.
  json ask(const json& request) {
    json reply = driver->ask(request);
    if (reply.value("error", "") == "no reply") {
      unanswered = true;
      gProblems.push_back("no answer within 10 s to " + request.dump());
      driver = std::make_unique<test::DriverClient>(home->file("driver.sock"));
    }
    return reply;
  }
  json data(const std::string& name, const json& args = json::object()) {
    return ask({{"cmd", "data"}, {"name", name}, {"args", args}}).value("data", json());
  }
  std::string location() {
    const json route = data("route");
    return route.is_object() ? route.value("location", "") : "";
  }
  std::string snapshot(const std::string& name) {
    ask({{"cmd", "snapshot"}, {"path", test::kRunSnapshots + name}});
    return test::kRunSnapshots + name;
  }

  // The longest stall since the last call.
  double stall() {
    unanswered = false;
    const double ms = ask({{"cmd", "stall"}}).value("worstMs", -1.0);
    return unanswered ? 10000 : ms;
  }
  bool unanswered = false;

  // Runs `action`, then polls the stall meter until `settled` holds and for `tail` more; the longest
  // stall over all of it. A case that never settles is reported.
  double measure(const std::string& name, const std::function<void()>& action, const std::function<bool()>& settled,
                 std::chrono::milliseconds tail = 600ms, std::chrono::seconds bound = 60s, bool report = true) {
    stall();
    action();
    double worst = 0;
    const auto until = Clock::now() + bound;
    bool done = false;
    while (Clock::now() < until) {
      worst = std::max(worst, stall());
      if (settled()) {
        done = true;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    const auto tailEnd = Clock::now() + tail;
    while (Clock::now() < tailEnd) {
      worst = std::max(worst, stall());
      std::this_thread::sleep_for(20ms);
    }
    if (!done && report)
      gProblems.push_back(name + ": never settled; " + location() + ", " + snapshot("route-stalls-" + name + ".png"));
    return worst;
  }

  json find(const json& what) {
    json request = what;
    request["cmd"] = "find";
    return ask(request);
  }
  bool shows(const json& what) { return find(what).value("shown", false); }

  void go(const json& args) { data("go", args); }

  // Pointer and keys through the X server, as a hand gives them.
  void moveTo(int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
  }
  void button(unsigned b, bool down) {
    XTestFakeButtonEvent(display, b, down, CurrentTime);
    XFlush(display);
    if (!down) lastRelease = Clock::now();
  }
  // When the last button went up: a click is complete, and a control acts, on its release.
  Clock::time_point lastRelease;
  void clickAt(int x, int y) {
    moveTo(x, y);
    std::this_thread::sleep_for(60ms);  // the pointer rests before the press, as a hand's does
    button(1, true);
    std::this_thread::sleep_for(40ms);
    button(1, false);
  }
  void wheel(int x, int y, int notches) {
    moveTo(x, y);
    for (int i = 0; i < std::abs(notches); ++i) {
      button(notches > 0 ? 5 : 4, true);
      button(notches > 0 ? 5 : 4, false);
      std::this_thread::sleep_for(30ms);
    }
  }
  void key(const char* keysym) {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
  }
  void doubleClickAt(int x, int y) {
    moveTo(x, y);
    std::this_thread::sleep_for(60ms);
    for (int i = 0; i < 2; ++i) {
      XTestFakeButtonEvent(display, 1, True, i == 0 ? 0 : 60);
      XTestFakeButtonEvent(display, 1, False, 30);
    }
    XSync(display, False);
  }
  // A key by its keysym name, with Shift or Control held when asked.
  void press(const char* keysym, bool shift = false, bool control = false) {
    const auto hold = [&](const char* name, bool down) {
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(name)), down, CurrentTime);
    };
    if (control) hold("Control_L", true);
    if (shift) hold("Shift_L", true);
    key(keysym);
    if (shift) hold("Shift_L", false);
    if (control) hold("Control_L", false);
    XFlush(display);
  }
  // A file path typed key by key: letters, digits and the marks a path holds.
  void typePath(const std::string& path) {
    static const std::map<char, std::pair<const char*, bool>> kMarks = {
        {'/', {"slash", false}}, {'.', {"period", false}}, {'-', {"minus", false}}, {'_', {"underscore", true}}};
    for (char c : path) {
      if (const auto it = kMarks.find(c); it != kMarks.end()) {
        press(it->second.first, it->second.second);
      } else {
        const char lower[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(c))), 0};
        press(lower, std::isupper(static_cast<unsigned char>(c)) != 0);
      }
      std::this_thread::sleep_for(15ms);
    }
  }
  // The program's top-level windows that show.
  std::vector<::Window> topWindows() {
    std::vector<::Window> out;
    ::Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.width > 50 && a.height > 50)
        out.push_back(children[i]);
    }
    if (children) XFree(children);
    return out;
  }
  // A top-level window (a dialog of the program) that shows now and was not among `before`: its place
  // and size; it becomes `focused`.
  std::optional<std::array<int, 4>> newTopWindow(const std::vector<::Window>& before) {
    for (::Window w : topWindows()) {
      if (std::find(before.begin(), before.end(), w) != before.end()) continue;
      XWindowAttributes a;
      if (!XGetWindowAttributes(display, w, &a)) continue;
      focused = w;
      return std::array<int, 4>{a.x, a.y, a.width, a.height};
    }
    return std::nullopt;
  }
  ::Window focused = 0;
  void type(const std::string& ascii) {
    for (char c : ascii) {
      const char s[2] = {c, 0};
      key(s);
      std::this_thread::sleep_for(80ms);
    }
  }

  // Where `what` shows on the screen, once it does and takes input: its centre, or none.
  std::optional<std::pair<int, int>> centreOf(const json& what, std::chrono::milliseconds bound = 15s) {
    std::optional<std::pair<int, int>> at;
    test::waitUntil(
        [&] {
          const json f = find(what);
          if (!f.value("shown", false) || !f.value("sensitive", false) || !f.contains("x")) return false;
          const int cx = f["x"].get<int>() + f["width"].get<int>() / 2;
          const int cy = f["y"].get<int>() + f["height"].get<int>() / 2;
          if (cx < 0 || cy < 0 || cx >= 1600 || cy >= 900) return false;
          at = {cx, cy};
          return true;
        },
        bound);
    return at;
  }
  bool click(const json& what) {
    const auto at = centreOf(what);
    if (!at) {
      gProblems.push_back("not found: " + what.dump());
      return false;
    }
    clickAt(at->first, at->second);
    return true;
  }

  // The region's pixels, for a later comparison.
  std::vector<unsigned long> pixels(int x0, int y0, int w, int h) {
    std::vector<unsigned long> out;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x0, y0, w, h, AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y += 2)
      for (int x = 0; x < w; x += 2) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
  }
  // Milliseconds from `input` (from its release when it is a click) to the first time more than `share`
  // of the region's pixels differ from before it; -1 when they do not within the bound.
  double firstChange(const std::array<int, 4>& region, const std::function<void()>& input, double share = 0.02,
                     std::chrono::milliseconds bound = 5s) {
    const auto before = pixels(region[0], region[1], region[2], region[3]);
    auto start = Clock::now();
    const auto issued = start;
    input();
    // A click is timed from its release, not from the pointer's rest and the press held before it.
    if (lastRelease > issued) start = lastRelease;
    while (Clock::now() - start < bound) {
      const auto now = pixels(region[0], region[1], region[2], region[3]);
      size_t differ = 0;
      for (size_t i = 0; i < std::min(now.size(), before.size()); ++i) differ += now[i] != before[i];
      if (!before.empty() && static_cast<double>(differ) / before.size() > share) return msSince(start);
      std::this_thread::sleep_for(2ms);
    }
    return -1;
  }

 private:
  void firstStart() {
    test::ChildProcess first({kVokra}, env());
    if (!first.waitForOutput("首帧回调完毕", 60s)) throw std::runtime_error("the first start never finished: " + first.err());
    first.terminate();
    first.wait(10s);
  }

  void seed() {
    const std::string dbPath = databasePath();
    const auto t = Clock::now();
    {
      MyDatabase db(MyDatabase::fileOpener(dbPath));
      SQLite::Database* c = engine::runUntilComplete(db.connection(), 60s);
      library = test::writeLearnerLibrary(db, kUser);
      // The fake server's system data is the device's: its sync has nothing of its own to bring.
      sync->setSysVersion(localSysDbVersion(*c));
      db.close();
    }
    std::printf("library written in %.1f s\n", msSince(t) / 1000);
    const std::string prefsPath = supportDir() + "/prefs.json";
    json prefs = json::parse(test::readFile(prefsPath));
    prefs["currentUserId"] = kUser;
    prefs["accepted_privacy_version"] = 20260310;  // consented on the first start
    prefs[std::string("wordListGuideShown_") + kUser] = true;
    test::writeFile(prefsPath, prefs.dump());
  }

  // The longest stall from the driver's first answer until the home shows today's plan.
  double start() {
    app = std::make_unique<test::ChildProcess>(std::vector<std::string>{kVokra, "--route=/index"}, env());
    driver = std::make_unique<test::DriverClient>(home->file("driver.sock"));
    if (!display) display = XOpenDisplay(x->display().c_str());
    if (!display) throw std::runtime_error("no display");
    return measure(
        "start", [] {}, [&] { return shows({{"name", "e2e_home_plan_text"}}); }, 2000ms, 120s);
  }

 public:
  double firstStartStallMs = 0, startStallMs = 0;
};

Session& session() {
  static Session s;
  return s;
}

void recordStall(benchmark::State& state, const std::string& name, double ms, double budget = kStallBudgetMs) {
  state.SetIterationTime(ms / 1000);
  gStalls.push_back({name, ms, budget});
}

// An input whose effect a person waits to see: the longest stall from it, and the time to the first
// changed frame of `region` (a share of its pixels changed).
void recordChange(benchmark::State& state, Session& s, const std::string& name, const std::array<int, 4>& region,
                  const std::function<void()>& input, double share = 0.02) {
  double first = -1;
  const double ms = s.measure(
      name, [&] { first = s.firstChange(region, input, share); }, [] { return true; }, 1000ms);
  recordStall(state, name, ms);
  gFirstFrames.push_back({name, first, kFirstFrameBudgetMs});
}

// The home, once its page has come in: a click during the page's transition may reach the one leaving.
void toHome(Session& s) {
  s.go({{"location", "/index"}});
  test::waitUntil([&] { return s.shows({{"name", "e2e_nav_study"}}); });
  std::this_thread::sleep_for(1s);
}

// The starts on the library, from the driver's first answer until the home shows today's plan.
void BM_Start(benchmark::State& state) {
  for (auto _ : state) {
    recordStall(state, "first start on the library, until the plan shows", session().firstStartStallMs);
    recordStall(state, "start, until the plan shows", session().startStallMs);
  }
}

// Each learner location opened as the driver's "go" opens it, from the home.
void BM_Locations(benchmark::State& state) {
  auto& s = session();
  const json routes = s.data("routes");
  for (auto _ : state) {
    for (const auto& r : routes) {
      const std::string location = r.get<std::string>();
      // The staff's console and the start's own pages are not a learner's.
      if (location.rfind("/admin", 0) == 0 || location == "/golden_master" || location == "/page_viewer" ||
          location == "/test" || location == "/first" || location == "/kivo" || location == "/finish")
        continue;
      toHome(s);
      bool went = true;
      const double ms = s.measure(
          location,
          [&] {
            went = s.data("go", {{"location", location}}).value("went", false);
          },
          [&] { return !went || s.location() == location; }, 1000ms, 5s, false);
      // A location that opens only with an argument (a book, a battle) is opened by its own case.
      if (went && s.location() == location) recordStall(state, "open " + location, ms);
    }
  }
}

void BM_BookWordList(benchmark::State& state) {
  auto& s = session();
  for (auto _ : state) {
    toHome(s);
    recordStall(state, "word list of 10,000, open",
                s.measure(
                    "word list open", [&] { s.go({{"location", "/word_list"}, {"book", s.library.firstBookId}}); },
                    [&] { return s.shows({{"name", "e2e_word_left_pane"}}); }));
    recordStall(state, "word list, jump to the end",
                s.measure(
                    "jump to end", [&] { s.click({{"name", "e2e_word_list_jump_end"}}); },
                    [&] { return s.shows({{"text", test::LearnerLibrary::spellOf(9999)}}); }));
    recordStall(state, "word list, back to the start",
                s.measure(
                    "jump to start", [&] { s.click({{"name", "e2e_word_list_jump_start"}}); },
                    [&] { return s.shows({{"text", test::LearnerLibrary::spellOf(0)}}); }));
    // The scroll bar's slider dragged from the top to the bottom of the list's track.
    const json targets = s.ask({{"cmd", "gesture_targets"}})["targets"]["scrollers"];
    json list;
    for (const auto& t : targets)
      if (t.value("name", "") == "indexed_list_view") list = t;
    if (list.is_null()) {
      gProblems.push_back("word list: no scroller");
      continue;
    }
    const int right = list["x"].get<int>() + list["width"].get<int>() / 2 - 4;
    const int top = list["y"].get<int>() - list["height"].get<int>() / 2 + 6;
    const int bottom = list["y"].get<int>() + list["height"].get<int>() / 2 - 6;
    recordStall(state, "word list, scroll-bar drag to the bottom",
                s.measure(
                    "scroll-bar drag",
                    [&] {
                      s.moveTo(right, top);
                      std::this_thread::sleep_for(100ms);
                      s.button(1, true);
                      for (int y = top; y <= bottom; y += 12) {
                        s.moveTo(right, y);
                        std::this_thread::sleep_for(16ms);
                      }
                      std::this_thread::sleep_for(300ms);
                      s.button(1, false);
                    },
                    [] { return true; }, 2000ms));
  }
}

void BM_Hub(benchmark::State& state) {
  auto& s = session();
  for (auto _ : state) {
    toHome(s);
    recordStall(state, "word-list hub",
                s.measure(
                    "hub", [&] { s.click({{"name", "e2e_nav_word_lists"}}); },
                    [&] { return s.shows({{"name", "e2e_desk_select_book"}}); }, 1500ms));
    // 形近词 lies below the fold: the wheel brings it into view, clear of the bottom bar.
    const json content = s.find({{"name", "e2e_word_lists_content"}});
    if (!content.contains("x")) continue;
    const int cx = content["x"].get<int>() + content["width"].get<int>() / 2;
    const int bottom = content["y"].get<int>() + content["height"].get<int>() - 120;
    const auto inView = [&] {
      const auto at = s.centreOf({{"name", "e2e_word_lists_card_confusable"}}, 300ms);
      return at && at->second < bottom;
    };
    for (int i = 0; i < 12 && !inView(); ++i) s.wheel(cx, content["y"].get<int>() + 200, 3);
    recordStall(state, "look-alike list (形近词)",
                s.measure(
                    "confusable", [&] { s.click({{"name", "e2e_word_lists_card_confusable"}}); },
                    [&] { return s.location() == "/word_list"; }, 2000ms));
  }
}

void BM_Search(benchmark::State& state) {
  auto& s = session();
  for (auto _ : state) {
    toHome(s);
    s.click({{"name", "e2e_nav_search"}});
    std::this_thread::sleep_for(500ms);
    recordStall(state, "search, typing",
                s.measure(
                    "search", [&] { s.type("bale"); }, [] { return true; }, 1500ms));
  }
}

void BM_Walkman(benchmark::State& state) {
  auto& s = session();
  for (auto _ : state) {
    toHome(s);
    recordStall(state, "walkman of 10,000",
                s.measure(
                    "walkman", [&] { s.go({{"location", "/walkman"}, {"book", s.library.firstBookId}}); },
                    [&] { return s.location() == "/walkman"; }, 1500ms));
  }
}

void BM_MeTab(benchmark::State& state) {
  auto& s = session();
  for (auto _ : state) {
    toHome(s);
    std::this_thread::sleep_for(300ms);
    const auto at = s.centreOf({{"name", "e2e_nav_me"}});
    if (!at) continue;
    recordChange(state, s, "Me tab", {200, 150, 1200, 450}, [&] { s.clickAt(at->first, at->second); });
  }
}

void BM_Appearance(benchmark::State& state) {
  auto& s = session();
  for (auto _ : state) {
    toHome(s);
    std::this_thread::sleep_for(300ms);
    for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
             {"theme (暮色落日)", {{"style", "sunset"}}},
             {"theme (青碧湖蓝)", {{"style", "emerald"}}},
             {"font size (大)", {{"scale", "large"}}},
             {"font size (中)", {{"scale", "medium"}}}}) {
      // A new font size moves the few texts of the home: a small share of the region changes.
      recordChange(state, s, name, {200, 150, 1200, 450}, [&] { s.data("appearance", args); }, 0.003);
    }
  }
}

// Each word answered "不认识", which shows the word's detail with "下一词", and then "下一词" pressed.
void BM_NextWord(benchmark::State& state) {
  auto& s = session();
  for (auto _ : state) {
    toHome(s);
    s.click({{"name", "e2e_home_start"}});
    if (!s.centreOf({{"text", "马上开始 →"}}, 15s)) {
      gProblems.push_back("next word: no start dialog");
      continue;
    }
    s.click({{"text", "马上开始 →"}});
    test::waitUntil([&] { return s.location() == "/kivo"; }, 30s);
    for (int press = 0; press < 8; ++press) {
      const auto dontKnow = s.centreOf({{"name", "e2e_study_dont_know"}}, 20s);
      if (!dontKnow) {
        gProblems.push_back("next word: no 不认识, " + s.snapshot("route-stalls-next-word.png"));
        break;
      }
      s.clickAt(dontKnow->first, dontKnow->second);
      // The word's detail comes over the study card, with a "下一词" of its own.
      test::waitUntil([&] { return s.shows({{"text", "单词详情"}}); }, 15s);
      std::this_thread::sleep_for(500ms);
      const auto next = s.centreOf({{"text", "下一词"}}, 15s);
      if (!next) {
        gProblems.push_back("next word: no 下一词, " + s.snapshot("route-stalls-next-word.png"));
        break;
      }
      recordChange(state, s, "next word (下一词)", {200, 120, 1200, 300}, [&] { s.clickAt(next->first, next->second); });
    }
  }
}

// "从词书导入" into the 生词本 from the third desk book, whose 10,000 words it does not hold: the book's
// list, then all of it imported.
void BM_ImportFromBook(benchmark::State& state) {
  auto& s = session();
  for (auto _ : state) {
    toHome(s);
    s.go({{"location", "/word_list"}, {"book", s.library.newWordsBookId}});
    test::waitUntil([&] { return s.shows({{"name", "e2e_word_left_pane"}}); }, 15s);
    std::this_thread::sleep_for(800ms);
    if (!s.click({{"name", "e2e_word_list_menu"}})) continue;
    std::this_thread::sleep_for(600ms);  // the menu has slid in
    if (!s.click({{"name", "e2e_menu_从词书导入"}})) continue;
    const std::string source = "e2e_book_pick_" + test::LearnerLibrary::bookIdOf(2);
    if (!s.centreOf({{"name", source}}, 15s)) {
      gProblems.push_back("import from a book: no " + source + ", " + s.snapshot("route-stalls-import.png"));
      continue;
    }
    recordStall(state, "从词书导入, a book of 10,000 listed",
                s.measure(
                    "import list", [&] { s.click({{"name", source}}); },
                    [&] { return s.shows({{"name", "e2e_book_toggle_all"}}) && s.shows({{"name", "e2e_book_words"}}); },
                    1000ms));
    // 全选, again as a person would when the first tap came before the list was ready.
    for (int attempt = 0; attempt < 3 && !s.find({{"name", "e2e_book_import"}}).value("sensitive", false); ++attempt) {
      std::this_thread::sleep_for(800ms);
      s.click({{"name", "e2e_book_toggle_all"}});
      test::waitUntil([&] { return s.find({{"name", "e2e_book_import"}}).value("sensitive", false); }, 3s);
    }
    recordStall(state, "从词书导入, 10,000 words imported",
                s.measure(
                    "import", [&] { s.click({{"name", "e2e_book_import"}}); },
                    [&] { return s.location() != "/import_from_book"; }, 1000ms, 120s));
  }
}

// "从 Excel 导入" into the 生词本 through the file chooser: a workbook of 10,000 rows (8,000 words of the
// third book, 2,000 the library does not know) is picked by typing its path, as a person may, and all
// of it imported.
void BM_ExcelImport(benchmark::State& state) {
  auto& s = session();
  const std::string path = "/tmp/vokra-route-stalls-" + std::to_string(getpid()) + ".xlsx";
  {
    test::WorkbookRows rows{{"单词", "释义"}};
    for (int i = 0; i < 8000; ++i) rows.push_back({test::LearnerLibrary::spellOf(20000 + i), "释义" + std::to_string(i)});
    for (int i = 0; i < 2000; ++i) rows.push_back({"zqvx" + test::LearnerLibrary::spellOf(i), "新词" + std::to_string(i)});
    test::writeFile(path, test::workbookOf(rows));
  }
  for (auto _ : state) {
    toHome(s);
    s.go({{"location", "/word_list"}, {"book", s.library.newWordsBookId}});
    test::waitUntil([&] { return s.shows({{"name", "e2e_word_left_pane"}}); }, 15s);
    std::this_thread::sleep_for(800ms);
    if (!s.click({{"name", "e2e_word_list_menu"}})) continue;
    std::this_thread::sleep_for(600ms);
    if (!s.click({{"name", "e2e_menu_从 Excel 导入"}})) continue;
    if (!s.centreOf({{"name", "e2e_excel_pick"}}, 15s)) {
      gProblems.push_back("Excel import: no 选择 Excel 文件, " + s.snapshot("route-stalls-excel.png"));
      continue;
    }
    std::this_thread::sleep_for(500ms);
    const auto before = s.topWindows();
    s.click({{"name", "e2e_excel_pick"}});
    std::optional<std::array<int, 4>> chooser;
    test::waitUntil([&] { return (chooser = s.newTopWindow(before)).has_value(); }, 15s);
    if (!chooser) {
      gProblems.push_back("Excel import: no file chooser, " + s.snapshot("route-stalls-excel-chooser.png"));
      continue;
    }
    // A click on the chooser's empty file list gives it the keyboard, as a person's would.
    std::this_thread::sleep_for(800ms);
    s.clickAt((*chooser)[0] + (*chooser)[2] * 3 / 5, (*chooser)[1] + (*chooser)[3] / 2);
    std::this_thread::sleep_for(600ms);
    s.press("l", false, true);  // the chooser's location field
    std::this_thread::sleep_for(400ms);
    s.typePath(path);
    std::this_thread::sleep_for(400ms);
    const auto importReady = [&] {
      const json f = s.find({{"name", "e2e_excel_import"}});
      return f.value("shown", false) && f.value("sensitive", false);
    };
    // Return takes the path; one more when the first only closed the path's completion.
    const auto accept = [&] {
      for (int i = 0; i < 3; ++i) {
        s.press("Return");
        if (test::waitUntil([&] { return !s.newTopWindow(before); }, 1500ms)) return;
      }
    };
    recordStall(state, "Excel import of 10,000 rows, read", s.measure("excel read", accept, importReady, 1000ms, 60s));
    if (!importReady()) {
      test::runCommand("DISPLAY=" + s.x->display() + " import -window root " + test::kRunSnapshots +
                       "route-stalls-excel-screen.png");
      gProblems.push_back("Excel import: the workbook was not read, " + test::kRunSnapshots + "route-stalls-excel-screen.png");
      continue;
    }
    recordStall(state, "Excel import of 10,000 rows, imported",
                s.measure(
                    "excel import", [&] { s.click({{"name", "e2e_excel_import"}}); },
                    [&] { return s.shows({{"name", "e2e_excel_outcome"}}); }, 1000ms, 120s));
    s.click({{"name", "e2e_excel_done"}});
  }
  std::filesystem::remove(path);
}

// A first sync after another device graded 40,000 answers: the program on the fake server (the
// development profile, chosen on the login page), then "立即同步" on the sync status page of the Me tab.
void BM_FirstSync(benchmark::State& state) {
  auto& s = session();
  constexpr int kChanges = 40000;
  for (int i = 0; i < kChanges; ++i) {
    const std::string id = "other-device-" + std::to_string(i);
    s.sync->addUserLog(kUser, "INSERT", "learning_log", id,
                       {{"id", id}, {"userId", kUser}, {"wordId", test::generatedWordId(i % 10000)},
                        {"rating", 1 + i % 4}, {"stability", 1.5}, {"difficulty", 5.0}, {"elapsedDays", 1},
                        {"scheduledDays", 2}, {"createTime", 1764547200000 + i * 1000LL},
                        {"updateTime", 1764547200000 + i * 1000LL}});
  }
  for (auto _ : state) {
    // The development profile, as staff choose it: a double tap on the login page's brand, then "切换".
    s.go({{"location", "/login"}});
    bool chosen = false;
    for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
      const auto brand = s.centreOf({{"name", "e2e_login_brand"}});
      if (!brand) break;
      s.doubleClickAt(brand->first, brand->second);
      if (!s.centreOf({{"name", "e2e_login_info_switch"}}, 5s)) continue;
      s.click({{"name", "e2e_login_info_switch"}});
      chosen = test::waitUntil([&] { return !s.shows({{"name", "e2e_login_info_dialog"}}); });
    }
    if (!chosen) {
      gProblems.push_back("first sync: no development profile, " + s.snapshot("route-stalls-profile.png"));
      continue;
    }
    std::this_thread::sleep_for(1500ms);  // the profile's toast goes
    toHome(s);
    // The Me tab, its settings opened, and the sync status tile scrolled into view with the wheel.
    if (!s.click({{"name", "e2e_nav_me"}})) continue;
    if (!s.centreOf({{"name", "e2e_me_scroll"}}, 15s)) {
      gProblems.push_back("first sync: no Me page, " + s.snapshot("route-stalls-sync-me.png"));
      continue;
    }
    std::this_thread::sleep_for(800ms);
    const json scroll = s.find({{"name", "e2e_me_scroll"}});
    const int sx = scroll["x"].get<int>() + scroll["width"].get<int>() / 2;
    const int sy = scroll["y"].get<int>() + scroll["height"].get<int>() / 2;
    const int bottom = scroll["y"].get<int>() + scroll["height"].get<int>() - 120;
    const auto inView = [&](const char* name) {
      const auto at = s.centreOf({{"name", name}}, 300ms);
      return at && at->second < bottom;
    };
    for (int i = 0; i < 16 && !inView("e2e_me_settings_header"); ++i) s.wheel(sx, sy, 3);
    std::this_thread::sleep_for(600ms);
    if (!s.shows({{"text", "收起"}})) s.click({{"name", "e2e_me_settings_header"}});
    std::this_thread::sleep_for(600ms);
    for (int i = 0; i < 16 && !inView("e2e_me_tile_cloud_sync"); ++i) s.wheel(sx, sy, 3);
    std::this_thread::sleep_for(600ms);
    if (!s.click({{"name", "e2e_me_tile_cloud_sync"}})) continue;
    if (!s.centreOf({{"name", "e2e_sync_now"}}, 15s)) {
      gProblems.push_back("first sync: no 立即同步, " + s.snapshot("route-stalls-sync.png"));
      continue;
    }
    std::this_thread::sleep_for(800ms);
    const auto before = s.server->requestsTo("/getUserDbLogsFromVersion.do").size();
    recordStall(state, "first sync of 40,000 changes",
                s.measure(
                    "first sync", [&] { s.click({{"name", "e2e_sync_now"}}); },
                    [&] {
                      return s.server->requestsTo("/getUserDbLogsFromVersion.do").size() > before &&
                             s.shows({{"text", "立即同步"}});
                    },
                    1500ms, 180s));
    try {
      SQLite::Database db(s.databasePath(), SQLite::OPEN_READONLY);
      const auto merged = db.execAndGet("SELECT COUNT(*) FROM learning_logs WHERE id LIKE 'other-device-%'").getInt64();
      if (merged != kChanges)
        gProblems.push_back("first sync: " + std::to_string(merged) + " of " + std::to_string(kChanges) + " changes merged");
    } catch (const std::exception& e) {
      gProblems.push_back(std::string("first sync: the database could not be read: ") + e.what());
    }
  }
}

BENCHMARK(BM_Start)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Locations)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookWordList)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFromBook)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExcelImport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hub)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walkman)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeTab)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Appearance)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextWord)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// Last: it leaves the program on the development profile.
BENCHMARK(BM_FirstSync)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The worst of each name against its budget.
void printLines(const char* title, const std::vector<Line>& lines) {
  std::map<std::string, Line> worst;
  std::vector<std::string> order;
  for (const auto& l : lines) {
    auto [it, made] = worst.try_emplace(l.name, l);
    if (made) order.push_back(l.name);
    else if (l.ms > it->second.ms || l.ms < 0) it->second.ms = l.ms < 0 ? l.ms : std::max(it->second.ms, l.ms);
  }
  std::printf("\n%s\n", title);
  for (const auto& name : order) {
    const Line& l = worst[name];
    const bool held = l.ms >= 0 && l.ms <= l.budgetMs;
    std::printf("  %-44s %9.1f ms  budget %g ms: %s\n", name.c_str(), l.ms, l.budgetMs, held ? "held" : "NOT held");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // VOKRA_ROUTE_STALLS_HOLD=1: set the program up on the library, say where it runs, and keep it there
  // for a person to look at.
  if (std::getenv("VOKRA_ROUTE_STALLS_HOLD")) {
    auto& s = session();
    std::printf("DISPLAY=%s VOKRA_DRIVER_SOCKET=%s log: %s\n", s.x->display().c_str(), s.home->file("driver.sock").c_str(),
                s.home->file("app.log").c_str());
    std::fflush(stdout);
    while (s.app->running()) {
      std::this_thread::sleep_for(1s);
      test::writeFile(s.home->file("app.log"), s.app->out() + s.app->err());
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printLines("longest main-loop stall, the worst of each", gStalls);
  printLines("input to the first changed frame, the slowest of each", gFirstFrames);
  for (const auto& p : gProblems) std::printf("problem: %s\n", p.c_str());
  // VOKRA_ROUTE_STALLS_APP_LOG=<file>: the program's own output, kept for a look at its timings.
  if (const char* log = std::getenv("VOKRA_ROUTE_STALLS_APP_LOG"))
    test::writeFile(log, session().app->out() + session().app->err());
  if (!session().app->running())
    std::printf("the program ended:\n%s\n", test::tail(session().app->err()).c_str());
  return 0;
}
