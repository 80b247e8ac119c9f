/*
 * Shows the learner's track as two count cards or as an expanded card with the steps of both
 * scopes, and lets the steps be edited by dragging. Each track notification from the state runs
 * redraw(), which builds the widgets again and refills the lists of drag sources and drop zones
 * that hit testing uses. A press on a source starts a timer; when it fires, the pointer is
 * grabbed, the state is told of the drag, and moves are matched against the zones and the tray.
 * Release, Esc, a broken grab or unrealizing ends it. What may be dropped where is decided by the
 * state; the area reports positions and paints the answers.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/today_plan/today_plan_track_area.h"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>

#include "app/model/enums.h"
#include "app/page/today_plan/today_plan_track_feedback.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "app/theme/theme_css.h"
#include "app/widget/tap_area.h"

namespace vokra {

namespace {

// The two scopes. The strings are passed to the state as keys and become part of the widget names,
// so changing one changes both.
constexpr const char* kNew = "new";
constexpr const char* kReview = "review";
// How far the pointer may stray from the press, in pixels, before the long press is given up.
constexpr double kDragSlop = 18;

// The three inks of the area and its branch colours.
struct Inks {
  // strong is the ink for numbers and steps and the base from which fills and connectors are
  // thinned; line is for the connectors above the fork.
  Color muted, body, strong, line, correct, wrong, shadow;
  bool wallpaper;
  // Connectors in a branch colour are drawn stronger over a wallpaper, 0.8 against 0.55, where a
  // thin line would be lost sooner.
  double branchLineOpacity;
};

// With a wallpaper its own darkness decides, not the theme: a dark wallpaper under the light theme
// still gets white inks.
Inks inksOf(const TodayPlanTrackArea::Look& look) {
  const bool dark = look.hasWallpaper ? look.wallpaperDark : look.darkTheme;
  const auto palette = currentPalette();
  Inks i;
  i.wallpaper = look.hasWallpaper;
  if (dark) {
    i.muted = Color(0xA6FFFFFF);
    i.body = Color(0xE6FFFFFF);
    i.strong = Color(0xFFFFFFFF);
  } else {
    i.muted = palette.textMuted;
    i.body = palette.textPrimary;
    i.strong = Color(0xFF0F172A);
  }
  // Derived from strong, so it has to come after the branch above.
  i.line = i.strong.withOpacity(0.22);
  i.correct = Color(dark ? 0xFF34D399 : 0xFF059669);
  i.wrong = Color(dark ? 0xFFF87171 : 0xFFC4552F);
  // The halo has the opposite tone to the text: dark under white inks, white under dark ones.
  // Without a wallpaper it is transparent, and textCss() leaves it out.
  i.shadow = look.hasWallpaper ? (look.wallpaperDark ? Color(0xA6000000) : Color(0xE6FFFFFF)) : Color(0);
  i.branchLineOpacity = look.hasWallpaper ? 0.8 : 0.55;
  return i;
}

// Adds the halo over a wallpaper, so that text stays legible on an uneven picture.
std::string textCss(const Inks& inks, Color c, double px, int weight) {
  std::string css = "color: " + cssColor(c) + "; " + fontSizeCss(px) + " font-weight: " + std::to_string(weight) + ";";
  if (inks.wallpaper) css += " text-shadow: 0 0 6px " + cssColor(inks.shadow) + ";";
  return css;
}

// A straight connector: vertical, `width` wide and `height` high, centred.
class TrackLine : public Gtk::DrawingArea {
 public:
  // Requests a height but no width: the column stretches the widget, and the line is drawn in its
  // middle.
  TrackLine(Color c, double width, int height) : _c(c), _w(width) { set_size_request(-1, height); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    frame::setSource(cr, _c);
    // In an area 100 wide a line of 1.5 starts at 49.25.
    cr->rectangle((w - _w) / 2, 0, _w, h);
    cr->fill();
    return true;
  }

 private:
  Color _c;
  double _w;
};

// The fork under the check step: two corner lines from the middle to the two branch centres.
class TrackFork : public Gtk::DrawingArea {
 public:
  // 18 is two corners of radius 8 with one pixel of straight line before the first and one after
  // the second. A lower fork would make the corners overlap.
  TrackFork(Color left, Color right) : _l(left), _r(right) { set_size_request(-1, 18); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    // The branches below are two equal columns 10 apart, each (w - 10) / 2 wide, so their centres
    // lie (w - 10) / 4 from the edges. For w = 210 that is 50 and 160, with the stem at 105. The
    // 10 has to match the spacing of the branches box in buildColumn().
    const double mid = w / 2, leftX = (w - 10) / 4, rightX = w - (w - 10) / 4, r = 8;
    cr->set_line_width(1.5);
    for (int side = 0; side < 2; ++side) {
      const double x = side == 0 ? leftX : rightX;
      // The two sides are mirror images: dir turns the same path to the left or to the right.
      const double dir = side == 0 ? -1 : 1;
      frame::setSource(cr, side == 0 ? _l : _r);
      cr->move_to(mid, 0);
      cr->line_to(mid, h / 2 - r);
      // Both control points sit on the corner itself, which rounds it between the points r before
      // and r after it.
      cr->curve_to(mid, h / 2, mid, h / 2, mid + dir * r, h / 2);
      cr->line_to(x - dir * r, h / 2);
      cr->curve_to(x, h / 2, x, h / 2, x, h / 2 + r);
      cr->line_to(x, h);
      cr->stroke();
    }
    return true;
  }

 private:
  Color _l, _r;
};

// What animates the expanded card's height: a scroller only for its clip. The wheel over it is the
// page's, so that the learner scrolls the plan over the card as anywhere else.
class TrackHeightClip : public Gtk::ScrolledWindow {
 protected:
  bool on_scroll_event(GdkEventScroll*) override { return false; }
};

}  // namespace

// A drop zone in one of its four looks: no drag, may be placed, may not, and hovered.
class TrackDropZone : public Gtk::DrawingArea {
 public:
  // The mode is given at construction and stays. A drag that starts or ends changes it by having
  // the zones built again; hovering is the one thing that changes on a living zone.
  enum class Mode { idle, accepts, refuses };
  TrackDropZone(Color ink, Color branch, Mode mode) : _ink(ink), _branch(branch), _mode(mode) {
    set_size_request(-1, 30);
    set_margin_top(4);
    set_margin_bottom(4);
  }
  void setHovered(bool hovered) {
    // Repainting is asked for on a real change, not on every move of the pointer within the zone.
    if (_hovered == hovered) return;
    _hovered = hovered;
    queue_draw();
  }
  bool hovered() const { return _hovered; }
  Mode mode() const { return _mode; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    const double bw = _hovered ? 1.8 : 0.8;
    // A stroke lies half on each side of its path, so the rectangle is inset by half the border
    // width. Otherwise the border, 1.8 thick when hovered, would be cut at the widget's edge.
    frame::roundedRect(cr, bw / 2, bw / 2, w - bw, h - bw, 12);
    if (_mode == Mode::accepts) {
      frame::setSource(cr, _ink.withOpacity(_hovered ? 0.18 : 0.06));
      // The path is kept, because the border below strokes the same rectangle.
      cr->fill_preserve();
    }
    // The border tells the modes apart: faint at rest, full where the step may go, in between
    // where it may not.
    const double borderOpacity = _mode == Mode::idle ? 0.26 : _mode == Mode::accepts ? 1.0 : 0.55;
    frame::setSource(cr, _ink.withOpacity(borderOpacity * _ink.opacity()));
    cr->set_line_width(bw);
    cr->stroke();
    cr->set_line_width(1.8);
    // The plus appears once the pointer is over a zone that accepts.
    if (_mode == Mode::accepts && _hovered) {
      frame::setSource(cr, _ink);
      cr->move_to(w / 2 - 6, h / 2);
      cr->line_to(w / 2 + 6, h / 2);
      cr->move_to(w / 2, h / 2 - 6);
      cr->line_to(w / 2, h / 2 + 6);
      cr->stroke();
    } else if (_mode == Mode::refuses) {
      frame::setSource(cr, _branch.withOpacity(0.45));
      // A circle of radius 6 with a slash. 4.2 is about 6 * sin 45°, so the slash ends on the
      // circle.
      cr->arc(w / 2, h / 2, 6, 0, 2 * M_PI);
      cr->move_to(w / 2 - 4.2, h / 2 + 4.2);
      cr->line_to(w / 2 + 4.2, h / 2 - 4.2);
      cr->stroke();
    }
    return true;
  }

 private:
  Color _ink, _branch;
  Mode _mode;
  bool _hovered = false;
};

// The width hint lets the first build choose sizes before GTK has allocated any; a negative hint
// counts as 0. The state is held by reference and has to outlive the area. The subscription is
// made before the first redraw and kept in _trackSub, whose callback uses this object.
TodayPlanTrackArea::TodayPlanTrackArea(TodayPlanPageState& state, Look look, Scheduler& scheduler)
    : _state(state), _look(look), _scheduler(scheduler), _width(std::max(look.widthHint, 0)) {
  set_name("today_plan_track_area");
  set_visible_window(false);
  set_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_MOTION_MASK);
  _trackSub = _state.listenTrack([this] { redraw(); });
  redraw();
}

// The subscription goes first, so that telling the state of the drag's end cannot call redraw() on
// a half-destroyed area. The pending frame callback and the long-press timer capture this object
// and are cancelled for the same reason. A drag still open is reported as finished without a drop.
TodayPlanTrackArea::~TodayPlanTrackArea() {
  _trackSub.reset();
  _resizeIdle.disconnect();
  _longPress.cancel();
  if (_tick && gobj()) remove_tick_callback(_tick);
  if (_dragging) {
    _dragging = false;
    _feedback.reset();
    _state.onTrackDragFinish(false);
  }
}

// One scale for both counts, so that a long number on one side shrinks the other too and the pair
// keeps the same size. The state works it out; this method supplies a way to measure text with
// Pango.
double TodayPlanTrackArea::countScale() const {
  const double available = TodayPlanPageState::countScaleWidth(std::max(_width, 1));
  auto layout = const_cast<TodayPlanTrackArea*>(this)->create_pango_layout("");
  const TrackTextMeasure measure = [&](const std::string& text, double size, int weight, double spacing) {
    Pango::FontDescription font("Roboto");
    font.set_absolute_size(pangoPx(size));
    // The numeric weight is reduced to three Pango weights: 700 and up is bold, 600 to 699
    // semibold, anything less normal.
    font.set_weight(weight >= 700 ? Pango::WEIGHT_BOLD : weight >= 600 ? Pango::WEIGHT_SEMIBOLD : Pango::WEIGHT_NORMAL);
    layout->set_font_description(font);
    Pango::AttrList attrs;
    // Pango takes letter spacing in units of 1/1024 pixel: a spacing of -1.1 becomes -1126.
    auto letter = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(spacing * PANGO_SCALE));
    attrs.insert(letter);
    layout->set_attributes(attrs);
    layout->set_text(text);
    int w = 0, h = 0;
    layout->get_pixel_size(w, h);
    return static_cast<double>(w);
  };
  // Counts not yet known are measured as 0, which is also what the cards show for them.
  return TodayPlanPageState::sharedTrackCountScale(
      measure,
      {{_state.newCount().value_or(0), _state.extraNewCount()}, {_state.oldCount().value_or(0), _state.extraOldCount()}},
      available);
}

// Builds the area again from the state. It runs on track changes and after a change of width, and
// has to drop whatever points into the old widgets before those are destroyed.
void TodayPlanTrackArea::redraw() {
  ++_builds;
  // Sources and zones hold plain pointers to the widgets about to go. The hovered zone is an index
  // into _zones, so it is meaningless once the list is cleared.
  _sources.clear();
  _zones.clear();
  _tray = nullptr;
  _trayHint = nullptr;
  _hoverZone.reset();
  _trayHovered = false;
  // A running height animation is stopped here; animateHeight() starts a new one from the height
  // last shown.
  if (_tick) {
    remove_tick_callback(_tick);
    _tick = 0;
  }
  _content = nullptr;
  if (_state.trackExpanded() && _clip) {
    // The expanded card stays: only its content is built again, so the card keeps its blurred
    // shadow and backdrop instead of computing them for every change.
    Gtk::Widget& column = buildExpandedContent();
    _card->setChild(column);
    column.show_all();
  } else {
    // Going between the two forms, or the first build: the whole child is replaced. _clip and
    // _card pointed into it and are cleared, and buildExpanded() sets them again.
    if (auto* old = get_child()) destroyWidget(*old);
    _clip = nullptr;
    _card = nullptr;
    Gtk::Widget& body = _state.trackExpanded() ? buildExpanded() : buildCollapsed();
    add(body);
    body.show_all();
  }
  // _clip exists only in the expanded form, so the collapsed row takes its height at once.
  if (_clip) animateHeight();
}

// Sets the minimum and maximum together, which holds the clip at exactly this height. GTK wants
// the minimum not above the maximum at any moment, so growing raises the maximum first and
// shrinking lowers the minimum first. From 300 to 400, setting the minimum first would put 400
// above 300. A negative maximum means none is set yet.
void TodayPlanTrackArea::setClipHeight(int h) {
  if (!_clip) return;
  if (_clip->get_max_content_height() < 0 || h >= _clip->get_max_content_height()) {
    _clip->set_max_content_height(h);
    _clip->set_min_content_height(h);
  } else {
    _clip->set_min_content_height(h);
    _clip->set_max_content_height(h);
  }
}

// Moves the clip from the height now shown to the natural height of its content. Called after a
// rebuild and when the tray's hint appears or goes.
void TodayPlanTrackArea::animateHeight() {
  int minimum = 0, natural = 0;
  // The height is asked for at the current width, because wrapped content is taller when narrow.
  _clip->get_child()->get_preferred_height_for_width(std::max(_width, 1), minimum, natural);
  _toHeight = natural;
  // A negative value means nothing has been shown yet, so the first expansion appears at full
  // height without moving.
  if (_shownHeight < 0) _shownHeight = natural;
  // Starting from the height on screen, not from the old target, keeps a change in mid-animation
  // from jumping.
  _fromHeight = _shownHeight;
  setClipHeight(_fromHeight);
  if (_tick) {
    remove_tick_callback(_tick);
    _tick = 0;
  }
  if (_fromHeight == _toHeight) return;
  _animStart = g_get_monotonic_time();
  _tick = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    // Both times are in microseconds, hence the factor 1000. A frame's time can lie slightly
    // before _animStart, which the clamp turns into 0.
    const double t = std::clamp((clock->get_frame_time() - _animStart) / (kHeightChangeMs * 1000.0), 0.0, 1.0);
    // Cubic ease-out: half way through the time, 1 - 0.5³ = 0.875 of the change is done, so from
    // 200 to 400 the card is already at 375.
    const double eased = 1 - std::pow(1 - t, 3);
    _shownHeight = static_cast<int>(std::lround(_fromHeight + (_toHeight - _fromHeight) * eased));
    setClipHeight(_shownHeight);
    if (t < 1) return true;
    // Returning false removes the callback, so the id is cleared to keep others from removing it a
    // second time.
    _tick = 0;
    return false;
  });
}

void TodayPlanTrackArea::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  // Only a new width matters. The height changes on each step of the animation, and rebuilding for
  // that would restart it.
  if (allocation.get_width() == _width) return;
  _width = allocation.get_width();
  // The card widths and the count scale follow the width; not inside the allocation.
  _resizeIdle.disconnect();
  // The earlier request is dropped first, so several allocations before a frame cost one rebuild.
  _resizeIdle = runBeforeNextFrame([this] {
    // During a drag the widgets are left alone. _width already holds the new value, so the next
    // redraw takes it into account.
    if (!_dragging) redraw();
  });
}

// ---- collapsed ---------------------------------------------------------------------------------------

Gtk::Widget& TodayPlanTrackArea::buildCollapsed() {
  const double w = std::max(_width, 1);
  const double card = TodayPlanPageState::countCardWidth(w);
  const double scale = countScale();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  row->set_name("today_plan_track_collapsed");
  auto& fresh = buildCountCard(kNew, card, scale);
  auto& toggle = buildToggle();
  auto& old = buildCountCard(kReview, card, scale);
  // The row shares its spare width among the three, and centring keeps them at their own size
  // within their shares.
  for (Gtk::Widget* wdg : {&fresh, &toggle, &old}) {
    wdg->set_halign(Gtk::ALIGN_CENTER);
    wdg->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*wdg, Gtk::PACK_EXPAND_WIDGET);
  }
  return *row;
}

// One framed count for the collapsed row. An overlay holds the card and, when there are extra
// words, a badge in its top right corner.
Gtk::Widget& TodayPlanTrackArea::buildCountCard(const std::string& scope, double width, double scale) {
  const auto inks = inksOf(_look);
  const bool fresh = scope == kNew;
  const auto count = (fresh ? _state.newCount() : _state.oldCount()).value_or(0);
  const auto extra = fresh ? _state.extraNewCount() : _state.extraOldCount();

  auto* holder = Gtk::make_managed<Gtk::Overlay>();
  auto* card = Gtk::make_managed<FrostedGlassCard>(FrostedGlassCardOptions{
      .borderRadius = 18,
      .backgroundColor = _look.hasWallpaper ? std::optional<Color>(Color(_look.wallpaperDark ? 0x40000000 : 0x8CFFFFFF))
                                            : std::nullopt,
      .padding = {8, 8, 12, 10}});
  card->set_name(fresh ? "today_plan_new_count_frame" : "today_plan_old_count_frame");
  card->set_size_request(static_cast<int>(width), -1);
  // The top and right margins leave room for the badge, which is aligned to the holder's corner
  // and so sticks out over the card's edge.
  card->set_margin_top(6);
  card->set_margin_end(8);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto& number = cssLabel(std::to_string(count), textCss(inks, inks.strong, 32 * scale, 700) + " letter-spacing: -1.1px;",
                       fresh ? "today_plan_new_count_number" : "today_plan_old_count_number");
  column->pack_start(number, Gtk::PACK_SHRINK);
  column->pack_start(cssLabel(fresh ? "新词" : "旧词", textCss(inks, inks.body, 13, 500)), Gtk::PACK_SHRINK);
  card->setChild(*column);
  auto& tap = tapArea(*card, fresh ? "today_plan_new_count_card" : "today_plan_old_count_card",
                       [s = _state.shared_from_this(), fresh] { engine::detach(s->openTodayWordList(fresh)); });
  holder->add(tap);
  if (extra > 0) {
    auto& badge = cssLabel(" + " + std::to_string(extra),
                        "color: white; " + fontSizeCss(11) + " font-weight: 600; background-color: " + cssColor(inks.correct) +
                            "; border-radius: 9px; padding: 1px 6px;",
                        fresh ? "today_plan_extra_new_count" : "today_plan_extra_old_count");
    badge.set_halign(Gtk::ALIGN_END);
    badge.set_valign(Gtk::ALIGN_START);
    holder->add_overlay(badge);
    // Without this the badge would swallow clicks meant for the card beneath it.
    holder->set_overlay_pass_through(badge, true);
  }
  return *holder;
}

// Used by both forms; the label and the arrow follow the state. The handler holds the state and
// not the area or this row, since toggling replaces the row being tapped.
Gtk::Widget& TodayPlanTrackArea::buildToggle() {
  const auto inks = inksOf(_look);
  const bool expanded = _state.trackExpanded();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  row->pack_start(cssLabel(expanded ? "收起轨道" : "学习轨道", textCss(inks, inks.body, 13, 600)), Gtk::PACK_SHRINK);
  row->pack_start(tintedIcon(expanded ? "pan-up-symbolic" : "pan-down-symbolic", 14, inks.body), Gtk::PACK_SHRINK);
  row->set_margin_top(6);
  row->set_margin_bottom(6);
  return tapArea(*row, "today_plan_track_toggle", [s = _state.shared_from_this()] {
    if (s->alive()) s->toggleTrackExpanded();
  });
}

// ---- expanded ----------------------------------------------------------------------------------------

Gtk::Widget& TodayPlanTrackArea::buildExpanded() {
  auto* card = Gtk::make_managed<FrostedGlassCard>(FrostedGlassCardOptions{
      .borderRadius = 24,
      .backgroundColor = _look.hasWallpaper ? std::optional<Color>(Color(_look.wallpaperDark ? 0x40000000 : 0x8CFFFFFF))
                                            : std::nullopt,
      .padding = Insets::all(14)});
  card->set_name("today_plan_track_card");
  _card = card;
  card->setChild(buildExpandedContent());

  // The card's height moves to its new natural height over 220 ms, easing out (see animateHeight).
  auto* clip = Gtk::make_managed<TrackHeightClip>();
  // The external policy lets the clip be lower than its content without showing a scroll bar. With
  // the never policy it would ask for the full content height and there would be nothing to
  // animate.
  clip->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_EXTERNAL);
  clip->set_shadow_type(Gtk::SHADOW_NONE);
  clip->add(*card);
  // GTK puts a child that cannot scroll by itself into a viewport of its own, whose shadow and
  // background would show around the frosted card.
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(clip->get_child())) {
    viewport->set_shadow_type(Gtk::SHADOW_NONE);
    setWidgetCss(*viewport, "background: transparent;");
  }
  setWidgetCss(*clip, "background: transparent;");
  // From now on redraw() takes the cheaper path that replaces only the card's content.
  _clip = clip;
  return *clip;
}

// Builds the inside of the expanded card, apart from the card itself, so that redraw() can swap
// it. While editing, its parts also register themselves as sources, zones and tray.
Gtk::Widget& TodayPlanTrackArea::buildExpandedContent() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  _content = column;
  column->pack_start(buildEditBar(), Gtk::PACK_SHRINK);
  auto& toggle = buildToggle();
  toggle.set_halign(Gtk::ALIGN_CENTER);
  column->pack_start(toggle, Gtk::PACK_SHRINK);
  auto* columns = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 24);
  columns->set_homogeneous(true);
  columns->pack_start(buildColumn(kNew), Gtk::PACK_EXPAND_WIDGET);
  columns->pack_start(buildColumn(kReview), Gtk::PACK_EXPAND_WIDGET);
  column->pack_start(*columns, Gtk::PACK_SHRINK);
  if (_state.trackEditing()) column->pack_start(buildTray(), Gtk::PACK_SHRINK);
  return *column;
}

Gtk::Widget& TodayPlanTrackArea::buildEditBar() {
  const auto inks = inksOf(_look);
  const bool editing = _state.trackEditing();
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  // Outside editing the text is empty but the label is still packed: it takes the free width and
  // keeps the button at the right edge.
  auto& hint = cssLabel(editing ? "拖到轨道里添加 · 拖回托盘删除" : "", textCss(inks, inks.muted, 12, 400),
                     "today_plan_track_edit_hint");
  hint.set_xalign(0);
  hint.set_ellipsize(Pango::ELLIPSIZE_END);
  bar->pack_start(hint, Gtk::PACK_EXPAND_WIDGET);
  auto* button = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  button->pack_start(tintedIcon(editing ? "object-select-symbolic" : "document-edit-symbolic", 14, inks.body), Gtk::PACK_SHRINK);
  button->pack_start(cssLabel(editing ? "完成" : "编辑", textCss(inks, inks.body, 13, 600)), Gtk::PACK_SHRINK);
  setWidgetCss(*button, "background-color: " + cssColor(inks.strong.withOpacity(0.07)) + "; border-radius: 12px; padding: 4px 10px;");
  // The mode is read when tapped, not when built, so the tap flips whatever is in force then.
  bar->pack_end(tapArea(*button, "today_plan_track_edit", [s = _state.shared_from_this()] {
                  if (s->alive()) s->setTrackEditing(!s->trackEditing());
                }),
                Gtk::PACK_SHRINK);
  return *bar;
}

// The expanded form's count, without a card of its own. The extra words stand beside the number
// and shrink with it by the shared scale, where the collapsed badge keeps its size of 11.
Gtk::Widget& TodayPlanTrackArea::buildCountBlock(const std::string& scope, double scale) {
  const auto inks = inksOf(_look);
  const bool fresh = scope == kNew;
  const auto count = (fresh ? _state.newCount() : _state.oldCount()).value_or(0);
  const auto extra = fresh ? _state.extraNewCount() : _state.extraOldCount();
  auto* block = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  line->set_halign(Gtk::ALIGN_CENTER);
  line->pack_start(cssLabel(std::to_string(count), textCss(inks, inks.strong, 32 * scale, 700) + " letter-spacing: -1.1px;",
                         fresh ? "today_plan_new_count_number" : "today_plan_old_count_number"),
                   Gtk::PACK_SHRINK);
  if (extra > 0) {
    auto& plus = cssLabel(" + " + std::to_string(extra), textCss(inks, inks.correct, 11 * scale, 600),
                       fresh ? "today_plan_extra_new_count" : "today_plan_extra_old_count");
    plus.set_valign(Gtk::ALIGN_END);
    plus.set_margin_bottom(6);
    line->pack_start(plus, Gtk::PACK_SHRINK);
  }
  block->pack_start(*line, Gtk::PACK_SHRINK);
  block->pack_start(cssLabel(fresh ? "新词" : "旧词", textCss(inks, inks.body, 13, 500)), Gtk::PACK_SHRINK);
  return tapArea(*block, fresh ? "today_plan_new_count_block" : "today_plan_old_count_block",
                  [s = _state.shared_from_this(), fresh] { engine::detach(s->openTodayWordList(fresh)); });
}

// One scope from top to bottom: the count, the check step, the fork and the two branches.
// countScale() measures both scopes, so the two columns get the same scale although each asks for
// it separately.
Gtk::Widget& TodayPlanTrackArea::buildColumn(const std::string& scope) {
  const auto inks = inksOf(_look);
  auto* col = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  col->set_name("today_plan_track_column_" + scope);
  col->pack_start(buildCountBlock(scope, countScale()), Gtk::PACK_SHRINK);
  col->pack_start(*Gtk::make_managed<TrackLine>(inks.line, 1.5, 20), Gtk::PACK_SHRINK);
  col->pack_start(cssLabel("测评", textCss(inks, inks.muted, 11, 500)), Gtk::PACK_SHRINK);
  // The check step is not added to _sources, so it cannot be dragged.
  auto& check = trackNode(_state.shownCheckStep(scope), 12.5, true, 1.0);
  check.set_name("today_plan_check_" + scope);
  check.set_halign(Gtk::ALIGN_CENTER);
  col->pack_start(check, Gtk::PACK_SHRINK);
  col->pack_start(*Gtk::make_managed<TrackLine>(inks.line, 1.5, 18), Gtk::PACK_SHRINK);
  col->pack_start(*Gtk::make_managed<TrackFork>(inks.correct.withOpacity(inks.branchLineOpacity),
                                               inks.wrong.withOpacity(inks.branchLineOpacity)),
                  Gtk::PACK_SHRINK);
  // TrackFork computes the branch centres from this same spacing of 10.
  auto* branches = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  branches->set_homogeneous(true);
  branches->pack_start(buildBranch(scope, TodayPlanPageState::kCorrectGroup), Gtk::PACK_EXPAND_WIDGET);
  branches->pack_start(buildBranch(scope, TodayPlanPageState::kWrongGroup), Gtk::PACK_EXPAND_WIDGET);
  col->pack_start(*branches, Gtk::PACK_SHRINK);
  return *col;
}

// The steps of one outcome. While editing, drop zones take the place of the connectors: three
// steps get four zones, at positions 0 to 3, and zone i stands before step i.
Gtk::Widget& TodayPlanTrackArea::buildBranch(const std::string& scope, const std::string& group) {
  const auto inks = inksOf(_look);
  const bool correct = group == TodayPlanPageState::kCorrectGroup;
  const Color colour = correct ? inks.correct : inks.wrong;
  const Color lineColour = colour.withOpacity(inks.branchLineOpacity);
  const bool editing = _state.trackEditing();
  const auto& drag = _state.activeTrackDrag();
  auto* branch = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  branch->set_name("today_plan_branch_" + scope + "_" + group);
  branch->pack_start(cssLabel(correct ? "答对" : "答错", textCss(inks, colour, 12, 600)), Gtk::PACK_SHRINK);
  const auto steps = _state.trackStepsOf(scope, group);
  if (!editing) branch->pack_start(*Gtk::make_managed<TrackLine>(lineColour, 1.5, 16), Gtk::PACK_SHRINK);
  // While editing, an empty branch has a zone above and one below the text, both for position 0,
  // so either gives the same result. Outside editing the lower one remains as a plain outline.
  if (steps.empty()) {
    if (editing) branch->pack_start(dropZone(scope, group, 0), Gtk::PACK_SHRINK);
    auto& end = cssLabel("直接结束", textCss(inks, inks.strong.withOpacity(0.45), 12.5, 500));
    end.set_margin_top(6);
    end.set_margin_bottom(2);
    branch->pack_start(end, Gtk::PACK_SHRINK);
    branch->pack_start(dropZone(scope, group, 0), Gtk::PACK_SHRINK);
    return *branch;
  }
  if (editing) branch->pack_start(dropZone(scope, group, 0), Gtk::PACK_SHRINK);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The step being dragged is dimmed where it came from. fromTrack() is asked before the group
    // is read, because a payload from the tray has none.
    const bool isSource = drag && drag->fromTrack() && drag->scope == scope && *drag->group == group &&
                          drag->index == static_cast<int>(i);
    auto& node = trackNode(steps[i], 12, false, isSource ? 0.3 : 1.0);
    node.set_name("today_plan_step_" + scope + "_" + group + "_" + std::to_string(i));
    branch->pack_start(node, Gtk::PACK_SHRINK);
    if (editing) {
      // The index is the step's place at this build. It and the widget pointer hold until the next
      // redraw, which fills the list anew.
      _sources.push_back({&node, TrackDragPayload{scope, group, static_cast<int>(i), steps[i]}});
      branch->pack_start(dropZone(scope, group, static_cast<int>(i) + 1), Gtk::PACK_SHRINK);
    } else if (i + 1 < steps.size()) {
      branch->pack_start(*Gtk::make_managed<TrackLine>(lineColour, 1.5, 14), Gtk::PACK_SHRINK);
    }
  }
  return *branch;
}

Gtk::Widget& TodayPlanTrackArea::trackNode(const std::string& step, double fontSize, bool check, double opacity) {
  const auto inks = inksOf(_look);
  const Color text = check ? inks.correct : inks.strong;
  const Color fill = check ? inks.correct.withOpacity(0.14) : inks.strong.withOpacity(0.08);
  auto& l = cssLabel(StudyStepExt::displayName(step), textCss(inks, text, std::max(fontSize, 12.5), 600));
  // The size has a floor of 12.5, so the 11 of the tray chips and the 12 of the track steps both
  // come out as 12.5.
  l.set_ellipsize(Pango::ELLIPSIZE_END);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  box->pack_start(l, Gtk::PACK_EXPAND_WIDGET);
  box->set_size_request(-1, 30);
  setWidgetCss(*box, "background-color: " + cssColor(fill) + "; border-radius: 10px; padding: 0 6px;");
  box->set_opacity(opacity);
  return *box;
}

// Makes a zone and registers it for hit testing. Its mode is taken from the drag active at this
// moment, which is why the zones have to be built again once a drag has started.
TrackDropZone& TodayPlanTrackArea::dropZone(const std::string& scope, const std::string& group, int position) {
  const auto inks = inksOf(_look);
  const auto& drag = _state.activeTrackDrag();
  auto mode = TrackDropZone::Mode::idle;
  if (drag) mode = _state.canPlaceTrackStep(*drag, scope, group) ? TrackDropZone::Mode::accepts : TrackDropZone::Mode::refuses;
  const bool correct = group == TodayPlanPageState::kCorrectGroup;
  auto* zone = Gtk::make_managed<TrackDropZone>(inks.strong, correct ? inks.correct : inks.wrong, mode);
  zone->set_name("today_plan_zone_" + scope + "_" + group + "_" + std::to_string(position));
  _zones.push_back({zone, scope, group, position});
  return *zone;
}

Gtk::Widget& TodayPlanTrackArea::buildTray() {
  const auto inks = inksOf(_look);
  auto* tray = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  tray->set_name("today_plan_track_tray");
  tray->set_margin_top(8);
  auto& hint = cssLabel("松手删除这个环节", textCss(inks, Color(0xFFEF4444), 12, 600), "today_plan_tray_hint");
  // Shown only while a track step hovers over the tray; no show_all() of the page brings it back.
  hint.set_no_show_all(true);
  hint.set_visible(_trayHovered);
  tray->pack_start(hint, Gtk::PACK_SHRINK);
  // The chips wrap: two a row where four do not fit.
  auto* chips = Gtk::make_managed<Gtk::Grid>();
  chips->set_row_spacing(8);
  chips->set_column_spacing(8);
  chips->set_halign(Gtk::ALIGN_CENTER);
  // Below 460 the chips go two to a row: 459 gives 2 and 460 gives 4. A width of 0 means not known
  // yet and also gives 4.
  const int perRow = _width > 0 && _width < 460 ? 2 : 4;
  const auto& drag = _state.activeTrackDrag();
  const auto& steps = TodayPlanPageState::trayTrackSteps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    const bool isSource = drag && !drag->fromTrack() && drag->step == step;
    auto& chip = trackNode(step, 11, false, isSource ? 0.4 : 1.0);
    chip.set_name("today_plan_tray_" + step);
    chip.set_size_request(96, 30);
    chips->attach(chip, static_cast<int>(i) % perRow, static_cast<int>(i) / perRow);
    // An empty scope, no group and index -1 mark a payload from the tray: dropping it adds a step
    // and moves none.
    _sources.push_back({&chip, TrackDragPayload{"", std::nullopt, -1, step}});
  }
  tray->pack_start(*chips, Gtk::PACK_SHRINK);
  setWidgetCss(*tray, "border-radius: 16px; padding: 10px; background-color: " + cssColor(inks.strong.withOpacity(0.04)) + ";");
  // Kept for hit testing and for the hover look; redraw() clears both before the widgets go.
  _tray = tray;
  _trayHint = &hint;
  return *tray;
}

// ---- the pointer -------------------------------------------------------------------------------------

std::optional<std::pair<int, int>> TodayPlanTrackArea::windowOrigin() const {
  // The position on the screen of the toplevel's window, against which the pointer's root
  // coordinates are compared. There is none until the toplevel has a window.
  auto* top = const_cast<TodayPlanTrackArea*>(this)->get_toplevel();
  if (!top || !top->get_window()) return std::nullopt;
  int ox = 0, oy = 0;
  top->get_window()->get_origin(ox, oy);
  return std::pair{ox, oy};
}

// Tests a point on the screen against a widget, whose place is found within the toplevel and then
// shifted by the origin. With the origin at (100, 50), a widget of 80 by 30 at (20, 30) covers x
// 120 to 199 and y 80 to 109. The far edges are excluded, so neighbours that touch do not both
// match.
bool TodayPlanTrackArea::contains(Gtk::Widget& w, std::pair<int, int> origin, double rootX, double rootY) const {
  if (!w.get_mapped()) return false;
  auto* top = w.get_toplevel();
  if (!top || !top->get_window()) return false;
  int x = 0, y = 0;
  if (!w.translate_coordinates(*top, 0, 0, x, y)) return false;
  const auto [ox, oy] = origin;
  return rootX >= ox + x && rootX < ox + x + w.get_allocated_width() && rootY >= oy + y &&
         rootY < oy + y + w.get_allocated_height();
}

bool TodayPlanTrackArea::on_button_press_event(GdkEventButton* e) {
  // A double click also sends an event of its own type, which is ignored, so one press is counted
  // once.
  if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return false;
  pointerPressed(e->x_root, e->y_root);
  // Claimed only when the press landed on a source; other presses go on to whoever else wants
  // them.
  return _pressed.has_value();
}

bool TodayPlanTrackArea::on_button_release_event(GdkEventButton* e) {
  if (e->button != 1) return false;
  // Read before pointerReleased(), which clears both.
  const bool handled = _pressed || _dragging;
  pointerReleased(e->x_root, e->y_root);
  return handled;
}

bool TodayPlanTrackArea::on_motion_notify_event(GdkEventMotion* e) {
  if (!_pressed && !_dragging) return false;
  pointerMoved(e->x_root, e->y_root);
  return true;
}

// Arms a drag without starting one: it remembers the source under the pointer and starts the
// long-press timer. Outside editing, or while a drag is running, nothing happens.
void TodayPlanTrackArea::pointerPressed(double rootX, double rootY) {
  if (_dragging || !_state.trackEditing()) return;
  const auto origin = windowOrigin();
  if (!origin) return;
  for (const auto& s : _sources) {
    if (!contains(*s.widget, *origin, rootX, rootY)) continue;
    _pressed = s.payload;
    _pressX = rootX;
    _pressY = rootY;
    // A release, a cancel or too much movement stops this timer through the handle.
    _longPress = _scheduler.callAfter(std::chrono::milliseconds(kLongPressMs), [this] {
      if (!_pressed) return;
      // Copied, because startDrag() takes a reference and _pressed may be reset while it runs.
      const auto payload = *_pressed;
      startDrag(payload, _pressX, _pressY);
    });
    return;
  }
}

// The order matters. The pointer is grabbed before the state is told, since the rebuild that
// follows would end the press's own grab. The closing pointerMoved() comes last, to find the zone
// under the pointer among the new ones.
void TodayPlanTrackArea::startDrag(const TrackDragPayload& payload, double rootX, double rootY) {
  _dragging = true;
  grabPointer();
  // The copy is painted over the whole window, above the bottom bar too.
  Gtk::Overlay* host = nullptr;
  // The walk goes on to the top and overwrites its result, so the outermost overlay wins. Without
  // one the drag runs with no floating copy.
  for (auto* w = get_parent(); w; w = w->get_parent())
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(w)) host = overlay;
  if (host)
    _feedback = std::make_unique<TrackDragFeedback>(*host, _state, StudyStepExt::displayName(payload.step),
                                                    inksOf(_look).strong, _look.hasWallpaper && _look.wallpaperDark);
  _state.onTrackDragStart(payload);
  pointerMoved(rootX, rootY);
}

// The area has no window of its own, and the content under the pointer is rebuilt as the drag starts,
// which would end the implicit grab of the press with the window it was on. So the seat's pointer is
// grabbed on the toplevel's window, which lasts, and GTK's grab sends what that window hears (and the
// keys, for Esc) to the area. A broken grab ends the drag.
void TodayPlanTrackArea::grabPointer() {
  auto* top = dynamic_cast<Gtk::Window*>(get_toplevel());
  auto window = top ? top->get_window() : Glib::RefPtr<Gdk::Window>();
  if (!window) return;
  // The two grabs are recorded in separate flags, so that releasePointer() undoes just those that
  // were taken.
  add_modal_grab();
  _gtkGrab = true;
  // A grab reports only what its window selects: the toplevel's own mask may lack motion and releases.
  window->set_events(window->get_events() | Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_RELEASE_MASK);
  auto seat = get_display()->get_default_seat();
  // With owner events off, pointer events are reported against the toplevel's window instead of
  // the child windows below the pointer. If the seat refuses the grab, the drag still goes on
  // under GTK's grab alone.
  _grabbed = gdk_seat_grab(seat->gobj(), window->gobj(), GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr,
                           nullptr, nullptr) == GDK_GRAB_SUCCESS;
  _grabBroken = top->signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
    cancelDrag();
    return false;
  });
  // The focus is not watched: without a window manager the toolkit takes the pointer for the focus,
  // and the grab itself turns the window's focus out for as long as it lasts. While the pointer is
  // held the drag goes on; another grab of it breaks this one.
}

void TodayPlanTrackArea::releasePointer() {
  // Disconnected first, so that giving up the grab cannot come back as a broken one and cancel the
  // drag. The flags make a second call do nothing.
  _grabBroken.disconnect();
  if (_grabbed) {
    _grabbed = false;
    gdk_seat_ungrab(get_display()->get_default_seat()->gobj());
  }
  if (_gtkGrab) {
    _gtkGrab = false;
    remove_modal_grab();
  }
}

// A drag that ends without a release: nothing is dropped.
void TodayPlanTrackArea::cancelDrag() {
  // Also reached with no drag running, as when the area is unrealized; then it just forgets a
  // pending press.
  _longPress.cancel();
  _pressed.reset();
  if (!_dragging) return;
  // The state heard that a zone was entered, so it hears of the leaving before the drag is
  // finished.
  if (_hoverZone) {
    _hoverZone.reset();
    _state.onTrackDragLeaveZone();
  }
  // The area's own drag state ends before the state is told, so whatever that call sets off
  // already finds no drag here.
  endDrag();
  _state.onTrackDragFinish(false);
}

bool TodayPlanTrackArea::on_key_press_event(GdkEventKey* event) {
  // The key arrives here because of the modal grab; other keys take their normal way.
  if (_dragging && event->keyval == GDK_KEY_Escape) {
    cancelDrag();
    return true;
  }
  return Gtk::EventBox::on_key_press_event(event);
}

void TodayPlanTrackArea::pointerMoved(double rootX, double rootY) {
  if (!_dragging) {
    // Movement before the long press fires means something other than a drag: 12 across and 12
    // down is about 17 and still counts as holding, 13 and 13 is about 18.4 and gives it up.
    if (_pressed && std::hypot(rootX - _pressX, rootY - _pressY) > kDragSlop) {
      _pressed.reset();
      _longPress.cancel();
    }
    return;
  }
  // The vertical position goes straight to the floating copy, the horizontal one to the state.
  if (_feedback) _feedback->setPointerY(rootY);
  _state.onTrackDragMove(rootX);
  // One question to the X server per move: a drag over a busy server keeps up with the pointer.
  const auto origin = windowOrigin();
  const Zone* over = nullptr;
  if (origin)
    for (const auto& z : _zones)
      if (contains(*z.widget, *origin, rootX, rootY)) over = &z;
  setHoverZone(over);
  // A zone takes precedence over the tray, so at most one of the two is hovered.
  setTrayHover(!over && _tray && origin && contains(*_tray, *origin, rootX, rootY));
}

// Tells the state of changes of zone, with the old one left before the new one is entered. The
// pointer has to point into _zones, as the index is its distance from the start: the third zone
// gives 2.
void TodayPlanTrackArea::setHoverZone(const Zone* zone) {
  const std::optional<std::size_t> index =
      zone ? std::optional<std::size_t>(static_cast<std::size_t>(zone - _zones.data())) : std::nullopt;
  if (index == _hoverZone) return;
  if (_hoverZone) {
    _zones[*_hoverZone].widget->setHovered(false);
    _state.onTrackDragLeaveZone();
  }
  _hoverZone = index;
  _hoverAccepts = false;
  if (zone) {
    // The state's answer is kept for the release, which drops the step only if it was yes.
    _hoverAccepts = _state.onTrackDragEnterZone(zone->scope, zone->group);
    zone->widget->setHovered(true);
  }
}

void TodayPlanTrackArea::setTrayHover(bool hover) {
  const auto& drag = _state.activeTrackDrag();
  // Hovering counts only for a payload the state lets the tray take, so other drags leave its look
  // unchanged.
  hover = hover && drag && _state.trayAccepts(*drag);
  if (hover == _trayHovered || !_tray) return;
  _trayHovered = hover;
  const auto inks = inksOf(_look);
  // The new CSS repeats the radius and padding from buildTray(), so a change to those has to be
  // made in both places.
  setWidgetCss(*_tray, "border-radius: 16px; padding: 10px; background-color: " +
                           cssColor(hover ? Color(0x2EEF4444) : inks.strong.withOpacity(0.04)) + ";");
  if (_trayHint) _trayHint->set_visible(hover);
  if (_clip) animateHeight();  // the card makes room for the hint
}

// Ends a press or a drag. What was hovered is copied first, then the grab is released, then the
// state is told.
void TodayPlanTrackArea::pointerReleased(double rootX, double rootY) {
  _longPress.cancel();
  _pressed.reset();
  if (!_dragging) return;
  // A last move brings the hover up to the release point, which may differ from the last motion
  // event.
  pointerMoved(rootX, rootY);
  // Copied while the drag is still active in the state; a running drag here relies on there being
  // one.
  const auto payload = *_state.activeTrackDrag();
  bool accepted = false;
  // A copy of the zone, since what follows may rebuild the area and clear _zones.
  const auto over = _hoverZone ? std::optional<Zone>(_zones[*_hoverZone]) : std::nullopt;
  const bool overTray = _trayHovered;
  _hoverZone.reset();
  endDrag();
  // Three outcomes: an accepting zone takes the step at its position, a refusing one is merely
  // left, and the tray removes the step. Anywhere else nothing changes and the drag finishes as
  // not accepted.
  if (over && _hoverAccepts) {
    accepted = true;
    engine::detach(_state.onDropTrackStep(payload, over->scope, over->group, over->position));
  } else if (over) {
    _state.onTrackDragLeaveZone();
  } else if (overTray) {
    accepted = true;
    engine::detach(_state.removeTrackStep(payload));
  }
  // Called after the task was started, not after it has completed.
  _state.onTrackDragFinish(accepted);
}

void TodayPlanTrackArea::endDrag() {
  _dragging = false;
  _feedback.reset();
  releasePointer();
}

void TodayPlanTrackArea::on_unrealize() {
  // Done before the base class unrealizes the widget, while the display and the toplevel are still
  // at hand for releasing the grabs.
  cancelDrag();
  if (_tick) {
    remove_tick_callback(_tick);  // not from the destructor, when the widget is already gone
    _tick = 0;
  }
  Gtk::EventBox::on_unrealize();
}

}  // namespace vokra
