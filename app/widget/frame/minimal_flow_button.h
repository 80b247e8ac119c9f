#pragma once
// The compact text button with an accent underline ("下一词", "下一组").

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "app/theme/app_theme.h"
#include "app/theme/dark_mode.h"
#include "engine/observable.h"

namespace vokra {

struct MinimalFlowButtonOptions {
  std::string label;
  std::function<void()> onTap;
  std::optional<Color> textColor;
  std::optional<Color> accentColor;
  bool enabled = true;
  double underlineWidth = 28;
  double fontSize = 15;
  // The widget name automated tests look for (e.g. "e2e_study_next_group"); also exposed to
  // accessibility as a button.
  std::optional<std::string> semanticsIdentifier;
};

class MinimalFlowButton : public Gtk::Button {
 public:
  explicit MinimalFlowButton(MinimalFlowButtonOptions options, DarkMode& holder = DarkMode::instance());

  void setEnabled(bool enabled);
  Gtk::Label& label() { return _label; }

 private:
  void restyle();
  bool drawUnderline(const Cairo::RefPtr<Cairo::Context>& cr);

  MinimalFlowButtonOptions _options;
  DarkMode& _holder;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _label;
  Gtk::DrawingArea _underline;
  engine::Subscription _holderSubscription;
};

}  // namespace vokra
