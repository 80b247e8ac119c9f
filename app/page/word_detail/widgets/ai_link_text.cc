/*
 * Turns text with byte-ranged styles and links into one wrapping label and works out which link a
 * pointer position falls on. The constructor translates spans and links into Pango attributes
 * once; afterwards events reach `press`, `release` and `hover` either from the label's own
 * signals, when it is selectable, or from the event box overrides, which first convert to the
 * label's coordinates. `press` stores a position that `release` consumes, and `release` then picks
 * the link handler, the plain tap handler or neither. Hit testing, underlines and `pointOn` all
 * read the label's live layout, so they follow the current wrapping.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/word_detail/widgets/ai_link_text.h"

#include <gtkmm.h>

#include <cmath>

#include "app/theme/ui/text_size.h"

namespace vokra {

namespace {

// The limit itself still counts: a move of 3 px across and 4 px down is exactly 5 and clicks,
// while 4 and 4 is about 5.7 and does not.
constexpr double kClickSlop = 5;  // px a press may move and still be a click

// Pango counts in UTF-8 bytes and leaves `end` out of the range, the same convention as the ranges
// of Span and Link.
void addAttr(Pango::AttrList& list, Pango::Attribute a, int start, int end) {
  a.set_start_index(start);
  a.set_end_index(end);
  list.insert(a);
}

// Pango wants 16 bits per channel, and 257 maps the ends exactly: 0 stays 0 and 255 becomes 65535.
// Its colour attributes carry no alpha, so a translucent colour needs a second attribute over the
// same range.
void colorAttr(Pango::AttrList& list, Color c, int start, int end, bool background = false) {
  auto attr = background ? Pango::Attribute::create_attr_background(c.red() * 257, c.green() * 257, c.blue() * 257)
                         : Pango::Attribute::create_attr_foreground(c.red() * 257, c.green() * 257, c.blue() * 257);
  addAttr(list, attr, start, end);
  if (c.alpha() < 255) {
    const auto alpha = static_cast<guint16>(c.alpha() * 257);
    addAttr(list,
            Pango::Attribute(background ? pango_attr_background_alpha_new(alpha) : pango_attr_foreground_alpha_new(alpha)),
            start, end);
  }
}

}  // namespace

// The ranges must be byte offsets into `text` as passed here, since the label gets it unchanged.
// `_links` is kept for hit testing and underlines, while the spans are needed only to build the
// attributes.
AiLinkText::AiLinkText(std::string text, std::vector<Span> spans, std::vector<Link> links, Color linkColor,
                       bool selectable, int linkWeight)
    : _links(std::move(links)), _linkColor(linkColor) {
  set_visible_window(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
  _label.set_text(text);
  _label.set_xalign(0);
  _label.set_line_wrap(true);
  _label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  Pango::AttrList attrs;
  for (const Span& s : spans) {
    if (s.weight) addAttr(attrs, Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(s.weight)), s.start, s.end);
    if (s.italic) addAttr(attrs, Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC), s.start, s.end);
    if (s.strike) addAttr(attrs, Pango::Attribute::create_attr_strikethrough(true), s.start, s.end);
    if (s.mono) addAttr(attrs, Pango::Attribute::create_attr_family("monospace"), s.start, s.end);
    if (s.color) colorAttr(attrs, *s.color, s.start, s.end);
    if (s.background) colorAttr(attrs, *s.background, s.start, s.end, true);
    if (s.sizePx > 0) addAttr(attrs, Pango::Attribute::create_attr_size_absolute(pangoPx(s.sizePx)), s.start, s.end);
  }
  // Links go in after the spans, because among attributes with the same start the one inserted
  // later wins. A link starting where a span does therefore shows the link's weight and colour.
  for (const Link& l : _links) {
    addAttr(attrs, Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(linkWeight)), l.start, l.end);
    colorAttr(attrs, _linkColor.withAlpha(255), l.start, l.end);
  }
  _label.set_attributes(attrs);
  _label.set_selectable(selectable);
  _label.set_can_focus(selectable);
  if (selectable) {
    // A selectable label has an input window of its own, so the pointer events over it arrive
    // there and not at the event box. The handlers below run before the label's default ones and
    // return false to let those run too.
    _label.add_events(Gdk::POINTER_MOTION_MASK);
    // The label goes on with its own handling (focus, selection) after these.
    _label.signal_button_press_event().connect(
        [this](GdkEventButton* e) {
          if (e->button == 1) press(e->x, e->y);
          return false;
        },
        false);
    _label.signal_button_release_event().connect(
        [this](GdkEventButton* e) {
          if (e->button == 1) release(e->x, e->y);
          return false;
        },
        false);
    _label.signal_motion_notify_event().connect(
        [this](GdkEventMotion* e) {
          hover(e->window, e->x, e->y);
          return false;
        },
        false);
  }
  // Connected to run after the label's own drawing, so the dashes lie above the text and any
  // background behind it.
  _label.signal_draw().connect(sigc::mem_fun(*this, &AiLinkText::drawUnderlines), true);
  add(_label);
}

const AiLinkText::Link* AiLinkText::linkAt(double x, double y) {
  if (_links.empty()) return nullptr;
  int ox = 0, oy = 0;
  _label.get_layout_offsets(ox, oy);
  const Gtk::Allocation at = _label.get_allocation();
  // The layout offsets include the label's allocation, so the point is moved into the same system
  // before subtracting them. With the allocation and the offset both at 20, an x of 5 stays 5 in
  // the layout.
  const double lx = x + at.get_x() - ox, ly = y + at.get_y() - oy;
  int index = 0, trailing = 0;
  // Pango fails for a point outside the text, so the empty space to the right of a short line does
  // not hit a link.
  if (!_label.get_layout()->xy_to_index(static_cast<int>(lx * PANGO_SCALE), static_cast<int>(ly * PANGO_SCALE), index,
                                        trailing))
    return nullptr;
  for (const Link& l : _links)
    if (index >= l.start && index < l.end) return &l;
  return nullptr;
}

void AiLinkText::press(double x, double y) { _pressedAt = std::make_pair(x, y); }

bool AiLinkText::release(double x, double y) {
  // Taking the press out of `_pressedAt` means one press yields at most one click, even if the
  // same release also reaches the event box.
  const auto pressed = std::exchange(_pressedAt, std::nullopt);
  if (!pressed || std::hypot(x - pressed->first, y - pressed->second) > kClickSlop) return false;
  int s = 0, e = 0;
  // A selection can exist although the pointer hardly moved, for instance after a double click on
  // a word; that gesture belongs to the selection.
  if (_label.get_selectable() && _label.get_selection_bounds(s, e) && s != e) return false;  // text was selected
  // The action runs once the click has been handled: it may rebuild the view this text is part of.
  if (const Link* link = linkAt(x, y)) {
    // The handler, target and text are copied into the deferred call, so it needs nothing of this
    // widget when it runs. The label's text becomes a std::string before the cut because link
    // ranges are bytes, while Glib::ustring would count characters.
    if (onLink)
      runBeforeNextFrame(
          [fn = onLink, target = link->target,
           text = std::string(_label.get_text()).substr(link->start, link->end - link->start)] {
            fn(target, text);
          });
    // A link takes the click even without a handler, so `onPlainTap` does not run for it.
    return true;
  }
  if (onPlainTap) {
    runBeforeNextFrame([fn = onPlainTap] { fn(); });
    return true;
  }
  return false;
}

// In the event box (a label that is not selectable has no window of its own).
bool AiLinkText::on_button_press_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  const Gtk::Allocation own = get_allocation(), at = _label.get_allocation();
  // The event is relative to the event box, while `press` expects a point relative to the label;
  // the difference of the two allocations converts it. `release` and `hover` need the same
  // conversion.
  press(event->x + own.get_x() - at.get_x(), event->y + own.get_y() - at.get_y());
  // The press is passed on in any case; only the release reports whether the click was taken.
  return false;
}

bool AiLinkText::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  const Gtk::Allocation own = get_allocation(), at = _label.get_allocation();
  return release(event->x + own.get_x() - at.get_x(), event->y + own.get_y() - at.get_y());
}

bool AiLinkText::on_motion_notify_event(GdkEventMotion* event) {
  const Gtk::Allocation own = get_allocation(), at = _label.get_allocation();
  hover(event->window, event->x + own.get_x() - at.get_x(), event->y + own.get_y() - at.get_y());
  return false;
}

void AiLinkText::hover(GdkWindow* window, double x, double y) {
  const bool hand = linkAt(x, y) != nullptr;
  // Motion events come in streams, so the cursor is touched only when the pointer enters or leaves
  // a link.
  if (hand == _hand || !window) return;
  _hand = hand;
  // Off a link, a selectable label gets its text cursor back; otherwise a null cursor lets the
  // window inherit its parent's.
  const char* name = hand ? "pointer" : (_label.get_selectable() ? "text" : nullptr);
  gdk_window_set_cursor(window, name ? Gdk::Cursor::create(get_display(), name)->gobj() : nullptr);
}

// The links' dashed underlines, at 60 % of their colour, under each line's part of the link.
bool AiLinkText::drawUnderlines(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (_links.empty()) return false;
  auto layout = _label.get_layout();
  int ox = 0, oy = 0;
  _label.get_layout_offsets(ox, oy);
  const Gtk::Allocation at = _label.get_allocation();
  // Drawing starts at the label's own corner, so the allocation contained in the layout offsets is
  // taken out again.
  const double dx = ox - at.get_x(), dy = oy - at.get_y();
  const Color c = _linkColor.withOpacity(0.6);
  cr->save();
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
  cr->set_line_width(1);
  const std::vector<double> dashes{3, 2};
  cr->set_dash(dashes, 0);
  Pango::LayoutIter iter = layout->get_iter();
  do {
    auto line = iter.get_line();
    const int lineStart = line->get_start_index(), lineEnd = lineStart + line->get_length();
    const double baseline = dy + PANGO_PIXELS(iter.get_baseline()) + 2.5;
    for (const Link& l : _links) {
      const int s = std::max(l.start, lineStart), e = std::min(l.end, lineEnd);
      if (s >= e) continue;
      // One stretch of a line can cover several separate x ranges when the text mixes writing
      // directions.
      for (const auto& [x0, x1] : line->get_x_ranges(s, e)) {
        cr->move_to(dx + PANGO_PIXELS(x0), baseline);
        cr->line_to(dx + PANGO_PIXELS(x1), baseline);
      }
    }
  } while (iter.next_line());
  cr->stroke();
  cr->restore();
  return false;
}

std::optional<std::pair<int, int>> AiLinkText::pointOn(const std::string& linkText) {
  // GTK reports a width of 1 for a widget that has not been allocated yet.
  if (get_allocated_width() <= 1) return std::nullopt;
  const std::string all = _label.get_text();
  std::optional<int> start;
  for (const Link& l : _links)
    if (all.compare(l.start, l.end - l.start, linkText) == 0 && static_cast<int>(linkText.size()) == l.end - l.start) {
      start = l.start;
      break;
    }
  if (!start) {
    const auto at = all.find(linkText);
    if (at == std::string::npos) return std::nullopt;
    start = static_cast<int>(at);
  }
  int ox = 0, oy = 0;
  _label.get_layout_offsets(ox, oy);
  const Gtk::Allocation own = get_allocation();
  // The point is taken from the first character alone, so it stays on the text even when the link
  // wraps. Pango gives a negative width for right-to-left characters; that counts as 0 and leaves
  // x at the character's leading edge.
  const Pango::Rectangle first = _label.get_layout()->index_to_pos(*start);
  const int x = ox - own.get_x() + PANGO_PIXELS(first.get_x() + std::max(first.get_width(), 0) / 2);
  const int y = oy - own.get_y() + PANGO_PIXELS(first.get_y() + first.get_height() / 2);
  return std::make_pair(x, y);
}

}  // namespace vokra
