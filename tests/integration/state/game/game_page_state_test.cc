// The game hall's state over a real database file and a scripted hall loader: the hall for a training
// book, the room number's parsing, the route arguments pushed to the game screens, the hall load with
// its error and kept group states, and the training books with the choice among them.
#include "app/state/game/game_page_state.h"

#include <gtest/gtest.h>

#include "engine/async/runtime.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/game_hall_rows.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

using test::groupOf;
using test::hallNamed;

// Checks GamePageState through the collaborators it is built with, each a lambda that captures the
// fixture. Hall loads are answered from `overview`, while pushes, toasts and error reports are
// appended to vectors that the tests read from the back. The training books take the other path:
// `book` and `learn` insert rows, and the state reads them when `loadUserTrainingDicts` runs.
// Because the user, the hall data and the failure flag are looked up at call time, a test can
// change them after the state exists, as long as it loads again where the state keeps a result.
struct Pushed {
  std::string location;
  std::any extra;
};

class GameHallState : public test::DaoFileTest {
 protected:
  // The base fixture goes first, since it sets up the database that the state's `database`
  // collaborator asks for later.
  void SetUp() override {
    DaoFileTest::SetUp();
    user = std::make_shared<User>();
    user->id = "u1";
    GamePageState::Collaborators c;
    c.database = [] { return MyDatabase::instance(); };
    c.getGameHallData = [this]() -> Task<GetGameHallDataResult> {
      ++loads;
      // `loads` is counted before this suspension and `failNext` and `overview` are read after it.
      // A request therefore counts as soon as it starts, and the state can be seen loading in
      // between.
      co_await engine::yieldToLoop();  // the answer comes on a later turn of the loop
      if (failNext) throw std::runtime_error("offline");
      co_return overview;
    };
    // Hands out the shared object itself, so setting a flag on `user` later is visible to the
    // state without creating it again.
    c.loggedInUser = [this] { return user; };
    c.push = [this](const std::string& location, std::any extra) { pushed.push_back({location, std::move(extra)}); };
    c.toastError = [this](const std::string& t) { errors.push_back(t); };
    c.toastSuccess = [this](const std::string& t) { successes.push_back(t); };
    c.reportNetworkError = [this](std::exception_ptr, const std::string& scene) { reported.push_back(scene); };
    // Keeps the callback instead of running it. A test calls it by hand to play the return from
    // the chooser, after changing the rows in between.
    c.pushDictChooser = [this](std::function<void()> popped) { chooserPopped = std::move(popped); };
    state = GamePageState::create(std::move(c));
  }
  void TearDown() override {
    // The state goes first because its collaborators point into this fixture and its database.
    state.reset();
    DaoFileTest::TearDown();
  }
  void load(std::vector<HallGroupVo> groups) {
    overview.hallGroups = std::move(groups);
    runUntilComplete(state->loadData());
  }
  void book(const std::string& id, const std::string& name, const std::string& owner, std::int64_t created) {
    test::insertBook(*db, id, name, owner, created, 12);
  }
  // Always for "u1", the id SetUp gives the logged-in user.
  void learn(const std::string& dictId) { test::insertLearning(*db, "u1", dictId); }
  std::vector<std::string> names(const std::vector<Dict>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.name);
    return out;
  }
  // The cast throws `std::bad_any_cast` if the last push carried another type, so it checks the
  // argument type as well. It needs at least one push, and the reference is good only until the
  // next one.
  const GameRouteArgs& lastArgs() { return std::any_cast<const GameRouteArgs&>(pushed.back().extra); }
  static Dict dictNamed(const std::string& name) {
    Dict d{};
    // The id follows from the name, which is why the route options below expect "d-CET四级核心词".
    d.id = "d-" + name;
    d.name = name;
    return d;
  }

  std::shared_ptr<User> user;
  GetGameHallDataResult overview;
  bool failNext = false;
  int loads = 0;
  std::vector<Pushed> pushed;
  std::vector<std::string> errors, successes, reported;
  std::function<void()> chooserPopped;
  std::shared_ptr<GamePageState> state;
};

TEST_F(GameHallState, TheHallForATrainingBook) {
  // An empty `dict` means that no book is chosen, and an empty `hallId` that no hall may be found.
  struct Case {
    const char* what;
    std::vector<HallGroupVo> groups;
    std::optional<std::string> dict;
    std::optional<std::string> hallId;
  };
  // In the first case neither group name nor any hall name lies inside "CET四级核心词", so the shared
  // "四级" has to lead to the second group and its first hall, b1. An empty group name is contained
  // in any string, hence e1. In the fourth case hall "雅思" is part of "雅思词汇" and sits in the first
  // group, so h1 beats the second group although that group's name equals the book's: each group
  // is finished, halls included, before the next is tried.
  const std::vector<Case> cases = {
      {"the exam keyword after a failed name pass",
       {groupOf("大学英语", {hallNamed("a1", "大学英语一")}), groupOf("四级专区", {hallNamed("b1", "四级闯关"), hallNamed("b2", "冲刺")})},
       "CET四级核心词", "b1"},
      {"an empty group name matches every book",
       {groupOf("雅思", {hallNamed("a1", "雅思厅")}), groupOf("", {hallNamed("e1", "综合厅")})}, "四级词汇", "e1"},
      {"a matching group without halls goes on to hall names and later groups",
       {groupOf("四级", {}), groupOf("其他", {hallNamed("c1", "核心")})}, "四级核心", "c1"},
      {"an earlier group's hall name wins over a later group name",
       {groupOf("综合", {hallNamed("h1", "雅思")}), groupOf("雅思词汇", {hallNamed("k1", "高分")})}, "雅思词汇", "h1"},
      {"the name pass ignores case both ways", {groupOf("大学", {hallNamed("x", "大学")}), groupOf("IELTS", {hallNamed("i1", "i")})},
       "ielts 核心", "i1"},
      {"no book: the first hall of the first group with halls", {groupOf("空", {}), groupOf("B", {hallNamed("f1", "B1")})},
       std::nullopt, "f1"},
      {"nothing fits: the first hall", {groupOf("空", {}), groupOf("B", {hallNamed("f1", "B1")})}, "随便", "f1"},
      {"no groups: none", {}, "四级", std::nullopt},
  };
  // One state serves all the cases; `load` replaces the halls each time, so nothing of the
  // previous case remains to match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.groups);
    std::optional<Dict> dict;
    if (c.dict) dict = dictNamed(*c.dict);
    const auto hall = state->findBestHallForDict(dict);
    // Stops the test when only one side has a value, since the next check dereferences both.
    ASSERT_EQ(hall.has_value(), c.hallId.has_value());
    if (hall) EXPECT_EQ(hall->id, *c.hallId);
  }
}

TEST_F(GameHallState, RoomNumbersAreTrimmedDecimalIntegers) {
  struct Case {
    const char* text;
    std::optional<long long> id;
  };
  // "0042" is read as decimal 42, not as octal 34. "10a" and "1 2" are refused whole instead of
  // yielding the leading 10 or 1. A minus sign is accepted, so -7 comes through: parsing sets no
  // lower bound.
  for (const Case c : {Case{" 1024 ", 1024}, Case{"0042", 42}, Case{"10a", std::nullopt}, Case{"", std::nullopt},
                       Case{"  ", std::nullopt}, Case{"1 2", std::nullopt}, Case{"-7", -7}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GamePageState::parseRoomId(c.text), c.id);
  }
}

TEST_F(GameHallState, HallRowsAndTheTrainingCardPushTheirArguments) {
  load({groupOf("四级专区", {hallNamed("b1", "四级闯关")})});
  const GameHallVo hall = hallNamed("b1", "四级闯关");
  using Options = std::map<std::string, std::string>;

  // No game was selected yet, so this also fixes the default: bubble, which is served by the
  // "/russia" route. Plain matching sends no "mode" option.
  state->matchIn(hall);
  EXPECT_EQ(pushed.back().location, "/russia");
  EXPECT_EQ(lastArgs().hall.id, "b1");
  EXPECT_EQ(lastArgs().exceptRoom, std::nullopt);
  EXPECT_EQ(lastArgs().options, (Options{{"gameMode", "bubble"}}));

  state->selectGame("brick");
  state->createPrivateRoomIn(hall);
  EXPECT_EQ(pushed.back().location, "/brick");
  EXPECT_EQ(lastArgs().options, (Options{{"mode", "createPrivate"}, {"gameMode", "brick"}}));
  // The id travels as a number and is written out again, so the leading zeros typed by the user
  // are gone: "0042" arrives as "42".
  state->joinRoomIn(hall, *GamePageState::parseRoomId("0042"));
  EXPECT_EQ(lastArgs().options, (Options{{"joinRoomId", "42"}, {"gameMode", "brick"}}));

  // No book: the screen opens the selector and nothing is pushed.
  const auto before = pushed.size();
  // False tells the caller that a book is still needed; true, as in the last step of this test,
  // means the request was dealt with even if nothing was pushed.
  EXPECT_FALSE(state->startTrainingBattle());
  EXPECT_EQ(pushed.size(), before);
  state->chooseTrainingDict(dictNamed("CET四级核心词"));
  EXPECT_EQ(successes.back(), "已选定特训词书:《CET四级核心词》");
  EXPECT_TRUE(state->startTrainingBattle());
  EXPECT_EQ(pushed.back().location, "/brick");
  EXPECT_EQ(lastArgs().options,
            (Options{{"gameMode", "brick"}, {"dictId", "d-CET四级核心词"}, {"dictName", "CET四级核心词"}}));

  state->selectGame("monster");
  EXPECT_TRUE(state->startTrainingBattle());
  EXPECT_EQ(pushed.back().location, "/monster");
  using MonsterArgs = std::map<std::string, std::optional<std::string>>;
  // The monster screen gets a plain map with optional values instead of GameRouteArgs, so
  // `lastArgs` would throw here. No hall is passed.
  EXPECT_EQ(std::any_cast<MonsterArgs>(pushed.back().extra),
            (MonsterArgs{{"dictId", "d-CET四级核心词"}, {"dictName", "CET四级核心词"}}));

  // Without halls a training battle only says so.
  state->selectGame("bubble");
  // The chosen book survives this load, so the battle gets past the book check and stops at the
  // missing hall.
  load({});
  const auto count = pushed.size();
  EXPECT_TRUE(state->startTrainingBattle());
  EXPECT_EQ(pushed.size(), count);
  EXPECT_EQ(errors.back(), "暂无可用的游戏对战场次");
}

TEST_F(GameHallState, AFailedLoadShowsTheErrorAndAReloadKeepsTheGroupsStates) {
  overview.hallGroups = {groupOf("A", {hallNamed("a", "a")}), groupOf("B", {hallNamed("b", "b")})};
  // A second load while one runs sends nothing.
  detach(state->loadData());
  // The first load is still suspended in the loader at this point. A second request would raise
  // `loads` to 2.
  detach(state->loadData());
  EXPECT_TRUE(state->loading());
  test::iterateUntil([&] { return !state->loading(); }, 5s);
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(state->groupExpanded("A")) << "a group starts expanded";
  state->toggleGroup("A");
  EXPECT_FALSE(state->groupExpanded("A"));

  // The failing load must set the error and report its scene, yet leave the groups of the earlier
  // load in place.
  failNext = true;
  runUntilComplete(state->loadData());
  EXPECT_EQ(state->loadError(), std::optional<std::string>("网络连接失败，请检查设置后重试"));
  EXPECT_EQ(reported, std::vector<std::string>{"getGameHallData"});
  EXPECT_TRUE(state->hallOverview().has_value()) << "the last data stays";

  failNext = false;
  // A and B come back with the same names, so A's collapsed state has to be found again, while C
  // has no remembered state and starts expanded.
  overview.hallGroups.push_back(groupOf("C", {hallNamed("c", "c")}));
  runUntilComplete(state->loadData());
  EXPECT_EQ(state->loadError(), std::nullopt);
  EXPECT_EQ(state->hallOverview()->hallGroups.size(), 3u);
  EXPECT_FALSE(state->groupExpanded("A")) << "kept through the reload";
  EXPECT_TRUE(state->groupExpanded("B"));
  EXPECT_TRUE(state->groupExpanded("C"));
}

TEST_F(GameHallState, TrainingBooksAndTheChoiceAmongThem) {
  // The last argument is the creation time. The two reserved books have the lowest times of all, 1
  // and 2, so only their special rank can put them first; "新单" (9) then precedes "旧单" (3). "在学自建"
  // (20) would lead the rest but is being learned, and "别人的" belongs to u2.
  book("sys1", "四级核心", "15118", 10);
  book("sys2", "六级核心", "15118", 11);
  book("raw", "生词本", "u1", 1);
  book("mastered", "已掌握", "u1", 2);
  book("old", "旧单", "u1", 3);
  book("new", "新单", "u1", 9);
  book("mine-learnt", "在学自建", "u1", 20);
  book("other", "别人的", "u2", 30);
  learn("sys2");
  learn("mine-learnt");
  runUntilComplete(state->loadUserTrainingDicts());
  EXPECT_EQ(names(state->customDicts()), (std::vector<std::string>{"生词本", "已掌握", "新单", "旧单"}))
      << "own books, the reserved two first, then newest; without the learning ones";
  ASSERT_EQ(state->learningDicts().size(), 2u);
  ASSERT_TRUE(state->trainingDict());
  // Compared with the front of the list instead of a fixed id, so the test does not depend on how
  // the two learning books are ordered.
  EXPECT_EQ(state->trainingDict()->id, state->learningDicts().front().id) << "the first learning book";

  // A listed choice stays.
  state->chooseTrainingDict(state->customDicts()[2]);
  runUntilComplete(state->loadUserTrainingDicts());
  EXPECT_EQ(state->trainingDict()->id, "new");

  // Back from the chooser: the chosen book is gone, a new learning book takes its place.
  state->openDictChooser();
  ASSERT_TRUE(chooserPopped);
  db->dicts().deleteWhere(R"("id" = 'new')");
  // Only the learning row goes; the book itself stays. It therefore moves to the own books, where
  // its creation time 20 puts it ahead of "旧单" with 3.
  db->learningDicts().deleteWhere(R"("dict_id" = 'mine-learnt')");
  learn("sys1");
  chooserPopped();
  // The callback returns nothing to wait for, so the loop is turned until the choice has moved off
  // the deleted book.
  test::iterateUntil([&] { return state->trainingDict()->id != "new"; }, 5s);
  ASSERT_TRUE(state->trainingDict());
  EXPECT_TRUE(state->trainingDict()->id == "sys1" || state->trainingDict()->id == "sys2");
  EXPECT_EQ(state->trainingDict()->id, state->learningDicts().front().id);
  EXPECT_EQ(names(state->customDicts()), (std::vector<std::string>{"生词本", "已掌握", "在学自建", "旧单"}));

  // With both lists empty an earlier choice stays.
  db->learningDicts().deleteWhere("1 = 1");
  db->dicts().deleteWhere(R"("owner_id" = 'u1')");
  // A copy, because the reload may replace the book it is read from.
  const std::string kept = state->trainingDict()->id;
  runUntilComplete(state->loadUserTrainingDicts());
  EXPECT_TRUE(state->learningDicts().empty());
  EXPECT_TRUE(state->customDicts().empty());
  ASSERT_TRUE(state->trainingDict());
  EXPECT_EQ(state->trainingDict()->id, kept);
}

TEST_F(GameHallState, GuestsAndStaff) {
  EXPECT_FALSE(state->isGuest());
  EXPECT_FALSE(state->monsterEntryVisible());
  // Either staff flag is enough alone, so each is tried with the other one off.
  user->isAdmin = true;
  EXPECT_TRUE(state->monsterEntryVisible());
  user->isAdmin = false;
  user->isSuperAdmin = true;
  EXPECT_TRUE(state->monsterEntryVisible());
  // The id alone makes a guest; the staff flag set above is still on.
  user->id = "guest";
  EXPECT_TRUE(state->isGuest());
  EXPECT_EQ(state->targetGameRoute(), "/russia");
  state->selectGame("brick");
  EXPECT_EQ(state->targetGameRoute(), "/brick");
}

}  // namespace
}  // namespace vokra
