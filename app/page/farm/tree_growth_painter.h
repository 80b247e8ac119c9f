#pragma once
// The farm scene's picture. The canvas is 100 scene areas on each axis, far beyond any surface Cairo can
// hold, so the painter never gets one: it draws through the view matrix straight onto the viewport and
// leaves out what lies outside it.

#include <cairomm/context.h>

#include "app/state/farm/plant_growth_scene_state.h"
#include "app/util/view_matrix.h"

namespace vokra {

class TreeGrowthPainter {
 public:
  explicit TreeGrowthPainter(const TreeGrowthInputs& inputs) : _in(inputs) {}

  // `view` maps the canvas (`canvasWidth` × `canvasHeight`) onto the viewport.
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, const ViewMatrix& view, double viewportWidth,
             double viewportHeight, double canvasWidth, double canvasHeight) const;

 private:
  TreeGrowthInputs _in;
};

}  // namespace vokra
