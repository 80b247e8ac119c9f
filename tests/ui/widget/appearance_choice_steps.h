#pragma once
// A learner's way to a new look while a screen shows: the theme or font-size dialog opened over the
// test window, a real click on a tile, a real click on "完成".

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/services/dialogs/appearance_choice.h"
#include "app/widget/appearance_dialogs.h"
#include "engine/async/task.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra::test {

// `tile`: "e2e_theme_tile_<style>" or "e2e_font_tile_<scale>"; `chosen`: true once the holder has it.
inline void chooseInAppearanceDialog(DialogTestWindow& ui, const std::string& tile, const std::function<bool()>& chosen) {
  const bool theme = tile.rfind("e2e_theme_tile_", 0) == 0;
  auto closed = std::make_shared<bool>(false);
  // The choice is applied and not stored: a screen test has no database of the app's.
  auto choice = std::make_shared<AppearanceChoice>(
      DarkMode::instance(), [](AppThemeStyle) -> Task<void> { co_return; }, [](AppFontScale) -> Task<void> { co_return; });
  engine::startTask(theme ? ThemeSelectDialog::show(choice, DarkMode::instance(), &ui.overlay)
                          : FontScaleDialog::show(choice, DarkMode::instance(), &ui.overlay),
                    [closed](std::exception_ptr) { *closed = true; });
  ui.settle();
  Gtk::Widget* target = ui.find(tile);
  ASSERT_NE(target, nullptr) << tile;
  clickOn(ui.window, *target);
  iterateUntil(chosen, std::chrono::seconds(3));
  ASSERT_TRUE(chosen()) << tile;
  ui.settle();  // the dialog builds itself again in the new look
  Gtk::Widget* done = ui.find("e2e_dialog_done");
  ASSERT_NE(done, nullptr);
  clickOn(ui.window, *done);
  iterateUntil([closed] { return *closed; }, std::chrono::seconds(3));
  ASSERT_TRUE(*closed);
  ui.settle();
}

inline void chooseStyle(DialogTestWindow& ui, AppThemeStyle style) {
  chooseInAppearanceDialog(ui, "e2e_theme_tile_" + std::string(style.code()),
                           [style] { return DarkMode::instance().themeStyle() == style; });
}

inline void chooseScale(DialogTestWindow& ui, AppFontScale scale) {
  chooseInAppearanceDialog(ui, "e2e_font_tile_" + std::string(scale.code()),
                           [scale] { return DarkMode::instance().fontScale() == scale; });
}

}  // namespace vokra::test
