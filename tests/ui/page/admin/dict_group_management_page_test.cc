// The group tree page opened from the admin console's card over the real REST client and the fake
// admin server's groups and books: the rows with their folders and books, the menu's group dialog
// (not closed by a tap outside), the cascade prompt, the sheet that moves a book, and the gate.
#include "app/page/admin/dict_group_management/dict_group_management_page.h"

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/services/toast_util.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Exercises the group tree page on a small seeded tree: the root r holds cet and empty, and cet
// holds the group cet4 and the book b-4. This helper builds one group, writing an explicit null
// parentId for a root. The fixture wires router, view and navigator together, and openFromConsole
// logs in, goes through the admin console and returns once the tree has loaded. Changes are made
// through menu() and checked in the server's recorded requests, with loads() telling whether the
// tree was fetched again. TearDown undoes the process-wide registrations, which would otherwise
// carry over into other tests.
nlohmann::json treeGroup(const std::string& id, const std::string& name, std::optional<std::string> parent, int index) {
  nlohmann::json g = {{"id", id}, {"name", name}, {"displayIndex", index}};
  g["parentId"] = parent ? nlohmann::json(*parent) : nlohmann::json(nullptr);
  return g;
}

class DictGroupPageTest : public testing::Test {
 protected:
  void SetUp() override {
    // The navigator is process-wide, so TearDown has to uninstall it before this fixture's router
    // goes.
    PageNavigator::install(navigator);
    registerAdminPage(router, ui.overlay);
    ui.root.pack_start(view, true, true);
    view.show();
    admin.addDictGroup(treeGroup("r", "root", std::nullopt, 0));
    admin.addDictGroup(treeGroup("cet", "四六级", "r", 1));
    admin.addDictGroup(treeGroup("cet4", "四级", "cet", 0));
    admin.addDictGroup(treeGroup("empty", "空分组", "r", 2));
    // This book has both a full and a short name, and the tree is expected to show the short one.
    // The next book has no short name and belongs to no group, which leaves it free for the sheet
    // test.
    admin.addDict({{"id", "b-4"}, {"name", "四级核心"}, {"shortName", "四级"}, {"wordCount", 2500}, {"createTime", 2000}});
    admin.addDict({{"id", "b-eng"}, {"name", "english 3"}, {"createTime", 1500}});
    admin.linkDict("cet", "b-4");
  }
  void TearDown() override {
    // Taken before the router leaves the page, so the picture shows the state in which the test
    // failed.
    if (HasFailure())
      ui.snapshot(std::string("groups-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    router.go("/first");
    // Popped pages are destroyed when the transition ends; the view lets go of pages it still holds.
    test::iterateUntil([&] { return !view.transitionRunning(); }, std::chrono::seconds(5));
    test::settleWithin(300ms);
    // Empty builders replace the ones registered in SetUp, so no later test can build a page
    // against this fixture's router and window.
    for (const char* l : {"/admin", "/golden_master", "/admin_image_review", "/page_viewer"}) ScreenRegistry::registerScreen(l, {});
    for (const char* s : {"CdnManagementPage", "AliyunResourceManagementPage", "UserManagementWidget",
                          "FeedbackManagementWidget", "DictionaryManagementWidget", "DictGroupManagementPage"})
      AdminScreens::registerScreen(s, {});
    SnackBars::install(nullptr);
    PageNavigator::install(nullptr);
    Global::loggedInUser.reset();
  }
  void logIn(const std::string& id, bool isAdmin) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = isAdmin;
    Global::loggedInUser = u;
  }
  void openFromConsole() {
    // The login comes before the push because the admin pages check the user's role when they are
    // opened.
    logIn(test::FakeAdminServer::kTestAdminId, true);
    router.push("/admin");
    ui.settle();
    test::clickOn(ui.window, screen.named("e2e_admin_card_4"));
    // page() is null until the page has been pushed, so it is tested before its state is read.
    test::iterateUntil([&] { return page() && !page()->state().loading(); }, 5s);
    ui.settle();
    test::focusWindow(ui.window);
  }
  // Null when the page is not shown or the widget of that name has another type.
  DictGroupManagementPage* page() { return dynamic_cast<DictGroupManagementPage*>(ui.find("e2e_groups_page")); }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }
  // Opening the page accounts for one load, so tests wait for a count of 2 to know that a change
  // was followed by a reload.
  size_t loads() { return server.requestsTo("/admin/getAllDictGroups.do").size(); }
  // Opens the row's menu and picks an entry. The row must be visible, so this works at once for
  // cet and empty but not for cet4, whose parent starts collapsed.
  void menu(const std::string& groupId, const std::string& action) {
    screen.click("e2e_group_menu_" + groupId);
    screen.click("e2e_group_actions_" + action);
  }

  // The order of these members matters: the server comes before the two fakes built on it, the
  // window before its driver, and the router before the navigator and the view. Destruction runs
  // the other way round, so no member outlives what it refers to.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  AppRouter router;
  std::shared_ptr<RouterPageNavigator> navigator = std::make_shared<RouterPageNavigator>(router);
  RouterView view{router};
};

TEST_F(DictGroupPageTest, TheRowsShowTheTreeWithFoldersAndBooksWhenExpanded) {
  openFromConsole();
  EXPECT_EQ(router.top().path, "词书分组");
  EXPECT_EQ(screen.named("e2e_groups_add_root").get_tooltip_text(), "添加根分组");
  EXPECT_NE(ui.find("e2e_group_row_cet"), nullptr);
  EXPECT_NE(ui.find("e2e_group_row_empty"), nullptr);
  EXPECT_EQ(ui.find("e2e_group_row_cet4"), nullptr) << "collapsed at first";
  // The two folder icons come from cet, which has content, and from empty, which has none.
  EXPECT_NE(ui.find("e2e_group_folder_full"), nullptr);
  EXPECT_NE(ui.find("e2e_group_folder_empty"), nullptr);
  screen.click("e2e_group_row_cet");
  screen.named("e2e_group_row_cet4");
  // The short name is shown, not the full name "四级核心".
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_group_book_name"), std::vector<std::string>{"四级"});
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_group_book_count"), std::vector<std::string>{"2500 词"});
  ui.snapshot("groups-tree.png");
}

TEST_F(DictGroupPageTest, TheMenusGroupDialogSavesAChildAndATapOutsideLeavesItOpen) {
  openFromConsole();
  menu("cet", "add_child");
  screen.named("e2e_group_dialog");
  EXPECT_EQ(text("e2e_group_dialog_title"), "添加分组");
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_group_index")).get_text(), "0");
  // A point in the barrier's corner, outside the dialog.
  test::clickOn(ui.window, screen.named("e2e_group_barrier"), 5, 5);
  ui.settle();
  EXPECT_NE(ui.find("e2e_group_dialog"), nullptr) << "a tap outside does not close it";

  // The name is still empty, so this only brings a toast. The later check for exactly one save
  // request also proves that this click sent nothing.
  screen.click("e2e_group_save");
  test::iterateUntil([&] { return !session.toasts().shown.empty(); }, 5s);
  EXPECT_EQ(session.toasts().texts(), std::vector<std::string>{"请输入分组名称"});
  screen.click("e2e_group_name");
  test::typeKeys(ui.window, "六级");
  screen.click("e2e_group_index");
  // Moves behind the preset "0" and deletes it, so that only letters are typed into the index
  // field; the request must still carry displayIndex 0.
  test::pressKey(ui.window, GDK_KEY_End);
  test::pressKey(ui.window, GDK_KEY_BackSpace);
  test::typeKeys(ui.window, "abc");
  ui.snapshot("groups-dialog.png");
  screen.click("e2e_group_save");
  test::iterateUntil([&] { return ui.find("e2e_group_dialog") == nullptr; }, 5s);
  const auto saves = server.requestsTo("/admin/saveDictGroup.do");
  ASSERT_EQ(saves.size(), 1u);
  // Compared as an ordered list, so a missing, extra or reordered field fails. The parent is the
  // group whose menu was used.
  EXPECT_EQ(saves[0].formFields(), (Fields{{"name", "六级"}, {"parentId", "cet"}, {"displayIndex", "0"}}));
  // The dialog closing does not show that the tree was fetched again, so the reload is awaited
  // separately.
  test::iterateUntil([&] { return loads() >= 2; }, 5s);
  EXPECT_EQ(session.toasts().texts().back(), "保存成功");
}

TEST_F(DictGroupPageTest, DeletingAGroupWithContentAsksForTheCascadeAndCancelSendsNothing) {
  openFromConsole();
  // cet holds both a subgroup and a book, so it gets the cascade wording; empty, further down,
  // gets the plain one.
  menu("cet", "delete");
  screen.named("e2e_confirm_dialog");
  EXPECT_EQ(text("e2e_confirm_title"), "级联删除确认");
  EXPECT_EQ(dynamic_cast<Gtk::Button&>(screen.named("e2e_confirm_ok")).get_label(), "级联删除");
  ui.snapshot("groups-delete.png");
  screen.click("e2e_confirm_cancel");
  test::iterateUntil([&] { return ui.find("e2e_confirm_dialog") == nullptr; }, 5s);
  // A request sent despite the cancel gets time to arrive before the list is checked for being
  // empty.
  test::settleWithin(100ms);
  EXPECT_TRUE(server.requestsTo("/admin/deleteDictGroup.do").empty());

  menu("empty", "delete");
  EXPECT_EQ(text("e2e_confirm_title"), "确认删除");
  screen.click("e2e_confirm_ok");
  test::iterateUntil([&] { return loads() >= 2; }, 5s);
  // at(0) throws if no delete request was recorded, where plain indexing would be undefined.
  EXPECT_EQ(server.requestsTo("/admin/deleteDictGroup.do").at(0).queryValue("groupId"), "empty");
  ui.settle();
  EXPECT_EQ(ui.find("e2e_group_row_empty"), nullptr);
}

TEST_F(DictGroupPageTest, TheSheetAddsAFilteredBookWithItsStoredSettings) {
  // The stored settings of the same book b-eng as in SetUp. They are deliberately not defaults,
  // hidden and tied to the hall h1, so the test can see them sent back unchanged.
  admin.addSystemDict({{"id", "b-eng"}, {"name", "english 3"}, {"ownerId", "15118"}, {"isShared", true},
                       {"isReady", true}, {"visible", false}, {"wordCount", 0}, {"popularityLimit", nullptr},
                       {"createTime", 1700000000000}, {"userSelectionCount", 0}, {"totalUsers", 0},
                       {"selectionRate", 0.0}, {"targetDictGroupId", nullptr}, {"targetGameHallIds", {"h1"}}});
  openFromConsole();
  menu("empty", "manage_dicts");
  screen.named("e2e_assign_sheet");
  EXPECT_EQ(text("e2e_assign_title"), "管理分组: 空分组");
  EXPECT_EQ(ui.find("e2e_assign_current_label"), nullptr) << "no current books";
  screen.click("e2e_assign_search");
  // Capitals find the lower-case "english 3", so the search ignores case; the other book does not
  // match and drops out.
  test::typeKeys(ui.window, "ENG");
  ui.settle();
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_assign_row_name"), std::vector<std::string>{"english 3"});
  screen.click("e2e_assign_add_b-eng");
  test::iterateUntil([&] { return ui.find("e2e_assign_current_chip_b-eng") != nullptr; }, 5s);
  const auto updates = server.requestsTo("/updateSystemDict.do");
  ASSERT_EQ(updates.size(), 1u);
  // Only targetDictGroupId differs from the stored record, changing from null to the group whose
  // sheet is open. The halls travel as JSON text, and the null popularityLimit is not sent at all.
  EXPECT_EQ(updates[0].formFields(), (Fields{{"dictId", "b-eng"},
                                             {"name", "english 3"},
                                             {"isReady", "true"},
                                             {"visible", "false"},
                                             {"targetDictGroupId", "empty"},
                                             {"targetGameHallIds", R"(["h1"])"}}));
  EXPECT_EQ(text("e2e_assign_current_label"), "当前词书 (1):");
  ui.snapshot("groups-sheet.png");
  // The content keeps 16 from the sheet's sides.
  auto& panel = screen.named("e2e_assign_sheet");
  for (const char* part : {"e2e_assign_title", "e2e_assign_search"}) {
    SCOPED_TRACE(part);
    auto& w = screen.named(part);
    int x = 0, y = 0;
    // Gives the part's position relative to the sheet, so x is its distance from the left side.
    w.translate_coordinates(panel, 0, 0, x, y);
    EXPECT_GE(x, 16);
  }
  int x = 0, y = 0;
  screen.named("e2e_assign_search").translate_coordinates(panel, 0, 0, x, y);
  // The space left on the right: in a panel 400 wide, a field at x 16 with a width of 368 leaves
  // 400 - 16 - 368 = 16.
  EXPECT_EQ(panel.get_allocated_width() - x - screen.named("e2e_assign_search").get_allocated_width(), 16);
}

TEST_F(DictGroupPageTest, ANonAdminGetsTheNoPermissionPage) {
  logIn("learner-1", false);
  // Pushes the page's builder directly, since this user would not get to it through the console's
  // card.
  router.pushPage("词书分组", AdminScreens::builderFor("DictGroupManagementPage", "词书分组"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_groups_page"), nullptr);
  // A short pause, so that a request sent late would still be counted below.
  test::settleWithin(100ms);
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vokra
