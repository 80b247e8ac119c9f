// Escape over the kit's dialogs and sheets, pressed through the X server: it closes the topmost as its
// close control would (a tap outside for a dismissible barrier, the close cross for one that is not), a
// dialog with nothing to close it stays, and a click right after Escape reaches the page below.

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "app/widget/bottom_nav/modal_layer.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/escape_closes.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra::test {
namespace {

class EscapeCloses : public testing::Test {
 public:  // the cases' openers reach the card and the window through the fixture
  void SetUp() override {
    below.set_name("below");
    below.signal_clicked().connect([this] { ++belowTaps; });
    ui.root.pack_start(below, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    ui.settle();
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    GeneralDialog::closeAll();
    ui.settle();
    ui.discard(below);
  }
  // A card of a label and, when asked, a close cross in a header row.
  Gtk::Box& card(std::function<void()> onCloseControl = {}) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    if (onCloseControl) {
      auto* header = Gtk::make_managed<Gtk::Box>();
      auto* cross = Gtk::make_managed<Gtk::Button>("×");
      cross->set_name("e2e_dialog_close");
      cross->signal_clicked().connect(onCloseControl);
      header->pack_end(*cross, Gtk::PACK_SHRINK);
      box->pack_start(*header, Gtk::PACK_SHRINK);
    }
    auto* text = Gtk::make_managed<Gtk::Label>("卡片");
    text->set_size_request(220, 80);
    box->pack_start(*text, Gtk::PACK_SHRINK);
    box->show_all();
    return *box;
  }
  bool shown(const std::string& name) { return ui.find(name) != nullptr; }

  DialogTestWindow ui;
  Gtk::Button below{"页面上的按钮"};
  int belowTaps = 0;
};

// Each kind of layer the kit lays over a window, opened over the page: Escape closes it, and a click
// that follows at once (no turn of the loop between) is the page's.
TEST_F(EscapeCloses, EscapeClosesEveryKindOfDialogAndSheetAndTheNextClickReachesThePage) {
  struct Case {
    const char* kind;
    std::function<void(EscapeCloses&, int& closeControlPresses)> open;
    const char* layer;
    int closeControlPresses;  // what Escape pressed
  };
  const Case cases[] = {
      {"a dialog a tap outside closes",
       [](EscapeCloses& t, int&) { GeneralDialog::open(t.card(), {.barrierLabel = "dismiss_plain"}, &t.ui.overlay); },
       "dismiss_plain", 0},
      {"a sheet that slides up",
       [](EscapeCloses& t, int&) {
         GeneralDialog::open(t.card(), {.barrierLabel = "dismiss_sheet", .entry = GeneralDialogOptions::Entry::slideUp},
                             &t.ui.overlay);
       },
       "dismiss_sheet", 0},
      {"a dialog only its close cross closes",
       [](EscapeCloses& t, int& presses) {
         auto weak = std::make_shared<std::weak_ptr<GeneralDialog>>();
         *weak = GeneralDialog::open(t.card([weak, &presses] {
                                       ++presses;
                                       if (auto d = weak->lock()) d->close();
                                     }),
                                     {.barrierLabel = "dismiss_profile", .barrierDismissible = false}, &t.ui.overlay);
       },
       "dismiss_profile", 1},
      {"an editor whose barrier keeps its edits",
       [](EscapeCloses& t, int&) {
         Gtk::Box& c = t.card();
         auto d = GeneralDialog::open(c, {.barrierLabel = "dismiss_editor", .barrierDismissible = false}, &t.ui.overlay);
         closeOnEscape(c, d);
       },
       "dismiss_editor", 0},
      {"a menu on the bottom bar's layer",
       [](EscapeCloses& t, int&) {
         ModalLayer::open(t.ui.overlay, t.card(), Color(0x2E000000), "dismiss_stashed_nav_menu");
       },
       "dismiss_stashed_nav_menu", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    int presses = 0;
    c.open(*this, presses);
    ui.settle();
    ASSERT_TRUE(shown(c.layer));
    EXPECT_EQ(shownEscapeLayers(), std::vector<std::string>{c.layer});
    const int before = belowTaps;
    pressKey(ui.window, GDK_KEY_Escape);
    clickOn(ui.window, below);
    EXPECT_EQ(belowTaps, before + 1) << "the click after Escape reached the page";
    EXPECT_EQ(presses, c.closeControlPresses);
    ui.settle();
    EXPECT_FALSE(shown(c.layer));
    EXPECT_TRUE(shownEscapeLayers().empty());
  }
}

// Escape closes only the topmost of two dialogs; a progress dialog, which nothing but its work closes,
// stays, and keeps the key from the page under it.
TEST_F(EscapeCloses, EscapeClosesOnlyTheTopmostAndAProgressDialogStays) {
  int pageEscapes = 0;
  auto pageKeys = ui.window.signal_key_press_event().connect(
      [&](GdkEventKey* e) {
        if (e->keyval == GDK_KEY_Escape) ++pageEscapes;
        return false;
      },
      false);
  auto lower = GeneralDialog::open(card(), {.barrierLabel = "dismiss_lower"}, &ui.overlay);
  auto upper = GeneralDialog::open(card(), {.barrierLabel = "dismiss_upper"}, &ui.overlay);
  ui.settle();
  pressKey(ui.window, GDK_KEY_Escape);
  ui.settle();
  EXPECT_FALSE(upper->isOpen());
  EXPECT_TRUE(lower->isOpen());

  auto progress = GeneralDialog::open(card(), {.barrierLabel = "progress", .barrierDismissible = false}, &ui.overlay);
  ui.settle();
  pressKey(ui.window, GDK_KEY_Escape);
  ui.settle();
  EXPECT_TRUE(progress->isOpen());
  EXPECT_TRUE(lower->isOpen()) << "the dialog under the progress dialog stays too";
  EXPECT_EQ(pageEscapes, 0) << "a shown dialog takes Escape before the page's own key handler";
  progress->close();
  pressKey(ui.window, GDK_KEY_Escape);
  ui.settle();
  EXPECT_FALSE(lower->isOpen());
  pressKey(ui.window, GDK_KEY_Escape);
  EXPECT_EQ(pageEscapes, 1) << "with no dialog left the page has Escape";
  pageKeys.disconnect();
}

}  // namespace
}  // namespace vokra::test
