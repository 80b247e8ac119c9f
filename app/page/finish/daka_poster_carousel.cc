/*
 * Shows four posters side by side and moves between them by drag or on request. The state it all
 * turns on is a fractional page position: a drag writes it directly, while a release or a request
 * starts a timed slide that the frame callback advances. The current page changes as soon as a
 * slide starts, not when it lands, and that change starts the scale motions and tells the
 * listener. Drawing reads the position and the scales, and takes each poster from a cache of
 * images painted on first need.
 */
#include "app/page/finish/daka_poster_carousel.h"

#include <algorithm>
#include <cmath>

#include "app/api/config.h"
#include "app/util/easing.h"
#include "app/widget/cairo_text.h"

namespace vokra {

namespace {

constexpr double kPosterCorner = 16, kSideScale = 0.92;

double carouselEaseInOutCubic(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

}  // namespace

int posterCarouselHeight(int availableHeight) { return std::clamp(availableHeight - 210, 160, 460); }

DakaPosterCarousel::DakaPosterCarousel(PosterData data, int height, Scheduler& scheduler)
    : _data(std::move(data)), _scheduler(scheduler) {
  set_name("e2e_daka_poster_carousel");
  set_size_request(-1, height);
  for (int i = 0; i < 4; ++i) _scales[i] = {.from = i == 0 ? 1.0 : kSideScale, .to = i == 0 ? 1.0 : kSideScale};
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
  _drag = Gtk::GestureDrag::create(*this);
  _drag->signal_drag_begin().connect([this](double, double) {
    // Stops a running slide where it stands, so the drag takes over from the visible position
    // without a jump.
    _sliding = false;
    _dragFrom = _position;
  });
  _drag->signal_drag_update().connect([this](double dx, double) {
    if (pageWidth() <= 0) return;
    // Dragging left gives a negative dx and so a higher position: with a page 340 wide, dx = −85
    // from page 1 gives 1.25. The limits let the outer pages be pulled a fifth of a page past the
    // end.
    _position = std::clamp(_dragFrom - dx / pageWidth(), -0.2, 3.2);
    queue_draw();
  });
  _drag->signal_drag_end().connect([this](double dx, double) {
    // A fifth of a page in either direction turns it; less springs back.
    const double moved = pageWidth() > 0 ? -dx / pageWidth() : 0;
    int target = _current;
    if (moved > 0.2) target = _current + 1;
    if (moved < -0.2) target = _current - 1;
    animateTo(target, kSnapTime);
  });
}

DakaPosterCarousel::~DakaPosterCarousel() {
  if (_tickId != 0 && gobj() != nullptr) remove_tick_callback(_tickId);
}

double DakaPosterCarousel::motionValue(const Motion& m, std::chrono::steady_clock::time_point now, bool& running) {
  // A time of 0 counts as finished, which avoids dividing by zero and yields the end value at
  // once.
  const double t = m.time.count() > 0
                       ? std::chrono::duration<double, std::milli>(now - m.start).count() / double(m.time.count())
                       : 1.0;
  running = t < 1.0;
  const double e = m.easeInOut ? carouselEaseInOutCubic(t) : easeOutCubic(t);
  return m.from + (m.to - m.from) * e;
}

double DakaPosterCarousel::pageScale(int page) const {
  if (page < 0 || page > 3) return kSideScale;
  bool running = false;
  return motionValue(_scales[page], _scheduler.now(), running);
}

void DakaPosterCarousel::setCurrent(int page) {
  page = std::clamp(page, 0, 3);
  if (page == _current) return;
  const auto now = _scheduler.now();
  for (int i = 0; i < 4; ++i) {
    const double target = i == page ? 1.0 : kSideScale;
    if (_scales[i].to == target) continue;
    // Starts from the scale shown at this moment, so a page turned back in mid-motion reverses
    // without a jump. pageScale reads the old motion before the assignment replaces it.
    _scales[i] = {.from = pageScale(i), .to = target, .start = now, .time = kScaleTime, .easeInOut = false};
    _scaling[i] = true;
  }
  _current = page;
  ensureTicking();
  if (_onPageChanged) _onPageChanged(page);
}

void DakaPosterCarousel::animateTo(int page, std::chrono::milliseconds time) {
  page = std::clamp(page, 0, 3);
  _slide = {.from = _position, .to = double(page), .start = _scheduler.now(), .time = time, .easeInOut = true};
  _sliding = true;
  setCurrent(page);
  ensureTicking();
  // Takes the first step at once: with a time of 0 the position is already the target when this
  // returns.
  tick();
}

void DakaPosterCarousel::ensureTicking() {
  if (_tickId != 0) return;
  _tickId = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const bool more = tick();
    // Returning false removes the callback, so its id is cleared: the destructor must not remove
    // it again, and the next motion must register a new one.
    if (!more) _tickId = 0;
    return more;
  });
}

bool DakaPosterCarousel::tick() {
  const auto now = _scheduler.now();
  bool more = false;
  if (_sliding) {
    bool running = false;
    _position = motionValue(_slide, now, running);
    _sliding = running;
    more |= running;
  }
  for (int i = 0; i < 4; ++i) {
    if (!_scaling[i]) continue;
    bool running = false;
    motionValue(_scales[i], now, running);
    _scaling[i] = running;
    more |= running;
  }
  queue_draw();
  return more;
}

void DakaPosterCarousel::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::DrawingArea::on_size_allocate(allocation);
  _imageScale = 0;  // the cached posters follow the new size
}

Cairo::RefPtr<Cairo::ImageSurface> DakaPosterCarousel::posterImage(int page, double scale, int deviceScale) {
  // on_draw passes a fit above 0, so the 0 set by on_size_allocate differs from it and empties the
  // cache before the next paint.
  if (_imageScale != scale) {
    _images = {};
    _imageScale = scale;
  }
  if (!_images[page]) {
    const double px = scale * deviceScale;
    auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, static_cast<int>(std::ceil(kPosterWidth * px)),
                                             static_cast<int>(std::ceil(kPosterHeight * px)));
    cairo_t* cr = cairo_create(image->cobj());
    cairo_scale(cr, px, px);
    cairoRoundedRect(cr, 0, 0, kPosterWidth, kPosterHeight, kPosterCorner);
    cairo_clip(cr);
    paintDakaPoster(cr, _data, kPosterThemes[page], posterToday(), Config::appDownloadUrl());
    cairo_destroy(cr);
    image->flush();
    _images[page] = image;
  }
  return _images[page];
}

bool DakaPosterCarousel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height(), page = pageWidth();
  if (w <= 0 || h <= 0) return true;
  // Fitted into the page, never enlarged.
  const double fit = std::min({1.0, page / kPosterWidth, h / kPosterHeight});
  const int deviceScale = std::max(1, get_scale_factor());
  for (int i = 0; i < 4; ++i) {
    const double centre = w / 2 + (i - _position) * page;
    const double k = fit * pageScale(i);
    const double pw = kPosterWidth * k, ph = kPosterHeight * k;
    // A poster wholly outside the view is skipped before posterImage, so it is not painted until
    // it first comes into sight.
    if (centre + pw / 2 < 0 || centre - pw / 2 > w) continue;
    auto image = posterImage(i, fit, deviceScale);
    cr->save();
    cr->translate(centre - pw / 2, (h - ph) / 2);
    // The image holds fit · deviceScale pixels per poster unit. Dividing by that shows it at k:
    // with fit 0.5, device scale 2 and a side page at 0.92, the factor is 0.46 / 1 = 0.46.
    cr->scale(k / (fit * deviceScale), k / (fit * deviceScale));
    cr->set_source(image, 0, 0);
    auto pattern = cr->get_source();
    cairo_pattern_set_filter(pattern->cobj(), CAIRO_FILTER_GOOD);
    cr->paint();
    cr->restore();
  }
  return true;
}

}  // namespace vokra
