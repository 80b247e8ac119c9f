#include "tests/ui/runner/study_run.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "app/db/db.h"
#include "app/util/app_dirs.h"
#include "app/util/text.h"

// Last: Xlib's macros (None, Status, True) would clash with the headers above.
#include <X11/Xlib.h>

namespace vokra::test {

using nlohmann::json;
using namespace std::chrono_literals;

std::map<std::string, std::string> StudyRun::env() {
  // The plain input method of the toolkit: a key's character is committed as it comes.
  return {{"DISPLAY", x.display()},
          {"GDK_BACKEND", "x11"},
          {"NO_AT_BRIDGE", "1"},
          {"GTK_IM_MODULE", "gtk-im-context-simple"},
          {"VOKRA_DRIVER_SOCKET", socket}};
}

std::string StudyRun::databasePath() { return AppDirs::documents() + "/" + MyDatabase::kFileName; }

namespace {

namespace fs = std::filesystem;

// What a first start's data depend on: the program, the app library and the prepopulated database.
std::string buildStamp() {
  std::string stamp;
  for (const std::string& f : {kRunner, std::string(VOKRA_BUNDLE_DIR) + "/lib/libapp.so",
                               std::string(VOKRA_BUNDLE_DIR) + "/assets/db/initial.sqlite.gz"}) {
    std::error_code ec;
    const auto written = fs::last_write_time(f, ec);
    stamp += f + " " + (ec ? "-" : std::to_string(written.time_since_epoch().count())) + "\n";
  }
  return stamp;
}

// Holds an exclusive lock on a file for its lifetime: one process makes the copy, the others wait.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : _fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (_fd >= 0) flock(_fd, LOCK_EX);
  }
  ~FileLock() {
    if (_fd >= 0) close(_fd);  // releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int _fd;
};

}  // namespace

void StudyRun::firstStart() {
  const fs::path kept = fs::path(kRunSnapshots) / "first-start";
  const std::string home = dir.file("home");
  const std::string stamp = buildStamp();
  FileLock lock(kept.string() + ".lock");
  std::error_code ec;
  if (fs::exists(kept / "stamp", ec) && readFile((kept / "stamp").string()) == stamp) {
    fs::copy(kept / "home", home, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return;
  }
  {
    ChildProcess first({kRunner}, env());
    ASSERT_TRUE(first.waitForOutput("首帧回调完毕", 60s * kSanitizerSlowdown)) << first.out() << first.err();
    first.terminate();
    ASSERT_TRUE(first.wait(10s).has_value());
  }
  fs::remove_all(kept, ec);
  fs::create_directories(kept);
  fs::copy(home, kept / "home", fs::copy_options::recursive);
  writeFile((kept / "stamp").string(), stamp);  // last: a copy without it is made again
}

void StudyRun::seedLearner(const std::string& wordAnswerMode) {
  ASSERT_NO_FATAL_FAILURE(firstStart());
  SQLite::Database db(databasePath(), SQLite::OPEN_READWRITE);
  db.exec(
      "INSERT INTO users (id, user_name, nick_name, game_score, daka_score, learned_days, words_per_day, "
      "daka_day_count, mastered_words_count, cow_dung, throw_dice_chance, continuous_daka_day_count, "
      "max_continuous_daka_day_count) VALUES ('e2e-learner', 'learner', '小明', 0, 0, 0, 5, 0, 0, 0, 0, 0, 0)");
  ASSERT_EQ(db.exec("INSERT INTO learning_dicts (user_id, dict_id, is_privileged, fetch_mastered, create_time) "
                    "SELECT 'e2e-learner', dict_id, 0, 0, CAST(strftime('%s', 'now') AS INTEGER) FROM dict_words "
                    "LIMIT 1"),
            1);
  // A learner who has studied before holds the common dictionary; without it the plan fetches it first.
  db.exec("INSERT INTO dicts (id, is_ready, is_shared, name, word_count, visible, create_time) "
          "VALUES ('0', 1, 1, '通用词典', 1, 0, 0)");
  db.exec("INSERT INTO dict_words (dict_id, word_id, seq, create_time) SELECT '0', word_id, 1, 0 FROM dict_words "
          "LIMIT 1");
  const std::string prefsPath = AppDirs::support() + "/prefs.json";
  json prefs = json::parse(readFile(prefsPath));
  prefs["currentUserId"] = "e2e-learner";
  prefs["accepted_privacy_version"] = 20260310;  // consented on that first start
  prefs["kivo_answer_mode_word"] = wordAnswerMode;
  writeFile(prefsPath, prefs.dump());
}

void StudyRun::awaitTodaysPlan(DriverClient& driver, ChildProcess& app) {
  ASSERT_TRUE(waitUntil([&] { return driver.find({{"name", "e2e_home_plan_text"}}).value("shown", false); }))
      << driver.location() << "\n"
      << driver.ask({{"cmd", "texts"}}).dump() << "\n"
      << tail(app.out());
}

void StudyRun::openStudyFromHome(DriverClient& driver, ChildProcess& app) {
  ASSERT_NO_FATAL_FAILURE(awaitTodaysPlan(driver, app));
  EXPECT_EQ(driver.find({{"name", "e2e_home_plan_text"}})["texts"], json::array({"今日 5 词"}));
  ASSERT_TRUE(clickUntil(driver, {{"name", "e2e_home_start"}},
                         [&] { return driver.find({{"text", "马上开始 →"}}).value("shown", false); }))
      << driver.ask({{"cmd", "texts"}}).dump() << "\n"
      << driver.snapshot("study-run-failed.png") << "\n"
      << tail(app.out());
  ASSERT_TRUE(clickUntil(driver, {{"text", "马上开始 →"}}, [&] { return driver.location() == "/kivo"; }))
      << driver.location();
}

json StudyRun::awaitQuestion(DriverClient& driver, const std::string& lastAnswered, ChildProcess& app,
                             const std::string& field) {
  json q;
  const bool asked = waitUntil([&] {
    if (driver.location() != "/kivo") return true;
    q = driver.data("kivo");
    return q.is_object() && q.value("dataLoaded", false) && !q.value("gettingNextWord", true) &&
           q.contains("word") && !q.value("finishedAnswering", true) && (field.empty() || q.contains(field)) &&
           q["word"]["id"].get<std::string>() + q.value("step", "") != lastAnswered;
  });
  EXPECT_TRUE(asked) << q.dump() << "\n" << tail(app.out());
  if (!asked || driver.location() != "/kivo") return nullptr;
  return q;
}

bool StudyRun::click(DriverClient& driver, const json& what) {
  json found;
  int cx = -1, cy = -1;
  // Also once its centre is on the screen: a row still sliding in, or scrolled away, is not there yet.
  if (!waitUntil([&] {
        found = driver.find(what);
        if (!found.value("shown", false) || !found.value("sensitive", false) || !found.contains("x")) return false;
        cx = found["x"].get<int>() + found["width"].get<int>() / 2;
        cy = found["y"].get<int>() + found["height"].get<int>() / 2;
        return cx >= 0 && cy >= 0 && cx < 1600 && cy < 900;
      }))
    return false;
  // From outside the window onto the target, so that it sees the pointer come in, as after a hand's move.
  runCommand("DISPLAY=" + x.display() + " xdotool mousemove --sync 1590 890 mousemove --sync " + std::to_string(cx) +
             " " + std::to_string(cy) + " sleep 0.1 click 1");
  return true;
}

// Gives each character outside the keyboard's map a key code of its own that stays mapped for the
// server's life. xdotool's own `type` maps one scratch key code anew for every character, and a
// toolkit that reads the map late then sees the next character's symbol.
class SpareKeys {
 public:
  explicit SpareKeys(const std::string& display) : _display(XOpenDisplay(display.c_str())) {
    if (!_display) return;
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(_display, &low, &high);
    KeySym* map = XGetKeyboardMapping(_display, static_cast<KeyCode>(low), high - low + 1, &perCode);
    for (int code = high; code >= low; --code) {
      bool empty = true;
      for (int i = 0; i < perCode; ++i) empty = empty && map[(code - low) * perCode + i] == NoSymbol;
      if (empty) _free.push_back(code);
    }
    XFree(map);
  }
  ~SpareKeys() {
    if (_display) XCloseDisplay(_display);
  }
  // The keysym name for `c`, mapped to a key code of its own; "" when none is left.
  std::string nameFor(char32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(c));
    if (_mapped.count(c)) return name;
    if (!_display || _free.empty()) return "";
    KeySym sym = 0x01000000 + c;
    XChangeKeyboardMapping(_display, _free.back(), 1, &sym, 1);
    XSync(_display, False);
    _free.pop_back();
    _mapped.insert(c);
    return name;
  }

 private:
  Display* _display;
  std::vector<int> _free;
  std::set<char32_t> _mapped;
};

StudyRun::StudyRun() = default;
StudyRun::~StudyRun() = default;

namespace {

std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void StudyRun::typeText(const std::string& text) {
  std::string ascii;
  std::string keys;
  auto flushAscii = [&] {
    if (ascii.empty()) return;
    runCommand("DISPLAY=" + x.display() + " xdotool type --delay 40 -- " + shellQuoted(ascii));
    ascii.clear();
  };
  auto flushKeys = [&] {
    if (keys.empty()) return;
    runCommand("DISPLAY=" + x.display() + " xdotool key --delay 40" + keys);
    keys.clear();
  };
  for (char32_t c : text::toCodePoints(text)) {
    if (c < 0x80) {
      flushKeys();
      ascii += static_cast<char>(c);
      continue;
    }
    flushAscii();
    if (!_spareKeys) _spareKeys = std::make_unique<SpareKeys>(x.display());
    const std::string name = _spareKeys->nameFor(c);
    ASSERT_FALSE(name.empty()) << "no spare key code left";
    keys += " " + name;
  }
  flushAscii();
  flushKeys();
}

void StudyRun::pressKey(const std::string& keysym) {
  runCommand("DISPLAY=" + x.display() + " xdotool key " + keysym);
}

}  // namespace vokra::test
