// Taps on a dialog and around it: the overlay gives each layer a window of its own, which must stop
// taking taps as soon as the dialog closes; a tap on the card, on a drawn part with a window of its own
// too, keeps the dialog.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/widget/dialog_kit.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra::test {
namespace {

class GeneralDialogTaps : public testing::Test {
 protected:
  void SetUp() override {
    below.set_name("below");
    below.signal_clicked().connect([this] { ++belowTaps; });
    ui.root.pack_start(below, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    ui.settle();
  }
  void TearDown() override {
    if (dialog) dialog->close();
    ui.settle();
    ui.discard(below);
  }
  // A dialog whose card is one label, over the page.
  void open() {
    auto* card = Gtk::make_managed<Gtk::Label>("卡片");
    card->set_size_request(200, 80);
    dialog = GeneralDialog::open(*card, {.barrierLabel = "barrier"}, &ui.overlay);
  }

  DialogTestWindow ui;
  Gtk::Button below{"页面上的按钮"};
  std::shared_ptr<GeneralDialog> dialog;
  int belowTaps = 0;
};

TEST_F(GeneralDialogTaps, ATapRightAfterTheDialogClosesReachesThePageBelow) {
  open();
  ui.settle();
  dialog->close();
  clickOn(ui.window, below);  // no turn of the loop in between, as a quick learner taps
  EXPECT_EQ(belowTaps, 1);
}

// A card of a label and a drawn canvas with a window of its own that takes no presses.
TEST_F(GeneralDialogTaps, ATapOnTheCardKeepsTheDialogAndOneOnTheBarrierClosesIt) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* label = Gtk::make_managed<Gtk::Label>("卡片");
  label->set_size_request(200, 60);
  auto* canvas = Gtk::make_managed<Gtk::DrawingArea>();
  canvas->set_size_request(200, 60);
  card->pack_start(*label, Gtk::PACK_SHRINK);
  card->pack_start(*canvas, Gtk::PACK_SHRINK);
  dialog = GeneralDialog::open(*card, {.barrierLabel = "barrier", .transition = std::chrono::milliseconds(0)},
                               &ui.overlay);
  ui.settle();
  bool closed = false;
  dialog->onClosed([&] { closed = true; });

  clickOn(ui.window, *label);
  ui.settle();
  EXPECT_FALSE(closed) << "a tap on the card's text";
  clickOn(ui.window, *canvas);
  ui.settle();
  EXPECT_FALSE(closed) << "a tap on the card's drawn part";
  ui.tapAt(*ui.find("barrier"), 5, 5);
  ui.settle();
  EXPECT_TRUE(closed) << "a tap on the barrier";
  dialog.reset();
}

// A sheet slides up from below the window: it keeps its size on every frame, stands lower at first than
// at the end, where its bottom meets the window's, and the toolkit has nothing to complain about.
TEST(GeneralDialogSlide, ASheetSlidesUpAtItsSizeWithoutAToolkitWarning) {
  DialogTestWindow ui;
  ui.settle();
  int complaints = 0;
  const guint handler = g_log_set_handler(
      "Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      +[](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &complaints);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  card->set_size_request(-1, 240);
  auto dialog = GeneralDialog::open(*card, {.barrierLabel = "sheet", .entry = GeneralDialogOptions::Entry::slideUp},
                                    &ui.overlay);
  ASSERT_TRUE(dialog);
  std::vector<int> tops;
  std::vector<int> heights;
  const auto settled = [&] {
    if (card->get_allocated_height() <= 1) return false;
    int x = 0, y = 0;
    card->translate_coordinates(ui.overlay, 0, 0, x, y);
    if (tops.empty() || tops.back() != y) {
      tops.push_back(y);
      heights.push_back(card->get_allocated_height());
    }
    return y + card->get_allocated_height() == ui.overlay.get_allocated_height();
  };
  EXPECT_NO_THROW(iterateUntil(settled, std::chrono::seconds(5)));
  ui.settle();
  g_log_remove_handler("Gtk", handler);
  EXPECT_EQ(complaints, 0);
  ASSERT_GE(tops.size(), 2u) << "the sheet came in at once";
  EXPECT_GT(tops.front(), tops.back()) << "it rises";
  for (int h : heights) EXPECT_EQ(h, 240) << "its size stays while it slides";
  dialog->close();
  ui.settle();
}

// GTK cannot blur the page behind a dialog; the frosted card's fill hides it instead, so text below
// never reads through the card.
TEST(FrostedDialogCard, NothingOfThePageBehindShowsThroughTheCard) {
  DialogTestWindow ui;
  unsigned ink = 0x000000;
  Gtk::DrawingArea page;
  page.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->set_source_rgb((ink >> 16 & 0xFF) / 255.0, (ink >> 8 & 0xFF) / 255.0, (ink & 0xFF) / 255.0);
    cr->paint();
    return true;
  });
  ui.root.pack_start(page, Gtk::PACK_EXPAND_WIDGET);
  ui.root.show_all();
  for (AppThemeStyle style : {AppThemeStyle::emerald, AppThemeStyle::midnight}) {
    SCOPED_TRACE(style == AppThemeStyle::midnight ? "midnight" : "emerald");
    auto& card = frostedCard(AppThemeConfig::of(style), 320, "e2e_frosted_probe");
    card.pack_start(*Gtk::make_managed<Gtk::Label>("导入词书"), Gtk::PACK_SHRINK);
    card.show_all();
    auto dialog = GeneralDialog::open(card, {.barrierLabel = "barrier", .transition = std::chrono::milliseconds(0)},
                                      &ui.overlay);
    ui.settle();
    int x = 0, y = 0;
    ASSERT_TRUE(card.translate_coordinates(ui.window, 8, card.get_allocated_height() / 2, x, y));
    ink = 0x000000;
    page.queue_draw();
    ui.settle();
    const unsigned overBlack = test::pixelAt(ui.window, x, y);
    ink = 0xFFFFFF;
    page.queue_draw();
    ui.settle();
    const unsigned overWhite = test::pixelAt(ui.window, x, y);
    EXPECT_EQ(overBlack, overWhite) << "the card's fill is the same over a black and a white page";
    dialog->close();
    ui.settle();
  }
  ui.discard(page);
}

}  // namespace
}  // namespace vokra::test
