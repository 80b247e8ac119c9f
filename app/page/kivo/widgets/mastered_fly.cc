/*
 * Plays the mastered animation as a coroutine that chains the collapse of the question area, the
 * flight of a chip on an overlay layer and the pulse of the button. Timer ticks only store a
 * scale, a fade or a progress and queue a redraw; the painting follows in on_draw.
 * MasteredFlyAnimations owns the collapse and the pulse, while each flight's timer belongs to its
 * own FlyTrajectory layer. Completion objects carry results from the callbacks to the coroutine,
 * which checks a lifetime token after each wait before it touches members again.
 */
#include "app/page/kivo/widgets/mastered_fly.h"

#include <gtkmm.h>
#include <pangomm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

#include "app/services/study/study_bo.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/util/easing.h"
#include "app/util/logger.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

using namespace mastered_fly;

namespace {

// Splits 0xRRGGBB into channels from 0 to 1: 0x4ADE80 gives 74, 222 and 128, each divided by 255.
// Bits above the lower 24 are ignored, so opacity comes from alpha alone.
void setRgba(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t rgb, double alpha) {
  cr->set_source_rgba(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

void addStop(const Cairo::RefPtr<Cairo::Gradient>& g, double offset, std::uint32_t rgb, double alpha) {
  g->add_color_stop_rgba(offset, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                         alpha);
}

// A pill of radius 20 (no more than half its height).
void pill(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h) {
  frame::roundedRect(cr, x, y, w, h, std::min(h / 2, 20.0));
}

std::string describe(FlyPoint p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Offset(%.1f, %.1f)", p.x, p.y);
  return buf;
}

// The centre of a laid-out widget in the root's coordinates.
std::optional<FlyPoint> centreIn(Gtk::Widget* w, Gtk::Widget& root) {
  // Each empty result makes play use its fallback point for that end of the flight, without
  // affecting the other end.
  if (!w || !w->get_mapped()) return std::nullopt;
  const int width = w->get_allocated_width(), height = w->get_allocated_height();
  // GTK 3 reports a 1 by 1 allocation for a widget that has not been laid out yet, which would
  // give a meaningless centre.
  if (width <= 1 && height <= 1) return std::nullopt;
  int x = 0, y = 0;
  // Fails when the two widgets share no common ancestor, for instance when they sit in different
  // windows.
  if (!w->translate_coordinates(root, width / 2, height / 2, x, y)) return std::nullopt;
  return FlyPoint{static_cast<double>(x), static_cast<double>(y)};
}

}  // namespace

// ---- ScaleFadeBin ----------------------------------------------------------------------------------

ScaleFadeBin::ScaleFadeBin() { set_has_window(false); }

void ScaleFadeBin::setScale(double scale) {
  if (scale == _scale) return;
  _scale = scale;
  // A redraw is enough because the scale never changes the allocation. Neighbours stay where they
  // are, and centreIn still measures the collapsed question area at its full size.
  queue_draw();
}

void ScaleFadeBin::setFade(double opacity) {
  if (opacity == _fade) return;
  _fade = opacity;
  queue_draw();
}

bool ScaleFadeBin::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gtk::Widget* child = get_child();
  if (!child || _fade <= 0) return true;
  // At rest the child is drawn directly, which saves the intermediate surface of the group below.
  if (_scale == 1 && _fade >= 1) return Gtk::Bin::on_draw(cr);
  const double cx = get_allocated_width() / 2.0, cy = get_allocated_height() / 2.0;
  cr->save();
  // The child is drawn into a group and faded as one picture, so overlapping parts do not show
  // through each other. The group also saves the drawing state, so the transform set inside it is
  // gone again when the result is painted.
  cr->push_group();
  // Moves the centre to the origin, scales, then moves it back. With a width of 100 and a scale of
  // 0.5, the left edge at 0 lands at (0 - 50) * 0.5 + 50 = 25.
  cr->translate(cx, cy);
  cr->scale(_scale, _scale);
  cr->translate(-cx, -cy);
  propagate_draw(*child, cr);
  cr->pop_group_to_source();
  cr->paint_with_alpha(_fade);
  cr->restore();
  return true;
}

// ---- the trail -------------------------------------------------------------------------------------

void paintTrajectory(const Cairo::RefPtr<Cairo::Context>& cr, const TrajectoryPainter& painter) {
  // A visible trail must hold at least one point, because the path below starts from front().
  const Trail trail = trailAt(painter.start, painter.end, painter.progress);
  if (!trail.visible) return;
  // stroke() clears the current path, so each pass has to build it again.
  auto path = [&] {
    cr->begin_new_path();
    cr->move_to(trail.polyline.front().x, trail.polyline.front().y);
    for (std::size_t i = 1; i < trail.polyline.size(); ++i) cr->line_to(trail.polyline[i].x, trail.polyline[i].y);
  };
  cr->save();
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  // The glow (6 px, blurred with σ 6): widening strokes, the wider the fainter.
  static constexpr struct {
    double extra, share;
  } kGlow[] = {{18, 0.18}, {12, 0.3}, {6, 0.55}, {0, 1.0}};
  // The widths run 24, 18, 12 and 6. The strokes overlap, so the outer rim gets only the 0.18
  // share while the middle collects all four.
  for (const auto& g : kGlow) {
    path();
    cr->set_line_width(6 + g.extra);
    setRgba(cr, 0x4ADE80, trail.glowOpacity * g.share);
    cr->stroke();
  }
  // The core, shaded across the box of start and end.
  const double left = std::min(painter.start.x, painter.end.x), right = std::max(painter.start.x, painter.end.x);
  const double midY = (painter.start.y + painter.end.y) / 2;
  // Below 1 px of horizontal span the gradient would have almost no length, so it runs vertically
  // instead; the added 1 keeps that length above zero even when start and end coincide.
  auto shade = right - left >= 1 ? Cairo::LinearGradient::create(left, midY, right, midY)
                                 : Cairo::LinearGradient::create(left, std::min(painter.start.y, painter.end.y),
                                                                 left, std::max(painter.start.y, painter.end.y) + 1);
  addStop(shade, 0, 0x22C55E, 0.10);
  addStop(shade, 0.7, 0x4ADE80, 0.85);
  addStop(shade, 1, 0xFFFFFF, 1.0);
  path();
  cr->set_line_width(2.2);
  cr->set_source(shade);
  cr->stroke();
  // The head: a soft green glow dot (radius 7, σ 4) under a white dot.
  const FlyPoint h = trail.head;
  auto glow = Cairo::RadialGradient::create(h.x, h.y, 0, h.x, h.y, 7 + 8);
  addStop(glow, 0, 0x4ADE80, 0.5);
  // The middle stop lies on the 7 px rim of the dot. The remaining 8 px, twice σ, fade to nothing
  // at radius 15, which is also the radius of the arc.
  addStop(glow, 7.0 / 15, 0x4ADE80, 0.3);
  addStop(glow, 1, 0x4ADE80, 0);
  cr->set_source(glow);
  cr->arc(h.x, h.y, 15, 0, 2 * std::numbers::pi);
  cr->fill();
  setRgba(cr, 0xFFFFFF, 0.9);
  cr->arc(h.x, h.y, 3.5, 0, 2 * std::numbers::pi);
  cr->fill();
  cr->restore();
}

// ---- the flying chip -------------------------------------------------------------------------------

FlyTrajectory::FlyTrajectory(std::string spelling, FlyPoint start, FlyPoint end, Scheduler& scheduler,
                             std::function<void()> completed)
    : _spelling(std::move(spelling)), _painter{start, end, 0}, _run(scheduler, kFlight) {
  set_can_focus(false);
  _run.onTick([this](double t) {
    // Time is eased once here, so the trail and the chip read the same eased progress and stay
    // together.
    const TrajectoryPainter next{_painter.start, _painter.end, easeOutCubic(t)};
    // Must be compared before _painter is overwritten, or the new state would be compared with
    // itself.
    const bool repaint = next.shouldRepaint(_painter);
    _painter = next;
    if (repaint) queue_draw();
  });
  // Landing: the layer leaves its overlay, then the completion runs; a layer that was taken off the
  // screen before lands silently. It is destroyed once the run that called this has returned.
  _run.forward([this, completed = std::move(completed)] {
    // The run starts in the constructor, before play adds the layer to the overlay, so the layer
    // must have a parent by the time the run ends or the completion is skipped.
    if (!get_parent()) return;
    auto done = completed;
    destroyWidgetWhenIdle(*this);
    if (done) done();
  });
}

bool FlyTrajectory::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintFlyFrame(cr, get_pango_context(), _spelling, _painter);
  return true;
}

void paintFlyFrame(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Context>& pango,
                   const std::string& spelling, const TrajectoryPainter& painter) {
  paintTrajectory(cr, painter);
  paintFlyChip(cr, pango, spelling, chipPoseAt(painter.start, painter.end, painter.progress));
}

void paintFlyChip(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Context>& pango,
                  const std::string& spelling, const ChipPose& pose) {
  // Besides saving work, this keeps a zero scale away from cairo, which treats a matrix that
  // cannot be inverted as an error.
  if (pose.opacity <= 0 || pose.scale <= 0) return;
  auto layout = Pango::Layout::create(pango);
  layout->set_text(spelling);
  Pango::FontDescription font("Roboto Bold");
  font.set_absolute_size(pangoPx(14.5));
  layout->set_font_description(font);
  auto attrs = Pango::AttrList();
  // Letter spacing is given in Pango units: -0.2 px times 1024 is -204.8, cut to -204.
  auto spacing = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(-0.2 * PANGO_SCALE));
  attrs.insert(spacing);
  layout->set_attributes(attrs);
  layout->set_single_paragraph_mode(true);
  layout->set_ellipsize(Pango::ELLIPSIZE_END);
  constexpr double padX = 14, padY = 6.5, icon = 17, gap = 6;
  // For a 170 px chip this leaves 170 - 28 - 17 - 6 = 119 px for the word; longer text is cut
  // there.
  const double maxText = kChipWidth - 2 * padX - icon - gap;
  layout->set_width(static_cast<int>(maxText * PANGO_SCALE));
  int tw = 0, th = 0;
  layout->get_pixel_size(tw, th);
  // The chip shrinks around short words: a 40 px word gives 28 + 17 + 6 + 40 = 91 px. The height
  // is at least 17 + 13 = 30 px, set by the icon when the text is lower.
  const double w = padX * 2 + icon + gap + std::min<double>(tw, maxText);
  const double h = std::max<double>(th, icon) + padY * 2;

  cr->save();
  // From here on the origin is the chip's centre, so tilt and scale turn about it and the body
  // starts at -w / 2, -h / 2.
  cr->translate(pose.centre.x, pose.centre.y);
  cr->rotate(pose.tilt);
  cr->scale(pose.scale, pose.scale);
  cr->push_group();
  const double x = -w / 2, y = -h / 2;
  // Shadows: green 3 px down and a darker one 2 px down, drawn as soft offsets.
  for (int i = 3; i >= 1; --i) {
    // Each pass grows the pill evenly on all sides: i = 3 adds 4.5 px at an alpha of about 0.07,
    // and i = 1 adds 1.5 px at 0.22.
    pill(cr, x - i * 1.5, y + 3 - i * 1.5, w + i * 3, h + i * 3);
    setRgba(cr, 0x22C55E, 0.55 / (i * 2.5));
    cr->fill();
  }
  pill(cr, x, y + 2, w, h);
  setRgba(cr, 0x000000, 0.12);
  cr->fill();
  auto fill = Cairo::LinearGradient::create(x, y, x + w, y + h);
  addStop(fill, 0, 0x22C55E, 1);
  addStop(fill, 1, 0x15803D, 1);
  pill(cr, x, y, w, h);
  cr->set_source(fill);
  // Keeps the path so that the white outline below follows the same pill.
  cr->fill_preserve();
  setRgba(cr, 0xFFFFFF, 0.75);
  cr->set_line_width(1.4);
  cr->stroke();
  // The check-circle icon.
  const double ix = x + padX + icon / 2, iy = 0;
  setRgba(cr, 0xFFFFFF, 1);
  cr->arc(ix, iy, icon / 2 - 0.5, 0, 2 * std::numbers::pi);
  cr->fill();
  setRgba(cr, 0x16A34A, 1);
  cr->set_line_width(1.8);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->move_to(ix - 3.8, iy + 0.2);
  cr->line_to(ix - 1.1, iy + 2.9);
  cr->line_to(ix + 4, iy - 2.6);
  cr->stroke();
  // The word.
  setRgba(cr, 0xFFFFFF, 1);
  cr->move_to(x + padX + icon + gap, -th / 2.0);
  layout->show_in_cairo_context(cr);
  cr->pop_group_to_source();
  cr->paint_with_alpha(pose.opacity);
  cr->restore();
}

// ---- the flight ------------------------------------------------------------------------------------

void MasteredFlyAnimation::play(Gtk::Overlay* root, std::function<void()> completed, const std::string& spelling,
                                Gtk::Widget* start, Gtk::Widget* end, Scheduler& scheduler) {
  // As with an error, completed is not called here, so a caller must not wait for it without a
  // limit of its own.
  if (spelling.empty()) return;
  try {
    if (!root) throw std::runtime_error("no root overlay to fly in");
    const double width = root->get_allocated_width(), height = root->get_allocated_height();
    const FlyPoint from = centreIn(start, *root).value_or(fallbackStart(width, height));
    const FlyPoint to = centreIn(end, *root).value_or(fallbackEnd(width, 0));
    appLogger().i("🕊️ [Mastered-Fly] 触发掌握飞行动效: word=" + spelling + ", start=" + describe(from) +
                  " -> target=" + describe(to));
    auto* layer = Gtk::make_managed<FlyTrajectory>(spelling, from, to, scheduler, std::move(completed));
    layer->set_name(kLayerName);
    root->add_overlay(*layer);
    // The layer covers the whole overlay, so without pass-through it would take the clicks meant
    // for the page during the flight.
    root->set_overlay_pass_through(*layer, true);
    layer->show();
  } catch (const std::exception& e) {
    appLogger().w(std::string("🕊️ [Mastered-Fly] 播放飞行动效失败: ") + e.what());
  }
}

// ---- the page's animations -------------------------------------------------------------------------

MasteredFlyAnimations::MasteredFlyAnimations(MasteredFlyHost host)
    : _host(std::move(host)), _collapse(scheduler(), kQuestionCollapse), _pulse(scheduler(), kMasteredPulse) {
  _collapse.onTick([this](double t) {
    // The widget is asked for at every tick and not stored, so one that the page has replaced is
    // picked up at the next tick and a null just skips the tick.
    if (ScaleFadeBin* area = _host.questionArea ? _host.questionArea() : nullptr) {
      area->setScale(questionCollapseScale(t));
      area->setFade(questionCollapseOpacity(t));
    }
  });
  _pulse.onTick([this](double t) {
    if (ScaleFadeBin* button = _host.masteredButton ? _host.masteredButton() : nullptr)
      button->setScale(masteredPulseScale(t));
  });
}

MasteredFlyAnimations::~MasteredFlyAnimations() {
  // Must come before the waits are completed: a resumed play tests its token first and returns
  // without touching this object.
  _lifetime.end();
  // A play waiting for the collapse resumes and sees the page gone.
  for (auto& wait : std::exchange(_collapseWaits, {})) wait.complete(false);
}

// The constructor calls this while it initialises _collapse and _pulse, so _host has to stay
// declared before both.
Scheduler& MasteredFlyAnimations::scheduler() const { return _host.scheduler ? *_host.scheduler : Scheduler::mainLoop(); }

// The spelling is taken by value because the coroutine suspends and may outlast the caller's
// string.
Task<void> MasteredFlyAnimations::playMasteredFlyAnimation(std::string spelling) {
  auto alive = _lifetime.token();
  if (!mounted() || spelling.empty()) co_return;

  Completion<bool> collapsed;
  // Registered so that a newer play or the destructor can end this wait. If play B starts while A
  // waits, A receives false and returns without sound, flight or reset, and B carries on.
  _collapseWaits.push_back(collapsed);
  _collapse.forward([collapsed]() mutable { collapsed.complete(true); });
  // A newer play restarts the collapse; the older one stops waiting and leaves the rest to it.
  for (auto& wait : _collapseWaits)
    if (wait.token() != collapsed.token()) wait.complete(false);
  _collapseWaits.erase(std::remove_if(_collapseWaits.begin(), _collapseWaits.end(),
                                      [](const Completion<bool>& w) { return w.isCompleted(); }),
                       _collapseWaits.end());
  const bool ownRun = co_await collapsed.wait();
  if (!alive || !ownRun) co_return;  // the page went, or a newer play took the collapse over
  std::erase_if(_collapseWaits, [&](const Completion<bool>& w) { return w.token() == collapsed.token(); });

  // Checked again because the page's own token may have ended during the collapse even though this
  // object still exists.
  if (mounted()) {
    if (_host.playBubbleSound) {
      _host.playBubbleSound();
    } else {
      StudyBo::instance().playMasteredBubbleSound();
    }
    Completion<bool> landed;
    auto onLanded = [this, alive, landed]() mutable {
      // The token is a copy inside the closure and is tested first, since mounted() reads this
      // object, which may be gone when the chip lands.
      if (!alive || !mounted()) return;
      _pulse.forward();
      landed.complete(true);
    };
    Gtk::Overlay* root = _host.rootOverlay ? _host.rootOverlay() : DialogHost::current();
    MasteredFlyAnimation::play(root, onLanded, spelling, _host.questionArea ? _host.questionArea() : nullptr,
                               _host.masteredButton ? _host.masteredButton() : nullptr, scheduler());
    // Bounds the wait: a flight that failed to start or whose layer was taken away never reports a
    // landing, and the coroutine would stay suspended. The value passed is not read; it only ends
    // the wait.
    ScheduledCall limit = scheduler().callAfter(kLandingWaitLimit, [landed]() mutable { landed.complete(false); });
    co_await landed.wait();
    if (!alive) co_return;
  }
  // Comes after the landing or the limit, so the collapse is held during the flight. A play that
  // was replaced during its collapse has already returned and does not reset the newer one.
  if (mounted() && !_collapse.isDismissed()) _collapse.reset();
}

}  // namespace vokra
