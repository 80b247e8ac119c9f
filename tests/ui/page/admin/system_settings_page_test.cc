// The system parameters opened from the admin console's card over the real REST client and the fake
// server, driven with real clicks and keys: the cards and their comment line, the search, editing (the
// name locked, the dialog gone before the answer, the reload without the spinner), adding with the
// empty check, the two-step delete, and the gate.
#include "app/page/admin/system_settings_page/system_settings_page.h"

#include <gdk/gdkkeysyms.h>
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
#include "tests/support/fake_operations_server.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/page/admin/admin_console_screen_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Drives the system parameter screen over a fake server that holds three parameters and records
// saves and deletes. The shared console fixture supplies the window, router, login and server,
// while the helpers here open the page from its card and read the cards back by widget name. A
// test acts through clicks and keys, waits until the list or the toasts reflect the answer, and
// then compares both the screen and what the server recorded. Requests for the list are counted as
// well, which tells a reload from a change made on the screen alone.
class SystemSettingsPageTest : public test::AdminConsoleScreenTest {
 protected:
  SystemSettingsPageTest() : AdminConsoleScreenTest("sys-settings-") {}
  // The parameters are added before the shared SetUp, so they are there whenever the page first
  // loads. They cover a missing, a filled and an empty comment, and the word "timeout" stands in
  // one name and in another's comment, which the search test relies on.
  void SetUp() override {
    operations.addSysParam({{"paramName", "timeout"}, {"paramValue", "30"}});
    operations.addSysParam({{"paramName", "conn.limit"}, {"paramValue", "8"}, {"comment", "Connection Timeout"}});
    operations.addSysParam({{"paramName", "banner"}, {"paramValue", "欢迎"}, {"comment", ""}});
    AdminConsoleScreenTest::SetUp();
  }
  // As staff do: the console, then its card "系统设置".
  void openFromConsole() {
    openCard("e2e_admin_card_15", "e2e_sys_settings_page");
    // The list is complete once the spinner is gone; reading the cards earlier could find none.
    test::iterateUntil([&] { return ui.find("e2e_sys_settings_loading") == nullptr; }, 5s);
    ui.settle();
    // Typed keys need a focused window to reach the search field and the dialogs.
    test::focusWindow(ui.window);
  }
  // The names of the cards shown, top to bottom.
  std::vector<std::string> cardNames() {
    std::vector<std::string> out;
    auto* list = dynamic_cast<Gtk::Container*>(ui.find("e2e_sys_settings_list"));
    // No list widget gives an empty result instead of a failure, so the function can be polled
    // while the page is being rebuilt.
    if (!list) return out;
    // Children without the card prefix are skipped. The prefix has 14 characters, so
    // "e2e_sys_param_timeout" yields "timeout".
    for (Gtk::Widget* child : list->get_children())
      if (const std::string name = child->get_name(); name.starts_with("e2e_sys_param_")) out.push_back(name.substr(14));
    return out;
  }
  // The part names repeat from card to card, so the search is limited to the one card; a search
  // over the window could return another card's label.
  std::string cardText(const std::string& param, const std::string& part) {
    return test::labelText(screen.named("e2e_sys_param_" + param), "e2e_sys_param_" + part);
  }
  // For the value and comment fields, which are text views. The name field is an Entry, and
  // passing it here would throw std::bad_cast.
  std::string fieldText(const std::string& name) {
    return dynamic_cast<Gtk::TextView&>(screen.named(name)).get_buffer()->get_text(true);
  }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }
  // Counts toasts of whatever type, from the start of the test. It gives up after 5 s without
  // failing, so the caller must still check the texts.
  void waitForToasts(size_t n) {
    test::iterateUntil([&] { return session.toasts().shown.size() >= n; }, 5s);
  }

  test::FakeOperationsServer operations{admin};
};

TEST_F(SystemSettingsPageTest, TheCardsShowNameValueAndOnlyAFilledCommentAndTheSearchFiltersThem) {
  openFromConsole();
  EXPECT_EQ(router.top().path, "系统设置");
  EXPECT_TRUE(ui.showsText("系统参数管理"));
  // The older gradient bar in its own greens, whatever the theme, not the page frame's palette bar.
  auto& bar = screen.named("e2e_gradient_app_bar");
  int bx = 0, by = 0;
  bar.translate_coordinates(ui.window, 0, 0, bx, by);
  // Compares two colours channel by channel and allows a difference of 3, as a gradient's pixels
  // need not hit its end colours exactly. Against 0x18BA7C, whose red is 24, a red from 21 to 27
  // passes. The casts to int matter, since an unsigned difference would wrap around.
  const auto near = [](unsigned actual, unsigned expected) {
    for (int shift : {16, 8, 0})
      if (std::abs(static_cast<int>(test::colourChannel(actual, shift)) -
                   static_cast<int>(test::colourChannel(expected, shift))) > 3)
        return false;
    return true;
  };
  // Sampled just inside the top left corner and, below, the bottom right one, where the gradient
  // is closest to its two end colours.
  EXPECT_TRUE(near(test::pixelAt(ui.window, bx + 1, by + 1), 0x18BA7C));
  EXPECT_TRUE(near(test::pixelAt(ui.window, bx + bar.get_allocated_width() - 2, by + bar.get_allocated_height() - 2),
                   0x109E69));
  EXPECT_EQ(cardNames(), (std::vector<std::string>{"timeout", "conn.limit", "banner"}));
  EXPECT_EQ(cardText("timeout", "name"), "timeout");
  EXPECT_EQ(cardText("timeout", "value"), "值: 30");
  // Looks inside the card, because the "conn.limit" card does have a widget of this name.
  EXPECT_EQ(test::findWidget(screen.named("e2e_sys_param_timeout"), "e2e_sys_param_comment"), nullptr);
  EXPECT_EQ(cardText("conn.limit", "comment"), "备注: Connection Timeout");
  EXPECT_EQ(test::findWidget(screen.named("e2e_sys_param_banner"), "e2e_sys_param_comment"), nullptr) << "an empty comment";
  // The comment line takes up room of its own, so a card without one is shorter and keeps no empty
  // line.
  EXPECT_GT(screen.named("e2e_sys_param_conn.limit").get_allocated_height(), screen.named("e2e_sys_param_timeout").get_allocated_height());
  ui.snapshot("sys-settings-list.png");

  // Case does not matter, and the comment is searched as well as the name: "conn.limit" matches
  // through "Connection Timeout".
  screen.typeInto("e2e_sys_settings_search", "TIMEOUT");
  EXPECT_EQ(cardNames(), (std::vector<std::string>{"timeout", "conn.limit"}));
  EXPECT_TRUE(test::holdsFocus(ui.window, screen.named("e2e_sys_settings_search"))) << "the field is not rebuilt";
  // Typed at the window without clicking the field again, so it arrives only if the focus survived
  // the filtering. The text becomes "TIMEOUTx", which matches nothing.
  test::typeKeys(ui.window, "x");
  ui.settle();
  EXPECT_TRUE(cardNames().empty());
  // The one request is the load on opening; the filter works on the list already fetched.
  EXPECT_EQ(server.requestsTo("/admin/getAllSysParams.do").size(), 1u) << "searching asks nothing";
}

TEST_F(SystemSettingsPageTest, AnEditClosesAtOnceAndTheListReloadsWithoutTheSpinner) {
  openFromConsole();
  screen.click("e2e_sys_param_timeout");
  EXPECT_EQ(test::labelText(ui.window, "e2e_sys_param_dialog_title"), "编辑参数");
  auto& name = dynamic_cast<Gtk::Entry&>(screen.named("e2e_sys_param_name_field"));
  EXPECT_EQ(name.get_text(), "timeout");
  // The name identifies the parameter to the server, so an edit may change just the value and the
  // comment.
  EXPECT_FALSE(name.get_sensitive()) << "the name cannot change";
  EXPECT_EQ(fieldText("e2e_sys_param_value_field"), "30");
  EXPECT_EQ(fieldText("e2e_sys_param_comment_field"), "");
  // The key is added to the text already there, which turns "30" into "300".
  screen.typeInto("e2e_sys_param_value_field", "0");
  ui.snapshot("sys-settings-edit.png");

  // With the answer held back, the checks right after the click show what the page does without
  // it: the dialog has closed, but no toast claims success yet.
  server.hold("/admin/saveSysParam.do");
  bool spinnerSeen = false;
  screen.click("e2e_sys_param_save");
  EXPECT_EQ(ui.find("e2e_sys_param_dialog"), nullptr) << "gone before the answer";
  EXPECT_TRUE(session.toasts().shown.empty());
  server.release("/admin/saveSysParam.do");
  // The spinner is looked for on every pass, since it could come and go between the save and the
  // end. The loop ends at the second list request, the reload, once the card shows the new value.
  test::iterateUntil([&] {
    spinnerSeen = spinnerSeen || ui.find("e2e_sys_settings_loading") != nullptr;
    return server.requestsTo("/admin/getAllSysParams.do").size() == 2 && cardText("timeout", "value") == "值: 300";
  }, 5s);
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"保存成功"});
  EXPECT_FALSE(spinnerSeen);
  ASSERT_EQ(operations.saves().size(), 1u);
  EXPECT_EQ(operations.saves()[0].paramValue, "300");
  // An optional holding "" means that the field was sent empty; a field left out would be no value
  // at all. This is how a comment can be cleared.
  EXPECT_EQ(operations.saves()[0].comment, std::optional<std::string>("")) << "comment= even when empty";
  EXPECT_EQ(cardText("timeout", "value"), "值: 300");
}

TEST_F(SystemSettingsPageTest, AddingChecksForEmptyFieldsAndSavesABlankValue) {
  openFromConsole();
  screen.click("e2e_sys_settings_add");
  EXPECT_EQ(test::labelText(ui.window, "e2e_sys_param_dialog_title"), "新增参数");
  EXPECT_TRUE(screen.named("e2e_sys_param_name_field").get_sensitive());
  EXPECT_EQ(ui.find("e2e_sys_param_delete"), nullptr) << "nothing to delete yet";
  screen.typeInto("e2e_sys_param_name_field", "greeting");
  screen.click("e2e_sys_param_save");
  // The value is still empty at this point, so the check fails on the page, before anything is
  // sent, and the typed name stays in the dialog.
  waitForToasts(1);
  EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>{"名称和值不能为空"});
  EXPECT_NE(ui.find("e2e_sys_param_dialog"), nullptr) << "the dialog stays";
  EXPECT_TRUE(operations.saves().empty());

  // A single space counts as a value, because the check looks for empty text and does not trim. It
  // reaches the server unchanged.
  screen.typeInto("e2e_sys_param_value_field", " ");
  screen.click("e2e_sys_param_save");
  // The fourth card appears after the save and the reload, so by then the recorded save can be
  // read.
  test::iterateUntil([&] { return cardNames().size() == 4; }, 5s);
  ASSERT_EQ(operations.saves().size(), 1u);
  EXPECT_EQ(operations.saves()[0].paramName, "greeting");
  EXPECT_EQ(operations.saves()[0].paramValue, " ");
  EXPECT_EQ(cardNames().back(), "greeting");

  // "取消" and a tap outside save nothing.
  screen.click("e2e_sys_settings_add");
  screen.click("e2e_sys_param_cancel");
  EXPECT_EQ(ui.find("e2e_sys_param_dialog"), nullptr);
  screen.click("e2e_sys_settings_add");
  // A point near the barrier's corner, outside the dialog.
  test::clickOn(ui.window, screen.named("e2e_sys_param_barrier"), 8, 8);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_sys_param_dialog"), nullptr);
  EXPECT_EQ(operations.saves().size(), 1u);
}

// The one-line name and the growing value and comment are drawn alike while empty: as tall, starting
// at the same place, and with the same ink just inside their left edge and in their middle.
TEST_F(SystemSettingsPageTest, TheDialogsThreeFieldsAreDrawnAlike) {
  openFromConsole();
  // The dialog for adding is used, because in an edit the name is locked, and a disabled field
  // could be drawn differently.
  screen.click("e2e_sys_settings_add");
  screen.named("e2e_sys_param_dialog");
  ui.settle();
  ui.snapshot("sys-param-dialog-fields.png");
  // What is compared of a field: its left edge in window coordinates, its height, and the colours
  // of two pixels.
  struct Look {
    int x = 0, height = 0;
    unsigned edge = 0, middle = 0;
  };
  // Both pixels are taken at half the field's own height, one a pixel inside the left edge for the
  // border and one in the middle for the background.
  auto lookOf = [&](const std::string& name) {
    Gtk::Widget& f = screen.named(name);
    int x = 0, y = 0;
    f.translate_coordinates(ui.window, 0, 0, x, y);
    const int h = f.get_allocated_height();
    return Look{x, h, test::pixelAt(ui.window, x + 1, y + h / 2), test::pixelAt(ui.window, x + f.get_allocated_width() / 2, y + h / 2)};
  };
  // The name field is the reference that the other two are measured against.
  const Look name = lookOf("e2e_sys_param_name_field");
  for (const char* other : {"e2e_sys_param_value_field", "e2e_sys_param_comment_field"}) {
    SCOPED_TRACE(other);
    const Look o = lookOf(other);
    EXPECT_EQ(o.x, name.x);
    // A height may differ by one pixel, as the two kinds of widget can round differently; position
    // and colours must match exactly.
    EXPECT_NEAR(o.height, name.height, 1);
    EXPECT_EQ(o.edge, name.edge);
    EXPECT_EQ(o.middle, name.middle);
  }
}

TEST_F(SystemSettingsPageTest, DeletingTakesTheDeleteThenTheConfirmation) {
  openFromConsole();
  screen.click("e2e_sys_param_conn.limit");
  screen.click("e2e_sys_param_delete");
  EXPECT_EQ(ui.find("e2e_sys_param_dialog"), nullptr) << "the edit dialog closes first";
  EXPECT_EQ(test::labelText(ui.window, "e2e_confirm_title"), "确认删除");
  EXPECT_EQ(test::labelText(ui.window, "e2e_confirm_text"), "确定要删除参数 \"conn.limit\" 吗？");
  EXPECT_EQ(dynamic_cast<Gtk::Button&>(screen.named("e2e_confirm_ok")).get_label(), "确认");
  ui.snapshot("sys-settings-delete.png");
  // Cancelling is tried first. The pause after it would let a delete that was sent anyway reach
  // the server before the list of deletes is checked.
  screen.click("e2e_confirm_cancel");
  test::settleWithin(100ms);
  EXPECT_TRUE(operations.deletes().empty());
  EXPECT_EQ(cardNames().size(), 3u);

  screen.click("e2e_sys_param_conn.limit");
  screen.click("e2e_sys_param_delete");
  screen.click("e2e_confirm_ok");
  // Waits for the reloaded list, which comes after the delete has been answered, so the recorded
  // delete and the toast can be compared next.
  test::iterateUntil([&] { return cardNames().size() == 2; }, 5s);
  EXPECT_EQ(operations.deletes(), std::vector<std::string>{"conn.limit"});
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"删除成功"});
  EXPECT_EQ(cardNames(), (std::vector<std::string>{"timeout", "banner"}));
}

TEST_F(SystemSettingsPageTest, ANonAdminGetsTheNoPermissionPage) {
  logIn("learner-1", false);
  // The page is pushed directly through its builder, since the route over the console belongs to
  // an admin. The gate must refuse here by itself.
  router.pushPage("系统设置", AdminScreens::builderFor("SystemSettingsPage", "系统设置"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_sys_settings_page"), nullptr);
  test::settleWithin(100ms);
  // Nothing was asked of the server, so a learner's session does not even fetch the parameters.
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vokra
