// The debug overlay over a real database file: what it reads once and how it draws the grid.

#include "app/page/kivo/dialogs/debug_overlay.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/services/study/learning_service.h"
#include "tests/integration/services/study/step_engine_fixture.h"
#include "tests/support/test_env.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Adds a window to the step engine fixture. A test plans words into the database, sets the
// inherited `size`, calls show(), then finds widgets by name. Cells are named
// e2e_debug_cell_<word>_<row>, so a name carries both the word and the step row it checks.
class DebugOverlay : public test::StepEngineFixture {
 protected:
  void SetUp() override {
    StepEngineFixture::SetUp();
    auto* page = Gtk::make_managed<Gtk::Label>("apple  ·  英译汉");
    page->set_name("page_text");
    setWidgetCss(*page, "font-size: 48px; font-weight: 700; color: #0F766E;");
    ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    ui.settle();
  }
  void TearDown() override {
    // The window is a member and outlives TearDown(), so the overlay is still drawn here and the
    // picture shows the state that failed.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    StepEngineFixture::TearDown();
  }
  // Runs the overlay's task to its end and then lets the window settle. That task completes with
  // the overlay still open, which is why tests can look for widgets straight after this call. An
  // empty `current` means that no word is on screen.
  void show(std::optional<std::string> current) {
    DebugOverlayHooks hooks;
    hooks.host = &ui.overlay;
    // The lambdas read the fixture through `this` when they are called, so `size` and the step
    // configs must be set before show(). The scope "new" gives newConfig and any other scope gives
    // reviewConfig. The coroutine takes its scope by value, which keeps the string in its own
    // frame.
    hooks.sources = DebugPipelineModel::Sources{
        .todayWords = [](std::string userId) { return LearningService::instance().getTodayLearningWordsFromDb(userId); },
        .stepConfig = [this](std::string scope) -> Task<ThreeGroupConfig> { co_return scope == "new" ? newConfig : reviewConfig; },
        .ranks = [this] { return tracker.presentationRanks(); },
        .batchSize = [this] { return size; }};
    test::runUntilComplete(_showDebugOverlay(db, Global::getLoggedInUser(), std::move(current), std::move(hooks)));
    ui.settle();
    ui.settle();
  }
  // A missing widget records a failure as well as returning false; otherwise an EXPECT_FALSE on a
  // misspelled cell name would pass unnoticed.
  bool hasClass(const std::string& name, const char* cls) {
    Gtk::Widget* w = ui.find(name);
    EXPECT_NE(w, nullptr) << name;
    return w && w->get_style_context()->has_class(cls);
  }
  // Puts the word into dictionary "m". The batches test uses this to get "ma" drawn as mastered.
  void master(const std::string& id) {
    db->dictWords().insert(DictWord{.dictId = "m", .wordId = id, .seq = 1, .unit = 1, .createTime = test::kStepT0,
                                    .updateTime = test::kStepT0});
  }
  test::DialogTestWindow ui;
};

TEST_F(DebugOverlay, AnEmptyPlanSaysSoAndTheButtonCloses) {
  addUser();
  // Tall and wide enough for the body to reach its full 400 by 520, which is checked below.
  ui.window.resize(900, 1000);
  ui.settle();
  show(std::nullopt);
  ui.snapshot("debug-overlay-empty.png");
  ASSERT_NE(ui.find("e2e_debug_overlay"), nullptr);
  EXPECT_TRUE(ui.showsText("今日取词流水线"));
  EXPECT_TRUE(ui.showsText("实时调度状态可视化"));
  EXPECT_TRUE(ui.showsText("今日还没有学习单词"));
  EXPECT_EQ(ui.find("e2e_debug_batch_1"), nullptr);
  for (const char* legend : {"学过", "未学", "已掌握", "当前", "下一个", "新词", "旧词", "公用"}) EXPECT_TRUE(ui.showsText(legend)) << legend;
  EXPECT_EQ(ui.find("e2e_debug_body")->get_allocated_width(), 400) << "the body's size where the window has room";
  EXPECT_EQ(ui.find("e2e_debug_body")->get_allocated_height(), 520);
  ui.tapAt(*ui.find("Debug"), 4, 4);  // outside: it stays
  EXPECT_NE(ui.find("e2e_debug_overlay"), nullptr);
  ASSERT_TRUE(ui.tapButton("我知道了"));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_debug_overlay"), nullptr);
}

// One word for each state: "ma" mastered, "cur" on screen, "nx" still to come and "rv" a review
// word.
TEST_F(DebugOverlay, BatchesShowStepsCurrentAndNextMarksAndMasteredWords) {
  addUser();
  planWord("ma", 1, true, 0);
  master("ma");
  planWord("cur", 2, true, 1, {3});
  planWord("nx", 3, true, 0);
  planWord("rv", 4, false, 0, {}, 2);
  // Four words in batches of three: ma, cur and nx fill batch 1, and rv stands alone in batch 2.
  size = 3;
  show("cur");
  ui.snapshot("debug-overlay-batches.png");
  EXPECT_TRUE(ui.showsText("新·测: En2Ch"));
  EXPECT_TRUE(ui.showsText("新·通: Ch2En")) << "a step in both lists";
  EXPECT_TRUE(ui.showsText("旧·测: En2Ch"));
  EXPECT_TRUE(ui.showsText("旧·错: Ch2En"));
  EXPECT_TRUE(ui.showsText("List"));
  EXPECT_TRUE(ui.showsText("Batch 1"));
  EXPECT_TRUE(ui.showsText("Batch 2"));
  EXPECT_TRUE(hasClass("e2e_debug_batch_1", "current")) << "the batch of the word on screen has the blue border";
  EXPECT_FALSE(hasClass("e2e_debug_batch_2", "current"));
  // Rows: 0 新测, 1 新通Ch2En, 2 旧测, 3 旧错Ch2En, 4 List.
  for (const char* cell : {"e2e_debug_cell_ma_0", "e2e_debug_cell_ma_4"}) {
    // The mastered word has filled squares in the test row and in the List row.
    EXPECT_TRUE(hasClass(cell, "filled")) << cell;
    EXPECT_TRUE(hasClass(cell, "square")) << cell;
  }
  EXPECT_FALSE(hasClass("e2e_debug_cell_ma_1", "filled")) << "no Ch2En in an ungraded track: a dot";
  // The first step of "cur" is behind it, so row 0 is filled and the current mark sits on row 1.
  EXPECT_TRUE(hasClass("e2e_debug_cell_cur_0", "filled"));
  EXPECT_TRUE(hasClass("e2e_debug_cell_cur_1", "current"));
  EXPECT_FALSE(hasClass("e2e_debug_cell_cur_1", "square"));
  // Pending: nx (0), cur (1), then batch 2's rv: after the current word comes rv.
  EXPECT_FALSE(hasClass("e2e_debug_cell_nx_0", "next"));
  // Row 2 is the first of the review rows, so that is where the next step of "rv" is marked.
  EXPECT_TRUE(hasClass("e2e_debug_cell_rv_2", "next"));
  EXPECT_FALSE(hasClass("e2e_debug_cell_rv_0", "filled")) << "a review word has no cell in new rows";
  // A green mastered cell as drawn.
  Gtk::Widget* cell = ui.find("e2e_debug_cell_ma_0");
  ASSERT_NE(cell, nullptr);
  // The cell's centre is converted to window coordinates because the pixel is read from the
  // window. The centre also keeps clear of the cell's edges.
  int x = 0, y = 0;
  cell->translate_coordinates(ui.window, cell->get_allocated_width() / 2, cell->get_allocated_height() / 2, x, y);
  EXPECT_EQ(test::pixelAt(ui.window, x, y), 0x22C55Eu);
}

// Whether the widget lies wholly inside the window.
testing::AssertionResult insideWindow(Gtk::Widget& w, Gtk::Window& window) {
  int x = 0, y = 0;
  w.translate_coordinates(window, 0, 0, x, y);
  const int right = x + w.get_allocated_width(), bottom = y + w.get_allocated_height();
  // Touching the border still counts as inside: in a window 1280 wide, a right edge at 1280 passes
  // and one at 1281 fails.
  if (x >= 0 && y >= 0 && right <= window.get_allocated_width() && bottom <= window.get_allocated_height())
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << w.get_name() << " spans " << x << "," << y << " to " << right << "," << bottom
                                     << " in a window of " << window.get_allocated_width() << "x"
                                     << window.get_allocated_height();
}

TEST_F(DebugOverlay, ItFitsA1280x720WindowAndItsButtonIsReachable) {
  addUser();
  // w0, w3, w6 and w9 are review words and the other eight are new, with places 1 to 12 in the
  // plan.
  for (int i = 0; i < 12; ++i) planWord("w" + std::to_string(i), i + 1, i % 3 != 0, 0);
  size = 3;  // four batches: more than the body shows at once
  ui.window.resize(1280, 720);
  // Each pass closes its overlay at the end, so the next show() starts from a window without one.
  for (AppFontScale scale : {AppFontScale::medium, AppFontScale::large}) {
    SCOPED_TRACE(std::string(scale.code()));
    DarkMode::instance().setFontScale(scale);
    ui.settle();
    show("w1");
    ui.snapshot(std::string("debug-overlay-1280x720-") + std::string(scale.code()) + ".png");
    Gtk::Widget* card = ui.find("e2e_debug_overlay");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(insideWindow(*card, ui.window));
    Gtk::Widget* close = ui.find("e2e_debug_close");
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(insideWindow(*close, ui.window));
    // The first test gets the full 520 in a taller window; here the height must shrink so that the
    // button below stays in view.
    EXPECT_LT(ui.find("e2e_debug_body")->get_allocated_height(), 520) << "the body gives way and scrolls";
    // A click where the button is drawn closes the overlay. It goes through GDK's event queue: other
    // tests' windows share the display and may lie over this one at any point of the screen.
    test::clickOn(ui.window, *close);
    // The click arrives through the event loop, so the overlay is still there when clickOn()
    // returns. If the wait runs out, the check after it reports the failure.
    test::iterateUntil([&] { return ui.find("e2e_debug_overlay") == nullptr; }, 5s);
    EXPECT_EQ(ui.find("e2e_debug_overlay"), nullptr);
  }
}

// No addUser() here, unlike the other tests. The task must still complete, since show() waits for
// its end.
TEST_F(DebugOverlay, NothingOpensWithoutAUser) {
  show(std::nullopt);
  EXPECT_EQ(ui.find("e2e_debug_overlay"), nullptr);
}

}  // namespace
}  // namespace vokra
