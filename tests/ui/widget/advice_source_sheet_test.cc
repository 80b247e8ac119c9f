/*
 * Opens the sheet that asks where an advice picture comes from, once for each way of leaving it,
 * and checks the answer. A detached coroutine waits for the choice while the test finds the sheet
 * among the toplevel windows, clicks a button or presses Escape, and then waits for the result.
 * Each round must end with the sheet gone, because the next one looks it up by the same name.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/widget/advice_source_sheet_gtk.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"

using namespace vokra;
using namespace std::chrono_literals;

namespace {

// Searches depth first and returns the first match, or null if there is none or the widget of that
// name is no button.
Gtk::Button* findButton(Gtk::Widget* root, const std::string& name) {
  if (root->get_name() == name) return dynamic_cast<Gtk::Button*>(root);
  if (auto* container = dynamic_cast<Gtk::Container*>(root))
    for (auto* child : container->get_children())
      if (auto* found = findButton(child, name)) return found;
  return nullptr;
}

Gtk::Window* openSheet() {
  // Hidden windows are passed over, so a sheet that was closed but not yet destroyed does not
  // count as open.
  for (auto* w : Gtk::Window::list_toplevels())
    if (w->get_name() == "e2e_advice_source_sheet" && w->get_visible()) return w;
  return nullptr;
}

TEST(AdviceSourceSheet, OffersCameraAndGalleryAndMayBeDismissed) {
  Gtk::Window window;
  Gtk::Box root;
  window.add(root);
  window.set_default_size(800, 600);
  window.show_all();
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));

  const std::vector<std::pair<const char*, std::optional<AdviceImageSource>>> cases = {
      {"e2e_advice_source_camera", AdviceImageSource::camera},
      {"e2e_advice_source_gallery", AdviceImageSource::gallery},
      {nullptr, std::nullopt},
  };
  for (const auto& [button, expected] : cases) {
    SCOPED_TRACE(button ? button : "dismissed");
    // Empty outside means no answer yet; empty inside means dismissed.
    std::optional<std::optional<AdviceImageSource>> result;
    engine::detach([](Gtk::Widget& anchor, std::optional<std::optional<AdviceImageSource>>* out) -> Task<void> {
      *out = co_await AdviceSourceSheet::pickSource(anchor);
    }(root, &result));
    test::iterateUntil([] { return openSheet() != nullptr; }, 5s);
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(findButton(sheet, "e2e_advice_source_camera"));
    EXPECT_EQ(findButton(sheet, "e2e_advice_source_camera")->get_label(), "拍照");
    EXPECT_EQ(findButton(sheet, "e2e_advice_source_gallery")->get_label(), "从相册选择");
    gtk_test_widget_wait_for_draw(GTK_WIDGET(sheet->gobj()));
    if (button)
      test::clickOn(*sheet, *findButton(sheet, button));
    else
      test::pressKey(*sheet, GDK_KEY_Escape);
    test::iterateUntil([&] { return result.has_value(); }, 5s);
    EXPECT_EQ(*result, expected);
    test::settleWithin(50ms);
    EXPECT_FALSE(openSheet());
  }
}

}  // namespace
