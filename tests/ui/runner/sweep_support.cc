#include "tests/ui/runner/sweep_support.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "app/state/walkman/walkman_config.h"
#include "app/util/app_dirs.h"

// Last: Xlib's macros (None, Status, True) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace vokra::test {

using nlohmann::json;
using namespace std::chrono_literals;

SweepScreen::SweepScreen(const std::string& display) : _display(XOpenDisplay(display.c_str())) {}

SweepScreen::~SweepScreen() {
  if (_display) XCloseDisplay(_display);
}

std::vector<std::uint32_t> SweepScreen::grab() {
  std::vector<std::uint32_t> out;
  XImage* image = XGetImage(_display, DefaultRootWindow(_display), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  if (!image) return out;
  out.resize(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) out[static_cast<std::size_t>(y) * kWidth + x] = XGetPixel(image, x, y) & 0xFFFFFF;
  XDestroyImage(image);
  return out;
}

std::vector<std::uint32_t> SweepScreen::grabArea(int x, int y, int width, int height) {
  std::vector<std::uint32_t> out;
  XImage* image = XGetImage(_display, DefaultRootWindow(_display), x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return out;
  out.resize(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col)
      out[static_cast<std::size_t>(row) * width + col] = XGetPixel(image, col, row) & 0xFFFFFF;
  XDestroyImage(image);
  return out;
}

void SweepScreen::moveTo(int x, int y) {
  XTestFakeMotionEvent(_display, -1, x, y, 0);
  XSync(_display, False);
}

void SweepScreen::click(int x, int y) {
  moveTo(kAway.first, kAway.second);
  moveTo(x, y);
  XTestFakeButtonEvent(_display, 1, True, 0);
  XTestFakeButtonEvent(_display, 1, False, 30);
  XSync(_display, False);
  moveTo(kAway.first, kAway.second);
}

void SweepScreen::drag(int x, int y, int dx, int dy) {
  moveTo(kAway.first, kAway.second);
  moveTo(x, y);
  XTestFakeButtonEvent(_display, 1, True, 0);
  constexpr int kSteps = 4;
  for (int i = 1; i <= kSteps; ++i) XTestFakeMotionEvent(_display, -1, x + dx * i / kSteps, y + dy * i / kSteps, 20);
  XTestFakeButtonEvent(_display, 1, False, 20);
  XSync(_display, False);
  moveTo(kAway.first, kAway.second);
}

void SweepScreen::press() {
  XTestFakeButtonEvent(_display, 1, True, 0);
  XSync(_display, False);
}

void SweepScreen::glideTo(int x, int y, int steps, int stepMs) {
  const auto [fromX, fromY] = pointer();
  steps = std::max(steps, 1);
  for (int i = 1; i <= steps; ++i)
    XTestFakeMotionEvent(_display, -1, fromX + (x - fromX) * i / steps, fromY + (y - fromY) * i / steps,
                         static_cast<unsigned long>(stepMs));
  XSync(_display, False);
}

void SweepScreen::release() {
  XTestFakeButtonEvent(_display, 1, False, 0);
  XSync(_display, False);
}

std::pair<int, int> SweepScreen::pointer() const {
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  XQueryPointer(_display, DefaultRootWindow(_display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
  return {rootX, rootY};
}

void SweepScreen::doubleClick(int x, int y) {
  moveTo(kAway.first, kAway.second);
  moveTo(x, y);
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(_display, 1, True, i == 0 ? 0 : 60);
    XTestFakeButtonEvent(_display, 1, False, 30);
  }
  XSync(_display, False);
  moveTo(kAway.first, kAway.second);
}

void SweepScreen::wheel(int x, int y, int clicks) {
  moveTo(x, y);
  const unsigned button = clicks > 0 ? 5 : 4;
  for (int i = 0; i < std::abs(clicks); ++i) {
    XTestFakeButtonEvent(_display, button, True, i == 0 ? 0 : 30);
    XTestFakeButtonEvent(_display, button, False, 0);
  }
  XSync(_display, False);
}

void SweepScreen::escape() {
  const KeyCode code = XKeysymToKeycode(_display, XStringToKeysym("Escape"));
  XTestFakeKeyEvent(_display, code, True, 0);
  XTestFakeKeyEvent(_display, code, False, 0);
  XSync(_display, False);
}

std::size_t changedPixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                          const std::vector<bool>& restless) {
  if (a.size() != b.size()) return a.size() + b.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] && !restless[i];
  return n;
}

bool movedWith(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after, ScreenBox box, int dx,
               int dy) {
  if (before.size() != after.size() || before.empty()) return false;
  const auto at = [](const std::vector<std::uint32_t>& image, int x, int y) -> std::optional<std::uint32_t> {
    if (x < 0 || y < 0 || x >= SweepScreen::kWidth || y >= SweepScreen::kHeight) return std::nullopt;
    return image[static_cast<std::size_t>(y) * SweepScreen::kWidth + x];
  };
  // Near enough: antialiased edges may come out a shade apart.
  const auto alike = [](std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 24) return false;
    return true;
  };
  // A mark: a pixel unlike its right or lower neighbour (text, icons, edges), not a shade of a gradient
  // or of a frosted ground.
  const auto mark = [&](int x, int y) {
    const auto c = at(before, x, y), right = at(before, x + 1, y), below = at(before, x, y + 1);
    const auto differs = [](std::uint32_t a, std::uint32_t b) {
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 32) return true;
      return false;
    };
    return c && ((right && differs(*c, *right)) || (below && differs(*c, *below)));
  };
  // The marks are looked for along the pointer's way, from 70 % of it to 110 %: a row that lays its
  // content out again as it slides, or an easing, may land a few pixels off.
  const auto score = [&](int sx, int sy, std::size_t& marks, std::size_t& stayed) {
    std::size_t followed = 0;
    marks = stayed = 0;
    for (int y = box.y; y < box.y + box.height; ++y)
      for (int x = box.x; x < box.x + box.width; ++x) {
        const auto was = at(before, x, y), moved = at(after, x + sx, y + sy), still = at(after, x, y);
        if (!was || !moved || !still || !mark(x, y)) continue;
        ++marks;
        followed += alike(*was, *moved);
        stayed += alike(*was, *still);
      }
    return followed;
  };
  std::size_t marks = 0, stayed = 0, best = 0;
  int bestX = dx, bestY = dy;
  for (int k = 14; k <= 22; ++k) {
    const int sx = dx * k / 20, sy = dy * k / 20;
    if (const std::size_t f = score(sx, sy, marks, stayed); f > best) {
      best = f;
      bestX = sx;
      bestY = sy;
    }
  }
  score(bestX, bestY, marks, stayed);
  if (std::getenv("VOKRA_DRAG_DEBUG"))
    std::cerr << "movedWith box " << box.x << "," << box.y << " " << box.width << "x" << box.height << " by " << dx << ","
              << dy << ": marks " << marks << ", followed " << best << " at " << bestX << "," << bestY << ", stayed "
              << stayed << "\n";
  if (const char* dump = std::getenv("VOKRA_DRAG_DEBUG"); dump && *dump == '/') {
    for (const auto* image : {&before, &after}) {
      std::FILE* f = std::fopen((std::string(dump) + (image == &before ? "-before.ppm" : "-after.ppm")).c_str(), "wb");
      std::fprintf(f, "P6 %d %d 255\n", SweepScreen::kWidth, SweepScreen::kHeight);
      for (std::uint32_t p : *image) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, f);
      }
      std::fclose(f);
    }
  }
  return marks >= 8 && best * 100 >= marks * 85 && stayed * 100 < marks * 60;
}

bool screenHoldsStill(SweepScreen& screen, std::chrono::milliseconds bound) {
  const std::vector<bool> none(static_cast<std::size_t>(SweepScreen::kWidth) * SweepScreen::kHeight, false);
  auto last = screen.grab();
  return waitUntil(
      [&] {
        auto now = screen.grab();
        const bool same = changedPixels(last, now, none) == 0;
        last = std::move(now);
        return same;
      },
      bound);
}

std::string routeFile(const std::string& location) {
  std::string out;
  for (char c : location) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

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

void seedManualWalkman(const std::string& database) {
  SQLite::Database db(database, SQLite::OPEN_READWRITE);
  SQLite::Statement stored(db, "SELECT study_config FROM users WHERE id = 'e2e-learner'");
  json config = json::object();
  if (stored.executeStep() && !stored.getColumn(0).isNull()) config = json::parse(stored.getColumn(0).getString());
  config["walkman"]["playInterval"] = vokra::kWalkmanManualInterval;
  SQLite::Statement update(db, "UPDATE users SET study_config = ? WHERE id = 'e2e-learner'");
  update.bind(1, config.dump());
  update.exec();
}

json argumentOf(const std::string& location, const std::string& database) {
  // The app only ever pushes the book chooser, whose back button always shows.
  if (location == "/select_book") return {{"over", "/index"}};
  SQLite::Database db(database, SQLite::OPEN_READONLY);
  const std::string book = "(SELECT dict_id FROM learning_dicts WHERE user_id = 'e2e-learner')";
  // The list opens each time on its first word, as a first opening marks it, not where the last tap
  // moved the bookmark: the rows would stand elsewhere than where they were listed.
  if (location == "/word_list")
    return {{"book", db.execAndGet("SELECT " + book).getString()},
            {"bookmark",
             {{"position", 0},
              {"spell", db.execAndGet("SELECT w.spell FROM dict_words d JOIN words w ON w.id = d.word_id WHERE d.dict_id = " +
                                      book + " ORDER BY d.seq LIMIT 1")
                            .getString()}}}};
  if (location == "/walkman") return {{"book", db.execAndGet("SELECT " + book).getString()}};
  if (location == "/word_detail") {
    SQLite::Statement word(db, "SELECT w.id, w.spell FROM learning_words l JOIN words w ON w.id = l.word_id "
                               "WHERE l.user_id = 'e2e-learner' ORDER BY l.learning_order LIMIT 1");
    if (word.executeStep()) return {{"word", word.getColumn(0).getString()}, {"spell", word.getColumn(1).getString()}};
  }
  return json::object();
}

void putWordListGuideAway() {
  const std::string prefsPath = vokra::AppDirs::support() + "/prefs.json";
  json prefs = json::parse(readFile(prefsPath));
  prefs["wordListGuideShown_e2e-learner"] = true;
  writeFile(prefsPath, prefs.dump());
}

Place::Place(const std::string& param)
    : location(param.substr(0, param.find('|'))),
      tab(param.find('|') == std::string::npos ? "" : param.substr(param.find('|') + 1)) {
  if (const auto at = tab.find('>'); at != std::string::npos) {
    control = tab.substr(at + 1);
    tab.erase(at);
  }
}

namespace {

// Waits until no large part of the window moves: a page that slides in over the one it replaces, or a
// tab that fades in over the last, moves most of it, and till it stops the leaving page's controls are
// listed by the driver and take clicks. Small animations may go on.
void awaitStillWindow(SweepScreen& screen) {
  const std::vector<bool> none(static_cast<std::size_t>(SweepScreen::kWidth) * SweepScreen::kHeight, false);
  auto last = screen.grab();
  for (int round = 0, still = 0; round < 40 && still < 3; ++round) {
    std::this_thread::sleep_for(100ms);
    auto now = screen.grab();
    still = changedPixels(last, now, none) < 20000 ? still + 1 : 0;
    last = std::move(now);
  }
}

}  // namespace

void awaitNoToast(DriverClient& driver) {
  waitUntil(
      [&] {
        for (const char* name : {"e2e_toast_info", "e2e_toast_success", "e2e_toast_error"})
          if (driver.find({{"name", name}}).value("shown", false)) return false;
        return true;
      },
      10s);
}

bool awaitStartUp(ChildProcess& app) {
  return waitUntil([&] { return app.out().find("首帧回调完毕") != std::string::npos; }, 60s);
}

bool openPlace(DriverClient& driver, SweepScreen& screen, const Place& place) {
  json go = place.argument;
  go["location"] = place.location;
  driver.ask({{"cmd", "data"}, {"name", "go"}, {"args", go}});
  if (!waitUntil([&] { return driver.location() == place.location; }, 10s)) return false;
  awaitStillWindow(screen);
  if (place.tab.empty()) return true;
  json tab;
  if (!waitUntil([&] { return (tab = driver.find({{"name", place.tab}})).value("shown", false) && tab.contains("x"); }))
    return false;
  // The tab's page replaces most of the window; a click that a busy program missed is made again, as a
  // person would.
  const std::vector<bool> none(static_cast<std::size_t>(SweepScreen::kWidth) * SweepScreen::kHeight, false);
  const auto before = screen.grab();
  bool switched = false;
  for (int attempt = 0; attempt < 3 && !switched; ++attempt) {
    screen.click(tab["x"].get<int>() + tab["width"].get<int>() / 2, tab["y"].get<int>() + tab["height"].get<int>() / 2);
    switched = waitUntil([&] { return changedPixels(before, screen.grab(), none) > 100000; }, 5s);
  }
  awaitStillWindow(screen);
  if (!switched || place.control.empty()) return switched;
  // The control's page goes over the tab's: the route leaves the location.
  json control;
  if (!waitUntil([&] {
        return (control = driver.find({{"name", place.control}})).value("shown", false) && control.contains("x");
      }))
    return false;
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    screen.click(control["x"].get<int>() + control["width"].get<int>() / 2,
                 control["y"].get<int>() + control["height"].get<int>() / 2);
    opened = waitUntil([&] { return driver.location() != place.location; }, 5s);
  }
  awaitStillWindow(screen);
  return opened;
}

std::vector<std::uint32_t> settledScreen(SweepScreen& screen, std::vector<bool>& restless) {
  restless.assign(static_cast<std::size_t>(SweepScreen::kWidth) * SweepScreen::kHeight, false);
  auto last = screen.grab();
  int still = 0;
  for (int round = 0; round < 40 && still < 3; ++round) {
    std::this_thread::sleep_for(100ms);
    auto now = screen.grab();
    const std::size_t moved = changedPixels(last, now, restless);
    still = moved == 0 ? still + 1 : 0;
    if (round >= 20)  // an endless animation: its pixels are left out from here on
      for (std::size_t i = 0; i < now.size(); ++i) restless[i] = restless[i] || now[i] != last[i];
    last = std::move(now);
  }
  return last;
}

// Kinds of widget that take presses and rightly show nothing for a click: a scrolled area takes them
// to scroll by dragging (a click between its rows is nothing), and a selectable text to select by
// dragging (a click puts no mark).
bool inertType(const std::string& type) {
  const auto endsWith = [&](const std::string& tail) {
    return type.size() >= tail.size() && type.compare(type.size() - tail.size(), tail.size(), tail) == 0;
  };
  return endsWith("GtkScrolledWindow") || endsWith("GtkLabel");
}

namespace {

void markArea(std::vector<bool>& restless, int x0, int y0, int x1, int y1) {
  for (int y = std::max(0, y0); y < std::min(SweepScreen::kHeight, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(SweepScreen::kWidth, x1); ++x)
      restless[static_cast<std::size_t>(y) * SweepScreen::kWidth + x] = true;
}

// The edges of every scrolled area, where the toolkit's overlay scroll indicator shows while the pointer
// moves over the area and fades a moment later: a hover effect, not an answer to a click.
void markScrollIndicators(DriverClient& driver, std::vector<bool>& restless) {
  constexpr int kStrip = 12;
  const json reply = driver.ask({{"cmd", "gesture_targets"}});
  if (!reply.is_object() || !reply.value("targets", json()).is_object()) return;  // a program that ended lists nothing
  for (const json& s : reply["targets"].value("scrollers", json::array())) {
    const int w = s.value("width", 0), h = s.value("height", 0);
    const int left = s.value("x", 0) - w / 2, top = s.value("y", 0) - h / 2;
    markArea(restless, left + w - kStrip, top, left + w, top + h);  // the vertical indicator
    markArea(restless, left, top + h - kStrip, left + w, top + h);  // the horizontal one
  }
}

// The mask with the shown tooltips added: one shows where the pointer rests and hides on a click,
// whether the click did anything or not.
std::vector<bool> withTooltips(DriverClient& driver, std::vector<bool> mask) {
  const json reply = driver.ask({{"cmd", "tooltips"}});
  if (!reply.is_object()) return mask;
  for (const json& t : reply.value("tooltips", json::array())) {
    const int x = t.value("x", 0), y = t.value("y", 0);
    markArea(mask, x, y, x + t.value("width", 0), y + t.value("height", 0));
  }
  return mask;
}

json controlsNow(DriverClient& driver) { return driver.ask({{"cmd", "controls"}}).value("controls", json::array()); }

// The name of the listed card around control `c` when the click on `c` opened the route that the
// card's own click opened (`routedTo`, by place in `listed`): the card took the tap. Its own answer
// may show before the card's page opens, so a click that opened nothing yet is given a moment; a
// card whose centre lies on `c` opened `c`'s page itself. Empty when no card took it.
std::string cardThatTookTheTap(DriverClient& driver, const json& listed, const json& c,
                               const std::map<std::size_t, std::string>& routedTo, std::string& routeAfter) {
  if (!c.contains("within")) return "";
  const std::size_t card = c["within"].get<std::size_t>();
  const auto opened = routedTo.find(card);
  if (opened == routedTo.end()) return "";
  const int cardX = listed[card]["x"], cardY = listed[card]["y"], width = c.value("width", 0),
            height = c.value("height", 0), left = c["x"].get<int>() - width / 2, top = c["y"].get<int>() - height / 2;
  if (cardX >= left && cardX < left + width && cardY >= top && cardY < top + height) return "";
  if (routeAfter.empty() && waitUntil([&] { return driver.data("route").dump() == opened->second; }, 2s))
    routeAfter = opened->second;
  return routeAfter == opened->second ? listed[card].value("name", "") : "";
}

}  // namespace

SweepFindings clickEveryControl(DriverClient& driver, SweepScreen& screen, const std::string& place,
                                const std::function<bool()>& reopen, const std::map<std::string, std::string>& inert,
                                const std::set<std::string>& knownDead, const SweepOptions& options) {
  const std::string& skip = options.skip;
  const auto& requests = options.requests;
  SweepFindings found;
  std::vector<bool> restless;
  // A toast covers what lies under it while it shows.
  awaitNoToast(driver);
  settledScreen(screen, restless);
  const json reply = driver.ask({{"cmd", "controls"}});
  found.listed = reply.value("ok", false);
  const json listed = reply.value("controls", json::array());
  std::set<std::pair<int, int>> tried;
  std::map<std::size_t, std::string> routedTo;  // by place in the listing: the route a click opened
  // The listing as the screen stands now: a live click can move the rest (a section that opened stays
  // open when the place is opened again).
  json current = listed;
  std::set<std::size_t> cards;  // the controls that hold others
  for (const json& c : listed)
    if (c.contains("within")) cards.insert(c["within"].get<std::size_t>());
  std::map<std::string, int> listedSoFar;  // of each name, how many the first listing had up to here
  for (std::size_t index = 0; index < listed.size(); ++index) {
    const json& c = listed[index];
    const std::string name = c.value("name", ""), type = c.value("type", ""), label = c.value("label", "");
    // A widget's name is its type's until it is given one.
    const std::string id = !name.empty() && name != type ? name : type + " \"" + label + "\"";
    const int occurrence = ++listedSoFar[name];
    // One click per place: a label inside a button is the button.
    if (!tried.insert({c["x"].get<int>(), c["y"].get<int>()}).second) continue;
    int cx = -1, cy = -1;
    const auto locate = [&] {
      for (int n = 0; const json& shown : current)
        if (shown.value("name", "") == name && ++n == occurrence) {
          cx = shown["x"];
          cy = shown["y"];
          return true;
        }
      return false;
    };
    // A page opened again may fill its list a moment after it stands still.
    if (!locate() && !waitUntil(
                        [&] {
                          current = controlsNow(driver);
                          return locate();
                        },
                        3s)) {
      found.gone.push_back(id);
      continue;
    }
    if (cx >= SweepScreen::kWidth || cy >= SweepScreen::kHeight) continue;
    const std::string nth = name + " #" + std::to_string(occurrence);
    if (inert.count(name) || inert.count(nth) || (!skip.empty() && name == skip) || inertType(type)) continue;
    ++found.clicked;
    // A text field answers a click by taking the keyboard: its caret shows only while the window is
    // active, which on a display without a window manager lasts while the pointer is inside.
    const bool field = name.rfind("e2e_", 0) == 0 && (type.find("Entry") != std::string::npos || type.find("TextView") != std::string::npos);
    const auto focused = [&] { return field && driver.find({{"name", name}}).value("focus_widget", false); };
    found.names.push_back(id);
    // A new route, pixels that changed outside the restless ones, or new texts (a toast or a dialog
    // over an animated scene). A control rebuilt under the pointer misses a click, and a person clicks
    // again: only a third silent click counts.
    bool alive = false;
    std::string routeBefore, routeAfter;
    for (int attempt = 0; attempt < 3 && !alive; ++attempt) {
      awaitNoToast(driver);
      const std::size_t sentBefore = requests ? requests() : 0;
      auto before = settledScreen(screen, restless);
      // A silent click may have missed a control that was still moving into its place.
      if (attempt > 0) {
        current = controlsNow(driver);
        if (!locate()) break;
      }
      markScrollIndicators(driver, restless);
      if (!options.area.empty()) {
        const json a = driver.find({{"name", options.area}});
        std::vector<bool> inside(restless.size(), false);
        // Rounded corners show the scene behind them.
        constexpr int kCorner = 24;
        if (a.contains("x"))
          markArea(inside, a["x"].get<int>() + kCorner, a["y"].get<int>() + kCorner,
                   a["x"].get<int>() + a["width"].get<int>() - kCorner, a["y"].get<int>() + a["height"].get<int>() - kCorner);
        for (std::size_t i = 0; i < restless.size(); ++i) restless[i] = restless[i] || !inside[i];
      }
      const std::vector<bool> quietBefore = withTooltips(driver, restless);
      routeBefore = driver.data("route").dump();
      const auto texts = [&] {
        return options.area.empty() ? driver.ask({{"cmd", "texts"}}).value("texts", json::array())
                                    : driver.find({{"name", options.area}}).value("texts", json::array());
      };
      const json textsBefore = texts();
      // A page that asks the server while it only sits there (a poll) tells nothing by its requests.
      const std::size_t sent = requests ? requests() : 0;
      const bool quiet = requests && sent == sentBefore;
      const bool focusedBefore = focused();
      screen.click(cx, cy);
      alive = waitUntil(
          [&] {
            if (const std::string route = driver.data("route").dump(); route != routeBefore) {
              routeAfter = route;
              return true;
            }
            return changedPixels(before, screen.grab(), withTooltips(driver, quietBefore)) > 12 ||
                   (!focusedBefore && focused()) ||
                   texts() != textsBefore ||
                   (quiet && requests() != sent);
          },
          5s);  // a loaded machine answers a lookup or a request late
    }
    // A card's page may open a moment after the card shows its press.
    if (alive && routeAfter.empty() && cards.count(index))
      waitUntil(
          [&] {
            const std::string route = driver.data("route").dump();
            if (route != routeBefore) routeAfter = route;
            return !routeAfter.empty();
          },
          2s);
    const std::string takenBy = alive ? cardThatTookTheTap(driver, listed, c, routedTo, routeAfter) : "";
    if (!routeAfter.empty()) routedTo[index] = routeAfter;
    const bool known = knownDead.count(place + " " + id) > 0;
    const bool answered = alive && takenBy.empty();
    if (answered && known) found.revived.push_back(id);
    if (!answered && !known)
      found.dead.push_back(id + " at " + std::to_string(cx) + "," + std::to_string(cy) +
                           (takenBy.empty() ? "" : ": it opened what " + takenBy + " around it opens"));
    if (alive) {
      if (!reopen()) {
        found.lost = true;
        break;
      }
      awaitNoToast(driver);
      settledScreen(screen, restless);
      current = controlsNow(driver);
    }
  }
  return found;
}

std::function<bool()> escapeThenReopen(SweepScreen& screen, std::function<bool()> reopen) {
  return [&screen, reopen = std::move(reopen)] {
    screen.escape();
    return reopen();
  };
}

void expectEveryControlAnswered(const std::string& place, const SweepFindings& found,
                                const std::function<std::string()>& snapshot) {
  std::ostringstream dead, names;
  for (const auto& d : found.dead) dead << "\n  " << d;
  for (const auto& n : found.names) names << (names.tellp() > 0 ? ", " : "") << n;
  EXPECT_TRUE(found.dead.empty()) << place << ": " << found.dead.size() << " of " << found.clicked
                                  << " controls changed nothing when clicked, or opened what the card around them opens:"
                                  << dead.str() << "\n"
                                  << snapshot();
  for (const auto& r : found.revived) std::cout << place << ": " << r << " is on the dead list but answered\n";
  for (const auto& g : found.gone) std::cout << place << ": " << g << " no longer showed when its turn came\n";
  std::cout << place << ": clicked " << found.clicked << " controls: " << names.str() << "\n";
}

void SweepRun::seedFor(Place& place) {
  ASSERT_NO_FATAL_FAILURE(seedLearner("choose"));
  ASSERT_NO_THROW(seedHistory(databasePath()));
  ASSERT_NO_THROW(place.argument = argumentOf(place.location, databasePath()));
  if (place.location == "/word_list") ASSERT_NO_THROW(putWordListGuideAway());
  if (place.location == "/walkman") ASSERT_NO_THROW(seedManualWalkman(databasePath()));
}

}  // namespace vokra::test
