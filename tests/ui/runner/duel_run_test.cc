// Two real vokra programs in one undersea duel, end to end: each on an X server and data folders of
// its own, each signed in as a learner of its own, both on the development profile (switched on the
// login page as a person would) whose servers sit on one loopback address of this run: the fake app
// server with the game hall, and the game peer on the npm socket.io server, which pairs the two into
// one room, deals the same words to both and settles the match once each has answered its words.
// Every step is a pointer click through the X server at the place the program's driver reports.
#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <random>

#include "app/util/app_dirs.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/game_peer.h"
#include "tests/ui/runner/study_run.h"
#include "tests/ui/runner/sweep_support.h"

namespace vokra::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The development profile reaches its servers on fixed ports; a loopback address of its own keeps
// runs side by side apart.
constexpr int kRestPort = 5200;
constexpr int kSocketPort = 9191;

std::string freshLoopbackHost() {
  std::random_device random;
  return "127." + std::to_string(1 + random() % 250) + "." + std::to_string(random() % 256) + "." +
         std::to_string(2 + random() % 250);
}

json hallJson(const std::string& id, const std::string& name) {
  return {{"id", id},        {"gameType", "PK"},  {"hallName", name}, {"dictGroup", {{"id", "g"}, {"name", "四级"}}},
          {"basePoint", 10}, {"displayOrder", 1}, {"userCount", 0}};
}

const json kHallData = {{"hallGroups",
                         {{{"id", "g1"},
                           {"gameType", "PK"},
                           {"groupName", "四级专区"},
                           {"displayOrder", 1},
                           {"gameHalls", {hallJson("h-duel", "四级闯关")}},
                           {"userCount", 0}}}},
                        {"halls", json::array()},
                        {"topUserGames", json::array()}};

// One learner's program: its own display, data folders and driver socket.
struct Seat {
  std::string userId, nickName;
  XServer x{false};
  TempDir dir;
  std::unique_ptr<ChildProcess> app;
  std::unique_ptr<DriverClient> driver;

  std::string home() const { return dir.file("home"); }
  std::map<std::string, std::string> env(const std::string& host) const {
    std::map<std::string, std::string> e = {{"DISPLAY", x.display()},
                                            {"GDK_BACKEND", "x11"},
                                            {"NO_AT_BRIDGE", "1"},
                                            {"GTK_IM_MODULE", "gtk-im-context-simple"},
                                            {"VOKRA_DRIVER_SOCKET", dir.file("driver.sock")},
                                            {"VOKRA_DEV_SERVER_HOST", host},
                                            {"HOME", home()}};
    for (const char* d : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) e[d] = home() + "/" + d;
    return e;
  }
  // The route, or "" once the program no longer answers.
  std::string location() {
    const json route = driver->data("route");
    return route.is_object() ? route.value("location", "") : "";
  }
  std::string why() {
    return userId + " at " + location() + "\n" + driver->ask({{"cmd", "texts"}}).dump() + "\n" + tail(app->out()) +
           "\n" + tail(app->err());
  }
  // The duel screen's state; an empty object while there is none.
  json duel() {
    json d = driver->data("russia");
    return d.is_object() ? d : json::object();
  }
  std::string textOf(const std::string& name) {
    const json t = driver->textsOf({{"name", name}});
    return t.empty() ? "" : t[0].get<std::string>();
  }

  void pointer(const std::string& moves) { runCommand("DISPLAY=" + x.display() + " xdotool " + moves); }
  // A click at the centre of what `what` finds once it shows and takes input, again until `effect`
  // holds: a control rebuilt under the pointer misses a click, and a person clicks again.
  template <class Effect>
  bool clickUntil(const json& what, Effect effect, const std::string& button = "click 1") {
    for (int attempt = 0; attempt < 3; ++attempt) {
      json found;
      int cx = -1, cy = -1;
      if (!waitUntil([&] {
            found = driver->find(what);
            if (!found.value("shown", false) || !found.value("sensitive", false) || !found.contains("x")) return false;
            cx = found["x"].get<int>() + found["width"].get<int>() / 2;
            cy = found["y"].get<int>() + found["height"].get<int>() / 2;
            return cx >= 0 && cy >= 0;  // laid out on the screen
          }))
        return false;
      pointer("mousemove --sync 1590 890 mousemove --sync " + std::to_string(cx) + " " + std::to_string(cy) +
              " sleep 0.1 " + button);
      if (waitUntil(effect, 10s)) return true;
    }
    return false;
  }
  // A tap on the rising bubble that reads `spelling`, aimed where it will be when the press lands.
  bool tapBubble(const std::string& spelling, const std::function<bool()>& effect) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      json bubble;
      if (!waitUntil([&] {
            const json d = duel();
            for (const auto& b : d.value("bubbles", json::array()))
              if (b["text"] == spelling && !b["popped"].get<bool>()) bubble = b;
            return bubble.is_object();
          }))
        return false;
      const int bx = static_cast<int>(bubble["x"].get<double>());
      const int by = static_cast<int>(bubble["y"].get<double>() - bubble["speed"].get<double>() * 0.05);
      pointer("mousemove --sync " + std::to_string(bx) + " " + std::to_string(by) + " click 1");
      if (waitUntil(effect, 5s)) return true;
    }
    return false;
  }
};

class DuelRun : public StudyRun {
 protected:
  // A learner of a copy of the first start's data, current on its next start, who has consented.
  void seat(Seat& s) {
    fs::copy(dir.file("home"), s.home(), fs::copy_options::recursive);
    useDataFoldersUnder(s.home());
    SQLite::Database db(databasePath(), SQLite::OPEN_READWRITE);
    SQLite::Statement insert(db,
                             "INSERT INTO users (id, user_name, nick_name, game_score, daka_score, learned_days, "
                             "words_per_day, daka_day_count, mastered_words_count, cow_dung, throw_dice_chance, "
                             "continuous_daka_day_count, max_continuous_daka_day_count) "
                             "VALUES (?, ?, ?, 1000, 0, 0, 5, 0, 0, 50, 0, 0, 0)");
    insert.bind(1, s.userId);
    insert.bind(2, s.userId);
    insert.bind(3, s.nickName);
    insert.exec();
    const std::string prefsPath = AppDirs::support() + "/prefs.json";
    json prefs = json::parse(readFile(prefsPath));
    prefs["currentUserId"] = s.userId;
    prefs["accepted_privacy_version"] = 20260310;
    writeFile(prefsPath, prefs.dump());
  }

  // From the login page (where the hidden switch turns to the development servers) into the game
  // hall, and through its match button into the duel's room.
  void enterRoom(Seat& s) {
    s.app = std::make_unique<ChildProcess>(std::vector<std::string>{kRunner, "--route=/login"}, s.env(host));
    s.driver = std::make_unique<DriverClient>(s.dir.file("driver.sock"));
    ASSERT_TRUE(s.driver->connected()) << tail(s.app->err());
    ASSERT_TRUE(s.clickUntil(
        {{"name", "e2e_login_brand"}},
        [&] {
          return s.driver->find({{"name", "e2e_login_info_switch"}}).value("shown", false);
        },
        "click --repeat 2 --delay 120 1"))
        << s.why();
    // The switch closes the sheet; the hall then comes from the development server or not at all.
    ASSERT_TRUE(s.clickUntil({{"name", "e2e_login_info_switch"}}, [&] {
      return !s.driver->find({{"name", "e2e_login_info_switch"}}).value("shown", false);
    })) << s.why();
    s.driver->ask({{"cmd", "data"}, {"name", "go"}, {"args", {{"location", "/game"}}}});
    ASSERT_TRUE(s.clickUntil({{"name", "e2e_game_match_h-duel"}}, [&] { return s.location() == "/russia"; }))
        << s.why();
  }

  std::string host = freshLoopbackHost();
  Seat a{"duel-a", "海豚"}, b{"duel-b", "鲸鱼"};
};

// The result screen's controls that rightly show nothing new, or end the screen, each with its reason.
const std::map<std::string, std::string> kResultInert = {
    {"e2e_russia_result_tile_me", "the learner's own side, which the result opens on"},
    {"e2e_russia_result_seg_me", "the learner's own side, which the result opens on"},
    {"e2e_russia_result_leave", "leaves the duel for the hall: no second match follows to come back to"},
    {"e2e_russia_result_replay", "asks for a new match: no second match follows to come back to"},
};

// Every word of the match, in the order dealt: the target, its meaning and its two wrong spellings.
const json kWords = json::array({json::array({"apple", "n. 苹果", json::array({"pear", "plum"})})});

TEST_F(DuelRun, AfterADuelTheOpponentsCardShowsAndTheMissedWordsAreNamedInTheOrderMissed) {
  VOKRA_REQUIRE_SOCKET_PEER();
  GamePeer peer({{"PEER_HOST", host},
                 {"PEER_PORT", std::to_string(kSocketPort)},
                 {"PEER_WORDS", kWords.dump()},
                 {"PEER_MATCH_WORDS", "1"}});
  FakeAppServer server(host, kRestPort);
  server.on("GET", "/getGameHallData.do", FakeReply::json(kHallData));
  ASSERT_NO_FATAL_FAILURE(firstStart());
  seat(a);
  seat(b);

  ASSERT_NO_FATAL_FAILURE(enterRoom(a));
  ASSERT_TRUE(waitUntil([&] {
    return a.duel().value("roomStatus", "") == "waiting" && peer.count("sent", "enterWait") == 1;
  })) << a.why()
      << peer.output();
  ASSERT_NO_FATAL_FAILURE(enterRoom(b));
  for (Seat* s : {&a, &b})
    ASSERT_TRUE(waitUntil([&] {
      const json d = s->duel();
      return d.value("roomStatus", "") == "ready" && !d.value("opponentUserId", "").empty();
    })) << s->why()
        << peer.output();
  EXPECT_EQ(a.duel()["opponentUserId"], "duel-b");
  EXPECT_EQ(b.duel()["opponentUserId"], "duel-a");

  // Both press start; the server begins once both are ready, and after the intro the first word rises.
  for (Seat* s : {&a, &b})
    ASSERT_TRUE(s->clickUntil({{"name", "e2e_russia_start"}}, [&] {
      return s->textOf("e2e_russia_start") == "等待对手中..." || s->duel().value("isPlaying", false);
    })) << s->why();
  // The scene drops every frame that comes more than 0.1 s after the last, so on a loaded machine the
  // 1.7 s intro can take many times as long.
  for (Seat* s : {&a, &b})
    ASSERT_TRUE(waitUntil(
        [&] {
          const json d = s->duel();
          return d.value("isPlaying", false) && d.value("word", json()) == "apple" && d["bubbles"].size() == 3;
        },
        std::chrono::seconds(45)))
        << s->duel().dump() << "\n"
        << s->why() << peer.output();

  // The learner on a misses the word twice before finding it, out of alphabetical order; b answers right.
  auto missed = [&] { return a.duel().value("missedWords", json::array()); };
  ASSERT_TRUE(a.tapBubble("pear", [&] { return missed().size() == 2; })) << a.why();
  ASSERT_TRUE(a.tapBubble("plum", [&] { return missed().size() == 3; })) << a.why();
  EXPECT_EQ(missed(), json::array({"pear", "apple", "plum"}));
  ASSERT_TRUE(a.tapBubble("apple", [&] { return a.duel().value("wordIndex", 0) == 1; })) << a.why();
  ASSERT_TRUE(b.tapBubble("apple", [&] { return b.duel().value("wordIndex", 0) == 1; })) << b.why();

  for (Seat* s : {&a, &b})
    ASSERT_TRUE(waitUntil([&] {
      return s->duel().value("showResult", false) && !s->textOf("e2e_russia_result_title").empty();
    })) << s->why()
        << peer.output();
  EXPECT_EQ(a.textOf("e2e_russia_result_title"), "本局惜败");
  EXPECT_EQ(b.textOf("e2e_russia_result_title"), "挑战胜利！");
  EXPECT_EQ(a.textOf("e2e_russia_result_missed_text"), "已将 3 个失误词收录至生词本（pear, apple 等）");
  EXPECT_EQ(b.textOf("e2e_russia_result_flawless_text"), "✨ 本局零失误，精彩绝伦！");
  EXPECT_EQ(a.textOf("e2e_russia_result_card_title"), "【我方】结算数据");
  a.driver->snapshot("duel-run-result-own.png");

  // Every control of the result screen answers a click through the X server, as the sweeps of the
  // other screens do; this is the one place that reaches it. After a live click the learner's own side
  // is chosen again, as the screen opened. From here on seat a's loop is kept as busy as the sea makes
  // it on a loaded machine, so that what the screen defers below drawing shows as dead every time.
  ASSERT_TRUE(a.driver->ask({{"cmd", "busy_drawing"}, {"ms", 4}}).value("ok", false));
  {
    SweepScreen screen(a.x.display());
    ASSERT_TRUE(screen.open());
    const auto ownSide = [&] {
      if (a.duel().value("resultSide", 0) != 0 &&
          !a.clickUntil({{"name", "e2e_russia_result_seg_me"}}, [&] { return a.duel().value("resultSide", 0) == 0; }))
        return false;
      return a.duel().value("showResult", false);
    };
    // The sea behind the veil moves on its own, and its texts change: only the result's panel is compared.
    ASSERT_TRUE(a.driver->find({{"name", "e2e_russia_result_panel"}}).value("shown", false));
    const SweepFindings found =
        clickEveryControl(*a.driver, screen, "/russia", ownSide, kResultInert, {}, {.area = "e2e_russia_result_panel"});
    expectEveryControlAnswered("the duel's result", found, [&] { return a.driver->snapshot("duel-run-result-sweep.png"); });
    EXPECT_FALSE(found.lost) << a.why();
    EXPECT_GE(found.clicked, 2) << "the opponent's tile and \"对方\" answer a click";
  }

  // "对方" on each side turns the card to the other learner's settlement as the server sent it.
  struct Side {
    Seat* seat;
    std::string opponent, ladder, ladderDelta, fruit, fruitDelta, rank, record;
  };
  for (const Side& side : {Side{&a, "nick_duel-b", "1010", "+10", "55", "+5", "80.0%", "(4胜 / 1负)"},
                           Side{&b, "nick_duel-a", "990", "-10", "45", "-5", "60.0%", "(3胜 / 2负)"}}) {
    Seat& s = *side.seat;
    SCOPED_TRACE(s.userId);
    const std::string title = "【" + side.opponent + "】结算数据";
    ASSERT_TRUE(s.clickUntil({{"name", "e2e_russia_result_seg_op"}},
                             [&] { return s.textOf("e2e_russia_result_card_title") == title; }))
        << s.textOf("e2e_russia_result_card_title") << "\n"
        << s.why();
    EXPECT_EQ(s.duel()["resultSide"], 1);
    EXPECT_EQ(s.textOf("e2e_russia_result_ladder"), side.ladder);
    EXPECT_EQ(s.textOf("e2e_russia_result_ladder_delta"), side.ladderDelta);
    EXPECT_EQ(s.textOf("e2e_russia_result_fruit"), side.fruit);
    EXPECT_EQ(s.textOf("e2e_russia_result_fruit_delta"), side.fruitDelta);
    EXPECT_EQ(s.textOf("e2e_russia_result_rank"), side.rank);
    EXPECT_EQ(s.textOf("e2e_russia_result_rank_sub"), side.record);
    EXPECT_EQ(s.textOf("e2e_russia_result_back_hint_text"), "点击上方【我方】即可随时切回自己的结算数据");
    EXPECT_EQ(s.textOf("e2e_russia_result_missed_text"), "") << "the opponent's side shows the back hint instead";
    s.driver->snapshot("duel-run-result-opponent-" + s.userId + ".png");
  }
  // Each answer went to the server once, and the learner who missed reported the word as wrong.
  const auto answers = [&](const std::string& user) {
    json out = json::array();
    for (const auto& c : peer.commands(user))
      if (c["cmd"] == "ANSWER") out.push_back(c["args"]);
    return out;
  };
  EXPECT_EQ(answers("duel-a"), json::array({json::array({0, "false", "apple"})}));
  EXPECT_EQ(answers("duel-b"), json::array({json::array({0, "true", "apple"})}));
}

}  // namespace
}  // namespace vokra::test
