#pragma once
// The app clock as "yyyy-MM-dd HH:mm:ss", aligned to the end, refreshed every second.

#include <gtkmm.h>

#include "engine/async/runtime.h"

namespace vokra {

class DynamicClockText : public Gtk::Label {
 public:
  DynamicClockText();
  // Reads the app clock again (what each tick does).
  void refresh();

 private:
  engine::Timer _timer;  // stops with the widget
};

}  // namespace vokra
