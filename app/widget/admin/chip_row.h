#pragma once
// A row of chips for the administration screens: one per choice (a category, a game hall, a voice, a
// job's word), selected or not, with an optional icon, coloured dot or remove mark. The row shows what
// its owner gives it; a tap only tells the owner, who decides and sets the chips again, so a refusal
// (keeping the last voice) needs nothing here. Chips whose keys stay in order are updated in place:
// their focus and the row's scroll survive a new selection.

#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/theme/app_theme.h"

namespace Gtk {
class Button;
class FlowBox;
class ScrolledWindow;
}  // namespace Gtk

namespace vokra {

struct AdminChip {
  std::string key;  // what the callbacks report; part of the chip's widget name
  std::string label;
  bool selected = false;
  bool enabled = true;
  std::string icon;             // a GTK icon name before the label
  std::optional<Color> dot;     // a small coloured dot before the label
  std::optional<Color> accent;  // colour of the selected chip; the theme's primary when absent
  bool removable = false;       // a remove mark after the label
  std::string tooltip;

  bool operator==(const AdminChip&) const = default;
};

class ChipRow : public Gtk::Box {
 public:
  enum class Flow {
    wrap,    // as many lines as the width needs
    scroll,  // one line that scrolls sideways
  };

  // A chip is the button "<name>_chip_<key>", its remove mark "<name>_remove_<key>". A selected chip's
  // button carries the checked state.
  explicit ChipRow(std::string name, Flow flow = Flow::wrap);

  void setChips(std::vector<AdminChip> chips);
  const std::vector<AdminChip>& chips() const { return _chips; }

  void onTap(std::function<void(const std::string& key)> fn) { _onTap = std::move(fn); }
  void onRemove(std::function<void(const std::string& key)> fn) { _onRemove = std::move(fn); }

 private:
  struct ChipWidgets {
    Gtk::Box* pill = nullptr;
    Gtk::Button* button = nullptr;
  };
  ChipWidgets buildChip(const AdminChip& chip);
  void styleChip(ChipWidgets& w, const AdminChip& chip);
  void clearChips();

  std::string _name;
  Flow _flow;
  Gtk::FlowBox* _wrap = nullptr;
  Gtk::ScrolledWindow* _scroll = nullptr;
  Gtk::Box* _line = nullptr;
  std::vector<AdminChip> _chips;
  std::vector<ChipWidgets> _widgets;
  std::function<void(const std::string&)> _onTap, _onRemove;
};

}  // namespace vokra
