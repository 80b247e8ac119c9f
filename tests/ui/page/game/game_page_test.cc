// The game hall over its state with a scripted hall loader and a real database file: real clicks and
// keys drive it; the test reads what it pushes and saves a picture of each view under build/tests/.
#include "app/page/game/game_page.h"

#include <gtest/gtest.h>

#include "app/page/game/turning_arrow.h"
#include "engine/async/runtime.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/game_hall_rows.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/appearance_choice_steps.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Options = std::map<std::string, std::string>;

using test::groupOf;
using test::hallNamed;

// Exercises the hall from load to route push, with network and navigation replaced by fixture
// fields and lists, while training books come from the test database. show() wires a GamePageState
// to those fields, starts it, puts a GamePage over it and returns once the first load has ended,
// successfully or not. A test then clicks, waits until the state or a named widget has changed,
// and reads the records. User flags, halls and the failure switch must be set before the show() or
// reload meant to see them.
class GameHallScreen : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    ui.window.resize(430, 900);
    user = std::make_shared<User>();
    user->id = "u1";
    // Tests address groups by position and halls by id: group 0 holds a1, group 1 holds b1 and b2.
    overview.hallGroups = {groupOf("大学英语", {hallNamed("a1", "大学英语一")}),
                           groupOf("四级专区", {hallNamed("b1", "四级闯关"), hallNamed("b2", "四级冲刺")})};
  }
  // The page goes before the state it shows, and the state before the database it queries. A test
  // that has discarded its page sets the pointer to null so that it is not discarded twice.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    state.reset();
    DaoFileTest::TearDown();
  }
  GamePage& show() {
    GamePageState::Collaborators c;
    c.database = [] { return MyDatabase::instance(); };
    c.getGameHallData = [this]() -> Task<GetGameHallDataResult> {
      // Counted before the failure check, so failed loads are included in the total.
      ++loads;
      // Yielding keeps the load asynchronous, so the page can be built while it is still under
      // way.
      co_await engine::yieldToLoop();
      // The flag is not reset here: loads go on failing until the test clears it.
      if (failNext) throw std::runtime_error("offline");
      co_return overview;
    };
    // The user object is shared with the fixture, so a test changes its id or staff flags in place
    // before calling show().
    c.loggedInUser = [this] { return user; };
    c.push = [this](const std::string& location, std::any extra) { pushed.emplace_back(location, std::move(extra)); };
    // Errors and successes land in the same list, so a check on toasts tells the text but not the
    // kind.
    c.toastError = [this](const std::string& t) { toasts.push_back(t); };
    c.toastSuccess = [this](const std::string& t) { toasts.push_back(t); };
    c.reportNetworkError = [](std::exception_ptr, const std::string&) {};
    state = GamePageState::create(std::move(c));
    state->start();
    GamePage::Options o;
    o.goLogin = [this] { ++logins; };
    page = Gtk::make_managed<GamePage>(state, o);
    ui.root.pack_start(*page, true, true);
    page->show();
    // Waits for the end of loading rather than for halls, since a guest or a failed load never
    // shows any.
    test::iterateUntil([&] { return !state->loading(); }, 5s);
    ui.settle();
    return *page;
  }
  void book(const std::string& id, const std::string& name, const std::string& owner) {
    // The final 30 is the word count that the selector's hint later shows as "共 30 词".
    test::insertBook(*db, id, name, owner, 5, 30);
  }
  void learn(const std::string& dictId) { test::insertLearning(*db, "u1", dictId); }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  // Waits for the push a tap makes and reads its arguments.
  const GameRouteArgs& pushedGame(std::size_t count) {
    // count is the total of pushes since the test began, not those of the latest tap, which is why
    // later callers pass 2 or before + 1.
    if (!screen.settleWhen([&] { return pushed.size() >= count; }, 5s)) throw std::runtime_error("no push of a game");
    // The reference points into the last element of pushed. Read it before the next push, which
    // may move the elements; a push carrying another argument type makes the cast throw.
    return std::any_cast<const GameRouteArgs&>(pushed.back().second);
  }

  test::DialogTestWindow ui;
  // Declared after ui because it is built on ui.window. Clicks do not wait for their effect here,
  // so the tests state the condition they wait for.
  test::ScreenDriver screen{ui.window, {.afterClick = test::AfterClick::nothing}};
  std::shared_ptr<User> user;
  GetGameHallDataResult overview;
  bool failNext = false;
  int loads = 0, logins = 0;
  std::vector<std::pair<std::string, std::any>> pushed;
  std::vector<std::string> toasts;
  std::shared_ptr<GamePageState> state;
  GamePage* page = nullptr;
};

TEST_F(GameHallScreen, AGuestSeesOnlyTheLoginPrompt) {
  user->id = "guest";
  show();
  ui.snapshot("game-hall-guest.png");
  EXPECT_EQ(label("e2e_game_guest_title"), "单词PK竞技场");
  EXPECT_EQ(label("e2e_game_guest_text"), "实时对战功能需登录后方可体验，快来与全网学友一较高下吧！");
  EXPECT_EQ(ui.find("e2e_game_title"), nullptr);
  EXPECT_EQ(ui.find("e2e_game_halls"), nullptr);
  EXPECT_EQ(ui.find("e2e_game_tab_bubble"), nullptr);
  screen.click("e2e_game_login");
  ASSERT_TRUE(screen.settleWhen([&] { return logins == 1; }, 5s));
}

// Either staff flag alone is enough to bring the third tab; a learner with neither gets just the
// bubble and brick tabs.
TEST_F(GameHallScreen, StaffSeeTheThirdGameWhichHidesTheHalls) {
  struct Case {
    const char* what;
    bool admin, superAdmin, monster;
  };
  for (const Case c : {Case{"learner", false, false, false}, Case{"admin", true, false, true}, Case{"super", false, true, true}}) {
    SCOPED_TRACE(c.what);
    user->isAdmin = c.admin;
    user->isSuperAdmin = c.superAdmin;
    show();
    EXPECT_NE(ui.find("e2e_game_tab_bubble"), nullptr);
    EXPECT_NE(ui.find("e2e_game_tab_brick"), nullptr);
    EXPECT_EQ(ui.find("e2e_game_tab_monster") != nullptr, c.monster);
    if (c.monster) {
      screen.click("e2e_game_tab_monster");
      ASSERT_TRUE(screen.settleWhen([&] { return state->selectedGame() == "monster"; }, 5s));
      ui.snapshot("game-hall-monster.png");
      EXPECT_EQ(ui.find("e2e_game_halls"), nullptr);
      EXPECT_EQ(static_cast<Gtk::Button&>(screen.named("e2e_game_training_start")).get_label(), "▶ 开始守桥");
      EXPECT_EQ(label("e2e_game_training_tag"), "守桥特训");
      EXPECT_TRUE(screen.named("e2e_game_tab_monster").get_style_context()->has_class("gh-tab-selected"));
      EXPECT_FALSE(screen.named("e2e_game_tab_bubble").get_style_context()->has_class("gh-tab-selected"));
    }
    // Each case needs its own page: two pages in the window would answer to the same widget names,
    // and the lookups could find the old one.
    ui.discard(*page);
    page = nullptr;
  }
}

TEST_F(GameHallScreen, HallRowsPushTheGameScreensWithTheirArguments) {
  show();
  ui.snapshot("game-hall.png");
  EXPECT_EQ(label("e2e_game_title"), "单词乐园");
  screen.click("e2e_game_match_b1");
  const auto& match = pushedGame(1);
  EXPECT_EQ(pushed.back().first, "/russia");
  EXPECT_EQ(match.hall.id, "b1");
  EXPECT_EQ(match.exceptRoom, std::nullopt);
  EXPECT_EQ(match.options, (Options{{"gameMode", "bubble"}}));

  // The chosen game decides both the route and the gameMode option. Brick stays selected for the
  // rest of this test, so the joins below carry it as well.
  screen.click("e2e_game_tab_brick");
  ASSERT_TRUE(screen.settleWhen([&] { return state->selectedGame() == "brick"; }, 5s));
  screen.click("e2e_game_create_a1");
  const auto& create = pushedGame(2);
  EXPECT_EQ(pushed.back().first, "/brick");
  EXPECT_EQ(create.options, (Options{{"mode", "createPrivate"}, {"gameMode", "brick"}}));

  struct Case {
    const char* typed;
    const char* button;
    std::optional<std::string> joins;
  };
  // Spaces are trimmed and the number is normalised, so " 1024 " joins 1024 and "0042" joins 42.
  // "10a" is no number: the dialog closes without a push, just as it does for cancel and for a
  // click on the scrim.
  const Case cases[] = {{" 1024 ", "e2e_game_room_enter", "1024"},
                        {"0042", "e2e_game_room_enter", "42"},
                        {"10a", "e2e_game_room_enter", std::nullopt},
                        {"77", "e2e_game_room_cancel", std::nullopt},
                        {"55", "e2e_game_room_scrim", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Taken before the dialog opens, so a case that joins must add one push and the others must
    // leave the count alone.
    const auto before = pushed.size();
    screen.click("e2e_game_join_b2");
    ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_room_dialog") != nullptr; }, 5s));
    EXPECT_TRUE(screen.named("e2e_game_room_entry").is_focus()) << "focused at once";
    // The keys go to the window and reach the entry through its focus, without a click on it
    // first.
    test::typeKeys(ui.window, c.typed);
    if (std::string(c.typed) == "0042") ui.snapshot("game-hall-room-dialog.png");
    // The scrim is clicked near its corner, clear of the dialog lying over it.
    if (std::string(c.button) == "e2e_game_room_scrim") test::clickOn(ui.window, screen.named(c.button), 20, 20);
    else screen.click(c.button);
    ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_room_dialog") == nullptr; }, 5s));
    if (c.joins) {
      const auto& join = pushedGame(before + 1);
      EXPECT_EQ(join.hall.id, "b2");
      EXPECT_EQ(join.options, (Options{{"joinRoomId", *c.joins}, {"gameMode", "brick"}}));
    } else {
      EXPECT_EQ(pushed.size(), before);
    }
  }
}

TEST_F(GameHallScreen, AFailedLoadShowsTheErrorAndAReloadKeepsTheGroupsStates) {
  // The loads of this test up to the count below are: the first fails, the reload succeeds, the
  // direct loadData() fails and the second reload succeeds, which makes 4.
  failNext = true;
  show();
  ui.snapshot("game-hall-error.png");
  EXPECT_EQ(label("e2e_game_hall_error_text"), "网络连接失败，请检查设置后重试");
  failNext = false;
  screen.click("e2e_game_reload");
  ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_group_0") != nullptr; }, 5s));
  EXPECT_NE(ui.find("e2e_game_hall_b1"), nullptr) << "a group starts expanded";
  // Looks the arrow up afresh on each call, so no reference is kept across a reload that may
  // replace the widgets.
  auto arrow = [&](int group) -> TurningArrow& {
    return dynamic_cast<TurningArrow&>(screen.named("e2e_game_group_arrow_" + std::to_string(group)));
  };
  EXPECT_EQ(arrow(1).turn(), 1) << "pointing down";
  // The address is kept for comparison: finding the same widget after the click proves that the
  // card was not rebuilt.
  Gtk::Widget* card = &screen.named("e2e_game_group_1");
  screen.click("e2e_game_group_header_1");
  ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_hall_b1") == nullptr; }, 5s));
  EXPECT_EQ(&screen.named("e2e_game_group_1"), card) << "the card flips in place, so its arrow can turn";
  // The turn runs from 1 when expanded to 0 when collapsed. It is animated, so the end value is
  // waited for, and the other group's arrow must not move.
  ASSERT_TRUE(screen.settleWhen([&] { return arrow(1).turn() == 0; }, 5s));
  EXPECT_EQ(arrow(0).turn(), 1);

  failNext = true;
  // Starts a load without a click, since the reload button belongs to the error view. The task is
  // detached, and its end is noticed by the error appearing.
  detach(state->loadData());
  ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_hall_error") != nullptr; }, 5s));
  failNext = false;
  screen.click("e2e_game_reload");
  ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_group_0") != nullptr; }, 5s));
  EXPECT_EQ(loads, 4);
  EXPECT_EQ(ui.find("e2e_game_hall_b1"), nullptr) << "still collapsed";
  EXPECT_EQ(arrow(1).turn(), 0);
  EXPECT_NE(ui.find("e2e_game_hall_a1"), nullptr);
  screen.click("e2e_game_group_header_1");
  ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_hall_b2") != nullptr && arrow(1).turn() == 1; }, 5s));

  // A hall list without groups shows no card and no message.
  overview.hallGroups.clear();
  // One more failure brings up the reload button, through which the emptied list is then fetched.
  failNext = true;
  detach(state->loadData());
  ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_reload") != nullptr; }, 5s));
  failNext = false;
  screen.click("e2e_game_reload");
  // The error may disappear as soon as the reload starts, so the end of loading is part of the
  // condition.
  ASSERT_TRUE(screen.settleWhen([&] { return !state->loading() && ui.find("e2e_game_hall_error") == nullptr; }, 5s));
  EXPECT_EQ(ui.find("e2e_game_group_0"), nullptr);
  EXPECT_EQ(ui.find("e2e_game_hall_loading"), nullptr);
  EXPECT_NE(ui.find("e2e_game_halls"), nullptr);
}

TEST_F(GameHallScreen, TheSelectorChoosesATrainingBookForABattle) {
  show();
  EXPECT_EQ(label("e2e_game_dict_name"), "《点击选择特训词书》");
  EXPECT_EQ(label("e2e_game_dict_hint"), "挑选正在学习或自定义的词书进行对战");
  // With no book chosen, the start button opens the selector instead of pushing a battle.
  screen.click("e2e_game_training_start");
  ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_sheet") != nullptr; }, 5s));
  EXPECT_NE(ui.find("e2e_game_sheet_empty"), nullptr);
  EXPECT_TRUE(pushed.empty());
  screen.click("e2e_game_sheet_close");
  ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_sheet") == nullptr; }, 5s));

  // The two books qualify in different ways: cet4 belongs to another owner but is being learned,
  // while raw is not being learned but belongs to u1.
  book("cet4", "CET四级核心词", "15118");
  book("raw", "生词本", "u1");
  learn("cet4");
  // The rows were inserted after the page had loaded its books, so the list is read again and run
  // to its end before the labels are checked.
  runUntilComplete(state->loadUserTrainingDicts());
  ui.settle();
  EXPECT_EQ(label("e2e_game_dict_name"), "《CET四级核心词》") << "the first learning book";
  EXPECT_EQ(label("e2e_game_dict_hint"), "已选定 · 共 30 词 · 点击可切换");
  screen.click("e2e_game_change_dict");
  ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_sheet") != nullptr; }, 5s));
  ui.snapshot("game-hall-selector.png");
  screen.click("e2e_game_dict_raw");
  // The choice is checked for null first because this condition is polled while the selection may
  // still be changing.
  ASSERT_TRUE(screen.settleWhen([&] { return state->trainingDict() && state->trainingDict()->id == "raw"; }, 5s));
  EXPECT_EQ(toasts.back(), "已选定特训词书:《生词本》");
  EXPECT_EQ(label("e2e_game_dict_name"), "《生词本》");

  screen.click("e2e_game_dict_area");  // the name and hint open the selector too
  ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_sheet") != nullptr; }, 5s));
  screen.click("e2e_game_dict_cet4");
  ASSERT_TRUE(screen.settleWhen([&] { return state->trainingDict()->id == "cet4"; }, 5s));
  screen.click("e2e_game_training_start");
  const auto& battle = pushedGame(1);
  EXPECT_EQ(pushed.back().first, "/russia");
  EXPECT_EQ(battle.hall.id, "b1") << "the keyword 四级 finds the first hall of 四级专区";
  // The chosen book travels as id and name beside the game mode; the hall is a separate argument.
  EXPECT_EQ(battle.options, (Options{{"gameMode", "bubble"}, {"dictId", "cet4"}, {"dictName", "CET四级核心词"}}));

  // The sheet lies over the whole window, so it goes with the page.
  screen.click("e2e_game_change_dict");
  ASSERT_TRUE(screen.settleWhen([&] { return ui.find("e2e_game_sheet") != nullptr; }, 5s));
  ui.discard(*page);
  page = nullptr;
  ui.settle();
  EXPECT_EQ(ui.find("e2e_game_sheet"), nullptr);
  EXPECT_EQ(ui.find("e2e_game_sheet_scrim"), nullptr);
}

// The hall's sheet and arrows follow a look chosen while it shows, in place: its texts take the new
// style's ink and the larger size, and the chosen game stays chosen.
TEST_F(GameHallScreen, ALookChosenWhileTheHallShowsRestylesItInPlace) {
  show();
  screen.click("e2e_game_tab_brick");
  ASSERT_TRUE(screen.settleWhen([&] { return state->selectedGame() == "brick"; }, 5s));
  // Measured before the scale changes, so the growth is compared with this same title and needs no
  // fixed pixel size.
  const int height = screen.named("e2e_game_title").get_allocated_height();
  test::chooseStyle(ui, AppThemeStyle::midnight);
  test::chooseScale(ui, AppFontScale::large);
  ui.snapshot("game-hall-midnight-large.png");
  const Color ink = AppThemeConfig::of(AppThemeStyle::midnight).textPrimary;
  // Room for "#", six lower-case hex digits and the terminator, the form in which colourOf gives a
  // colour.
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", ink.red(), ink.green(), ink.blue());
  for (const char* name : {"e2e_game_title", "e2e_game_showcase_title", "e2e_game_dict_name"})
    EXPECT_EQ(test::colourOf(screen.named(name)), hex) << name;
  EXPECT_GT(screen.named("e2e_game_title").get_allocated_height(), height);
  EXPECT_EQ(state->selectedGame(), "brick");
  EXPECT_TRUE(screen.named("e2e_game_tab_brick").get_style_context()->has_class("gh-tab-selected"));
}

}  // namespace
}  // namespace vokra
