/*
 * Keeps a list of chips and a parallel list of their widgets, where entry i of one describes entry
 * i of the other. A new list with the same keys in the same order restyles only the entries that
 * differ; otherwise the widgets are thrown away and built anew. Building wires the click handlers
 * to the chip's key and leaves the looks to the styling step, which also serves later updates.
 * Clicks reach the owner through a deferred call, since the owner may answer by replacing the
 * chips.
 */
#include "app/widget/admin/chip_row.h"

#include <gtkmm.h>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/before_next_frame.h"

namespace vokra {

namespace {

constexpr int kChipSpacing = 8;

// Order counts as well as content: a, b against b, a is a different list, because widgets are
// matched to chips by position and their click handlers hold the key they were built with. Two
// empty lists match.
bool sameKeys(const std::vector<AdminChip>& a, const std::vector<AdminChip>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key) return false;
  }
  return true;
}

}  // namespace

ChipRow::ChipRow(std::string name, Flow flow) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _name(std::move(name)), _flow(flow) {
  set_name(_name);
  // Only one of the two layouts is created, so either _wrap or _line stays null, and the other
  // methods branch on those pointers instead of on the flow.
  if (_flow == Flow::wrap) {
    _wrap = Gtk::make_managed<Gtk::FlowBox>();
    _wrap->set_selection_mode(Gtk::SELECTION_NONE);
    _wrap->set_homogeneous(false);
    _wrap->set_column_spacing(kChipSpacing);
    _wrap->set_row_spacing(kChipSpacing);
    _wrap->set_min_children_per_line(1);
    // High enough that in practice the width ends a line; a flow box otherwise stops at seven
    // children.
    _wrap->set_max_children_per_line(1000);
    _wrap->set_valign(Gtk::ALIGN_START);
    pack_start(*_wrap, Gtk::PACK_SHRINK);
  } else {
    _scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    // With vertical scrolling off, the row's height comes from the chips themselves.
    _scroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
    _scroll->set_propagate_natural_height(true);
    _scroll->set_name(_name + "_scroll");
    _line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, kChipSpacing);
    _line->set_margin_bottom(2);
    _scroll->add(*_line);
    pack_start(*_scroll, Gtk::PACK_SHRINK);
  }
  show_all();
}

void ChipRow::setChips(std::vector<AdminChip> chips) {
  if (sameKeys(chips, _chips)) {
    for (size_t i = 0; i < chips.size(); ++i) {
      // Compared while _chips still holds the old values: a selection moving from one chip to
      // another restyles those two and leaves the rest untouched.
      if (!(chips[i] == _chips[i])) styleChip(_widgets[i], chips[i]);
    }
    _chips = std::move(chips);
    return;
  }
  clearChips();
  _chips = std::move(chips);
  for (const auto& chip : _chips) {
    auto w = buildChip(chip);
    if (_wrap) {
      _wrap->add(*w.pill);
      // The chip's button takes the focus, not the flow box's cell around it.
      if (auto* cell = dynamic_cast<Gtk::FlowBoxChild*>(w.pill->get_parent())) cell->set_can_focus(false);
    } else {
      _line->pack_start(*w.pill, Gtk::PACK_SHRINK);
    }
    w.pill->show_all();
    _widgets.push_back(w);
  }
}

void ChipRow::clearChips() {
  if (_wrap) clearChildren(*_wrap);
  if (_line) clearChildren(*_line);
  // These pointers refer to widgets just cleared from the row, so they go with them.
  _widgets.clear();
}

ChipRow::ChipWidgets ChipRow::buildChip(const AdminChip& chip) {
  ChipWidgets w;
  w.pill = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  w.pill->set_name(_name + "_pill_" + chip.key);
  w.pill->set_halign(Gtk::ALIGN_START);
  w.pill->set_valign(Gtk::ALIGN_CENTER);
  w.button = Gtk::make_managed<Gtk::Button>();
  w.button->set_name(_name + "_chip_" + chip.key);
  w.button->set_relief(Gtk::RELIEF_NONE);
  // A copy, since chip refers to an element of _chips, which an in-place update replaces while
  // this handler lives on.
  const std::string key = chip.key;
  // After the click is over: the owner may set new chips and so destroy this button.
  w.button->signal_clicked().connect([this, key] {
    // Tracking the row drops the pending call if the row is destroyed first. The callback is
    // looked up when the call runs, so an unset one is skipped.
    runBeforeNextFrame(sigc::track_obj(
        [this, key] {
          if (_onTap) _onTap(key);
        },
        *this));
  });
  w.pill->pack_start(*w.button, Gtk::PACK_SHRINK);
  styleChip(w, chip);
  return w;
}

// Brings a pill to the chip's state, whether just built or already on screen. Only the button's
// content is rebuilt; the pill and the button stay, which is what keeps the focus.
void ChipRow::styleChip(ChipWidgets& w, const AdminChip& chip) {
  const auto palette = currentPalette();
  const Color accent = chip.accent.value_or(palette.primary);
  const Color text = chip.selected ? accent : palette.textPrimary;
  // The constants are ARGB: an unselected fill has alpha 0x14, 20 of 255 or about 8% white, on
  // dark and 0x0D, about 5% black, on light. A selected chip uses its accent at 28% or 14%
  // instead.
  const Color fill = chip.selected ? accent.withOpacity(palette.isDark ? 0.28 : 0.14)
                                   : (palette.isDark ? Color(0x14FFFFFF) : Color(0x0D000000));
  const Color border = chip.selected ? accent.withOpacity(0.7) : (palette.isDark ? Color(0x26FFFFFF) : Color(0x1F000000));
  setWidgetCss(*w.pill, "background-color: " + cssColor(fill) + "; border: 1px solid " + cssColor(border) +
                            "; border-radius: 16px;");

  // A button holds a single child, so the old content must go before the new one is added.
  if (auto* old = w.button->get_child()) destroyWidget(*old);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  if (chip.dot) {
    auto* dot = Gtk::make_managed<Gtk::Label>("●");
    dot->set_name(_name + "_dot");
    setWidgetCss(*dot, fontSizeCss(10) + " color: " + cssColor(*chip.dot) + ";");
    content->pack_start(*dot, Gtk::PACK_SHRINK);
  }
  if (!chip.icon.empty()) content->pack_start(tintedIcon(chip.icon.c_str(), 16, text), Gtk::PACK_SHRINK);
  auto& label = cssLabel(chip.label, fontSizeCss(13) + " color: " + cssColor(text) + "; font-weight: " +
                                         (chip.selected ? "700" : "500") + ";",
                         _name + "_label");
  content->pack_start(label, Gtk::PACK_SHRINK);
  w.button->add(*content);
  setWidgetCss(*w.button, "background-image: none; background-color: transparent; border: none; box-shadow: none;"
                          " padding: 4px 10px; min-height: 0; border-radius: 16px;");
  if (chip.selected) {
    w.button->set_state_flags(Gtk::STATE_FLAG_CHECKED, false);
  } else {
    w.button->unset_state_flags(Gtk::STATE_FLAG_CHECKED);
  }
  w.button->set_tooltip_text(chip.tooltip);
  // Set after the text, because setting a text changes this flag too.
  w.button->set_has_tooltip(!chip.tooltip.empty());
  w.pill->set_sensitive(chip.enabled);
  w.pill->set_opacity(chip.enabled ? 1.0 : 0.45);  // its colours are its own, so the theme cannot grey it

  // The remove mark: the pill's second child when wanted.
  auto children = w.pill->get_children();
  // The button is packed first, so a second child can only be the mark. Packing anything else into
  // the pill would break this test.
  Gtk::Widget* remove = children.size() > 1 ? children[1] : nullptr;
  if (chip.removable && !remove) {
    auto* mark = Gtk::make_managed<Gtk::Button>();
    mark->set_name(_name + "_remove_" + chip.key);
    mark->set_relief(Gtk::RELIEF_NONE);
    mark->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_MENU);
    mark->set_tooltip_text("移除");
    setWidgetCss(*mark, "background-image: none; border: none; box-shadow: none; padding: 2px 8px 2px 0;"
                        " min-height: 0; min-width: 0; color: " + cssColor(palette.textSecondary) + ";");
    const std::string key = chip.key;
    mark->signal_clicked().connect([this, key] {
      runBeforeNextFrame(sigc::track_obj(
          [this, key] {
            if (_onRemove) _onRemove(key);
          },
          *this));
    });
    w.pill->pack_start(*mark, Gtk::PACK_SHRINK);
  } else if (!chip.removable && remove) {
    destroyWidget(*remove);
  }
  w.pill->show_all();
}

}  // namespace vokra
