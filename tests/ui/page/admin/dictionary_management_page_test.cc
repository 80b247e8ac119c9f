// The system dictionary page opened from the admin console's card over the real REST client and the
// fake admin server: the cards by rate with their texts, the details dialog, typing into the search
// field with real keys and the refresh that shows the whole list again, the edit page with its
// drop-down and hall chips driven by keys and clicks, its save and its cancel (both reloading the
// list), the server's refusal, and the gate.
#include "app/page/admin/dictionary_management/dictionary_management_widget.h"

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/page/admin/dictionary_management/edit_dictionary_page.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/util/completion.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/page/admin/wheel_over_form.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;

// One book as the server's list gives it. Only the id, the name and the rate vary; the other
// values are fixed, so the tests can expect 1200 words and 8 users on any card. A test that needs
// another value overwrites the key before handing the book to the fake server.
nlohmann::json bookJson(const std::string& id, const std::string& name, double rate) {
  return {{"id", id},          {"name", name},         {"ownerId", "15118"},        {"isShared", true},
          {"isReady", true},   {"visible", true},      {"wordCount", 1200},         {"popularityLimit", nullptr},
          {"createTime", 1700000000000},               {"userSelectionCount", 8},   {"totalUsers", 64},
          {"selectionRate", rate},                     {"targetDictGroupId", nullptr}, {"targetGameHallIds", nullptr}};
}

// The pairs are hall id and shown name. The group's id doubles as its name, and the hall ids come
// back in the names of the edit page's chips: h3 is found as e2e_edit_dict_halls_chip_h3.
nlohmann::json hallGroup(const std::string& id, const std::vector<std::pair<std::string, std::string>>& halls) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [hallId, name] : halls)
    list.push_back({{"id", hallId}, {"gameType", "RUSSIA"}, {"hallName", name}, {"dictGroup", {{"id", "g"}, {"name", "g"}}},
                    {"basePoint", 0}, {"displayOrder", 0}, {"userCount", 0}});
  return {{"id", id}, {"gameType", "RUSSIA"}, {"groupName", id}, {"displayOrder", 0}, {"gameHalls", list}, {"userCount", 0}};
}

// A row of the local group table. A parent of nullopt makes a root, and the index is the display
// position, which the edit page follows instead of the order of the rows.
DictGroup groupRow(std::string id, std::string name, std::optional<std::string> parent, std::int64_t index) {
  const DateTime t = DateTime::local(2024, 1, 1);
  return DictGroup{.id = std::move(id), .name = std::move(name), .parentId = std::move(parent), .displayIndex = index,
                   .createTime = t, .updateTime = t};
}

// Drives the real pages by widget names. The members are built in the order declared and destroyed
// in reverse: the fake admin server and the session need the server before them, and the navigator
// and the view need the router.
class DictionaryManagementPageTest : public testing::Test {
 protected:
  void SetUp() override {
    PageNavigator::install(navigator);
    registerAdminPage(router, ui.overlay);
    // The edit page's sync and local groups are the test's; its REST calls are real.
    registerDictionaryManagementScreen(router, [this] {
      // Starts from the app's own dependencies and swaps two of them, so whatever is not replaced
      // here keeps its real behaviour.
      auto d = editDictionaryAppDeps();
      // Reports success without waiting and counts the calls, so a test can tell that opening the
      // edit page synced exactly once. The lambda uses the fixture through this and must not be
      // called after the fixture is gone.
      d.syncAndWait = [this]() -> Task<SyncResult> {
        ++syncs;
        co_return SyncResult{.outcome = SyncOutcome::success};
      };
      // Reads the rows when called, not when registered, so a test may change them before it opens
      // the edit page.
      d.readDictGroups = [this]() -> Task<std::vector<DictGroup>> { co_return rows; };
      return d;
    });
    // Two groups, so the chips must come from more than one: h1 and h2 belong to the first, h3 to
    // the second.
    admin.setHallGroups(nlohmann::json::array(
        {hallGroup("hg-1", {{"h1", "一号厅"}, {"h2", "二号厅"}}), hallGroup("hg-2", {{"h3", "三号厅"}})}));
    ui.root.pack_start(view, true, true);
    view.show();
  }
  void TearDown() override {
    // The picture is taken before the navigation below, while the window still shows the state
    // that failed.
    if (HasFailure())
      ui.snapshot(std::string("dicts-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    router.go("/first");
    // Popped pages are destroyed when the transition ends; the view lets go of pages it still holds.
    test::iterateUntil([&] { return !view.transitionRunning(); }, std::chrono::seconds(5));
    test::settleWithin(300ms);
    // These registrations are made through static calls and would outlive the fixture, while the
    // builders from SetUp refer to its router and overlay. Empty builders take their place, after
    // the pages are gone.
    for (const char* l : {"/admin", "/golden_master", "/admin_image_review", "/page_viewer"}) ScreenRegistry::registerScreen(l, {});
    for (const char* s : {"CdnManagementPage", "AliyunResourceManagementPage", "UserManagementWidget",
                          "FeedbackManagementWidget", "DictionaryManagementWidget"})
      AdminScreens::registerScreen(s, {});
    // The snack bars, the navigator and the logged-in user are shared by the whole process, so the
    // next test would otherwise start with this one's.
    SnackBars::install(nullptr);
    PageNavigator::install(nullptr);
    Global::loggedInUser.reset();
    Global::currentUserId.reset();
  }
  // Sets the local user row only. Global::currentUserId is left alone, which lets the refusal test
  // give the two different identities.
  void logIn(const std::string& id, bool isAdmin) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = isAdmin;
    Global::loggedInUser = u;
  }
  // As staff do: the console, then its card "系统词典"; returns once the first answer is shown.
  void openFromConsole() {
    logIn(test::FakeAdminServer::kTestAdminId, true);
    router.push("/admin");
    ui.settle();
    test::clickOn(ui.window, screen.named("e2e_admin_card_3"));
    // The page does not exist until the click has been handled, so the pointer is tested before
    // its state is read.
    test::iterateUntil([&] { return page() && page()->state().answers() >= 1; }, 5s);
    ui.settle();
    // The tests send real key events, which need the window to hold the keyboard focus.
    test::focusWindow(ui.window);
  }
  // Null both when no widget has the name and when it has another type. The waiting loops rely on
  // this to see a page appear or go. Fetch the pointer anew after navigation instead of keeping
  // it.
  DictionaryManagementWidget* page() { return dynamic_cast<DictionaryManagementWidget*>(ui.find("e2e_dicts_page")); }
  EditDictionaryPage* editPage() { return dynamic_cast<EditDictionaryPage*>(ui.find("e2e_edit_dict_page")); }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }
  std::vector<test::RecordedRequest> loads() { return server.requestsTo("/getSystemDictsWithStats.do"); }
  std::vector<test::RecordedRequest> saves() { return server.requestsTo("/updateSystemDict.do"); }
  // The number is the total of answers since the page was made, not how many more to wait for:
  // opening gives 1, a refresh or the first return from the edit page 2, the second return 3.
  void waitForAnswers(std::uint64_t n) {
    test::iterateUntil([&] { return page() && page()->state().answers() >= n; }, 5s);
    ui.settle();
  }
  std::string snackText() { return test::labelText(ui.window, "e2e_snack_bar_text"); }
  // The edit page of card `index`, once its options have arrived.
  void openEditPage(int index) {
    screen.click("e2e_dict_edit_" + std::to_string(index));
    // The page is there before its options are, so the wait is for the hall groups to hold a
    // value; clicking a chip earlier would find nothing.
    test::iterateUntil([&] { return editPage() && editPage()->state().hallGroups().has_value(); }, 5s);
    ui.settle();
  }
  // Reads the text column of the model row by row, so the entries and their order are known
  // without opening the drop-down.
  std::vector<std::string> comboEntries(Gtk::ComboBoxText& combo) {
    std::vector<std::string> out;
    auto model = combo.get_model();
    for (const auto& row : model->children()) {
      Glib::ustring value;
      row.get_value(0, value);
      out.push_back(value);
    }
    return out;
  }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  AppRouter router;
  std::shared_ptr<RouterPageNavigator> navigator = std::make_shared<RouterPageNavigator>(router);
  RouterView view{router};
  // Only A and B are expected in the drop-down: the root and the 职称 group are left out. B stands
  // before A here but has display index 2 against 1, so an unsorted list would fail the test.
  std::vector<DictGroup> rows = {groupRow("r", "root", std::nullopt, 0), groupRow("t", "职称", "r", 0),
                                 groupRow("gb", "B", "r", 2), groupRow("ga", "A", "r", 1)};
  int syncs = 0;
};

// The books are added with the rates 3.0, 12.5 and 7.25, an order that is neither rising nor
// falling, so the cards match only if the page sorts them from the highest rate down.
TEST_F(DictionaryManagementPageTest, TheCardsComeByRateAndTheDetailsShowEveryField) {
  admin.addSystemDict(bookJson("low", "三级词汇", 3.0));
  auto editing = bookJson("high", "四级词汇", 12.5);
  editing["isReady"] = false;
  admin.addSystemDict(editing);
  admin.addSystemDict(bookJson("mid", "六级词汇", 7.25));
  openFromConsole();
  EXPECT_EQ(router.top().path, "系统词典");
  // The titles of all app bars in the window are collected, and the last one is taken as that of
  // the page on top.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_app_bar_title").back(), "系统词典管理");
  EXPECT_EQ(screen.named("e2e_dicts_refresh").get_tooltip_text(), "刷新");
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_dicts_search")).get_placeholder_text(), "搜索词典名称...");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_dict_name"), (std::vector<std::string>{"四级词汇", "六级词汇", "三级词汇"}));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_dict_status"), (std::vector<std::string>{"编辑中", "就绪", "就绪"}));
  // The value 7.25 is exact in binary, so it is a true tie at one decimal. The card must round it
  // up to 7.3%; rounding halves to even, as printf commonly does, would give 7.2%.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_dict_stat_value_rate"), (std::vector<std::string>{"12.5%", "7.3%", "3.0%"}));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_dict_stat_value_words").front(), "1200");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_dict_stat_value_users").front(), "8");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_dict_stat_label_rate").front(), "选择率");
  ui.snapshot("dicts-list.png");

  // The number counts the cards as shown, so 0 is the book with the highest rate, though it was
  // added second.
  screen.click("e2e_dict_details_0");
  screen.named("e2e_dict_details_dialog");
  EXPECT_EQ(text("e2e_dict_details_title"), "词典详情");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_dict_detail_label"),
            (std::vector<std::string>{"词典名称:", "词典ID:", "单词数量:", "选择用户数:", "总用户数:", "选择率:", "词典状态:",
                                      "可见性:", "创建时间:"}));
  const auto values = test::labelTexts(ui.window, "e2e_dict_detail_value");
  // Ends the test before the lines below index into a shorter list. The values stand in the order
  // of the labels above: 1 is the id, 5 the rate, 6 the status, 7 the visibility.
  ASSERT_EQ(values.size(), 9u);
  EXPECT_EQ(values[1], "high");
  // The dialog gives two decimals where the card gives one: 12.50% here, 12.5% there.
  EXPECT_EQ(values[5], "12.50%");
  EXPECT_EQ(values[6], "编辑中");
  EXPECT_EQ(values[7], "可见");
  ui.snapshot("dicts-details.png");
  screen.click("e2e_dict_details_close");
  test::iterateUntil([&] { return ui.find("e2e_dict_details_dialog") == nullptr; }, 5s);
  EXPECT_EQ(ui.find("e2e_dict_details_dialog"), nullptr);
}

// The rates 4 to 1 keep the cards in the order of adding, so each expected list shows the effect
// of the filter alone.
TEST_F(DictionaryManagementPageTest, TypedTextFiltersAndRefreshShowsTheWholeListWithTheTextKept) {
  admin.addSystemDict(bookJson("1", "xabcx", 4));
  admin.addSystemDict(bookJson("2", "a-b-c list", 3));
  admin.addSystemDict(bookJson("3", "cba", 2));
  admin.addSystemDict(bookJson("4", "系统词书", 1));
  openFromConsole();
  screen.click("e2e_dicts_search");
  // This reference is used to the end of the test, across typing and a reload, so the page has to
  // keep the same entry widget and change only the cards.
  auto& entry = dynamic_cast<Gtk::Entry&>(screen.named("e2e_dicts_search"));
  ASSERT_TRUE(test::holdsFocus(ui.window, entry));
  // A capital letter and a trailing blank must not matter. The match also passes over the hyphens
  // of "a-b-c list", but "cba" drops out because its letters come in another order.
  test::typeKeys(ui.window, "Abc ");
  ui.settle();
  EXPECT_EQ(entry.get_text(), "Abc ");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_dict_name"), (std::vector<std::string>{"xabcx", "a-b-c list"}));
  EXPECT_TRUE(test::holdsFocus(ui.window, entry)) << "the field keeps the focus while the cards change";
  ui.snapshot("dicts-search.png");

  test::typeKeys(ui.window, "z");
  ui.settle();
  EXPECT_EQ(text("e2e_dicts_empty_text"), "未找到匹配的词典");
  EXPECT_EQ(ui.find("e2e_dicts_empty_hint"), nullptr) << "no second line while books exist";

  // The reload keeps the text in the field but does not apply it: "Abc z" matched nothing a moment
  // ago, and now all four books are listed.
  screen.click("e2e_dicts_refresh");
  waitForAnswers(2);
  EXPECT_EQ(loads().size(), 2u);
  EXPECT_EQ(entry.get_text(), "Abc z");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_dict_name").size(), 4u) << "the reload shows the whole list";

  // The clear button, clicked where it is drawn, then Chinese typed into the field.
  GdkRectangle icon{};
  // GTK gives the icon's area in the entry's own coordinates, which the click below takes as
  // offsets from the entry. A width of zero would mean that no clear button is drawn, so the test
  // stops there.
  gtk_entry_get_icon_area(entry.gobj(), GTK_ENTRY_ICON_SECONDARY, &icon);
  ASSERT_GT(icon.width, 0);
  test::clickOn(ui.window, entry, icon.x + icon.width / 2, icon.y + icon.height / 2);
  ui.settle();
  EXPECT_EQ(entry.get_text(), "");
  screen.click("e2e_dicts_search");  // the refresh button took the focus
  test::typeKeys(ui.window, "词书");
  ui.settle();
  EXPECT_EQ(entry.get_text(), "词书");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_dict_name"), std::vector<std::string>{"系统词书"});
}

TEST_F(DictionaryManagementPageTest, NoBooksAtAllShowTheEmptyStateWithItsSecondLine) {
  openFromConsole();
  EXPECT_EQ(text("e2e_dicts_empty_text"), "暂无系统词典");
  EXPECT_EQ(text("e2e_dicts_empty_hint"), "系统词典管理功能开发中...");
  ui.snapshot("dicts-empty.png");
}

// The book starts with an unknown group, one chosen hall and a limit. The group, the halls, the
// name and the ready switch are changed; the limit of 4000 is never touched and must still come
// back in the save.
TEST_F(DictionaryManagementPageTest, TheEditPageOffersTheGroupsAndSavesTheChosenValuesInOrder) {
  auto book = bookJson("d1", "四级词汇", 12.5);
  book["targetDictGroupId"] = "zz";
  book["targetGameHallIds"] = {"h3"};
  book["popularityLimit"] = 4000;
  admin.addSystemDict(book);
  openFromConsole();
  openEditPage(0);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(router.top().path, "编辑词典");
  EXPECT_TRUE((screen.named("e2e_edit_dict_tabs_0").get_state_flags() & Gtk::STATE_FLAG_CHECKED) != 0) << "词典设置 first";
  EXPECT_EQ(ui.find("e2e_edit_dict_word_tab_empty"), nullptr) << "the word tab is not shown yet";
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_edit_dict_name")).get_text(), "四级词汇");
  EXPECT_EQ(text("e2e_edit_dict_subtitle_ready"), "用户可以选择此词典");
  EXPECT_EQ(text("e2e_edit_dict_subtitle_visible"), "用户可以看到此词典");
  auto& combo = dynamic_cast<Gtk::ComboBoxText&>(screen.named("e2e_edit_dict_group"));
  EXPECT_EQ(comboEntries(combo), (std::vector<std::string>{"不加入选书分组", "A", "B"}));
  EXPECT_EQ(combo.get_active_text(), "不加入选书分组") << "an unknown group id shows no group";
  // The drop-down falls back to its first entry for display only. The state keeps the stored id,
  // so showing the page does not by itself change the book's group.
  EXPECT_EQ(editPage()->state().selectedGroupId(), "zz");
  EXPECT_TRUE((screen.named("e2e_edit_dict_halls_chip_h3").get_state_flags() & Gtk::STATE_FLAG_CHECKED) != 0);
  EXPECT_FALSE((screen.named("e2e_edit_dict_halls_chip_h1").get_state_flags() & Gtk::STATE_FLAG_CHECKED) != 0);
  ui.snapshot("dicts-edit.png");

  // The switch, the chips and the drop-down, by pointer and keys.
  screen.click("e2e_edit_dict_switch_ready");
  EXPECT_EQ(text("e2e_edit_dict_subtitle_ready"), "词典正在编辑中");
  // h3 goes off, then h2 and h1 go on. The save below expects ["h2","h1"], the order of choosing
  // and not the order of the halls.
  screen.click("e2e_edit_dict_halls_chip_h3");  // deselected
  screen.click("e2e_edit_dict_halls_chip_h2");
  screen.click("e2e_edit_dict_halls_chip_h1");
  EXPECT_TRUE((screen.named("e2e_edit_dict_halls_chip_h2").get_state_flags() & Gtk::STATE_FLAG_CHECKED) != 0);
  // End moves a focused, closed drop-down straight to its last entry, so the choice needs no
  // popup.
  combo.grab_focus();
  test::pressKey(ui.window, GDK_KEY_End);  // the last entry, "B"
  ui.settle();
  EXPECT_EQ(combo.get_active_text(), "B");
  EXPECT_EQ(editPage()->state().selectedGroupId(), "gb");
  screen.click("e2e_edit_dict_name");
  // The click may set the caret anywhere in the name; End moves it behind the last character, so
  // the typed text is appended.
  test::pressKey(ui.window, GDK_KEY_End);
  test::typeKeys(ui.window, "核心");

  screen.click("e2e_edit_dict_save");
  test::iterateUntil([&] { return editPage() == nullptr; }, 5s);
  waitForAnswers(2);
  test::iterateUntil([&] { return !snackText().empty(); }, 5s);
  EXPECT_EQ(snackText(), "词典信息更新成功");
  ASSERT_EQ(saves().size(), 1u);
  // Compares the whole list of pairs, so a missing, extra or reordered field fails as well as a
  // wrong value. The limit goes out as text and the halls as a JSON array in one field.
  EXPECT_EQ(saves()[0].formFields(), (Fields{{"dictId", "d1"},
                                             {"name", "四级词汇核心"},
                                             {"isReady", "false"},
                                             {"visible", "true"},
                                             {"popularityLimit", "4000"},
                                             {"targetDictGroupId", "gb"},
                                             {"targetGameHallIds", R"(["h2","h1"])"}}));
  EXPECT_EQ(loads().size(), 2u) << "the list loads again after the page closed";
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_dict_name"), std::vector<std::string>{"四级词汇核心"});
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_dict_status"), std::vector<std::string>{"编辑中"});
  ui.snapshot("dicts-saved.png");
}

// A group chosen with the mouse, then a wheel over the selector on a form taller than the window: the
// form scrolls, the group stays, and the save sends it.
TEST_F(DictionaryManagementPageTest, AWheelOverTheGroupSelectorScrollsTheEditPageAndKeepsTheGroup) {
  admin.addSystemDict(bookJson("d1", "四级词汇", 12.5));
  // Made small before the page opens, so that the form cannot fit and has something to scroll.
  ui.window.resize(430, 420);
  openFromConsole();
  openEditPage(0);
  auto& combo = dynamic_cast<Gtk::ComboBoxText&>(screen.named("e2e_edit_dict_group"));
  auto adj = dynamic_cast<Gtk::ScrolledWindow&>(screen.named("e2e_edit_dict_settings")).get_vadjustment();
  // Upper minus page size is the largest scroll value. More than 60 also keeps the limits of the
  // clamp below in order: at 61 they are 20 and 41.
  ASSERT_GT(adj->get_upper() - adj->get_page_size(), 60) << "the form is taller than the window";
  // The selector in the middle of the view, with room to scroll both ways.
  int x = 0, y = 0;
  ASSERT_TRUE(combo.translate_coordinates(*screen.named("e2e_edit_dict_settings").get_parent(), 0, 0, x, y));
  // y is measured in the view, so adding the scroll value gives the place in the form. With value
  // 0, y 500 and a page of 400 the target is 300, which puts the selector's top edge at half
  // height.
  adj->set_value(std::clamp(adj->get_value() + y - adj->get_page_size() / 2, 20.0, adj->get_upper() - adj->get_page_size() - 20));
  ui.settle();
  // A fatal failure inside a helper only leaves the helper; this macro ends the test too.
  ASSERT_NO_FATAL_FAILURE(test::chooseWithTheMouse(ui.window, combo, "B"));
  // The focus may sit on a child inside the drop-down, so an ancestor check is needed beside the
  // comparison.
  Gtk::Widget* focus = ui.window.get_focus();
  EXPECT_TRUE(focus && (focus == &combo || focus->is_ancestor(combo))) << "a mouse choice leaves the focus on it";
  test::expectWheelScrollsFormPast(ui.window, combo, dynamic_cast<Gtk::ScrolledWindow&>(screen.named("e2e_edit_dict_settings")),
                                   [&] {
                                     // The shown entry and the state are checked apart, because
                                     // they can differ, as with an unknown group id.
                                     EXPECT_EQ(combo.get_active_text(), "B");
                                     EXPECT_EQ(editPage()->state().selectedGroupId(), "gb");
                                   });
  screen.click("e2e_edit_dict_save");
  test::iterateUntil([&] { return editPage() == nullptr; }, 5s);
  waitForAnswers(2);
  ASSERT_EQ(saves().size(), 1u);
  EXPECT_EQ(saves()[0].formValue("targetDictGroupId"), std::optional<std::string>("gb")) << "the book stays in its group";
}

TEST_F(DictionaryManagementPageTest, CancelAndTheBackArrowLeaveWithoutSavingAndReloadTheList) {
  admin.addSystemDict(bookJson("d1", "四级词汇", 12.5));
  openFromConsole();
  openEditPage(0);
  // A change that must get lost: the page opened next has to show the book as visible again.
  screen.click("e2e_edit_dict_switch_visible");
  screen.click("e2e_edit_dict_cancel");
  test::iterateUntil([&] { return editPage() == nullptr; }, 5s);
  // The list loads again on return even though nothing was saved.
  waitForAnswers(2);
  EXPECT_EQ(loads().size(), 2u);
  EXPECT_TRUE(saves().empty());
  EXPECT_EQ(router.top().path, "系统词典");

  openEditPage(0);
  EXPECT_EQ(text("e2e_edit_dict_subtitle_visible"), "用户可以看到此词典") << "a new page starts from the book";
  screen.click("e2e_page_back");
  test::iterateUntil([&] { return editPage() == nullptr; }, 5s);
  waitForAnswers(3);
  EXPECT_EQ(loads().size(), 3u);
  EXPECT_TRUE(saves().empty());
}

TEST_F(DictionaryManagementPageTest, TheServersRefusalKeepsTheEditPageOpenAndABlankNameIsRefused) {
  admin.addSystemDict(bookJson("d1", "四级词汇", 12.5));
  openFromConsole();
  // The local row says admin; the server does not know this account as staff.
  Global::currentUserId = "learner-7";
  openEditPage(0);
  // The answer is held back so that the saving state lasts until it has been checked; released at
  // once, it could pass between two looks.
  server.hold("/updateSystemDict.do");
  screen.click("e2e_edit_dict_save");
  test::iterateUntil([&] { return ui.find("e2e_edit_dict_saving") != nullptr; }, 5s);
  EXPECT_FALSE(screen.named("e2e_edit_dict_save").is_sensitive());
  EXPECT_FALSE(screen.named("e2e_edit_dict_cancel").is_sensitive());
  EXPECT_EQ(ui.find("e2e_edit_dict_save_label"), nullptr);
  ui.snapshot("dicts-edit-saving.png");
  server.release("/updateSystemDict.do");
  test::iterateUntil([&] { return !snackText().empty(); }, 5s);
  EXPECT_EQ(snackText(), "更新失败: 需要管理员权限");
  ui.settle();
  ASSERT_NE(editPage(), nullptr);
  EXPECT_TRUE(screen.named("e2e_edit_dict_save").is_sensitive());
  // Still the one load from opening, since the list reloads only when the edit page closes.
  EXPECT_EQ(loads().size(), 1u);

  auto& name = dynamic_cast<Gtk::Entry&>(screen.named("e2e_edit_dict_name"));
  screen.click("e2e_edit_dict_name");
  test::pressKey(ui.window, GDK_KEY_End);
  // The size of a Glib::ustring counts characters, not bytes, so 四级词汇 takes 4 presses of
  // Backspace. It is read once, before the text starts to shrink.
  for (size_t i = 0, n = name.get_text().size(); i < n; ++i) test::pressKey(ui.window, GDK_KEY_BackSpace);
  EXPECT_EQ(name.get_text(), "");
  test::typeKeys(ui.window, "  ");
  screen.click("e2e_edit_dict_save");
  // Waits for this very text, because the refusal's snack bar may still be showing. The blank name
  // is stopped on the page: the count of saves stays at the one refused before.
  test::iterateUntil([&] { return snackText() == "词典名称不能为空"; }, 5s);
  EXPECT_EQ(saves().size(), 1u);
  EXPECT_NE(editPage(), nullptr);
}

TEST_F(DictionaryManagementPageTest, ANonAdminGetsTheNoPermissionPage) {
  logIn("learner-1", false);
  router.pushPage("系统词典", AdminScreens::builderFor("DictionaryManagementWidget", "系统词典"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_dicts_page"), nullptr);
  // Gives a late request time to arrive, so that the zero below means none was sent.
  test::settleWithin(100ms);
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vokra
