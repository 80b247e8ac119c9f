// Taps at the moment a dialog opens or closes: the overlay gives each layer a window of its own, which
// must take taps as soon as the dialog is open and stop taking them as soon as it closes.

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
  // A dialog whose card is one button, over the page.
  Gtk::Button& open() {
    auto* button = Gtk::make_managed<Gtk::Button>("在卡片上");
    button->set_size_request(200, 80);
    button->signal_clicked().connect([this] { ++cardTaps; });
    dialog = GeneralDialog::open(*button, {.barrierLabel = "barrier"}, &ui.overlay);
    return *button;
  }

  DialogTestWindow ui;
  Gtk::Button below{"页面上的按钮"};
  std::shared_ptr<GeneralDialog> dialog;
  int belowTaps = 0, cardTaps = 0;
};

TEST_F(GeneralDialogTaps, ATapRightAfterTheDialogClosesReachesThePageBelow) {
  open();
  ui.settle();
  dialog->close();
  clickOn(ui.window, below);  // no turn of the loop in between, as a quick learner taps
  EXPECT_EQ(belowTaps, 1);
}

TEST_F(GeneralDialogTaps, ATapRightAfterTheDialogOpensReachesItsCard) {
  Gtk::Button& card = open();
  clickOn(ui.window, card);
  EXPECT_EQ(cardTaps, 1);
  EXPECT_EQ(belowTaps, 0);
}

}  // namespace
}  // namespace vokra::test
