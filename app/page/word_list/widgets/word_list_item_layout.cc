/*
 * Draws a word row as a card with a numbered or selectable badge beside one or two content panes,
 * and makes such a card slide aside to show action buttons. The card settles its shape, colours
 * and shadows once, when it is built, and its drawing code then works from those values and from
 * the current size. The sliding row keeps a single offset as its state: drags, opening and closing
 * all change it through one setter, which asks for a new layout, and the layout places the card at
 * that offset over the actions.
 */
#include "app/page/word_list/widgets/word_list_item_layout.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/page/word_list/widgets/mode_row_kit.h"
#include "app/theme/app_theme_context.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/before_next_frame.h"
#include "app/widget/flat_button.h"

namespace vokra {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A rounded rectangle with only the chosen corners rounded.
void cardPath(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r, bool top,
              bool bottom) {
  // A side that is not rounded gets radius 0 and its arcs are skipped, so the lines meet in square
  // corners there.
  const double rt = top ? r : 0, rb = bottom ? r : 0;
  cr->begin_new_sub_path();
  cr->move_to(x + rt, y);
  cr->line_to(x + w - rt, y);
  if (rt > 0) cr->arc(x + w - rt, y + rt, rt, -kPi / 2, 0);
  cr->line_to(x + w, y + h - rb);
  if (rb > 0) cr->arc(x + w - rb, y + h - rb, rb, 0, kPi / 2);
  cr->line_to(x + rb, y + h);
  if (rb > 0) cr->arc(x + rb, y + h - rb, rb, kPi / 2, kPi);
  cr->line_to(x, y + rt);
  if (rt > 0) cr->arc(x + rt, y + rt, rt, kPi, 3 * kPi / 2);
  cr->close_path();
}

// A cheap soft shadow: the shape spread in a few fading steps (a real blur per row costs a frame).
void softShadow(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r, bool top,
                bool bottom, const BoxShadow& s) {
  constexpr int kSteps = 4;
  // The steps widen the shape by a quarter of the spread each. With a blur of 20 the spread is
  // capped at 6, and the shapes grow by 6, 4.5, 3 and 1.5 in all, half of it on each side. Where
  // all four overlap, an opacity of 0.08 builds up again to about 0.078.
  const double spread = std::min(s.blurRadius / 2, 6.0);
  for (int i = kSteps; i >= 1; --i) {
    const double grow = spread * i / kSteps;
    frame::setSource(cr, s.color.withOpacity(s.color.opacity() / kSteps));
    cardPath(cr, x + s.dx - grow / 2, y + s.dy - grow / 2, w + grow, h + grow, r + grow / 2, top, bottom);
    cr->fill();
  }
}

// The number is measured with its final font before it is placed, so it stays centred whether it
// has one digit or several.
void drawNumber(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& w, int number, double size, Color color) {
  auto layout = w.create_pango_layout(std::to_string(number));
  Pango::FontDescription font;
  font.set_weight(Pango::WEIGHT_BOLD);
  font.set_absolute_size(size * PANGO_SCALE);
  layout->set_font_description(font);
  int tw = 0, th = 0;
  layout->get_pixel_size(tw, th);
  frame::setSource(cr, color);
  cr->move_to((w.get_allocated_width() - tw) / 2.0, (w.get_allocated_height() - th) / 2.0);
  layout->show_in_cairo_context(cr);
}

}  // namespace

// ---- badges

RingBadge::RingBadge(int number, double fill, bool current, const AppThemeConfig& palette)
    : _number(number), _fill(fill), _current(current), _palette(palette) {
  set_size_request(static_cast<int>(WordRowLayout::kRingBadgeSize), static_cast<int>(WordRowLayout::kRingBadgeSize));
  set_halign(Gtk::ALIGN_CENTER);
  set_name("e2e_word_row_badge");
}

bool RingBadge::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  const double cx = w / 2, cy = h / 2, r = WordRowLayout::kRingBadgeSize / 2;
  const bool dark = _palette.isDark;
  if (_current) {
    frame::setSource(cr, _palette.primary.withOpacity(0.25));
    cr->arc(cx, cy, r, 0, 2 * kPi);
    cr->fill();
    frame::setSource(cr, _palette.primary);
    // The solid disc is 1.5 smaller than the pale one beneath it, which leaves a halo around it.
    cr->arc(cx, cy, r - 1.5, 0, 2 * kPi);
    cr->fill();
    drawNumber(cr, *this, _number, fontSize(), Color(0xFFFFFFFF));
    return true;
  }
  const Color track = dark ? Color(0xFFFFFFFF).withOpacity(0.10) : Color(0xFF000000).withOpacity(0.06);
  if (_fill > 0) {
    cr->set_line_width(2.2);
    frame::setSource(cr, track);
    // A stroke lies half on each side of its path, so the radius is reduced by half the line width
    // to keep the ring within the badge.
    cr->arc(cx, cy, r - 1.1, 0, 2 * kPi);
    cr->stroke();
    frame::setSource(cr, _fill >= 1 ? _palette.primary : _palette.primary.withOpacity(0.7));
    // The arc starts at twelve o'clock and runs clockwise: a fill of 0.25 ends at three o'clock.
    // The cap at 1 stops a larger fill from running past a full turn.
    cr->arc(cx, cy, r - 1.1, -kPi / 2, -kPi / 2 + 2 * kPi * std::min(_fill, 1.0));
    cr->stroke();
  } else {
    cr->set_line_width(1.5);
    frame::setSource(cr, track);
    cr->arc(cx, cy, r - 0.75, 0, 2 * kPi);
    cr->stroke();
  }
  drawNumber(cr, *this, _number, fontSize(), _palette.textPrimary);
  return true;
}

SelectionBadge::SelectionBadge(bool selected, const AppThemeConfig& palette) : _selected(selected), _palette(palette) {
  const int size = static_cast<int>(WordRowLayout::kSelectionBadgeSize);
  set_size_request(size, size);
  set_halign(Gtk::ALIGN_CENTER);
  set_name(selected ? "e2e_word_row_selected" : "e2e_word_row_unselected");
}

bool SelectionBadge::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double cx = get_allocated_width() / 2.0, cy = get_allocated_height() / 2.0;
  const double r = WordRowLayout::kSelectionBadgeSize / 2;
  if (_selected) {
    frame::setSource(cr, _palette.primary);
    cr->arc(cx, cy, r, 0, 2 * kPi);
    cr->fill();
    frame::setSource(cr, Color(0xFFFFFFFF));
    cr->set_line_width(2);
    cr->move_to(cx - 5, cy);
    cr->line_to(cx - 1.5, cy + 3.5);
    cr->line_to(cx + 5, cy - 3.5);
    cr->stroke();
  } else {
    frame::setSource(cr, _palette.isDark ? Color(0xFFFFFFFF).withOpacity(0.24) : Color(0xFF000000).withOpacity(0.16));
    cr->set_line_width(1.5);
    cr->arc(cx, cy, r - 0.75, 0, 2 * kPi);
    cr->stroke();
  }
  return true;
}

// ---- the card

WordListItemLayout::WordListItemLayout(const WordRowInputs& in, Parts parts)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _position(in.cardPosition) {
  set_name("e2e_word_row_card");
  const AppThemeContext theme(DarkMode::instance(), 400, 800);
  const auto& palette = theme.themeConfig();
  _isDark = in.isDark;
  _shape = parts.margin.value_or(WordRowLayout::shapeOf(in.cardPosition));
  // The margin may be replaced; the corners and borders always follow the position.
  const auto byPosition = WordRowLayout::shapeOf(in.cardPosition);
  // Without this a caller that only wants other margins would also have to repeat the corners and
  // borders of its place in the group.
  _shape.topCorners = byPosition.topCorners;
  _shape.bottomCorners = byPosition.bottomCorners;
  _shape.topBorder = byPosition.topBorder;
  _shape.bottomBorder = byPosition.bottomBorder;
  _look = WordRowLayout::lookOf(palette, theme.cardBg(), in.isCurrent, in.isSelected);
  _custom = parts.customContent != nullptr;
  _divider = WordRowLayout::drawsDivider(in.cardPosition, _custom);
  if (!_custom) {
    // The glow comes first, so the ordinary shadow is painted over it. Cards with custom content
    // get neither.
    if (_look.glow) _shadows.push_back(*_look.glow);
    _shadows.push_back(theme.cardShadow());
  }
  set_app_paintable(true);

  // The margins belong to the inner box, not to the card, so the card's own area still covers them
  // and the shadow and border have room to be painted there.
  _inner.set_margin_start(static_cast<int>(_shape.marginLeft));
  _inner.set_margin_end(static_cast<int>(_shape.marginRight));
  _inner.set_margin_top(static_cast<int>(_shape.marginTop));
  _inner.set_margin_bottom(static_cast<int>(_shape.marginBottom));
  pack_start(_inner, true, true);

  // Custom content fills the whole card, and construction ends here: such a card has no badge and
  // no panes, and the tap handlers in its inputs are not connected.
  if (_custom) {
    _inner.pack_start(*parts.customContent, true, true);
    show_all();
    return;
  }
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  column->set_size_request(static_cast<int>(WordRowLayout::kBadgeColumnWidth), -1);
  column->set_valign(Gtk::ALIGN_CENTER);
  if (in.isSelectionMode) {
    column->pack_start(*Gtk::make_managed<SelectionBadge>(in.isSelected, palette), false, false);
  } else {
    const double fill = WordRowLayout::ringFill(in.learningStatus, in.showWordProgress, in.wordWrapper->progress,
                                                in.wordWrapper->progressMax);
    _ring = Gtk::make_managed<RingBadge>(WordRowLayout::rowNumber(in.baseIndex, in.index), fill, in.isCurrent, palette);
    column->pack_start(*_ring, false, false);
  }
  if (parts.badgeAccessory) column->pack_start(*parts.badgeAccessory, false, false);
  // Only the badge column reacts to the row's tap and long press here; the panes bring their own
  // handling.
  auto& tap = mode_row::tapTarget(*column, in.onTap, in.onLongPress, "e2e_word_row_badge_column");
  _inner.pack_start(tap, false, false);

  auto* panes = Gtk::make_managed<Gtk::Grid>();
  panes->set_column_homogeneous(true);
  panes->set_hexpand(true);
  if (parts.leftContent && parts.rightContent) {
    // The columns are equally wide, so spans of 2 and 3 share the width 40 to 60: 300 pixels
    // become 120 and 180. A single pane takes one column and with it the whole width.
    panes->attach(*parts.leftContent, 0, 0, 2, 1);
    panes->attach(*parts.rightContent, 2, 0, 3, 1);
  } else if (parts.leftContent || parts.rightContent) {
    panes->attach(parts.leftContent ? *parts.leftContent : *parts.rightContent, 0, 0, 1, 1);
  }
  _inner.pack_start(*panes, true, true);
  show_all();
}

bool WordListItemLayout::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double x = _shape.marginLeft, y = _shape.marginTop;
  const double w = get_allocated_width() - _shape.marginLeft - _shape.marginRight;
  const double h = get_allocated_height() - _shape.marginTop - _shape.marginBottom;
  const double r = WordRowLayout::kCornerRadius;
  const bool top = _shape.topCorners, bottom = _shape.bottomCorners;
  if (!_shadows.empty() && w > 0 && h > 0) {
    // The shadow is drawn into a surface of its own and reused until the card's size changes, so
    // an ordinary redraw only copies it.
    if (!_shadowCache || w != _shadowW || h != _shadowH) {
      double pad = 2;
      // The surface needs a border wide enough for the widest shadow. A blur of 10 with an offset
      // of 2 needs 5 + 2 + 2 = 9 on each side, or its edge would be cut off.
      for (const auto& s : _shadows) pad = std::max(pad, std::min(s.blurRadius / 2, 6.0) + std::max(std::abs(s.dx), std::abs(s.dy)) + 2);
      _shadowPad = std::ceil(pad);
      _shadowCache = Cairo::Surface::create(cr->get_target(), Cairo::CONTENT_COLOR_ALPHA,
                                            static_cast<int>(std::ceil(w + 2 * _shadowPad)),
                                            static_cast<int>(std::ceil(h + 2 * _shadowPad)));
      auto shadowCr = Cairo::Context::create(_shadowCache);
      for (const auto& s : _shadows) softShadow(shadowCr, _shadowPad, _shadowPad, w, h, r, top, bottom, s);
      _shadowW = w;
      _shadowH = h;
    }
    cr->set_source(_shadowCache, x - _shadowPad, y - _shadowPad);
    cr->paint();
  }
  frame::setSource(cr, _look.background);
  cardPath(cr, x, y, w, h, r, top, bottom);
  cr->fill();

  // The borders of the card's sides; grouped cards leave out the sides they share.
  frame::setSource(cr, _look.border);
  cr->set_line_width(_look.borderWidth);
  const double half = _look.borderWidth / 2;
  // The path is moved in by half the line width, so the stroke stays within the card. At an end
  // without rounded corners it runs past the card by the radius instead, so the clip below removes
  // that edge and keeps the vertical sides.
  cardPath(cr, x + half, y + (top ? half : -r), w - 2 * half, h - (top ? half : -r) - (bottom ? half : -r), r - half,
           top, bottom);
  cr->save();
  // The clip reaches 2 beyond the card at an end that has a border and stops exactly at the card's
  // edge where a neighbour continues it.
  cr->rectangle(x - 2, y + (_shape.topBorder ? -2 : 0), w + 4,
                h + (_shape.topBorder ? 2 : 0) + (_shape.bottomBorder ? 2 : 0));
  cr->clip();
  cr->stroke();
  cr->restore();

  if (_divider) {
    frame::setSource(cr, _isDark ? Color(0xFFFFFFFF).withOpacity(0.08) : Color(0xFF000000).withOpacity(0.06));
    // Starts after the badge column and sits on the last 0.8 of the card's height. On a card
    // narrower than 58 the width becomes 0 rather than negative.
    cr->rectangle(x + WordRowLayout::kBadgeColumnWidth, y + h - 0.8, std::max(0.0, w - 44 - 14), 0.8);
    cr->fill();
  }
  cr->save();
  // Children are clipped to the rounded shape, so content with a background of its own cannot
  // paint over the corners.
  cardPath(cr, x, y, w, h, r - 1, top, bottom);
  cr->clip();
  const bool drawn = Gtk::Box::on_draw(cr);
  cr->restore();
  return drawn;
}

// ---- sliding

SlidableRow::SlidableRow(Gtk::Widget& card, std::vector<SlideAction> actions)
    : _card(card), _pendingActions(std::move(actions)) {
  set_name("e2e_word_row_slidable");
  _count = static_cast<int>(_pendingActions.size());
  _actions.set_halign(Gtk::ALIGN_END);
  _actions.set_homogeneous(true);
  add(_actions);
  add_overlay(_card);
  // The card leaves its margins and corners unpainted, so the actions stay transparent while the
  // row is closed, or they would show through there.
  _actions.set_opacity(0);
  // The card slides over the actions; the overlay places it at the offset.
  signal_get_child_position().connect([this](Gtk::Widget* child, Gdk::Rectangle& rect) {
    if (child != &_card) return false;
    // An offset of 80 puts the card at x = -80 with its full size, which uncovers 80 pixels at the
    // right, where the actions are aligned. Returning true keeps the overlay from placing the card
    // itself, and connecting ahead of the default handler makes that answer count.
    rect = Gdk::Rectangle(-static_cast<int>(std::lround(_offset)), 0, get_allocated_width(), get_allocated_height());
    return true;
  }, false);
  signal_size_allocate().connect([this](Gtk::Allocation& a) {
    _actions.set_size_request(static_cast<int>(openWidth()), -1);
    (void)a;
  });

  _drag = Gtk::GestureDrag::create(*this);
  // In the capture phase the row sees the drag before the widgets inside the card do.
  _drag->set_propagation_phase(Gtk::PHASE_CAPTURE);
  _drag->signal_drag_begin().connect([this](double, double) { _dragStart = _offset; });
  _drag->signal_drag_update().connect([this](double dx, double dy) {
    // Short or mainly vertical movement is left alone, so the list can still scroll. Once the drag
    // is claimed, other gestures lose the sequence, and a slide does not end as a tap on the card.
    if (std::abs(dx) < 8 || std::abs(dx) < std::abs(dy)) return;
    _drag->set_state(Gtk::EVENT_SEQUENCE_CLAIMED);
    // The offset is counted from where the drag began, so an open row can be dragged shut: with
    // 160 open and dx = 60 it goes to 100.
    setOffset(std::clamp(_dragStart - dx, 0.0, openWidth()));
  });
  _drag->signal_drag_end().connect([this](double dx, double) {
    if (std::abs(dx) < 8) return;
    // The row settles at the nearer end. With an open width of 160, letting go at 100 opens it and
    // letting go at 70 closes it.
    if (_offset > openWidth() / 2)
      open();
    else
      close();
  });
  show_all();
}

// The tiles are built when the row first slides: a list builds rows far more often than a learner
// slides one, and each tile is a button in a box of its own.
void SlidableRow::buildActions() {
  // Taking the list out leaves it empty, which marks the tiles as built; the number of actions was
  // stored beforehand, so the open width stays the same.
  for (auto& action : std::exchange(_pendingActions, {})) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    face->set_valign(Gtk::ALIGN_CENTER);
    if (!action.icon.empty()) face->pack_start(tintedIcon(action.icon.c_str(), 20, Color(0xFFFFFFFF)), false, false);
    face->pack_start(cssLabel(action.label, "color: white; font-size: 11px;"), false, false);
    button->add(*face);
    button->set_name(action.name.empty() ? "e2e_word_row_action" : action.name);
    button->set_relief(Gtk::RELIEF_NONE);
    // The tile's own colour stays under the pointer, a shade darker, so its white face stays readable.
    keepFlatLook(*button, "rgba(0, 0, 0, 0.14)");
    // The handler keeps its own copy of the callback, because the action list is gone after this
    // loop. The row closes first, and the callback is put off because it may rebuild the list and
    // this button with it.
    button->signal_clicked().connect([this, fn = action.onPressed] {
      close();
      if (fn) runBeforeNextFrame(fn);
    });
    // The event box has a window of its own, which can carry the background colour behind the flat
    // button.
    auto* bg = Gtk::make_managed<Gtk::EventBox>();
    bg->override_background_color(Gdk::RGBA(Glib::ustring::compose("rgba(%1,%2,%3,%4)", action.background.red(),
                                                                    action.background.green(), action.background.blue(),
                                                                    action.background.opacity())));
    bg->add(*button);
    _actions.pack_start(*bg, true, true);
  }
  // The constructor showed its widgets before these tiles existed, so they have to be shown here.
  _actions.show_all();
}

double SlidableRow::openWidth() const {
  return WordRowLayout::slideOpenFraction(_count) * std::max(get_allocated_width(), 1);
}

void SlidableRow::setOffset(double offset) {
  // An unchanged offset returns early, which saves a layout pass for drag events that are held at
  // either end.
  if (offset == _offset) return;
  if (offset > 0 && !_pendingActions.empty()) buildActions();
  _offset = offset;
  _actions.set_opacity(_offset > 0 ? 1 : 0);
  // The card's position is worked out during allocation only, so a new offset has no effect until
  // the row is laid out again.
  queue_resize();
}

// An overlay takes its size from its main child, here the strip of actions, and ignores the card
// laid over it. Taking the larger of the two gives a card of 72 over a strip of 40 its full 72.
void SlidableRow::get_preferred_height_vfunc(int& minimum, int& natural) const {
  Gtk::Overlay::get_preferred_height_vfunc(minimum, natural);
  int cardMinimum = 0, cardNatural = 0;
  _card.get_preferred_height(cardMinimum, cardNatural);
  minimum = std::max(minimum, cardMinimum);
  natural = std::max(natural, cardNatural);
}

// The same rule for a given width, which matters when text in the card wraps and makes it taller.
void SlidableRow::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  Gtk::Overlay::get_preferred_height_for_width_vfunc(width, minimum, natural);
  int cardMinimum = 0, cardNatural = 0;
  _card.get_preferred_height_for_width(width, cardMinimum, cardNatural);
  minimum = std::max(minimum, cardMinimum);
  natural = std::max(natural, cardNatural);
}

// The offset is set before the callback runs, so the listener sees a row that is already open.
// Closing has no such callback.
void SlidableRow::open() {
  setOffset(openWidth());
  if (onOpened) onOpened(*this);
}

void SlidableRow::close() { setOffset(0); }

}  // namespace vokra
