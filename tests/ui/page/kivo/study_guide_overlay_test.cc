// The study guide over a host page made here: the body text of the step, the lit window around the
// target (pixels inside clear, outside darkened), the card below an upper target, taps on the scrim
// swallowed, "开始学习" finishing, and a fully dark screen without a target.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/widgets/study_guide_overlay.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace study_guide;

class StudyGuideOverlayTest : public testing::Test {
 protected:
  void SetUp() override {
    ui.window.resize(420, 760);
    setWidgetCss(page, "background-color: #FFFFFF;");
    under.set_name("e2e_test_under_button");
    under.set_size_request(-1, 60);
    under.signal_clicked().connect([this] { ++underTaps; });
    page.pack_start(under, Gtk::PACK_SHRINK);
    target.set_name("e2e_test_speak_panel");
    target.set_size_request(300, 120);
    target.set_halign(Gtk::ALIGN_CENTER);
    target.set_margin_top(100);
    setWidgetCss(target, "background-color: #FFFFFF;");
    page.pack_start(target, Gtk::PACK_SHRINK);
    area.add(page);
    ui.root.pack_start(area, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    ui.settle();
  }
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (guide) static_cast<Gtk::Container&>(area).remove(*guide);
    ui.discard(area);
  }
  void showGuide(std::function<Gtk::Widget*()> find, const std::optional<std::string>& step) {
    guide = Gtk::make_managed<StudyGuideOverlay>(std::move(find), kTitle, message(step), [this] { ++finished; });
    area.add_overlay(*guide);
    ui.settle();
  }
  // A click through the X server at a point of the window.
  void clickThroughTheServer(int x, int y) {
    test::clickOn(ui.window, ui.window, x, y);
    test::settleWithin(std::chrono::milliseconds(50));
  }
  // The window pixel at a point of the guide's own area.
  unsigned pixel(double x, double y) {
    int wx = 0, wy = 0;
    guide->translate_coordinates(ui.window, static_cast<int>(x), static_cast<int>(y), wx, wy);
    return test::pixelAt(ui.window, wx, wy);
  }

  test::DialogTestWindow ui;
  Gtk::Overlay area;
  Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
  Gtk::Button under{"下面的按钮"};
  Gtk::EventBox target;
  StudyGuideOverlay* guide = nullptr;
  int underTaps = 0;
  int finished = 0;
};

TEST_F(StudyGuideOverlayTest, LightsTheTargetAndPutsTheCardBelowIt) {
  showGuide([this] { return &target; }, "Ch2En");
  ui.snapshot("study-guide-upper-target.png");
  EXPECT_EQ(ui.showsText(kTitle), true);
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(ui.find("e2e_study_guide_message"))->get_text(),
            "现在你只需要看着中文意思，说出对应的英文单词，剩下的交给我——不用点选项，也不用打字。");

  int tx = 0, ty = 0;
  target.translate_coordinates(*guide, 0, 0, tx, ty);
  ASSERT_TRUE(guide->highlight());
  const GuideRect h = *guide->highlight();
  EXPECT_EQ(h, highlightAround({double(tx), double(ty), double(target.get_allocated_width()),
                                double(target.get_allocated_height())}));

  // Inside the window the page shows as it is; outside, black at 66 % over white.
  EXPECT_EQ(pixel(h.x + h.width / 2, h.y + h.height / 2), 0xFFFFFFu);
  EXPECT_EQ(pixel(h.x + 20, h.y + h.height / 2), 0xFFFFFFu);
  const unsigned dim = pixel(h.x + h.width / 2, h.y - 30);
  EXPECT_NEAR(static_cast<int>(dim & 0xFF), 87, 3) << std::hex << dim;
  EXPECT_NEAR(static_cast<int>(pixel(h.x - 20, h.y + h.height / 2) & 0xFF), 87, 3);
  // The rounded corner of the hole is dark, not clear.
  EXPECT_LT(static_cast<int>(pixel(h.x + 1, h.y + 1) & 0xFF), 200);

  // The target sits in the upper half: the card stands 16 px under the window.
  EXPECT_EQ(guide->placement().kind, CardPlacement::Kind::below);
  int cx = 0, cy = 0;
  guide->card().translate_coordinates(*guide, 0, 0, cx, cy);
  EXPECT_NEAR(cy, h.bottom() + 16, 1);
  EXPECT_EQ(cx, 20);
  EXPECT_EQ(guide->card().get_allocated_width(), guide->get_allocated_width() - 40);

  // Taps on the scrim reach nothing underneath; only the card's action ends the guide.
  int ux = 0, uy = 0;
  under.translate_coordinates(ui.window, under.get_allocated_width() / 2, under.get_allocated_height() / 2, ux, uy);
  clickThroughTheServer(ux, uy);
  EXPECT_EQ(underTaps, 0);
  static_cast<Gtk::Container&>(area).remove(*guide);  // the control: without the guide the same click lands
  guide = nullptr;
  ui.settle();
  clickThroughTheServer(ux, uy);
  EXPECT_EQ(underTaps, 1);
  EXPECT_EQ(finished, 0);
}

TEST_F(StudyGuideOverlayTest, StartLearningRunsTheFinishAction) {
  showGuide([this] { return &target; }, "En2Ch");
  EXPECT_EQ(finished, 0);
  ASSERT_TRUE(ui.tap("e2e_study_guide_start"));
  EXPECT_EQ(finished, 1);
}

TEST_F(StudyGuideOverlayTest, ALowerTargetGetsTheCardAboveIt) {
  target.set_margin_top(520);
  ui.settle();
  showGuide([this] { return &target; }, "EnSentence2Ch");
  ASSERT_TRUE(guide->highlight());
  EXPECT_EQ(guide->placement().kind, CardPlacement::Kind::above);
  int cx = 0, cy = 0;
  guide->card().translate_coordinates(*guide, 0, 0, cx, cy);
  EXPECT_NEAR(cy + guide->card().get_allocated_height(), guide->highlight()->y - 16, 1);
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(ui.find("e2e_study_guide_message"))->get_text(),
            "现在你只需要按住下方「按住说话」，说出例句的中文意思，剩下的交给我。");
}

TEST_F(StudyGuideOverlayTest, WithoutATargetTheWholeAreaIsDarkAndTheCardCentred) {
  showGuide([] { return nullptr; }, std::nullopt);
  ui.snapshot("study-guide-no-target.png");
  EXPECT_FALSE(guide->highlight());
  EXPECT_EQ(guide->placement().kind, CardPlacement::Kind::centred);
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(ui.find("e2e_study_guide_message"))->get_text(),
            "现在你只需要开口说出答案，剩下的交给我——不用点选项，也不用打字。");
  int tx = 0, ty = 0;
  target.translate_coordinates(*guide, target.get_allocated_width() / 2, 10, tx, ty);
  EXPECT_NEAR(static_cast<int>(pixel(tx, ty) & 0xFF), 87, 3) << "the speak panel is dark too";
  int cx = 0, cy = 0;
  guide->card().translate_coordinates(*guide, 0, 0, cx, cy);
  EXPECT_NEAR(cy + guide->card().get_allocated_height() / 2.0, guide->get_allocated_height() / 2.0, 1.5);
}

}  // namespace
}  // namespace vokra
