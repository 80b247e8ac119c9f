#include "app/page/today_plan/today_plan_track_feedback.h"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>

#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/theme/theme_css.h"

namespace vokra {

namespace {

// Adds a rounded rectangle to a window's shape, a strip per pixel row in its corners: a window of a
// screen without a compositor shows black where its shape takes pixels its drawing leaves clear.
void addRoundedShape(const Cairo::RefPtr<Cairo::Region>& region, const Gtk::Allocation& a, double radius) {
  const int r = std::min<int>(std::lround(radius), std::min(a.get_width(), a.get_height()) / 2);
  for (int row = 0; row < r; ++row) {
    const double dy = r - row - 0.5;
    const int inset = static_cast<int>(std::lround(r - std::sqrt(std::max(0.0, double(r) * r - dy * dy))));
    const int w = a.get_width() - 2 * inset;
    region->do_union(Cairo::RectangleInt{a.get_x() + inset, a.get_y() + row, w, 1});
    region->do_union(Cairo::RectangleInt{a.get_x() + inset, a.get_y() + a.get_height() - 1 - row, w, 1});
  }
  region->do_union(Cairo::RectangleInt{a.get_x(), a.get_y() + r, a.get_width(), a.get_height() - 2 * r});
}

}  // namespace

TrackDragFeedback::TrackDragFeedback(TodayPlanPageState& state, const std::string& label, Color ink,
                                     bool darkWallpaper)
    : Gtk::Window(Gtk::WINDOW_POPUP), _state(state) {
  set_name("today_plan_drag_feedback");
  set_type_hint(Gdk::WINDOW_TYPE_HINT_DND);
  set_decorated(false);
  set_resizable(false);
  setWidgetCss(*this, "background: transparent;");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  auto* slot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  slot->set_size_request(-1, kBubbleSlot);
  _bubble = Gtk::make_managed<Gtk::Label>();
  _bubble->set_name("today_plan_drag_hint");
  _bubble->set_line_wrap(true);
  _bubble->set_max_width_chars(14);
  _bubble->set_justify(Gtk::JUSTIFY_RIGHT);
  _bubble->set_xalign(1);
  _bubble->set_halign(Gtk::ALIGN_END);
  _bubble->set_valign(Gtk::ALIGN_END);
  _bubble->set_margin_bottom(4);
  setWidgetCss(*_bubble, "color: white; " + fontSizeCss(10) + " font-weight: 600; background-color: #EF4444; "
                         "border-radius: 8px; padding: 4px 8px;");
  slot->pack_end(*_bubble, Gtk::PACK_SHRINK);
  column->pack_start(*slot, Gtk::PACK_SHRINK);

  auto* text = Gtk::make_managed<Gtk::Label>(label);
  setWidgetCss(*text, "color: " + cssColor(ink) + "; " + fontSizeCss(12.5 * kScale) + " font-weight: 600;");
  auto* node = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  node->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  node->set_size_request(-1, static_cast<int>(std::lround(30 * kScale)));
  node->set_halign(Gtk::ALIGN_END);
  const Color fill = darkWallpaper ? Color(0xF01E293B) : Color(0xF5FFFFFF);
  char css[160];
  std::snprintf(css, sizeof css, "background-color: %s; border-radius: %.1fpx; padding: 0 %.1fpx; border: 1px solid %s;",
                cssColor(fill).c_str(), 10 * kScale, 10 * kScale, cssColor(ink.withOpacity(0.25)).c_str());
  setWidgetCss(*node, css);
  _node = node;
  column->pack_start(*node, Gtk::PACK_SHRINK);
  add(*column);
  column->show_all();
  _bubble->hide();

  _pointerSub = _state.trackDragPointerX().listen([this](const std::optional<double>&) { place(); });
  _hintSub = _state.trackDragHint().listen([this](const std::optional<std::string>& hint) {
    _bubble->set_text(hint.value_or(""));
    _bubble->set_visible(hint.has_value());
    reshape();
  });
}

TrackDragFeedback::~TrackDragFeedback() {
  _pointerSub.reset();
  _hintSub.reset();
}

std::string TrackDragFeedback::bubbleText() const { return _bubble->get_visible() ? std::string(_bubble->get_text()) : ""; }
bool TrackDragFeedback::bubbleShown() const { return _bubble->get_visible(); }

void TrackDragFeedback::place() {
  const auto layout = _state.feedbackLayout();
  if (!layout.pointerX) return;
  int w = 0, h = 0;
  get_size(w, h);
  int minimum = 0, natural = 0;
  get_preferred_width(minimum, natural);
  w = std::max(w, natural);
  const int x = static_cast<int>(std::lround(*layout.pointerX + layout.childX(w)));
  const int y = static_cast<int>(std::lround(_pointerY + layout.childY()));
  _layout = layout;
  const bool moved = x != _x || y != _y || _placements == 0;
  ++_placements;
  if (!moved) return;
  _x = x;
  _y = y;
  move(x, y);
}

void TrackDragFeedback::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Window::on_size_allocate(allocation);
  reshape();
  place();
}

// Only the node and the bubble take the pointer's place on screen; the rest of the slot is see-through.
void TrackDragFeedback::reshape() {
  if (!get_realized()) return;
  auto region = Cairo::Region::create();
  addRoundedShape(region, _node->get_allocation(), 10 * kScale);
  if (_bubble->get_visible()) addRoundedShape(region, _bubble->get_allocation(), 8);
  shape_combine_region(region);
  input_shape_combine_region(Cairo::Region::create());
}

}  // namespace vokra
