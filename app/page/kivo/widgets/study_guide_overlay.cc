/*
 * Draws a dimming scrim with Cairo, lays a card over it, and cuts a window in the scrim around a
 * target widget. The constructor builds both layers with no highlight; the first size allocation
 * queues one measurement for just before the next frame. That measurement asks the target callback
 * for its widget, turns the widget's bounds into the highlight, then moves the card and redraws.
 * `_scrim` is the shared state: the draw handler, `placement()` and `measure()` read it, and after
 * construction `measure()` alone replaces it.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/kivo/widgets/study_guide_overlay.h"

#include <gtkmm.h>

#include <cmath>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

using namespace study_guide;

namespace {

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, const GuideRect& r, double radius) {
  frame::roundedRect(cr, r.x, r.y, r.width, r.height, radius);
}

}  // namespace

void paintGuideScrim(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height,
                     const GuideScrimPainter& painter) {
  cr->save();
  // The path is not part of what `save()` keeps, so one left by the caller would otherwise join
  // the fill below.
  cr->begin_new_path();
  // Rectangle and hole form one path. A point inside the hole is enclosed twice, an even count, so
  // it stays unpainted.
  cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
  cr->rectangle(0, 0, width, height);
  if (painter.highlight) roundedRect(cr, *painter.highlight, kHoleRadius);
  frame::setSource(cr, painter.scrim);
  cr->fill();
  if (painter.highlight) {
    // `fill()` has consumed the path, so the hole is traced again. The stroke is centred on that
    // edge, half of its width falling inside the hole.
    roundedRect(cr, *painter.highlight, kHoleRadius);
    cr->set_line_width(kOutlineWidth);
    frame::setSource(cr, painter.outline);
    cr->stroke();
  }
  cr->restore();
}

StudyGuideOverlay::StudyGuideOverlay(std::function<Gtk::Widget*()> target, std::string title, std::string message,
                                     std::function<void()> finish, double topInset)
    : _target(std::move(target)), _finish(std::move(finish)), _topInset(topInset) {
  set_name("e2e_study_guide_overlay");
  // Without a visible window the box has an input-only one, so the content underneath shows
  // through.
  set_visible_window(false);
  // Keeps the event window below the children; above them it would take the clicks meant for the
  // card's button.
  set_above_child(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK | Gdk::TOUCH_MASK);
  // Nothing underneath reacts while the guide shows.
  signal_button_press_event().connect([](GdkEventButton*) { return true; }, false);
  signal_button_release_event().connect([](GdkEventButton*) { return true; }, false);
  signal_scroll_event().connect([](GdkEventScroll*) { return true; }, false);

  const AppThemeStyle style = DarkMode::instance().themeStyle();
  const AppThemeConfig palette = AppThemeConfig::of(style);
  // With no highlight yet, the scrim covers the whole area until `measure()` succeeds.
  _scrim = {std::nullopt, Color(0xFF000000).withOpacity(kScrimOpacity), palette.primary.withOpacity(kOutlineOpacity)};

  _scrimArea.set_name("e2e_study_guide_scrim");
  // Reads `_scrim` at draw time, so a change needs only the new value and a queued redraw.
  _scrimArea.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    paintGuideScrim(cr, _scrimArea.get_allocated_width(), _scrimArea.get_allocated_height(), _scrim);
    return true;
  });
  // The main child of a `Gtk::Overlay` fills it; the card added later floats above, positioned by
  // its alignment and margins.
  _layers.add(_scrimArea);

  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  card->set_name("e2e_study_guide_card");
  card->set_halign(Gtk::ALIGN_FILL);
  card->set_margin_start(static_cast<int>(kCardSideMargin));
  card->set_margin_end(static_cast<int>(kCardSideMargin));
  const bool dark = palette.isDark;
  setWidgetCss(*card, std::string("padding: 18px 18px 10px 18px; border-radius: 18px; background-color: ") +
                          (dark ? "#1F2937" : "#FFFFFF") + "; box-shadow: 0 8px 24px rgba(0,0,0,0.25);");
  auto& titleLabel = styledLabel(title, fontSizeCss(18) + " font-weight: 700; color: " +
                                            cssColor(palette.textPrimary) + ";", "e2e_study_guide_title");
  auto& body = styledLabel(message, fontSizeCss(14) + " color: " + cssColor(palette.textSecondary) + ";",
                           "e2e_study_guide_message");
  body.set_line_wrap(true);
  body.set_max_width_chars(1);  // wraps to the card's width instead of widening it
  card->pack_start(titleLabel, Gtk::PACK_SHRINK);
  card->pack_start(body, Gtk::PACK_SHRINK);
  auto* start = Gtk::make_managed<Gtk::Button>(std::string(kFinishLabel) + " →");
  start->set_name("e2e_study_guide_start");
  start->set_relief(Gtk::RELIEF_NONE);
  start->set_halign(Gtk::ALIGN_END);
  setWidgetCss(*start, "color: " + cssColor(palette.primary) + "; font-weight: 600; " + fontSizeCss(14));
  start->signal_clicked().connect([this] {
    if (_finish) _finish();
  });
  card->pack_start(*start, Gtk::PACK_SHRINK);
  _card = card;
  _layers.add_overlay(*card);
  add(_layers);
  // `place()` dereferences `_card`, so it has to follow the assignment above.
  place();
  show_all();
}

CardPlacement StudyGuideOverlay::placement() const {
  return placeCard(_scrim.highlight, get_allocated_height(), _topInset);
}

// The alignment picks the edge the card hangs from and the margin gives its distance: a `top` of
// 212.6 becomes `ALIGN_START` with a top margin of 213. The opposite margin is reset, since one
// left from an earlier placement would shift the card.
void StudyGuideOverlay::place() {
  const CardPlacement p = placement();
  switch (p.kind) {
    case CardPlacement::Kind::centred:
      _card->set_valign(Gtk::ALIGN_CENTER);
      _card->set_margin_top(0);
      _card->set_margin_bottom(0);
      break;
    case CardPlacement::Kind::below:
      _card->set_valign(Gtk::ALIGN_START);
      _card->set_margin_top(static_cast<int>(std::lround(p.top)));
      _card->set_margin_bottom(0);
      break;
    case CardPlacement::Kind::above:
      _card->set_valign(Gtk::ALIGN_END);
      _card->set_margin_top(0);
      _card->set_margin_bottom(static_cast<int>(std::lround(p.bottom)));
      break;
  }
}

void StudyGuideOverlay::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  // Measured once, when the first frame has laid everything out.
  if (_measureQueued) return;
  // Set before queueing, so the further allocations that `place()` causes by changing margins do
  // not queue another measurement.
  _measureQueued = true;
  // The token is taken now and tested when the callback runs; without it, `this` could be used
  // after the overlay is destroyed.
  runBeforeNextFrame([this, alive = _lifetime.token()] {
    if (alive) measure();
  });
}

void StudyGuideOverlay::measure() {
  Gtk::Widget* target = _target ? _target() : nullptr;
  if (!target || !target->get_mapped() || !get_mapped()) return;
  const int w = target->get_allocated_width(), h = target->get_allocated_height();
  // GTK reports 1 × 1 for a widget that has not been allocated yet.
  if (w <= 1 && h <= 1) return;
  int x = 0, y = 0;
  // Moves the target's origin into the overlay's coordinates, which the scrim is painted in; it
  // fails when the two share no common ancestor.
  if (!target->translate_coordinates(*this, 0, 0, x, y)) return;
  const GuideScrimPainter next{highlightAround({static_cast<double>(x), static_cast<double>(y),
                                                static_cast<double>(w), static_cast<double>(h)}),
                               _scrim.scrim, _scrim.outline};
  if (!next.shouldRepaint(_scrim)) return;
  // Has to precede `place()`, which reads the highlight through `placement()`.
  _scrim = next;
  place();
  _scrimArea.queue_draw();
}

}  // namespace vokra
