/*
 * Loads a picture by URL, turns it upright and paints it fitted into a box, with a ring while it
 * loads and a broken frame if that fails; a second widget zooms and pans whatever child it holds.
 * A new picture looks in a shared cache first, and a miss starts a coroutine that fetches, decodes
 * in the background and ends in finish or fail. The widget may be gone by then, so the coroutine
 * tests a lifetime token before touching it. The zoom area holds one scale and one offset, changed
 * through zoomBy and panBy and applied when drawing.
 */
#include "app/widget/word_image_picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdkmm/frameclock.h>
#include <gdkmm/general.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <stdexcept>
#include <utility>

#include "app/services/word_images/word_image_service.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// Counts pictures, not bytes.
constexpr std::size_t kCacheSize = 24;
constexpr Color kBrokenRed{0xFFF44336};

// Shared by all pictures, most recently used first. It has no lock, so it must stay on one thread.
std::list<std::pair<std::string, Glib::RefPtr<Gdk::Pixbuf>>>& cache() {
  static std::list<std::pair<std::string, Glib::RefPtr<Gdk::Pixbuf>>> c;
  return c;
}

Glib::RefPtr<Gdk::Pixbuf> cached(const std::string& url) {
  auto& c = cache();
  for (auto it = c.begin(); it != c.end(); ++it) {
    if (it->first == url) {
      // Moves the hit to the front without copying it, so the back of the list is the entry unused
      // for longest, which remember drops first.
      c.splice(c.begin(), c, it);
      return c.front().second;
    }
  }
  return {};
}

void remember(const std::string& url, Glib::RefPtr<Gdk::Pixbuf> pixbuf) {
  auto& c = cache();
  // Two widgets may load the same URL at once; the later result replaces the earlier, so a URL has
  // one entry.
  c.remove_if([&](const auto& e) { return e.first == url; });
  c.emplace_front(url, std::move(pixbuf));
  while (c.size() > kCacheSize) c.pop_back();
}


void pictureSource(const Cairo::RefPtr<Cairo::Context>& cr, Color c) {
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
}

}  // namespace

// The caller owns the returned reference. Throws when the bytes do not decode, so it never returns
// null.
GdkPixbuf* decodeUprightPicture(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // A failed write has already filled `error`, and a set GError must not be passed on again. The
  // loader has to be closed in either case before it is released.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  std::string why = error ? error->message : "not a picture";
  if (error) g_error_free(error);
  GdkPixbuf* frame = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns `frame`, while the oriented picture is a reference of our own, so it outlives
  // the unref below.
  GdkPixbuf* upright = frame ? gdk_pixbuf_apply_embedded_orientation(frame) : nullptr;
  g_object_unref(loader);
  if (!upright) throw std::runtime_error("图片解码失败: " + why);
  return upright;
}

Task<Glib::RefPtr<Gdk::Pixbuf>> fetchUprightPicture(std::string url) {
  std::string bytes = co_await WordImageService::fetch(url);
  GdkPixbuf* raw = co_await engine::runInBackground([bytes = std::move(bytes)] { return decodeUprightPicture(bytes); });
  // The wrapper takes over the reference that the decoder returned.
  co_return Glib::wrap(raw);
}

struct WordImagePictureLoad {
  // The URL and tag are taken by value because the coroutine runs on after its caller has
  // returned. `self` may be used only while the token holds, hence a test after each wait and in
  // the handler. A picture that arrives after its widget has gone is not cached either.
  static Task<void> run(WordImagePicture* self, engine::Lifetime::Token token, std::string url, std::string tag) {
    try {
      std::string bytes = co_await WordImageService::fetch(url, [self, token](std::int64_t received, std::int64_t total) {
        if (token) self->onProgress(received, total);
      });
      if (!token) co_return;
      GdkPixbuf* raw = co_await engine::runInBackground([bytes = std::move(bytes)] { return decodeUprightPicture(bytes); });
      auto pixbuf = Glib::wrap(raw);
      if (!token) co_return;
      remember(url, pixbuf);
      self->finish(std::move(pixbuf));
    } catch (...) {
      if (!token) co_return;
      appLogger().e("图片加载失败 [" + tag + "]: " + url, std::current_exception());
      self->fail();
    }
  }
};

WordImagePicture::WordImagePicture(std::string url, WordPictureLook look, int width, int height)
    : Glib::ObjectBase("WordImagePicture"), _url(std::move(url)), _look(std::move(look)), _width(width), _height(height) {
  set_has_window(false);
  startLoading();
}

WordImagePicture::~WordImagePicture() {
  // Ends the lifetime that a running load tests, so its late progress or result leaves this widget
  // alone.
  _lifetime.end();
  if (_tick && gobj()) remove_tick_callback(_tick);
}

void WordImagePicture::startLoading() {
  appLogger().d("加载单词图片 [" + _look.logTag + "]: " + _url);
  // A hit finishes within the constructor: no tick callback, no coroutine and no ring.
  if (auto hit = cached(_url)) {
    finish(hit);
    return;
  }
  // The ring turns while the size of the answer is unknown.
  _tick = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    // Once the total is known, onProgress asks for the redraws instead.
    if (_state == State::loading && _total <= 0) queue_draw();
    // Stays connected until finish or fail removes it.
    return true;
  });
  engine::detach(WordImagePictureLoad::run(this, _lifetime.token(), _url, _look.logTag));
}

void WordImagePicture::onProgress(std::int64_t received, std::int64_t total) {
  _received = received;
  _total = total;
  queue_draw();
}

void WordImagePicture::finish(Glib::RefPtr<Gdk::Pixbuf> pixbuf) {
  _pixbuf = std::move(pixbuf);
  _state = State::loaded;
  // Zeroing the id as it is removed keeps the destructor from removing it twice. After a cache hit
  // it is 0 already.
  if (_tick) remove_tick_callback(std::exchange(_tick, 0));
  queue_draw();
}

void WordImagePicture::fail() {
  _state = State::failed;
  if (_tick) remove_tick_callback(std::exchange(_tick, 0));
  queue_draw();
}

void WordImagePicture::clearCache() { cache().clear(); }

void WordImagePicture::setBoxSize(int width, int height) {
  if (width == _width && height == _height) return;
  _width = width;
  _height = height;
  queue_resize();
}

// The largest centred rectangle with the picture's proportions. A 400x300 picture in a 200x200
// allocation scales by min(0.5, 0.67) = 0.5 and gets 200x150 at (0, 25). Small pictures are
// enlarged in the same way. Empty until a picture is loaded.
Gdk::Rectangle WordImagePicture::pictureRect() const {
  if (!_pixbuf) return {};
  const int w = get_allocated_width(), h = get_allocated_height();
  const double pw = _pixbuf->get_width(), ph = _pixbuf->get_height();
  const double scale = std::min(w / pw, h / ph);
  const int dw = static_cast<int>(std::lround(pw * scale)), dh = static_cast<int>(std::lround(ph * scale));
  return Gdk::Rectangle((w - dw) / 2, (h - dh) / 2, dw, dh);
}

// The box size is fixed, so width and height are requested independently and the picture's own
// size has no influence.
Gtk::SizeRequestMode WordImagePicture::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
void WordImagePicture::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // GTK accepts no negative request, so a negative width counts as 0.
  minimum = natural = std::max(_width, 0);
}
void WordImagePicture::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = std::max(_height, 0);
}
void WordImagePicture::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}
void WordImagePicture::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

bool WordImagePicture::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int w = get_allocated_width(), h = get_allocated_height();
  switch (_state) {
    case State::loaded: {
      const auto r = pictureRect();
      // A very thin picture can round away: 1000x1 in 100x100 gives a height of 0. A zero scale
      // would make Cairo's matrix unusable.
      if (r.get_width() <= 0 || r.get_height() <= 0) break;
      cr->save();
      cr->translate(r.get_x(), r.get_y());
      cr->scale(static_cast<double>(r.get_width()) / _pixbuf->get_width(),
                static_cast<double>(r.get_height()) / _pixbuf->get_height());
      Gdk::Cairo::set_source_pixbuf(cr, _pixbuf, 0, 0);
      cr->paint();
      cr->restore();
      break;
    }
    case State::loading: drawRing(cr, w, h); break;
    case State::failed: drawBroken(cr, w, h); break;
  }
  return true;
}

void WordImagePicture::drawRing(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
  // The stroke lies half outside its path, so a ring of size 40 and stroke 4 needs radius 18 to
  // end exactly at 20.
  const double radius = (_look.ringSize - _look.ringStroke) / 2.0;
  const double cx = w / 2.0, cy = h / 2.0;
  // Cairo's angles start at the right and grow clockwise here, so -π/2 is the top.
  double start = -M_PI / 2, sweep;
  if (_total > 0) {
    sweep = 2 * M_PI * std::clamp(static_cast<double>(_received) / static_cast<double>(_total), 0.0, 1.0);
  } else {
    const auto clock = get_frame_clock();
    const double t = clock ? clock->get_frame_time() / 1e6 : 0;
    // One turn every 1.4 seconds. The frame time is in microseconds, so `t` is in seconds.
    start += std::fmod(t * 2 * M_PI / 1.4, 2 * M_PI);
    // The sine makes the arc breathe between 0.1π and 1.1π, about 18 to 198 degrees.
    sweep = M_PI * (0.6 + 0.5 * std::sin(t * 2.2));
  }
  if (sweep <= 0) return;
  cr->save();
  pictureSource(cr, _look.ringColor);
  cr->set_line_width(_look.ringStroke);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->arc(cx, cy, radius, start, start + sweep);
  cr->stroke();
  cr->restore();
}

void WordImagePicture::drawBroken(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
  // A picture frame split by a crack, in solid red.
  const double size = _look.brokenIconSize;
  // All points are fractions of the icon size, so the drawing scales as a whole: at size 50 the
  // frame runs from 7 to 43.
  const double x = (w - size) / 2.0, y = (h - size) / 2.0;
  const double l = x + size * 0.14, t = y + size * 0.14, r = x + size * 0.86, b = y + size * 0.86;
  cr->save();
  pictureSource(cr, kBrokenRed);
  // The minimum of 1.5 takes over below size 16.5.
  cr->set_line_width(std::max(1.5, size / 11.0));
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  // Upper-right piece: top and right edges down to the crack.
  cr->move_to(l, y + size * 0.5);
  cr->line_to(l, t);
  cr->line_to(r, t);
  cr->line_to(r, y + size * 0.42);
  cr->stroke();
  // The crack, and the lower piece below it.
  cr->move_to(l, y + size * 0.62);
  // The lower piece starts at 0.62 on the left and 0.58 on the right, while the upper outline
  // stops at 0.5 and 0.42; the space between them is the gap of the crack.
  cr->line_to(x + size * 0.36, y + size * 0.44);
  cr->line_to(x + size * 0.52, y + size * 0.6);
  cr->line_to(x + size * 0.68, y + size * 0.46);
  cr->line_to(r, y + size * 0.58);
  cr->line_to(r, b);
  cr->line_to(l, b);
  cr->close_path();
  cr->fill();
  cr->restore();
}

}  // namespace vokra

namespace vokra {

PictureZoomArea::PictureZoomArea() : Glib::ObjectBase("PictureZoomArea") {
  set_visible_window(false);
  // An input-only window above the child, so that wheel, drag and pinch reach this area and not
  // the child.
  set_above_child(true);
  add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
             Gdk::BUTTON1_MOTION_MASK | Gdk::TOUCH_MASK);
  _pinch = Gtk::GestureZoom::create(*this);
  // GTK reports the pinch relative to its beginning, so the scale at that moment is the base.
  _pinch->signal_begin().connect([this](GdkEventSequence*) { _pinchStart = _scale; });
  _pinch->signal_scale_changed().connect([this](double delta) {
    // The middle of the area serves if the gesture has no centre to give.
    double x = get_allocated_width() / 2.0, y = get_allocated_height() / 2.0;
    _pinch->get_bounding_box_center(x, y);
    // zoomBy multiplies the current scale, so that is divided out. Begun at 1.5 with delta 2 and
    // now at 2.4, the factor is 1.25 and the result 3, if the limits allow it.
    zoomBy(_pinchStart * delta / _scale, x, y);
  });
}

void PictureZoomArea::zoomBy(double factor, double x, double y) {
  const double next = std::clamp(_scale * factor, kMinScale, kMaxScale);
  // At a limit nothing changes, so the offset must not move either.
  if (next == _scale) return;
  // The content point under (x, y) stays there.
  _tx = x - (x - _tx) * (next / _scale);
  _ty = y - (y - _ty) * (next / _scale);
  // Set only now, since both offsets need the ratio to the old scale, and before clampOffset,
  // which needs the new one. Going from 1 to 2 at x = 100 with offset 0 gives -100, and content
  // point 100 is still drawn at 2 * 100 - 100 = 100.
  _scale = next;
  clampOffset();
  queue_draw();
}

void PictureZoomArea::panBy(double dx, double dy) {
  _tx += dx;
  _ty += dy;
  clampOffset();
  queue_draw();
}

// Zoomed in, the content always covers the area; zoomed out, it sits in the middle.
void PictureZoomArea::clampOffset() {
  const double w = get_allocated_width(), h = get_allocated_height();
  auto clampAxis = [this](double& t, double size) {
    const double content = size * _scale;
    // For a width of 300, scale 2 makes 600 of content and allows offsets from -300 to 0; scale
    // 0.5 makes 150 and fixes the offset at 75.
    t = content >= size ? std::clamp(t, size - content, 0.0) : (size - content) / 2;
  };
  clampAxis(_tx, w);
  clampAxis(_ty, h);
}

bool PictureZoomArea::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  cr->save();
  cr->rectangle(0, 0, get_allocated_width(), get_allocated_height());
  // Clipped before the transform, so the limit is the area itself and not the zoomed content.
  cr->clip();
  // Translating before scaling keeps the offset in the area's pixels, as zoomBy and panBy compute
  // it.
  cr->translate(_tx, _ty);
  cr->scale(_scale, _scale);
  Gtk::EventBox::on_draw(cr);
  cr->restore();
  return true;
}

bool PictureZoomArea::on_scroll_event(GdkEventScroll* event) {
  double factor = 1;
  if (event->direction == GDK_SCROLL_UP) factor = 1.1;
  if (event->direction == GDK_SCROLL_DOWN) factor = 1 / 1.1;
  // Smooth steps add up to the same zoom as notches: two of -0.5 multiply to 1.1.
  if (event->direction == GDK_SCROLL_SMOOTH) factor = std::pow(1.1, -event->delta_y);
  zoomBy(factor, event->x, event->y);
  // Taken even when the scale stays put, so a page around the area does not scroll.
  return true;
}

bool PictureZoomArea::on_button_press_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  _dragging = true;
  _lastX = event->x;
  _lastY = event->y;
  return true;
}

bool PictureZoomArea::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  _dragging = false;
  return true;
}

bool PictureZoomArea::on_motion_notify_event(GdkEventMotion* event) {
  if (!_dragging) return false;
  // Moves by the step since the last event, so the position is stored anew each time, even where
  // clampOffset held the content back.
  panBy(event->x - _lastX, event->y - _lastY);
  _lastX = event->x;
  _lastY = event->y;
  return true;
}

}  // namespace vokra
