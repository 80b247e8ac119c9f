#pragma once
// The splash's busy ring, drawn with cairo: a band whose round head stays opaque for a fifth of the way
// round and whose tail then fades out, in the widget's CSS colour, one clockwise turn a second. The
// stock spinner looks the same but loads an SVG icon, with its renderer and libraries, before the
// first frame.

#include "app/widget/frame_loop_area.h"

namespace vokra {

// Not running, it draws nothing.
class SplashSpinner : public FrameLoopArea {
 public:
  SplashSpinner();

  // Paints the ring `size` pixels across with its top-left corner at the origin, `turn` (0 to 1) of a
  // turn clockwise from the head at the top, through `cr`'s current source.
  static void paint(const Cairo::RefPtr<Cairo::Context>& cr, int size, double turn);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void onFrame(gint64 frameTimeUs) override;

 private:
  gint64 _start = -1;  // frame time of the first turning frame, µs
  double _turn = 0;
};

}  // namespace vokra
