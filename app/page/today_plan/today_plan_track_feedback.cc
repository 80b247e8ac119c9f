/*
 * Paints the copy of a dragged step that travels with the pointer, with a red hint bubble above it
 * while there is a hint. The widget is an overlay spread over the whole host, and the copy is a
 * small rectangle painted inside it. The page state's pointer and hint signals drive it: each
 * works out the wanted place in root coordinates, then invalidates the old and the new rectangle.
 * Drawing subtracts the host's origin to get back to widget coordinates. Size and place both
 * depend on the current hint, so the old rectangle must be invalidated before either changes.
 */
#include "app/page/today_plan/today_plan_track_feedback.h"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "app/theme/ui/text_size.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

namespace {

constexpr double kNodeRadius = 10 * TrackDragFeedback::kScale;
constexpr double kNodePadX = 10 * TrackDragFeedback::kScale;
constexpr double kBubbleRadius = 8, kBubblePadX = 8, kBubblePadY = 4, kBubbleGap = 4;
constexpr int kBubbleWrapWidth = 140;  // about fourteen characters

Glib::RefPtr<Pango::Layout> layoutOf(Gtk::Widget& w, const std::string& text, double designPx) {
  auto layout = w.create_pango_layout(text);
  Pango::FontDescription font("NotoSansSC");
  font.set_weight(Pango::WEIGHT_SEMIBOLD);
  font.set_absolute_size(pangoPx(designPx));
  layout->set_font_description(font);
  return layout;
}

}  // namespace

TrackDragFeedback::TrackDragFeedback(Gtk::Overlay& host, TodayPlanPageState& state, const std::string& label,
                                     Color ink, bool darkWallpaper)
    : _host(host),
      _state(state),
      _ink(ink),
      _fill(darkWallpaper ? Color(0xF01E293B) : Color(0xF5FFFFFF)) {
  set_name("today_plan_drag_feedback");
  _text = layoutOf(*this, label, 12.5 * kScale);
  _bubble = layoutOf(*this, "", 10);
  _bubble->set_width(kBubbleWrapWidth * PANGO_SCALE);
  _bubble->set_wrap(Pango::WRAP_WORD_CHAR);
  _bubble->set_alignment(Pango::ALIGN_RIGHT);
  // Filling the host makes widget coordinates equal the host's, which the subtraction of
  // hostOrigin() in drawing and invalidating relies on.
  set_halign(Gtk::ALIGN_FILL);
  set_valign(Gtk::ALIGN_FILL);
  _host.add_overlay(*this);
  // Pointer input falls through to the widgets below, although this overlay covers them all.
  _host.set_overlay_pass_through(*this, true);
  show();

  _pointerSub = _state.trackDragPointerX().listen([this](const std::optional<double>&) { place(); });
  _hintSub = _state.trackDragHint().listen([this](const std::optional<std::string>& hint) {
    if (hint.value_or("") == _hint) return;
    redrawCopy();  // where the old bubble stood
    _hint = hint.value_or("");
    _bubble->set_text(_hint);
    // The copy is right-aligned to the pointer: a bubble of another width moves its left edge.
    if (const auto at = wantedPlace(); at && _placed) std::tie(_x, _y) = *at;
    redrawCopy();
  });
}

// The subscriptions go first, so no signal can reach a copy that is being taken down. The host may
// already have dropped the widget, hence the parent check; the cast reaches Container::remove,
// which Bin's own remove() hides.
TrackDragFeedback::~TrackDragFeedback() {
  _pointerSub.reset();
  _hintSub.reset();
  if (get_parent()) static_cast<Gtk::Container&>(_host).remove(*this);
}

int TrackDragFeedback::nodeHeight() { return static_cast<int>(std::lround(30 * kScale)); }

// The wider of node and bubble. With a node of 90 px and a hint text of 100 px, the bubble takes
// 100 + 2 * 8 = 116, and so does the copy.
int TrackDragFeedback::copyWidth() const {
  int tw = 0, th = 0, bw = 0;
  _text->get_pixel_size(tw, th);
  const int node = static_cast<int>(std::ceil(tw + 2 * kNodePadX + 2));
  if (_hint.empty()) return node;
  Pango::Rectangle ink, logical;
  _bubble->get_pixel_extents(ink, logical);
  bw = static_cast<int>(std::ceil(logical.get_width() + 2 * kBubblePadX));
  return std::max(node, bw);
}

// Asked of the X server once: the window stays where it is while the drag holds the pointer, and a
// question per move would keep the copy behind the pointer on a busy server.
std::pair<int, int> TrackDragFeedback::hostOrigin() const {
  if (_hostOrigin) return *_hostOrigin;
  auto* top = _host.get_toplevel();
  // This fallback is not cached, so a call after the window exists still finds the real origin.
  if (!top || !top->get_window()) return {0, 0};
  int x = 0, y = 0, ox = 0, oy = 0;
  _host.translate_coordinates(*top, 0, 0, x, y);
  top->get_window()->get_origin(ox, oy);
  _hostOrigin = std::pair{ox + x, oy + y};
  return *_hostOrigin;
}

std::optional<std::pair<int, int>> TrackDragFeedback::wantedPlace() const {
  const auto layout = _state.feedbackLayout();
  if (!layout.pointerX) return std::nullopt;
  return std::pair{static_cast<int>(std::lround(*layout.pointerX + layout.childX(copyWidth()))),
                   static_cast<int>(std::lround(_pointerY + layout.childY()))};
}

void TrackDragFeedback::place() {
  const auto at = wantedPlace();
  if (!at) return;
  const auto [x, y] = *at;
  // Counts every placement with a known pointer, even one that rounds to the same pixel and so
  // paints nothing.
  ++_placements;
  if (_placed && x == _x && y == _y) return;
  if (_placed) redrawCopy();
  _placed = true;
  _x = x;
  _y = y;
  redrawCopy();
}

// Only the copy's own rectangle (with its bubble slot and the node's border) is painted anew. Layers
// that the page builds while the drag lasts get windows above the copy's: it is raised over them.
void TrackDragFeedback::redrawCopy() {
  if (!_placed) return;
  if (auto* window = get_window() ? get_window()->gobj() : nullptr) {
    GdkWindow* parent = gdk_window_get_parent(window);
    // GDK lists the topmost child first, so the window is raised only when another one covers it.
    GList* siblings = parent ? gdk_window_peek_children(parent) : nullptr;
    if (siblings && siblings->data != window) gdk_window_raise(window);
  }
  const auto [hx, hy] = hostOrigin();
  queue_draw_area(_x - hx - 2, _y - hy - 2, copyWidth() + 4, copyHeight() + 4);
}

bool TrackDragFeedback::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!_placed) return true;
  const auto [hx, hy] = hostOrigin();
  const double left = _x - hx, top = _y - hy, width = copyWidth();
  int tw = 0, th = 0;
  _text->get_pixel_size(tw, th);
  const double nodeW = std::ceil(tw + 2 * kNodePadX + 2), nodeH = nodeHeight();
  // Node and bubble share the right edge: in a copy 116 px wide, a 90 px node starts 26 px in. The
  // slot above the node is kept even without a hint, so the node doesn't jump when one appears.
  const double nodeX = left + width - nodeW, nodeY = top + kBubbleSlot;
  // The half pixel centres the 1 px border on whole pixels and keeps it sharp.
  frame::roundedRect(cr, nodeX + 0.5, nodeY + 0.5, nodeW - 1, nodeH - 1, kNodeRadius);
  frame::setSource(cr, _fill);
  cr->fill_preserve();
  frame::setSource(cr, _ink.withOpacity(0.25));
  cr->set_line_width(1);
  cr->stroke();
  frame::setSource(cr, _ink);
  cr->move_to(nodeX + (nodeW - tw) / 2, nodeY + (nodeH - th) / 2);
  _text->show_in_cairo_context(cr);
  if (!_hint.empty()) {
    Pango::Rectangle ink, logical;
    _bubble->get_pixel_extents(ink, logical);
    const double bw = logical.get_width() + 2 * kBubblePadX, bh = logical.get_height() + 2 * kBubblePadY;
    const double bx = left + width - bw, by = nodeY - kBubbleGap - bh;
    frame::roundedRect(cr, bx, by, bw, bh, kBubbleRadius);
    cr->set_source_rgb(0xEF / 255.0, 0x44 / 255.0, 0x44 / 255.0);
    cr->fill();
    cr->set_source_rgb(1, 1, 1);
    // Right alignment within the wrap width shifts the text inside its layout: a 100 px line in
    // 140 px starts at x = 40. Subtracting that puts it right at the padding.
    cr->move_to(bx + kBubblePadX - logical.get_x(), by + kBubblePadY);
    _bubble->show_in_cairo_context(cr);
  }
  return true;
}

}  // namespace vokra
