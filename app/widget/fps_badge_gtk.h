#pragma once
// The small frame-rate badge testers switch on in the study screen: "FPS: " and the running estimate,
// red below 45. It shows and hides with PerformanceWatchdog::showFpsOverlay by itself.

#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>

#include <optional>

#include "engine/observable.h"

namespace vokra {

class FpsBadge : public Gtk::Label {
 public:
  // `dark` chooses the faint background and text of the dark styles.
  explicit FpsBadge(bool dark);
  void setDark(bool dark);

 private:
  void refresh();
  bool _dark;
  std::optional<bool> _look;  // whether the loaded style is the slow one
  Glib::RefPtr<Gtk::CssProvider> _css;
  engine::Subscription _fps;
  engine::Subscription _shown;
};

}  // namespace vokra
