/*
 * Builds a clickable header over a revealer and keeps the two in step with one expanded flag.
 * Mouse and keyboard both end in the same setter, which fills the body if needed, starts the
 * slide, changes the mark and then tells the listeners. A body builder is held until the first
 * expansion and given up once it has run.
 */
#include "app/widget/admin/expandable_row.h"

#include <gtkmm.h>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/before_next_frame.h"

namespace vokra {

ExpandableRow::ExpandableRow(ExpandableRowParts parts, bool expanded)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _expanded(expanded) {
  const auto palette = currentPalette();
  _header = Gtk::make_managed<Gtk::EventBox>();
  _header->set_name(parts.name);
  _header->set_visible_window(false);
  _header->set_can_focus(true);
  _header->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  // Taking the press and remembering it is the first half of a click; the release handler toggles
  // only if it finds this flag set.
  _header->signal_button_press_event().connect([this](GdkEventButton* e) {
    if (e->button != 1) return false;
    _pressed = true;
    _header->grab_focus();
    return true;
  });
  // Only a press the header took itself: a trailing button's release also bubbles up here. The toggle
  // runs after the click is over, since a listener may rebuild what holds this row.
  _header->signal_button_release_event().connect([this](GdkEventButton* e) {
    // The button test comes first, so releasing another button leaves a pending press alone. The
    // exchange clears the flag as it reads it: one press gives at most one toggle. A press taken
    // by a trailing button never set it, so that release passes through.
    if (e->button != 1 || !std::exchange(_pressed, false)) return false;
    // Tied to the row, so the pending toggle is dropped if the row is destroyed before it runs.
    runBeforeNextFrame(sigc::track_obj([this] { toggle(); }, *this));
    return true;
  });
  _header->signal_key_press_event().connect([this](GdkEventKey* e) {
    if (e->keyval != GDK_KEY_Return && e->keyval != GDK_KEY_KP_Enter && e->keyval != GDK_KEY_space) return false;
    toggle();
    return true;
  });

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  row->set_margin_start(parts.indentStart);
  row->set_margin_end(parts.indentEnd);
  row->set_margin_top(8);
  row->set_margin_bottom(8);
  row->set_name(parts.name + "_row");
  if (parts.leading) row->pack_start(*parts.leading, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  _title = &cssLabel(parts.title, fontSizeCss(15) + " font-weight: 600; color: " + cssColor(palette.textPrimary) + ";",
                     parts.name + "_title");
  _title->set_xalign(0);
  _title->set_ellipsize(Pango::ELLIPSIZE_END);
  texts->pack_start(*_title, Gtk::PACK_SHRINK);
  _subtitle = &cssLabel(parts.subtitle, fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";",
                        parts.name + "_subtitle");
  _subtitle->set_xalign(0);
  _subtitle->set_ellipsize(Pango::ELLIPSIZE_END);
  // Keeps the show_all at the end of the constructor, or one from a parent, from revealing an
  // empty subtitle and its spacing. Its visibility is therefore set by hand here and in
  // setSubtitle.
  _subtitle->set_no_show_all(true);
  _subtitle->set_visible(!parts.subtitle.empty());
  texts->pack_start(*_subtitle, Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  for (auto* w : parts.trailing) {
    w->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*w, Gtk::PACK_SHRINK);
  }
  _mark = Gtk::make_managed<Gtk::Image>();
  _mark->set_name(parts.name + "_mark");
  _mark->set_pixel_size(16);
  setWidgetCss(*_mark, "color: " + cssColor(palette.textSecondary) + ";");
  row->pack_start(*_mark, Gtk::PACK_SHRINK);
  _header->add(*row);
  pack_start(*_header, Gtk::PACK_SHRINK);

  _revealer = Gtk::make_managed<Gtk::Revealer>();
  _revealer->set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
  _revealer->set_transition_duration(160);
  _body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _body->set_name(parts.name + "_body");
  _revealer->add(*_body);
  _revealer->set_reveal_child(_expanded);
  pack_start(*_revealer, Gtk::PACK_SHRINK);
  restyleMark();
  show_all();
}

// Setting the current state again does nothing and tells nobody. The body is built before the
// reveal so that the slide has its content to show, and listeners come last so that they see the
// row already in its new state.
void ExpandableRow::setExpanded(bool expanded) {
  if (expanded == _expanded) return;
  _expanded = expanded;
  if (_expanded) buildBodyOnce();
  _revealer->set_reveal_child(_expanded);
  restyleMark();
  _changed.emit(_expanded);
}

// A row created expanded has no builder yet at that point, so its body is filled here. On a
// collapsed row the builder waits for setExpanded.
void ExpandableRow::setBodyBuilder(std::function<void(Gtk::Box&)> build) {
  _buildBody = std::move(build);
  if (_expanded) buildBodyOnce();
}

void ExpandableRow::buildBodyOnce() {
  if (!_buildBody) return;
  // The builder is taken out before it is called, so a nested call finds none and the body is not
  // filled twice. What it captured is released when this function ends. A builder set later adds
  // to the same box, as nothing empties it.
  auto build = std::exchange(_buildBody, {});
  build(*_body);
  _body->show_all();
}

void ExpandableRow::setTitle(const std::string& title) { _title->set_text(title); }

void ExpandableRow::setSubtitle(const std::string& subtitle) {
  _subtitle->set_text(subtitle);
  _subtitle->set_visible(!subtitle.empty());
}

void ExpandableRow::restyleMark() {
  _mark->set_from_icon_name(_expanded ? "pan-down-symbolic" : "pan-end-symbolic", Gtk::ICON_SIZE_BUTTON);
  // The pixel size takes precedence over the icon size named above.
  _mark->set_pixel_size(16);
}

}  // namespace vokra
