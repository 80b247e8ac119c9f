#include "app/widget/answer_dialog.h"

#include <gtkmm.h>

#include "app/theme/theme_css.h"

namespace vokra {

// The card owns the row and its buttons, so the returned pointers last only as long as they stay
// in it. No handler is connected here: openAnswerDialog wires cancel, and ok is left to the
// caller.
AnswerButtons packAnswerButtons(Gtk::Box& card, Color accent) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  row->set_homogeneous(true);
  auto* cancel = Gtk::make_managed<Gtk::Button>("取消");
  auto* ok = Gtk::make_managed<Gtk::Button>("确定");
  setWidgetCss(*ok, "background: " + cssColor(accent) + "; color: white; border-radius: 12px;");
  setWidgetCss(*cancel, "border-radius: 12px; color: " + cssColor(accent) + ";");
  row->pack_start(*cancel, true, true);
  row->pack_start(*ok, true, true);
  card.pack_start(*row, false, false);
  return {cancel, ok};
}

}  // namespace vokra
