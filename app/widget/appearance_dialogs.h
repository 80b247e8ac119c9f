#pragma once
// The theme and font-size pickers. A choice applies to the whole app at once and the dialog redraws
// in it while it stays open; closing keeps the choice.

#include <gtkmm/overlay.h>

#include "app/theme/dark_mode.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/task.h"

namespace vokra {

class AppearanceChoice;

class ThemeSelectDialog {
 public:
  // Completes when the dialog closes.
  static Task<void> show(DarkMode& holder = DarkMode::instance(), Gtk::Overlay* host = DialogHost::current());
  // The same with the choice's savers given (tests).
  static Task<void> show(std::shared_ptr<AppearanceChoice> choice, DarkMode& holder, Gtk::Overlay* host);
};

class FontScaleDialog {
 public:
  static Task<void> show(DarkMode& holder = DarkMode::instance(), Gtk::Overlay* host = DialogHost::current());
  static Task<void> show(std::shared_ptr<AppearanceChoice> choice, DarkMode& holder, Gtk::Overlay* host);
};

}  // namespace vokra
