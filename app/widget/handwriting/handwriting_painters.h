#pragma once
// Cairo painting of the handwriting board: the ink, the cell guides and the buttons' icons.

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <cstdint>

#include "app/state/handwriting/handwriting_controller.h"
#include "app/state/handwriting/handwriting_layout.h"
#include "app/theme/app_theme.h"

namespace vokra {

void setSourceColor(const Cairo::RefPtr<Cairo::Context>& cr, Color c, double opacity = 1.0);

struct HandwritingInkPainter {
  static constexpr double kWidth = 4.8;
  static constexpr double kTailReach = 1.5;  // the live tail runs this many last movements ahead

  // Appends the ops to the current cairo path.
  static void tracePath(const Cairo::RefPtr<Cairo::Context>& cr, const InkPath& path);
  static void stroke(const Cairo::RefPtr<Cairo::Context>& cr, Color ink);
  // The finished strokes.
  static void paintFinished(const Cairo::RefPtr<Cairo::Context>& cr, const HandwritingController& c, Color ink);
  // The stroke in progress and its tail to lastPoint + 1.5 × lastDelta.
  static void paintLive(const Cairo::RefPtr<Cairo::Context>& cr, const HandwritingController& c, Color ink);
  // The box the live stroke's newest segment and tail cover, grown by the pen's width.
  static HandwritingRect liveBox(const HandwritingController& c);
};

// The ink as a layer of its own: the finished strokes are drawn once into an image kept until they
// change, so a pointer move repaints that image and the stroke in progress only.
class HandwritingInkLayer {
 public:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, const HandwritingController& c, Color ink, int width,
             int height);

 private:
  Cairo::RefPtr<Cairo::ImageSurface> _finished;
  std::uint64_t _revision = 0;
  Color _ink;
};

struct HandwritingGuidePainter {
  // Frame, dividers and the active cell over the height above `inset`.
  static void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, int cells, int active,
                    double inset, bool dark, Color primary);
};

// The buttons' icons, drawn in a square of `size`.
void paintHandwritingIcon(const Cairo::RefPtr<Cairo::Context>& cr, HandwritingButton button, double size, Color c);

}  // namespace vokra
