// The administration screens' shared widgets under real clicks, keys and drags: the chip row (taps
// reach the owner, a new selection keeps the chip and its focus, remove marks, wrapping and scrolling),
// the segmented tabs with their pages (clicks, arrow keys, swipes), the bottom sheet (its height cap
// and every way of closing it, the action sheet closed before its answer), the expandable row and the
// snack bar (its colour, and clicks beside it reaching what is below).
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "app/state/admin/chip_selection.h"
#include "app/widget/admin/bottom_sheet.h"
#include "app/widget/admin/chip_row.h"
#include "app/widget/admin/expandable_row.h"
#include "app/widget/admin/segmented_tabs.h"
#include "app/page/admin/snack_bar_host_gtk.h"
#include "engine/async/runtime.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Each test gets a fixture of its own, so a window, its chips and its recorded clicks never carry
// over to the next test.
class AdminKit : public testing::Test {
 protected:
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the window still stands as the
    // failing check left it. The test's name in the file name keeps two failures from writing over
    // each other's picture.
    if (HasFailure()) ui.snapshot(std::string("admin-kit-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
  }
  static bool checked(Gtk::Widget& w) { return (w.get_state_flags() & Gtk::STATE_FLAG_CHECKED) != 0; }
  // Gives the top edge of `w` in the coordinates of `in`. Two widgets measured against the same
  // ancestor are on one line when the results are equal, and the larger result is the lower
  // widget.
  static int yIn(Gtk::Widget& w, Gtk::Widget& in) {
    int x = 0, y = 0;
    w.translate_coordinates(in, 0, 0, x, y);
    return y;
  }

  // `screen` is built from `ui.window`, and members are built in the order they are declared, so
  // `ui` has to stay above it.
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
};

// ---------------------------------------------------------------------------------------------------
// Chip row

std::vector<AdminChip> hallChips(const std::vector<std::string>& selected) {
  std::vector<AdminChip> chips;
  for (const auto& [key, label] : std::vector<std::pair<std::string, std::string>>{
           {"h1", "四级大厅"}, {"h2", "六级大厅"}, {"h3", "考研大厅"}}) {
    // The selection lives with the caller and the chips are made anew from it each time: {"h2"}
    // gives three halls of which only the second is marked. The two chips added after the loop
    // ignore the selection.
    const bool on = std::find(selected.begin(), selected.end(), key) != selected.end();
    chips.push_back({.key = key, .label = label, .selected = on});
  }
  chips.push_back({.key = "d9", .label = "旧词书", .removable = true});
  chips.push_back({.key = "off", .label = "停用", .enabled = false});
  return chips;
}

TEST_F(AdminKit, ChipTapsReachTheOwnerWhoseNewSelectionKeepsTheChipAndItsFocus) {
  auto* row = Gtk::make_managed<ChipRow>("e2e_halls");
  std::vector<std::string> selected, taps, removed;
  // The test plays the owner here. The handler calls setChips on the row while that row is still
  // reporting the tap, so the row must cope with being refilled from inside its own callback.
  row->onTap([&](const std::string& key) {
    taps.push_back(key);
    // Over the test the selection goes {} to {"h2"}, then {"h2", "h3"}, and the second tap on h2
    // leaves {"h3"}.
    selected = toggledSelection(selected, key);
    row->setChips(hallChips(selected));
  });
  row->onRemove([&](const std::string& key) { removed.push_back(key); });
  row->setChips(hallChips(selected));
  ui.root.set_orientation(Gtk::ORIENTATION_VERTICAL);
  ui.root.pack_start(*row, Gtk::PACK_SHRINK);
  ui.window.show_all();
  ui.settle();
  test::focusWindow(ui.window);

  // The address is kept across the taps. Comparing it with a fresh lookup later shows whether
  // setChips reused the widget; a rebuilt chip would have lost the focus, and this pointer would
  // no longer be valid.
  Gtk::Widget* h2 = &screen.named("e2e_halls_chip_h2");
  EXPECT_FALSE(checked(*h2));
  screen.click(*h2);
  test::iterateUntil([&] { return taps.size() == 1u; }, 5s);
  EXPECT_EQ(selected, std::vector<std::string>{"h2"});
  EXPECT_EQ(ui.find("e2e_halls_chip_h2"), h2) << "the chip is updated in place";
  EXPECT_TRUE(checked(*h2));
  EXPECT_TRUE(h2->is_focus()) << "the tapped chip stays the window's focus widget";

  screen.click("e2e_halls_chip_h3");
  screen.click(*h2);
  test::iterateUntil([&] { return taps.size() == 3u; }, 5s);
  EXPECT_EQ(selected, std::vector<std::string>{"h3"}) << "a tap on a selected chip removes it, the other stays";
  EXPECT_FALSE(checked(*h2));
  EXPECT_TRUE(checked(screen.named("e2e_halls_chip_h3")));

  screen.click("e2e_halls_remove_d9");
  test::iterateUntil([&] { return removed.size() == 1u; }, 5s);
  EXPECT_EQ(removed, std::vector<std::string>{"d9"});
  // A tap wrongly sent along with the removal might come a little after it, so the loop runs on
  // for a moment before the taps are counted again.
  test::settleWithin(100ms);
  EXPECT_EQ(taps.size(), 3u) << "the remove mark is no tap";
  EXPECT_FALSE(screen.named("e2e_halls_chip_off").is_sensitive()) << "a disabled chip takes no click";
  ui.snapshot("admin-kit-chips.png");
}

TEST_F(AdminKit, ChipsWrapOntoMoreLinesOrScrollSideways) {
  ui.window.resize(420, 500);
  std::vector<AdminChip> chips;
  // Twelve chips are wider together than the 420 pixels of the window, which forces one row to
  // wrap and the other to scroll.
  for (int i = 0; i < 12; ++i) chips.push_back({.key = std::to_string(i), .label = "游戏大厅 " + std::to_string(i)});
  auto* wrap = Gtk::make_managed<ChipRow>("e2e_wrap", ChipRow::Flow::wrap);
  auto* line = Gtk::make_managed<ChipRow>("e2e_line", ChipRow::Flow::scroll);
  wrap->setChips(chips);
  line->setChips(chips);
  ui.root.set_orientation(Gtk::ORIENTATION_VERTICAL);
  ui.root.pack_start(*wrap, Gtk::PACK_SHRINK);
  ui.root.pack_start(*line, Gtk::PACK_SHRINK);
  ui.window.show_all();
  // resize() only asks for a size. The positions mean something once the window has really been
  // given its width, so the test waits for that before it measures.
  test::iterateUntil([&] { return ui.window.get_allocated_width() <= 420; }, 5s);
  ui.settle();
  ui.snapshot("admin-kit-chip-flows.png");

  EXPECT_GT(yIn(screen.named("e2e_wrap_chip_11"), *wrap), yIn(screen.named("e2e_wrap_chip_0"), *wrap)) << "wrapped";
  EXPECT_LE(wrap->get_allocated_width(), 420);
  Gtk::Widget* first = test::findWidget(*line, "e2e_line_chip_0");
  Gtk::Widget* last = test::findWidget(*line, "e2e_line_chip_11");
  ASSERT_TRUE(first && last);
  // The first and last chips have the same top edge, so nothing wrapped although the chips do not
  // fit side by side.
  EXPECT_EQ(yIn(*last, *line), yIn(*first, *line)) << "one line";
  auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(test::findWidget(*line, "e2e_line_scroll"));
  ASSERT_NE(scroll, nullptr);
  // The adjustment's upper is the width of all the chips and its page size the part in view; at
  // 420 in view, upper has to be above 520. The margin of 100 rules out a row that overflows by a
  // few pixels only.
  EXPECT_GT(scroll->get_hadjustment()->get_upper(), scroll->get_hadjustment()->get_page_size() + 100);
}

// ---------------------------------------------------------------------------------------------------
// Segmented tabs

TEST_F(AdminKit, TabsFollowClicksArrowKeysAndSwipesAndShowTheirPage) {
  auto* tabs = Gtk::make_managed<SegmentedTabs>(
      "e2e_tabs", std::vector<SegmentedTab>{{"文件刷新", "text-x-generic-symbolic"}, {"目录刷新", "folder-symbolic"}});
  // The pages are given the tabs they belong to, so a swipe on the pages can change the tab and a
  // change of tab can change the page. Pages go in the order of the tabs: file first, directory
  // second.
  auto* pages = Gtk::make_managed<TabbedPages>(*tabs, "e2e_tab_pages");
  for (const char* name : {"e2e_page_file", "e2e_page_dir"}) {
    auto& label = cssLabel(name, "font-size: 20px;", name);
    // The swipes further down reach y = 260, so the page asks for a height of 300 to leave room
    // for them.
    label.set_size_request(-1, 300);
    pages->addPage(label);
  }
  std::vector<int> changes;
  // The tab selected at the start is not reported: the first entry in `changes` comes from the
  // first click.
  auto sub = tabs->listen([&](int i) { changes.push_back(i); });
  ui.root.set_orientation(Gtk::ORIENTATION_VERTICAL);
  ui.root.pack_start(*tabs, Gtk::PACK_SHRINK);
  ui.root.pack_start(*pages, true, true);
  ui.window.show_all();
  ui.settle();
  test::focusWindow(ui.window);
  EXPECT_EQ(pages->visiblePage()->get_name(), "e2e_page_file");
  EXPECT_TRUE(checked(screen.named("e2e_tabs_0")));

  screen.click("e2e_tabs_1");
  EXPECT_EQ(changes, std::vector<int>{1});
  EXPECT_EQ(pages->visiblePage()->get_name(), "e2e_page_dir");
  EXPECT_TRUE(checked(screen.named("e2e_tabs_1")));
  EXPECT_FALSE(checked(screen.named("e2e_tabs_0")));
  screen.click("e2e_tabs_1");
  EXPECT_EQ(changes.size(), 1u) << "the selected tab again changes nothing";
  ui.snapshot("admin-kit-tabs.png");

  // The clicked segment has the focus: Left moves to the first, Right back.
  test::pressKey(ui.window, GDK_KEY_Left);
  EXPECT_EQ(tabs->selected(), 0);
  EXPECT_TRUE(screen.named("e2e_tabs_0").is_focus());
  test::pressKey(ui.window, GDK_KEY_Left);
  EXPECT_EQ(tabs->selected(), 0) << "no tab before the first";
  test::pressKey(ui.window, GDK_KEY_Right);
  EXPECT_EQ(tabs->selected(), 1);
  ui.settle();

  struct Swipe {
    const char* name;
    std::vector<std::pair<int, int>> points;
    int expected;
  };
  // The rows depend on each other, each starting from the tab the one before it left. The test
  // enters with tab 1; the first two drags keep it, the third goes 220 to the right and gives 0,
  // the fourth finds nothing before 0, and the fifth goes 220 to the left and gives 1. Adding or
  // moving a row changes what the later ones must expect.
  const Swipe swipes[] = {
      {"a short drag", {{300, 150}, {280, 150}, {260, 152}}, 1},
      {"mostly downwards", {{300, 100}, {250, 160}, {200, 260}}, 1},
      {"right: the previous tab", {{200, 150}, {320, 150}, {420, 155}}, 0},
      {"right again: none before the first", {{200, 150}, {320, 150}, {420, 155}}, 0},
      {"left: the next tab", {{420, 150}, {300, 150}, {200, 148}}, 1},
  };
  for (const auto& s : swipes) {
    SCOPED_TRACE(s.name);
    test::dragOn(ui.window, *pages, s.points);
    ui.settle();
    EXPECT_EQ(tabs->selected(), s.expected);
    EXPECT_EQ(pages->visiblePage()->get_name(), s.expected == 0 ? "e2e_page_file" : "e2e_page_dir");
  }
  // Click 1, Left 0, Right 1, swipe right 0, swipe left 1. The repeated click, the Left on the
  // first tab and the drags that kept their tab add no entry.
  EXPECT_EQ(changes, (std::vector<int>{1, 0, 1, 0, 1}));
}

// ---------------------------------------------------------------------------------------------------
// Bottom sheet

class AdminSheet : public AdminKit {
 protected:
  // A sheet of 40 lines, at most 78 % of the window high.
  void openTall() {
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    for (int i = 0; i < 40; ++i) content->pack_start(cssLabel("第 " + std::to_string(i) + " 项异常", "font-size: 15px;"));
    sheet = BottomSheet::open(*content, {.name = "e2e_sheet", .maxHeightFraction = 0.78});
    ASSERT_NE(sheet, nullptr);
    // The lambda captures nothing and takes what it needs as parameters, because parameters are
    // kept in the coroutine's frame, while captures would be gone with the temporary lambda at the
    // first suspension. `done` points into the fixture, which therefore has to outlive the wait.
    engine::detach([](std::shared_ptr<BottomSheet> s, bool* done) -> Task<void> {
      co_await s->closed();
      *done = true;
    }(sheet, &closed));
    ui.settle();
  }
  void expectClosed() {
    // Two things must happen, in whichever order: the coroutine waiting on closed() resumes, and
    // the panel leaves the widget tree. The checks after the wait tell which of them failed to
    // come.
    test::iterateUntil([&] { return closed && ui.find("e2e_sheet") == nullptr; }, 5s);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(sheet->isOpen());
    EXPECT_EQ(ui.find("e2e_sheet"), nullptr);
  }
  // Held by the fixture so that isOpen() can still be asked once the sheet has left the window.
  std::shared_ptr<BottomSheet> sheet;
  bool closed = false;
};

TEST_F(AdminSheet, ATallSheetStopsAtItsShareOfTheWindowAndScrolls) {
  openTall();
  Gtk::Widget& panel = screen.named("e2e_sheet");
  const int windowHeight = ui.overlay.get_allocated_height();
  ui.snapshot("admin-kit-sheet.png");
  // With an overlay 600 high, 0.78 of it is 468, so the panel may be between 438 and 469 high. The
  // lower bound matters as well: a sheet far below its cap would not show that the cap is what
  // stopped it.
  EXPECT_LE(panel.get_allocated_height(), 0.78 * windowHeight + 1);
  EXPECT_GE(panel.get_allocated_height(), 0.78 * windowHeight - 30);
  int x = 0, y = 0;
  panel.translate_coordinates(ui.overlay, 0, 0, x, y);
  // Top edge plus height must meet the overlay's lower edge: in the example above, 132 + 468 =
  // 600.
  EXPECT_NEAR(y + panel.get_allocated_height(), windowHeight, 1) << "at the bottom";
  auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(&screen.named("e2e_sheet_scroll"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->get_vadjustment()->get_upper(), scroll->get_vadjustment()->get_page_size());
  EXPECT_TRUE(sheet->isOpen());

  // A short pull on the handle leaves it open.
  test::dragOn(ui.window, screen.named("e2e_sheet_handle"), {{20, 8}, {20, 20}, {20, 40}});
  ui.settle();
  EXPECT_TRUE(sheet->isOpen());
  EXPECT_FALSE(closed);
  // Measured again, because during the pull the panel may have moved with the handle and has to be
  // back in its place.
  panel.translate_coordinates(ui.overlay, 0, 0, x, y);
  EXPECT_NEAR(y + panel.get_allocated_height(), windowHeight, 1) << "still at the bottom";
}

TEST_F(AdminSheet, ATapAboveTheSheetClosesIt) {
  openTall();
  // The sheet covers at most 78 % of the height from the bottom up, so a point 10 from the
  // barrier's top is well above it.
  test::clickOn(ui.window, screen.named("e2e_sheet_barrier"), 10, 10);
  expectClosed();
}

TEST_F(AdminSheet, EscapeClosesIt) {
  openTall();
  // A key goes to the widget with the focus in the active window, so the window is given the focus
  // before Escape is sent.
  test::focusWindow(ui.window);
  test::pressKey(ui.window, GDK_KEY_Escape);
  expectClosed();
}

TEST_F(AdminSheet, PullingTheHandleDownClosesIt) {
  openTall();
  // This pull goes 232 down, from 8 to 240; the one that leaves the sheet open goes only 32.
  test::dragOn(ui.window, screen.named("e2e_sheet_handle"), {{20, 8}, {20, 80}, {20, 160}, {20, 240}});
  expectClosed();
}

TEST_F(AdminSheet, TheActionSheetIsClosedBeforeItsAnswerArrives) {
  // The outer optional says whether the coroutine has finished, the inner one what it was told. An
  // empty inner value is a real answer, a dismissal, and must not be confused with still waiting.
  std::optional<std::optional<std::string>> answer;
  // Starts as true, so the false expected at the end can only come from the coroutine having
  // looked for the sheet and not found it.
  bool openAtAnswer = true;
  // The coroutine looks for the sheet as soon as it resumes and writes the answer last. As the
  // test waits for the answer, `openAtAnswer` is set by then. The pointers lead to locals of the
  // test, so the test must not end before the coroutine does.
  engine::detach([](std::optional<std::optional<std::string>>* out, bool* open, test::DialogTestWindow* ui) -> Task<void> {
    auto key = co_await showActionSheet({{"quote", "引用回复", "mail-reply-sender-symbolic"},
                                         {"tag", "标记为需求", "starred-symbolic"},
                                         {"delete", "删除消息", "user-trash-symbolic", true}},
                                        "消息操作", "e2e_msg_actions");
    *open = ui->find("e2e_msg_actions") != nullptr;
    *out = key;
  }(&answer, &openAtAnswer, &ui));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_msg_actions_title"), "消息操作");
  ui.snapshot("admin-kit-action-sheet.png");
  test::clickOn(ui.window, screen.named("e2e_msg_actions_delete"));
  test::iterateUntil([&] { return answer.has_value(); }, 5s);
  ASSERT_TRUE(answer.has_value());
  // The answer is the entry's key, not the label the user sees.
  EXPECT_EQ(*answer, std::optional<std::string>("delete"));
  EXPECT_FALSE(openAtAnswer);
}

TEST_F(AdminSheet, ADismissedActionSheetAnswersNothing) {
  std::optional<std::optional<std::string>> answer;
  engine::detach([](std::optional<std::optional<std::string>>* out) -> Task<void> {
    *out = co_await showActionSheet({{"quote", "引用回复"}});
  }(&answer));
  ui.settle();
  // No name was passed to this sheet, so its widgets are found under the default
  // "e2e_action_sheet".
  test::clickOn(ui.window, screen.named("e2e_action_sheet_barrier"), 10, 10);
  test::iterateUntil([&] { return answer.has_value(); }, 5s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::nullopt);
}

// ---------------------------------------------------------------------------------------------------
// Expandable row

TEST_F(AdminKit, AnExpandableRowTogglesOnItsHeaderBuildsItsBodyOnceAndLeavesTrailingClicksAlone) {
  auto* menu = Gtk::make_managed<Gtk::Button>("⋮");
  menu->set_name("e2e_group_menu");
  int menuClicks = 0;
  menu->signal_clicked().connect([&] { ++menuClicks; });
  // A depth of 2 gives an indent of 16 + 20 * 2 = 56, the x checked below.
  const int depth = 2;
  auto* row = Gtk::make_managed<ExpandableRow>(ExpandableRowParts{
      .name = "e2e_group",
      .leading = &tintedIcon("folder-symbolic", 20, Color(0xFF009688)),
      .title = "四级词书",
      .subtitle = "3 个子分组",
      .trailing = {menu},
      .indentStart = 16 + 20 * depth,
  });
  int builds = 0;
  // The builder counts its calls, which tells a body built on the first opening from one built in
  // advance or again at each opening.
  row->setBodyBuilder([&](Gtk::Box& body) {
    ++builds;
    body.pack_start(cssLabel("四级核心词 · 2000 词", "font-size: 14px;", "e2e_group_dict"));
  });
  std::vector<bool> toggles;
  auto sub = row->listen([&](bool open) { toggles.push_back(open); });
  ui.root.set_orientation(Gtk::ORIENTATION_VERTICAL);
  ui.root.pack_start(*row, Gtk::PACK_SHRINK);
  ui.window.show_all();
  ui.settle();
  test::focusWindow(ui.window);

  EXPECT_FALSE(row->expanded());
  EXPECT_EQ(builds, 0) << "nothing built while collapsed";
  EXPECT_EQ(ui.find("e2e_group_dict"), nullptr);
  int x = 0, y = 0;
  // The indent is measured on the inner row against the whole widget, so it counts only the shift
  // of the content inside the widget.
  test::findWidget(*row, "e2e_group_row")->translate_coordinates(*row, 0, 0, x, y);
  EXPECT_EQ(x, 16 + 20 * depth);

  screen.click("e2e_group");  // the header, where its title is
  test::iterateUntil([&] { return ui.find("e2e_group_dict") != nullptr; }, 5s);
  EXPECT_TRUE(row->expanded());
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(toggles, std::vector<bool>{true});
  ui.snapshot("admin-kit-expandable-row.png");

  // The click gave the header the focus: Return collapses, Space opens again.
  EXPECT_TRUE(row->header().is_focus());
  test::pressKey(ui.window, GDK_KEY_Return);
  test::iterateUntil([&] { return ui.find("e2e_group_dict") == nullptr; }, 5s);
  EXPECT_FALSE(row->expanded());
  test::pressKey(ui.window, GDK_KEY_space);
  test::iterateUntil([&] { return ui.find("e2e_group_dict") != nullptr; }, 5s);
  EXPECT_TRUE(row->expanded());
  // The label could not be found while the row was collapsed, yet it came back without a second
  // call of the builder.
  EXPECT_EQ(builds, 1) << "built once";

  screen.click(*menu);
  EXPECT_EQ(menuClicks, 1);
  EXPECT_TRUE(row->expanded()) << "the menu button's click is its own";
  // The header's click, Return and Space gave the three entries; the click on the menu button
  // added none.
  EXPECT_EQ(toggles, (std::vector<bool>{true, false, true}));
}

// ---------------------------------------------------------------------------------------------------
// Snack bar

TEST_F(AdminKit, ASnackBarTakesItsOutcomesColourAndLeavesClicksBesideItToThePage) {
  // A row of buttons just above where the bar shows, as a dialog's "取消" / "保存" may be.
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  row->set_valign(Gtk::ALIGN_END);
  row->set_halign(Gtk::ALIGN_CENTER);
  row->set_margin_bottom(90);
  std::vector<Gtk::Button*> buttons;
  int clicks = 0;
  for (int i = 0; i < 5; ++i) {
    auto* b = Gtk::make_managed<Gtk::Button>("按钮" + std::to_string(i));
    b->signal_clicked().connect([&clicks] { ++clicks; });
    row->pack_start(*b, Gtk::PACK_SHRINK);
    buttons.push_back(b);
  }
  // Expand and fill give the row the whole height of the page. Without them its end alignment
  // would have no spare room to work in, and the buttons would not sit near the bottom, where the
  // bar shows.
  ui.root.pack_start(*row, true, true);
  ui.root.show_all();
  // The host is given the overlay that lies over the page, so whatever it adds could catch clicks
  // meant for the buttons below.
  SnackBarHostGtk host(ui.overlay);
  host.show({"更新失败: 需要管理员权限", 4s, SnackBars::kFailureColour});
  ui.settle();
  auto& bar = screen.named("e2e_snack_bar");
  EXPECT_NE(test::findWidget(ui.window, "e2e_snack_bar_text"), nullptr);
  const auto background = bar.get_style_context()->get_background_color();
  // 0xF4 is 244, and 244 / 255 is about 0.957. The tolerance of 0.01 allows a difference of some
  // two steps out of 255.
  EXPECT_NEAR(background.get_red(), 0xF4 / 255.0, 0.01);
  EXPECT_NEAR(background.get_green(), 0x43 / 255.0, 0.01);
  ui.snapshot("admin-kit-snack-bar.png");
  for (auto* b : buttons) test::clickOn(ui.window, *b);
  ui.settle();
  EXPECT_EQ(clicks, 5) << "every button above the bar took its click";

  host.show({"已保存", 4s, std::nullopt});
  ui.settle();
  // The bar is looked up again, since the second message need not be shown by the same widget as
  // the first.
  const auto dark = screen.named("e2e_snack_bar").get_style_context()->get_background_color();
  EXPECT_NEAR(dark.get_red(), 0x32 / 255.0, 0.01) << "the dark bar without an outcome's colour";
}

}  // namespace
}  // namespace vokra
