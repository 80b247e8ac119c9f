/*
 * Builds a flat icon-and-label button and settles, press by press, whether the tap or the
 * long-press action runs: the hold handler sets _heldDown, and the clicked handler consumes it.
 */
#include "app/page/kivo/widgets/panel_button.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>

#include <utility>

#include "app/page/kivo/widgets/answer_area_widgets.h"
#include "app/theme/dark_mode.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

PanelButton::PanelButton(const std::string& iconName, const std::string& label, std::function<void()> onTap,
                         std::function<void()> onLongPress)
    : _onTap(std::move(onTap)), _onLongPress(std::move(onLongPress)) {
  const auto palette = currentPalette();
  set_relief(Gtk::RELIEF_NONE);
  set_can_focus(false);
  setWidgetCss(*this, "border-radius: 8px; padding: 3px 8px; min-height: 0; min-width: 0;");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name(iconName, Gtk::ICON_SIZE_MENU);
  icon->set_pixel_size(14);  // whole pixels: 13.5 rounds up
  setWidgetCss(*icon, "color: " + cssOf(palette.textMuted) + ";");
  row->pack_start(*icon, Gtk::PACK_SHRINK);
  auto& text = answerLabel(label, palette.textMuted, 12, 500);
  text.set_ellipsize(Pango::ELLIPSIZE_END);  // the row's buttons shrink to fit
  row->pack_start(text, Gtk::PACK_SHRINK);
  add(*row);

  signal_clicked().connect([this] {
    // Reading and clearing the flag in one step drops only the click that ends the hold; the next
    // tap runs again.
    if (std::exchange(_heldDown, false)) return;
    if (_onTap) _onTap();
  });
  if (_onLongPress) {
    // Connected ahead of the button's own handler, and returning false passes the press on to it.
    // A hold released outside the button sends no click to clear the flag, so without this reset
    // the next tap would be lost.
    signal_button_press_event().connect([this](GdkEventButton*) {
      _heldDown = false;  // a new press starts as a tap
      return false;
    }, false);
    _longPress = Gtk::GestureLongPress::create(*this);
    _longPress->set_propagation_phase(Gtk::PHASE_BUBBLE);
    _longPress->signal_pressed().connect([this](double, double) {
      _heldDown = true;
      if (_onLongPress) _onLongPress();
    });
  }
}

}  // namespace vokra
