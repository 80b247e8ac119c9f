/*
 * Animates a stamp that drops onto the page, lands with a thud and sends out a ripple. After a
 * start delay the badge registers a frame callback, which turns elapsed time into a value from 0
 * to 1. The timeline maps that value to a frame of scale, tilt, opacity and ripple, and calls the
 * hit handler once on landing. The badge keeps the latest frame and paint() draws it, so drawing
 * does not advance the animation. At 1 the callback ends and the last frame stays as the resting
 * pose.
 */
#include "app/page/finish/daka_stamp_badge.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/services/audio/study_audio.h"
#include "app/util/easing.h"
#include "app/util/errors.h"
#include "app/widget/cairo_text.h"

namespace vokra {

namespace {

constexpr double kStampDropFrom = 2.5;
// Radians: the stamp turns from −22° to −10°, and negative angles lean counter-clockwise in Cairo.
constexpr double kStampTiltFrom = -0.3839724354387525;
constexpr double kStampTiltTo = -0.17453292519943295;

double stampLerp(double a, double b, double t) { return a + (b - a) * t; }

// 1.0 → 1.08 → 0.97 → 1.0 over the weights 35 : 35 : 30.
double stampBounce(double t) {
  // Each piece begins at the scale where the last one ended and stretches its share of t to 0..1:
  // t = 0.525 lies halfway through the middle piece.
  if (t < 0.35) return stampLerp(1.0, 1.08, easeOutQuad(t / 0.35));
  if (t < 0.70) return stampLerp(1.08, 0.97, easeInOutQuad((t - 0.35) / 0.35));
  return stampLerp(0.97, 1.0, easeOutQuad((t - 0.70) / 0.30));
}

// Only adds a closed path, with ten corners 36° apart from the top, alternating between the outer
// radius and 0.45 of it. The caller fills and strokes, so several stars can share one path.
void stampStarPath(cairo_t* cr, double cx, double cy, double outer) {
  const double inner = outer * 0.45;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? outer : inner;
    const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    i == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}

}  // namespace

DakaStampFrame DakaStampTimeline::frameAt(double v) {
  v = std::clamp(v, 0.0, 1.0);
  DakaStampFrame f;
  f.opacity = interval(v, 0.0, 0.22, easeInQuad);
  f.rotation = stampLerp(kStampTiltFrom, kStampTiltTo, interval(v, 0.0, kHitValue, easeOutCubic));
  // Both branches give a scale of 1.0 at the hit, so the drop runs into the bounce without a jump.
  // The ripple's fields are left at their defaults until then.
  if (v < kHitValue) {
    f.scale = stampLerp(kStampDropFrom, 1.0, interval(v, 0.0, kHitValue, easeInCubic));
  } else {
    f.scale = stampBounce((v - kHitValue) / (1.0 - kHitValue));
    f.ringScale = stampLerp(0.8, 1.75, interval(v, kHitValue, 0.95, easeOutCubic));
    f.ringAlpha = stampLerp(0.65, 0.0, interval(v, kHitValue, 0.95, easeOutQuad));
    f.ring = f.ringAlpha > 0.01;
  }
  return f;
}

DakaStampFrame DakaStampTimeline::tick(double value) {
  // A frame may step over the exact hit value, hence >=; even a jump straight to 1 lands once. The
  // latch is set before the call, so a handler that throws is not called again on the next frame.
  if (!_hitTriggered && value >= kHitValue) {
    _hitTriggered = true;
    try {
      if (_onHit) _onHit();
    } catch (...) {
      logDropped("a thud that cannot play leaves the stamp as it is");
    }
  }
  return frameAt(value);
}

DakaStampBadge::DakaStampBadge(const DakaStampLook& look, std::function<void()> onHit, Scheduler& scheduler)
    : _look(look), _scheduler(scheduler), _timeline(std::move(onHit)) {
  set_name("e2e_daka_stamp");
  // Room for the ripple; the larger dropping stamp is cut at this box.
  const int box = static_cast<int>(std::ceil(look.size * 1.75));
  set_size_request(box, box);
  _frame = DakaStampTimeline::frameAt(0.0);
  _startCall = _scheduler.callAfter(look.startDelay, [this] {
    // A badge that has not been placed in a parent when the delay ends is not started by this
    // call.
    if (get_mapped() || get_parent() != nullptr) start();
  });
}

DakaStampBadge::~DakaStampBadge() {
  // The delayed call holds a bare `this`, so it must not outlive the badge.
  _startCall.cancel();
  if (_tickId != 0 && gobj() != nullptr) remove_tick_callback(_tickId);
}

void DakaStampBadge::start() {
  if (_started) return;
  _started = true;
  _startedAt = _scheduler.now();
  _tickId = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    onFrame();
    // Returning false removes the callback; clearing the id keeps the destructor from removing it
    // a second time.
    if (_done) _tickId = 0;
    return !_done;
  });
}

double DakaStampBadge::value() const {
  if (!_started) return 0.0;
  // Measured from the clock, not by counting frames, so slow drawing skips steps but does not
  // lengthen the animation.
  const auto elapsed = std::chrono::duration<double, std::milli>(_scheduler.now() - _startedAt).count();
  return std::clamp(elapsed / double(DakaStampTimeline::kDuration.count()), 0.0, 1.0);
}

void DakaStampBadge::onFrame() {
  if (!_started || _done) return;
  const double v = value();
  _frame = _timeline.tick(v);
  // Set after the tick, so the frame for exactly 1.0 is computed and drawn before the callback
  // stops.
  if (v >= 1.0) _done = true;
  queue_draw();
}

bool DakaStampBadge::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!_started) return true;  // nothing before the drop
  paint(cr, _look, _frame, get_allocated_width() / 2.0, get_allocated_height() / 2.0);
  return true;
}

void DakaStampBadge::paint(const Cairo::RefPtr<Cairo::Context>& crm, const DakaStampLook& look, const DakaStampFrame& f,
                           double cx, double cy) {
  cairo_t* cr = crm->cobj();
  const double s = look.size;
  const Color ink = look.ink;
  cairo_save(cr);
  // Everything is drawn opaque relative to the group and faded as one picture at the end. Fading
  // each shape on its own would let the shadow and ripple show through the disc.
  cairo_push_group(cr);
  if (f.ring) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, f.ringScale, f.ringScale);
    // Inset by half the line width, so the outer edge lies at s / 2. At the final scale of 1.75 a
    // stamp of size 100 reaches 87.5, just half of the 175 box the constructor asks for.
    cairo_arc(cr, 0, 0, s / 2 - 1.25, 0, 2 * std::numbers::pi);
    setCairoColor(cr, ink, f.ringAlpha);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, f.rotation);
  cairo_scale(cr, f.scale, f.scale);

  // Soft shadow below the disc.
  for (int i = 4; i >= 1; --i) {
    // Four faint discs with radii from s / 2 + 6 down to s / 2 + 1.5 overlap, so the tint builds
    // up inwards from 0.044 to about 0.165 and gives a soft edge without a blur.
    cairo_arc(cr, 0, 3, s / 2 + i * 1.5, 0, 2 * std::numbers::pi);
    setCairoColor(cr, ink, 0.22 / 5);
    cairo_fill(cr);
  }
  // The inset is half the 2.2 stroke, which keeps the rim's outer edge at s / 2. The path is
  // preserved by the fill so that the stroke can reuse it.
  cairo_arc(cr, 0, 0, s / 2 - 1.1, 0, 2 * std::numbers::pi);
  setCairoColor(cr, look.text);
  cairo_fill_preserve(cr);
  setCairoColor(cr, ink);
  cairo_set_line_width(cr, 2.2);
  cairo_stroke(cr);
  const double innerR = s / 2 - s * 0.04;
  cairo_arc(cr, 0, 0, innerR - 0.6, 0, 2 * std::numbers::pi);
  setCairoColor(cr, ink, 0.8);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);

  // The width open to text: for s = 100 the inner radius is 46, so 92 less 12 of padding leaves
  // 80.
  const double fit = 2 * innerR - 2 * s * 0.06;
  const double star = s * 0.1, gap = s * 0.015, lineGap = s * 0.035;
  const CairoTextStyle brand{.size = s * 0.085, .weight = 800, .color = ink, .letterSpacing = 0.8};
  const CairoTextStyle main{.size = s * 0.18, .weight = 900, .color = ink, .letterSpacing = 1.2};
  const CairoTextStyle sub{.size = s * 0.08, .weight = 800, .color = ink.withOpacity(0.9), .letterSpacing = 1.0};
  const auto [mainChars, subChars] = dakaStampTexts(look.isExtra);
  const std::string mainText = mainChars, subText = subChars;
  // All three lines are measured before any is drawn, because the block's total height sets where
  // the first one starts. The origin is the disc's centre, so the block begins at −total / 2.
  const CairoTextSize b = measureCairoText(cr, "DUDU", brand);
  const CairoTextSize m = measureCairoText(cr, mainText, main);
  const CairoTextSize u = measureCairoText(cr, subText, sub);
  const double line1H = std::max(star, b.height);
  const double line2H = m.height + 2 * gap;
  const double total = line1H + lineGap + line2H + lineGap + u.height;
  double y = -total / 2;

  // Line 1: star, brand, star.
  {
    const double w = star * 2 + gap * 2 + b.width;
    // Shrinks a line that is too wide and never enlarges one: a width of 100 against a fit of 80
    // gives 0.8. The origin is moved to the line's middle first, so it shrinks about its centre.
    const double k = std::min(1.0, fit / w);
    cairo_save(cr);
    cairo_translate(cr, 0, y + line1H / 2);
    cairo_scale(cr, k, k);
    setCairoColor(cr, ink);
    stampStarPath(cr, -w / 2 + star / 2, 0, star / 2);
    stampStarPath(cr, w / 2 - star / 2, 0, star / 2);
    // Stroking the filled stars in the same colour with round joins blunts their sharp tips.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, star * 0.12);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
    drawCairoText(cr, "DUDU", 0, -b.height / 2, {.size = brand.size, .weight = brand.weight, .color = ink,
                                                 .letterSpacing = brand.letterSpacing,
                                                 .align = CairoTextStyle::Align::center});
    cairo_restore(cr);
  }
  y += line1H + lineGap;
  // Line 2: the main text between two rules.
  {
    const double w = m.width + 2 * s * 0.03;
    const double k = std::min(1.0, fit / w);
    cairo_save(cr);
    cairo_translate(cr, 0, y + line2H / 2);
    cairo_scale(cr, k, k);
    setCairoColor(cr, ink, 0.6);
    cairo_set_line_width(cr, 0.8);
    // Each rule is moved in by half its 0.8 width, so it stays within the height reserved for the
    // line.
    for (double ry : {-line2H / 2 + 0.4, line2H / 2 - 0.4}) {
      cairo_move_to(cr, -w / 2, ry);
      cairo_line_to(cr, w / 2, ry);
    }
    cairo_stroke(cr);
    CairoTextStyle centred = main;
    centred.align = CairoTextStyle::Align::center;
    drawCairoText(cr, mainText, 0, -m.height / 2, centred);
    cairo_restore(cr);
  }
  y += line2H + lineGap;
  // Line 3: the English mark.
  {
    const double k = std::min(1.0, fit / u.width);
    cairo_save(cr);
    cairo_translate(cr, 0, y + u.height / 2);
    cairo_scale(cr, k, k);
    CairoTextStyle centred = sub;
    centred.align = CairoTextStyle::Align::center;
    drawCairoText(cr, subText, 0, -u.height / 2, centred);
    cairo_restore(cr);
  }
  // Popping the group also restores the state from before the push, so the stamp's shift, tilt and
  // scale do not apply to the finished picture.
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, f.opacity);
  cairo_restore(cr);
}

std::pair<const char*, const char*> dakaStampTexts(bool isExtra) {
  return isExtra ? std::pair{"已加量", "SUPER HERO"} : std::pair{"已打卡", "VERIFIED"};
}

void installDakaStamp(std::function<void()> thud) {
  // No haptic feedback on this desktop: the thud is the sound alone.
  if (!thud) thud = [] { StudyAudio::instance().effects.playStampSound(); };
  // The handler is captured by value and copied into each badge, so it does not depend on the
  // caller's object.
  FinishPageWidgets::dakaStamp = [thud](const DakaStampLook& look) -> Gtk::Widget* {
    return Gtk::make_managed<DakaStampBadge>(look, thud);
  };
}

}  // namespace vokra
