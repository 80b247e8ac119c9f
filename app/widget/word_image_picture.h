#pragma once
// One word picture fetched from the content server: a progress ring while it loads (a share of the
// expected bytes when the size is known, a turning arc otherwise), the picture drawn whole inside
// the box with its aspect kept, or a red broken-picture icon when it cannot be had.

#include <gdkmm/pixbuf.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturezoom.h>
#include <gtkmm/widget.h>

#include <cstdint>
#include <string>

#include "app/theme/app_theme.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

// The first frame of the bytes, upright; throws when they are no picture. Blocking: run it off the
// main loop.
GdkPixbuf* decodeUprightPicture(const std::string& bytes);
// A picture of the content server, fetched and decoded upright off the main loop; throws when it cannot
// be had.
Task<Glib::RefPtr<Gdk::Pixbuf>> fetchUprightPicture(std::string url);

struct WordPictureLook {
  std::string logTag;  // names the place in the load log lines, e.g. "做题区"
  int ringSize = 20;
  double ringStroke = 2;
  Color ringColor{0xFF536DFE};
  int brokenIconSize = 24;
};

class WordImagePicture : public Gtk::Widget {
 public:
  enum class State { loading, loaded, failed };

  // Starts loading at once; the box is `width` × `height` (the height may follow later by setBoxSize).
  WordImagePicture(std::string url, WordPictureLook look, int width, int height);
  ~WordImagePicture() override;

  void setBoxSize(int width, int height);
  State state() const { return _state; }
  const std::string& url() const { return _url; }
  std::int64_t receivedBytes() const { return _received; }
  std::int64_t totalBytes() const { return _total; }
  // Where the picture is drawn in the widget's box; empty until it is loaded.
  Gdk::Rectangle pictureRect() const;

  // Decoded pictures are kept by address for a while, so a rebuilt card shows them at once.
  static void clearCache();

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  friend struct WordImagePictureLoad;
  void startLoading();
  void onProgress(std::int64_t received, std::int64_t total);
  void finish(Glib::RefPtr<Gdk::Pixbuf> pixbuf);
  void fail();
  void drawRing(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h);
  void drawBroken(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h);

  std::string _url;
  WordPictureLook _look;
  int _width, _height;
  State _state = State::loading;
  std::int64_t _received = 0, _total = 0;
  Glib::RefPtr<Gdk::Pixbuf> _pixbuf;
  guint _tick = 0;
  engine::Lifetime _lifetime;
};

// A zoom-and-pan area over its child, between half and three times the size: the wheel zooms around
// the pointer, a pinch zooms, a drag pans. The child is drawn transformed; it takes no input.
class PictureZoomArea : public Gtk::EventBox {
 public:
  static constexpr double kMinScale = 0.5;
  static constexpr double kMaxScale = 3.0;

  PictureZoomArea();
  double scale() const { return _scale; }
  double offsetX() const { return _tx; }
  double offsetY() const { return _ty; }
  // Zooms by `factor` keeping the point (x, y) of the area in place; the scale stays within bounds.
  void zoomBy(double factor, double x, double y);
  void panBy(double dx, double dy);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_scroll_event(GdkEventScroll* event) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;

 private:
  void clampOffset();

  double _scale = 1, _tx = 0, _ty = 0;
  bool _dragging = false;
  double _lastX = 0, _lastY = 0;
  Glib::RefPtr<Gtk::GestureZoom> _pinch;
  double _pinchStart = 1;
};

}  // namespace vokra
