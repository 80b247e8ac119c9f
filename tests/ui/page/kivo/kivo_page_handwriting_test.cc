// The study page with the app's own handwriting board, written on with pointer events: the write page
// shows the board inline and the full-screen writing shows it too, in both word steps. On this desktop
// nothing answers the recognition channel: a written word logs the recognition error, the owner hears
// of the failure and the ink stays for the learner to undo or rewrite.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/kivo_page_parts.h"
#include "app/page/kivo/widgets/write_page.h"
#include "app/util/logger.h"
#include "app/widget/handwriting/handwriting_board_gtk.h"
#include "tests/support/meaning_items.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/kivo_ui_fixture.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"

namespace vokra {
namespace {

class KivoPageHandwritingTest : public test::KivoUiFixture {
 protected:
  void SetUp() override {
    KivoUiFixture::SetUp();
    installKivoPageParts();
    installHandwritingBoard();
    regions.answer = kivoPageRegions().answer;
    regions.immersive = kivoPageRegions().immersive;
    logs = appLogger().listen([this](const LogEntry& e) { messages.push_back(e.message); });
  }
  void TearDown() override {
    KivoUiFixture::TearDown();
    installHandwritingBoardFactory({});
  }
  void openOn(const std::string& step) {
    stepOverride = ThreeGroupConfig{.check = step, .correct = {"EnSentence2Ch"}, .wrong = {"En2Ch"}};
    auto r = wordResult("apple", 0, true, {"pear", "plum"});
    r.learningWord->word.meaningItems = std::vector<MeaningItemVo>{test::meaningItem("n.", "苹果")};
    source.script.push_back(ok(std::move(r)));
    open();
    openPage();
    ASSERT_EQ(notifier->state().answerMode, AnswerMode::write);
    settle();
  }
  // The board whose surface is on screen.
  HandwritingBoardGtk* shownBoard() {
    std::function<HandwritingBoardGtk*(Gtk::Widget&)> search = [&](Gtk::Widget& w) -> HandwritingBoardGtk* {
      if (auto* p = dynamic_cast<WritePage*>(&w); p && p->get_mapped())
        if (auto* b = dynamic_cast<HandwritingBoardGtk*>(p->board()); b && b->surface().get_mapped()) return b;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (Gtk::Widget* child : c->get_children())
          if (auto* b = search(*child)) return b;
      return nullptr;
    };
    return search(ui.window);
  }
  // "o" written across the surface with a real drag.
  void write(Gtk::Widget& surface) {
    const int cx = surface.get_allocated_width() / 3, cy = surface.get_allocated_height() / 3;
    test::dragOn(ui.window, surface,
                 {{cx, cy}, {cx + 12, cy - 10}, {cx + 24, cy}, {cx + 24, cy + 14}, {cx + 12, cy + 22}, {cx, cy + 12},
                  {cx + 2, cy}});
  }
  bool loggedRecognitionError() const {
    for (const auto& m : messages)
      if (m.rfind("HB: Recognition error: ", 0) == 0) return true;
    return false;
  }

  engine::Subscription logs;
  std::vector<std::string> messages;
};

TEST_F(KivoPageHandwritingTest, TheWritePageShowsTheBoardAndAWrittenWordEndsWithoutAResult) {
  ASSERT_NO_FATAL_FAILURE(openOn("Ch2En"));
  Gtk::Widget* surface = find("e2e_handwriting_surface");
  ASSERT_NE(surface, nullptr) << "the board area is no longer empty";
  EXPECT_GT(surface->get_allocated_height(), 60);
  EXPECT_NE(find("e2e_handwriting_hint"), nullptr) << "spelling offers the hint";
  EXPECT_EQ(find("e2e_handwriting_close"), nullptr) << "the inline board has no 关闭";
  write(*surface);
  ASSERT_TRUE(pumpUntil([&] { return loggedRecognitionError(); }, 8)) << "the 300 ms timer sent the strokes";
  settle();
  auto* board = shownBoard();
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->state().lines().size(), 1u) << "the ink stays for undo or rewrite";
  EXPECT_FALSE(board->state().isRecognizing());
  EXPECT_EQ(notifier->meaningController().text(), "") << "no text reached the answer";
  snapshot("kivo_page_write_board_Ch2En.png");

  // 重写 clicked on the board takes the ink away.
  test::clickOn(ui.window, *find("e2e_handwriting_rewrite"));
  settle();
  EXPECT_TRUE(board->state().lines().empty());
}

TEST_F(KivoPageHandwritingTest, ChineseDictationWritesInTwoCellsInlineAndFullScreen) {
  ASSERT_NO_FATAL_FAILURE(openOn("En2Ch"));
  ASSERT_NE(find("e2e_handwriting_surface"), nullptr);
  EXPECT_NE(find("e2e_handwriting_submit"), nullptr) << "dictation has 提交";
  auto* inline_ = shownBoard();
  ASSERT_NE(inline_, nullptr);
  EXPECT_EQ(inline_->state().cellCount(), 2);
  snapshot("kivo_page_write_board_En2Ch.png");

  test::clickOn(ui.window, *find("e2e_study_write_fullscreen"));
  ASSERT_TRUE(pumpUntil([&] { return page->state().currentLayout() == "immersive_mode"; }));
  settle();
  Gtk::Widget* surface = find("e2e_handwriting_surface");
  ASSERT_NE(surface, nullptr) << "the full-screen board";
  EXPECT_NE(find("e2e_handwriting_close"), nullptr);
  EXPECT_GT(surface->get_allocated_height(), 200);
  write(*surface);
  settle();
  snapshot("kivo_page_fullscreen_board_En2Ch.png");
  // Submitting sends the cell; nothing answers and the failure ends the wait.
  test::clickOn(ui.window, *find("e2e_handwriting_submit"));
  ASSERT_TRUE(pumpUntil([&] { return loggedRecognitionError(); }, 8));
  EXPECT_TRUE(notifier->state().showHandwritingBoard) << "the board stays open for rewriting";
}

// The writing area of either inline board is framed: one cell by the write page, two by their guides.
class InlineBoardOnStep : public KivoPageHandwritingTest, public testing::WithParamInterface<const char*> {};

TEST_P(InlineBoardOnStep, FramesItsWritingArea) {
  ASSERT_NO_FATAL_FAILURE(openOn(GetParam()));
  Gtk::Widget* board = find("e2e_handwriting_board");
  ASSERT_NE(board, nullptr);
  int x = 0, y = 0;
  board->translate_coordinates(ui.window, 0, board->get_allocated_height() / 3, x, y);
  auto grey = [](unsigned rgb) {
    return static_cast<int>(test::colourChannel(rgb, 16) + test::colourChannel(rgb, 8) + test::colourChannel(rgb, 0)) / 3;
  };
  const int edge = std::min(grey(test::pixelAt(ui.window, x, y)), grey(test::pixelAt(ui.window, x + 1, y)));
  const int inside = grey(test::pixelAt(ui.window, x + 10, y));
  EXPECT_GE(inside - edge, 15) << "a line along the left edge";
  snapshot(std::string("kivo_page_board_frame_") + GetParam() + ".png");
}

INSTANTIATE_TEST_SUITE_P(Steps, InlineBoardOnStep, testing::Values("Ch2En", "En2Ch"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace vokra
