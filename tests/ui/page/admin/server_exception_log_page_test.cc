// The exception log opened from the admin console's card over the real REST client and the fake
// server: the header and the cards (three lines of context at most, the client, user and time texts),
// the detail dialog and its three ways out, the refresh that cannot be pressed while a load runs, the
// empty list, the refusal that keeps the old list, and the gate.
#include "app/page/admin/server_exception_log_page/server_exception_log_page.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "app/api/api_environment.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/services/toast_util.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/theme/dark_mode.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_operations_server.h"
#include "tests/support/scoped_api_user.h"
#include "tests/support/ui/ink.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/page/admin/admin_console_screen_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Five lines without a trailing newline: enough to be cut to three on the card and to show as
// exactly five in the dialog.
constexpr const char* kLongContext = "第一行 at Foo.bar\n第二行 at Baz.qux\n第三行 at Main.run\n第四行\n第五行";

// The first record has the fields the screen shows. The second leaves out the user, time and
// details and has an empty clientType, so it brings out the fallback texts.
json sysErrorRecords() {
  return json::array({
      {{"id", "e-2"}, {"errorType", "CLIENT_SYNC_ERROR"}, {"userId", "42"}, {"details", kLongContext},
       {"clientType", "linux"}, {"clientVersion", "108"}, {"createTime", "2024-03-05T07:04:09"}},
      {{"id", "e-1"}, {"errorType", "NullPointerException"}, {"clientType", ""}},
  });
}

class ExceptionLogPageTest : public test::AdminConsoleScreenTest {
 protected:
  ExceptionLogPageTest() : AdminConsoleScreenTest("exception-log-") {}
  // As staff do: the console, then its card "服务端异常日志".
  void openFromConsole() {
    openCard("e2e_admin_card_18", "e2e_exception_log_page");
    waitUntilLoaded();
  }
  // Returns at once if no loading mark is there, which is also the case before a load has begun.
  // After starting a refresh, a test therefore waits for some other sign first.
  void waitUntilLoaded() {
    test::iterateUntil([&] { return ui.find("e2e_exception_log_loading") == nullptr; }, 5s);
    ui.settle();
  }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }

  test::FakeOperationsServer operations{admin};
};

TEST_F(ExceptionLogPageTest, TheCardOpensTheRecordsUnderTheirCountInTheServersOrder) {
  // Set before the page opens, because opening it starts the first load.
  operations.setSysErrors(sysErrorRecords());
  openFromConsole();
  EXPECT_EQ(router.top().path, "服务端异常日志");
  EXPECT_EQ(text("e2e_exception_log_count"), "最近 2 条异常记录");
  EXPECT_EQ(text("e2e_exception_log_order"), "按时间倒序");
  ui.snapshot("exception-log-list.png");

  struct Card {
    const char* type;
    const char* client;
    const char* user;
    const char* time;
  };
  // Worked out from the records: version "108" follows the platform, and the "T" in the time
  // becomes a blank. An empty clientType reads as the server itself, a missing userId as a guest
  // and a missing time as "--".
  const Card cards[] = {
      {"CLIENT_SYNC_ERROR", "linux · 版本 108", "42", "2024-03-05 07:04:09"},
      {"NullPointerException", "服务端自身 / 未上报", "未登录/游客", "--"},
  };
  for (size_t i = 0; i < std::size(cards); ++i) {
    SCOPED_TRACE(i);
    const std::string card = "e2e_exception_log_card_" + std::to_string(i);
    EXPECT_EQ(text(card + "_type"), cards[i].type);
    // One line of the client, the user and the time, an em space apart from the card's start, wrapping
    // only when the card is too narrow; the client in the accent colour.
    auto* meta = dynamic_cast<Gtk::Label*>(&screen.named(card + "_meta"));
    ASSERT_NE(meta, nullptr);
    std::string shown = meta->get_text();
    // The label joins the words inside each text with no-break spaces, so that lines break only
    // between the texts. Such a space takes two bytes in UTF-8, hence the 2; turning them into
    // plain blanks lets the result be compared with the table above.
    for (std::size_t at = 0; (at = shown.find("\u00a0", at)) != std::string::npos;) shown.replace(at, 2, " ");
    EXPECT_EQ(shown, std::string(cards[i].client) + "\u2003" + cards[i].user + "\u2003" + cards[i].time);
    EXPECT_EQ(meta->get_layout()->get_line_count(), 1);
    int left = 0, y = 0;
    // Maps the label's left edge into the title's coordinates, so 0 means that both start at the
    // same x.
    meta->translate_coordinates(screen.named(card + "_type"), 0, 0, left, y);
    EXPECT_EQ(left, 0) << "under the title's start";
    // The mask drops the alpha byte and leaves the RGB value to look for. A handful of matching
    // pixels is enough, as only the client's text has this colour.
    EXPECT_GT(test::inkPixelsNear(*meta, currentPalette().primary.argb & 0xFFFFFFu), 5);
  }
  // A narrow window breaks the line between the texts.
  ui.window.resize(300, 700);
  // A resize takes effect some time after the call, so the width is polled. The limit of 320
  // leaves some room above the 300 asked for.
  test::iterateUntil([&] { return ui.window.get_allocated_width() <= 320; }, 5s);
  ui.settle();
  {
    auto layout = dynamic_cast<Gtk::Label&>(screen.named("e2e_exception_log_card_0_meta")).get_layout();
    // Must stop the test on failure, since the next lines read the second line of the layout.
    ASSERT_GT(layout->get_line_count(), 1);
    // The second line starts with a whole text: the time, not the half of one.
    const int start = layout->get_line(1)->get_start_index();
    // The start index counts bytes, whereas substr on a Glib::ustring counts characters. The
    // conversion to std::string makes both count bytes, which matters with the Chinese text before
    // the time.
    EXPECT_EQ(std::string(layout->get_text()).substr(start, 4), "2024");
  }
  ui.snapshot("exception-log-narrow.png");
  // Back to a wide window, so the checks on the context below don't depend on the narrow layout.
  ui.window.resize(900, 700);
  ui.settle();
  // Five lines of context show as three, cut; a record without context has no such line.
  auto* details = dynamic_cast<Gtk::Label*>(&screen.named("e2e_exception_log_card_0_details"));
  ASSERT_NE(details, nullptr);
  // The fourth and fifth lines are left out. The dialog test finds all five again, so the cut
  // applies to the card alone.
  EXPECT_EQ(details->get_layout()->get_line_count(), 3);
  EXPECT_EQ(ui.find("e2e_exception_log_card_1_details"), nullptr);

  // The card itself takes no tap; the eye opens the dialog.
  screen.click("e2e_exception_log_card_0");
  EXPECT_EQ(ui.find("e2e_exception_detail"), nullptr);
  EXPECT_EQ(dynamic_cast<Gtk::Widget&>(screen.named("e2e_exception_log_card_0_detail")).get_tooltip_text(), "查看详情");
}

TEST_F(ExceptionLogPageTest, TheEyeOpensTheWholeRecordAndThreeWaysCloseIt) {
  operations.setSysErrors(sysErrorRecords());
  openFromConsole();
  screen.click("e2e_exception_log_card_0_detail");
  auto& dialog = screen.named("e2e_exception_detail");
  ui.snapshot("exception-log-detail.png");
  // The dialog takes nine tenths of the overlay's width and eight tenths of its height. The 2
  // pixels allow for rounding: an overlay 905 wide would give 814.5.
  EXPECT_NEAR(dialog.get_allocated_width(), ui.overlay.get_allocated_width() * 0.9, 2);
  EXPECT_NEAR(dialog.get_allocated_height(), ui.overlay.get_allocated_height() * 0.8, 2);
  EXPECT_EQ(text("e2e_exception_detail_title"), "异常详情");
  // The first of each pair is the middle of the widget names, as in
  // "e2e_exception_detail_id_value". The user reads "未知 (42)" because the record carries an id but
  // no name.
  const std::pair<const char*, const char*> lines[] = {
      {"id", "e-2"}, {"type", "CLIENT_SYNC_ERROR"}, {"time", "2024-03-05 07:04:09"},
      {"client", "linux · 版本 108"}, {"user", "未知 (42)"},
  };
  const char* labels[] = {"ID:", "异常分类:", "时间:", "客户端平台:", "关联用户:"};
  for (size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE(lines[i].first);
    const std::string base = std::string("e2e_exception_detail_") + lines[i].first;
    EXPECT_EQ(text(base + "_label"), labels[i]);
    EXPECT_EQ(text(base + "_value"), lines[i].second);
    // The labels share one width, so the values beside them start at the same x.
    EXPECT_EQ(screen.named(base + "_label").get_allocated_width(), 88);
    EXPECT_TRUE(dynamic_cast<Gtk::Label&>(screen.named(base + "_value")).get_selectable());
  }
  EXPECT_EQ(text("e2e_exception_detail_context_heading"), "现场上下文");
  auto& context = dynamic_cast<Gtk::Label&>(screen.named("e2e_exception_detail_context"));
  EXPECT_EQ(context.get_text(), kLongContext) << "the whole text";
  EXPECT_TRUE(context.get_selectable());
  EXPECT_EQ(context.get_layout()->get_line_count(), 5);
  // The context is set in a font 12/13 the size of the values: beside a value of 13 pixels it has
  // 12. The tolerance covers rounding of the font size.
  EXPECT_NEAR(test::fontPx(context), test::fontPx(screen.named("e2e_exception_detail_id_value")) * 12 / 13, 0.6);

  screen.click("e2e_exception_detail_close");
  test::iterateUntil([&] { return ui.find("e2e_exception_detail") == nullptr; }, 5s);
  EXPECT_EQ(ui.find("e2e_exception_detail"), nullptr);

  // The second record: no time, no user and no context; a tap outside closes it.
  screen.click("e2e_exception_log_card_1_detail");
  EXPECT_EQ(text("e2e_exception_detail_time_value"), "--");
  EXPECT_EQ(text("e2e_exception_detail_user_value"), "未知 (未登录)");
  EXPECT_EQ(text("e2e_exception_detail_client_value"), "服务端自身 / 未上报");
  EXPECT_EQ(text("e2e_exception_detail_context"), "无");
  // The point lies in the barrier's corner, in the margin that the dialog leaves free.
  test::clickOn(ui.window, screen.named("e2e_exception_detail_barrier"), 8, 8);
  // Waits for the barrier rather than the dialog, because a barrier still in place would take the
  // next click on the eye.
  test::iterateUntil([&] { return ui.find("e2e_exception_detail_barrier") == nullptr; }, 5s);
  EXPECT_EQ(ui.find("e2e_exception_detail"), nullptr);
  ui.settle();

  screen.click("e2e_exception_log_card_1_detail");
  screen.named("e2e_exception_detail");
  test::focusWindow(ui.window);
  // Escape could also be taken as a way back from the page, so the route is checked after the
  // dialog has closed.
  test::pressKey(ui.window, GDK_KEY_Escape);
  test::iterateUntil([&] { return ui.find("e2e_exception_detail") == nullptr; }, 5s);
  EXPECT_EQ(ui.find("e2e_exception_detail"), nullptr);
  EXPECT_EQ(router.top().path, "服务端异常日志") << "Escape closed the dialog, not the page";
}

TEST_F(ExceptionLogPageTest, TheRefreshCannotBePressedWhileALoadRuns) {
  openFromConsole();
  EXPECT_EQ(text("e2e_exception_log_empty_text"), "暂无异常日志");
  auto& refresh = screen.named("e2e_exception_log_refresh");
  EXPECT_TRUE(refresh.get_sensitive());
  EXPECT_EQ(refresh.get_tooltip_text(), "刷新");

  operations.setSysErrors(sysErrorRecords());
  // The server holds back its answer until release(), which keeps the page loading for as long as
  // the checks need. Without it the load could be over before the button is looked at.
  server.hold("/admin/getSysErrors.do");
  test::clickOn(ui.window, refresh);
  test::settleWithin(50ms);
  EXPECT_FALSE(refresh.get_sensitive());
  EXPECT_NE(ui.find("e2e_exception_log_loading"), nullptr);
  server.release("/admin/getSysErrors.do");
  waitUntilLoaded();
  EXPECT_TRUE(refresh.get_sensitive());
  // One request from opening the page and one from the refresh. The reference to the button is
  // used across the load, so the header has to keep the same widget.
  EXPECT_EQ(server.requestsTo("/admin/getSysErrors.do").size(), 2u);
  EXPECT_EQ(text("e2e_exception_log_count"), "最近 2 条异常记录");
}

TEST_F(ExceptionLogPageTest, ARefusalToastsAndKeepsTheOldList) {
  operations.setSysErrors(sysErrorRecords());
  openFromConsole();
  // From here to the end of the test the requests go out as a user who is not an admin, and the
  // server refuses them. The logged-in user stays the admin, so the page itself remains open.
  const test::ScopedApiUser requestsAs("learner-3");
  screen.click("e2e_exception_log_refresh");
  // The toast shows that the refusal has arrived. Waiting for the loading mark alone could end
  // before the refresh had started, and the old list would then prove nothing.
  test::iterateUntil([&] { return !session.toasts().shown.empty(); }, 5s);
  waitUntilLoaded();
  EXPECT_EQ(session.toasts().texts(ToastType::error), std::vector<std::string>{"加载失败: 需要管理员权限"});
  EXPECT_EQ(text("e2e_exception_log_count"), "最近 2 条异常记录");
  EXPECT_EQ(text("e2e_exception_log_card_0_type"), "CLIENT_SYNC_ERROR");
}

TEST_F(ExceptionLogPageTest, ANonAdminGetsTheNoPermissionPage) {
  logIn("learner-1", false);
  // Goes straight to the registered builder, without the console and its requests, so that the
  // count of zero below covers this page alone.
  router.pushPage("服务端异常日志", AdminScreens::builderFor("ServerExceptionLogPage", "服务端异常日志"));
  ui.settle();
  EXPECT_EQ(text("e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_exception_log_page"), nullptr);
  // Gives a load started by mistake the time to reach the server before the requests are counted.
  test::settleWithin(100ms);
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vokra
