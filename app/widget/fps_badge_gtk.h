#pragma once
// The small frame-rate badge testers switch on in the study screen.

#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>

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
  Glib::RefPtr<Gtk::CssProvider> _css;
  engine::Subscription _fps;
  engine::Subscription _shown;
};

}  // namespace vokra
