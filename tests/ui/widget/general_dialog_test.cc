// A tap at the moment a dialog closes: the overlay gives each layer a window of its own, which must stop
// taking taps as soon as the dialog closes.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/widget/dialog_kit.h"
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

}  // namespace
}  // namespace vokra::test
