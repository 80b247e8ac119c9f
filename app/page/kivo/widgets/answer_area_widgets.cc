/*
 * Helpers for the answer card: styled labels, text colour ranges and deletion of widgets that may
 * still be handling a signal.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/kivo/widgets/answer_area_widgets.h"

#include <cmath>

#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

Gtk::Label& answerLabel(const std::string& text, Color color, double px, int weight) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  setWidgetCss(*l, "color: " + cssColor(color) + "; " + fontSizeCss(px) + " font-weight: " + std::to_string(weight) + ";");
  return *l;
}

Pango::Attribute foregroundOver(Color color, unsigned start, unsigned end) {
  // Pango takes 16-bit channels; 257 maps the 8-bit range exactly, 0 to 0 and 255 to 65535.
  auto a = Pango::Attribute::create_attr_foreground(color.red() * 257, color.green() * 257, color.blue() * 257);
  a.set_start_index(start);
  a.set_end_index(end);
  return a;
}

void deferDelete(std::unique_ptr<Gtk::Widget> widget) {
  if (!widget) return;
  widget->hide();
  // The callback takes over ownership as a raw pointer, a copyable capture; it must run once to
  // free the widget.
  auto* raw = widget.release();
  runBeforeNextFrame([raw] { delete raw; });
}

}  // namespace vokra
