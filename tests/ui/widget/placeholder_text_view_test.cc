// The hint over a text view, typed into through the X server: shown while the view is empty, gone
// while it holds text (also when the screen shows all its widgets again, as a rebuild does), back once
// the text is cleared, and a click on it reaches the view.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

#include "app/widget/dialog_kit.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra::test {
namespace {

using namespace std::chrono_literals;

class PlaceholderTextViewTest : public testing::Test {
 protected:
  void TearDown() override {
    if (field.field) ui.discard(*field.field);
  }
  // The field on the window, holding `text` before it is first shown.
  void build(const std::string& text) {
    hint = Gtk::make_managed<Gtk::Label>("写点什么...");
    hint->set_name("hint");
    field = placeholderTextView("field", *hint, {8, 8, 6, 6}, 10, 6);
    field.scroll->set_min_content_height(80);
    field.view->get_buffer()->set_text(text);
    ui.root.pack_start(*field.field, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    ui.settle();
    focusWindow(ui.window);
  }
  bool hintShown() const { return hint->get_mapped(); }
  void waitForHint(bool shown) {
    iterateUntil([&] { return hintShown() == shown; }, 2s);
  }

  DialogTestWindow ui;
  PlaceholderTextView field;
  Gtk::Label* hint = nullptr;
};

TEST_F(PlaceholderTextViewTest, TheHintGivesWayToTypedTextAndComesBackWhenItIsCleared) {
  struct Case {
    const char* name;
    const char* before;  // the view's text when the screen first shows it
  };
  for (const Case& c : {Case{"empty", ""}, Case{"filled", "已有的文字"}}) {
    SCOPED_TRACE(c.name);
    build(c.before);
    const bool empty = std::string(c.before).empty();
    EXPECT_EQ(hintShown(), empty);
    if (empty) {
      clickOn(ui.window, *hint);
      iterateUntil([&] { return field.view->has_focus(); }, 2s);
      ASSERT_TRUE(field.view->has_focus()) << "the click on the hint reaches the view";
      typeKeys(ui.window, "ab");
      waitForHint(false);
      EXPECT_FALSE(hintShown()) << "typing hides the hint";
    }
    ui.root.show_all();  // a screen that rebuilds shows its widgets again
    ui.settle();
    EXPECT_FALSE(hintShown()) << "the hint stays hidden over text";
    typeOver(ui.window, *field.view, "");
    pressKey(ui.window, GDK_KEY_BackSpace);
    waitForHint(true);
    EXPECT_EQ(field.view->get_buffer()->get_text(), "");
    EXPECT_TRUE(hintShown()) << "an emptied view shows its hint again";
    ui.discard(*field.field);
    field = {};
    ui.settle();
  }
}

}  // namespace
}  // namespace vokra::test
