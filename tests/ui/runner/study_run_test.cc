// The learner's main road through the real vokra program on a private X server: today's plan from
// the sample book, the start confirmation, one batch studied by choosing the right meaning and
// pressing 下一词 each time, and the batch summary. The program is driven as a person would: real
// pointer clicks at the places its driver reports.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "app/db/db.h"
#include "app/util/app_dirs.h"
#include "tests/support/test_env.h"

using namespace vokra::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kSnapshots = std::string(VOKRA_BUNDLE_DIR) + "/../tests/";

// One connection to the program's driver socket: a JSON line out, a JSON line back.
class DriverClient {
 public:
  explicit DriverClient(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const auto until = std::chrono::steady_clock::now() + 30s * kSanitizerSlowdown;
    while (std::chrono::steady_clock::now() < until) {
      _fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
      close(_fd);
      _fd = -1;
      std::this_thread::sleep_for(100ms);
    }
  }
  ~DriverClient() {
    if (_fd >= 0) close(_fd);
  }
  bool connected() const { return _fd >= 0; }

  json ask(const json& request) {
    if (_fd < 0) return {{"ok", false}, {"error", "not connected"}};
    const std::string line = request.dump() + "\n";
    if (write(_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {{"ok", false}};
    std::string reply;
    char c;
    pollfd p{_fd, POLLIN, 0};
    while (poll(&p, 1, 10000 * kSanitizerSlowdown) == 1 && read(_fd, &c, 1) == 1) {
      if (c == '\n') return json::parse(reply);
      reply += c;
    }
    return {{"ok", false}, {"error", "no reply"}};
  }
  json data(const std::string& name) { return ask({{"cmd", "data"}, {"name", name}}).value("data", json()); }
  json find(const json& what) {
    json request = what;
    request["cmd"] = "find";
    return ask(request);
  }

 private:
  int _fd = -1;
};

// The end of the program's output, for a failure message.
std::string tail(const std::string& out) { return out.size() > 6000 ? out.substr(out.size() - 6000) : out; }

// The whole program runs slower in the sanitizer build; every bound grows with it.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds bound = 15s) {
  const auto until = std::chrono::steady_clock::now() + bound * kSanitizerSlowdown;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return pred();
}

class StudyRun : public testing::Test {
 protected:
  std::map<std::string, std::string> env() {
    return {{"DISPLAY", x.display()}, {"GDK_BACKEND", "x11"}, {"NO_AT_BRIDGE", "1"}, {"VOKRA_DRIVER_SOCKET", socket}};
  }

  // A learner of the sample book with five words a day who answers words by choosing; the database
  // is the one the program makes on its first start.
  void seedLearner() {
    {
      ChildProcess first({kRunner}, env());
      ASSERT_TRUE(first.waitForOutput("首帧回调完毕", 60s * kSanitizerSlowdown)) << first.out() << first.err();
      first.terminate();
      first.wait(10s);
    }
    SQLite::Database db(vokra::AppDirs::documents() + "/" + vokra::MyDatabase::kFileName, SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO users (id, user_name, nick_name, game_score, daka_score, learned_days, words_per_day, "
        "daka_day_count, mastered_words_count, cow_dung, throw_dice_chance, continuous_daka_day_count, "
        "max_continuous_daka_day_count) VALUES ('e2e-learner', 'learner', '小明', 0, 0, 0, 5, 0, 0, 0, 0, 0, 0)");
    ASSERT_EQ(db.exec("INSERT INTO learning_dicts (user_id, dict_id, is_privileged, fetch_mastered, create_time) "
                      "SELECT 'e2e-learner', dict_id, 0, 0, CAST(strftime('%s', 'now') AS INTEGER) FROM dict_words "
                      "LIMIT 1"),
              1);
    const std::string prefsPath = vokra::AppDirs::support() + "/prefs.json";
    json prefs = json::parse(readFile(prefsPath));
    prefs["currentUserId"] = "e2e-learner";
    prefs["kivo_answer_mode_word"] = "choose";
    writeFile(prefsPath, prefs.dump());
  }

  // A click of the first button at the centre of what `what` finds, once it shows and takes input.
  bool click(DriverClient& driver, const json& what) {
    json found;
    if (!waitUntil([&] {
          found = driver.find(what);
          return found.value("shown", false) && found.value("sensitive", false) && found.contains("x");
        }))
      return false;
    const int cx = found["x"].get<int>() + found["width"].get<int>() / 2;
    const int cy = found["y"].get<int>() + found["height"].get<int>() / 2;
    // From outside the window onto the target, so that it sees the pointer come in, as after a hand's move.
    runCommand("DISPLAY=" + x.display() + " xdotool mousemove --sync 1590 890 mousemove --sync " + std::to_string(cx) +
               " " + std::to_string(cy) + " sleep 0.1 click 1");
    return true;
  }

  // Clicks until `effect` holds: a control that is rebuilt under the pointer misses a click, and a
  // person clicks again.
  template <class Effect>
  bool clickUntil(DriverClient& driver, const json& what, Effect effect) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!click(driver, what)) return false;
      if (waitUntil(effect, 15s)) return true;  // a slow machine may answer the first click late
    }
    return false;
  }

  std::string location(DriverClient& driver) { return driver.data("route").value("location", ""); }

  XServer x{false};
  TempDir dir;
  std::string socket = dir.file("driver.sock");
};

TEST_F(StudyRun, TodaysPlanThenOneBatchByChoosingToTheSummary) {
  ASSERT_NO_FATAL_FAILURE(seedLearner());
  ChildProcess app({kRunner, "--route=/index"}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();

  // Today's plan of the sample book, and the start confirmation.
  ASSERT_TRUE(waitUntil([&] { return driver.find({{"name", "e2e_home_plan_text"}}).value("shown", false); }));
  EXPECT_EQ(driver.find({{"name", "e2e_home_plan_text"}})["texts"], json::array({"今日 5 词"}));
  driver.ask({{"cmd", "snapshot"}, {"path", kSnapshots + "study-run-plan.png"}});
  ASSERT_TRUE(clickUntil(driver, {{"name", "e2e_home_start"}},
                         [&] { return driver.find({{"text", "马上开始 →"}}).value("shown", false); }))
      << driver.ask({{"cmd", "texts"}}).dump() << "\n"
      << driver.ask({{"cmd", "snapshot"}, {"path", kSnapshots + "study-run-failed.png"}}).dump() << "\n"
      << tail(app.out());
  ASSERT_TRUE(clickUntil(driver, {{"text", "马上开始 →"}}, [&] { return location(driver) == "/kivo"; }))
      << location(driver);

  std::set<std::string> wordsAnswered;
  std::string lastAnswered;
  int answered = 0;
  for (int turn = 0; turn < 40 && location(driver) == "/kivo"; ++turn) {
    // The next question: loaded, not answered yet, and another than the last one answered.
    json q;
    const bool asked = waitUntil([&] {
      q = driver.data("kivo");
      if (location(driver) != "/kivo") return true;
      return q.is_object() && q.value("dataLoaded", false) && !q.value("gettingNextWord", true) &&
             q.contains("word") && q.contains("correctAnswerIndex") && !q.value("finishedAnswering", true) &&
             q["word"]["id"].get<std::string>() + q.value("step", "") != lastAnswered;
    });
    ASSERT_TRUE(asked) << q.dump() << "\n" << tail(app.out());
    if (location(driver) != "/kivo") break;
    const auto correct = q["correctAnswerIndex"].get<int>();
    const std::string option = "e2e_study_option_" + std::to_string(correct - 1);
    ASSERT_TRUE(clickUntil(driver, {{"name", option}},
                           [&] { return driver.data("kivo").value("selectedAnswerIndex", 0) == correct; }))
        << q.dump();
    const std::string spell = q["word"]["spell"];
    const std::string step = q.value("step", "");
    if (step == "En2Ch")
      EXPECT_EQ(driver.find({{"name", "currentstate.word_spell"}})["texts"], json::array({spell})) << "the question shows its word";
    lastAnswered = q["word"]["id"].get<std::string>() + step;
    wordsAnswered.insert(spell);
    ++answered;

    ASSERT_TRUE(waitUntil([&] { return driver.find({{"name", "e2e_study_next_word"}}).value("shown", false); }));
    driver.ask({{"cmd", "snapshot"}, {"path", kSnapshots + "study-run-" + std::to_string(answered) + "-" + spell +
                                                  "-" + step + ".png"}});
    ASSERT_TRUE(clickUntil(driver, {{"name", "e2e_study_next_word"}}, [&] {
      const json now = driver.data("kivo");
      return location(driver) != "/kivo" || now.value("gettingNextWord", false) || !now.value("finishedAnswering", true);
    })) << spell << " " << step << "\n" << tail(app.out());
  }

  ASSERT_TRUE(waitUntil([&] { return location(driver) == "/word_list"; })) << location(driver);
  EXPECT_EQ(driver.data("route").value("title", ""), "本组小结");
  EXPECT_EQ(wordsAnswered.size(), 5u);
  EXPECT_GE(answered, 10) << "each word of the batch passes its check and one more step";
  driver.ask({{"cmd", "snapshot"}, {"path", kSnapshots + "study-run-summary.png"}});
  app.terminate();
}

}  // namespace
