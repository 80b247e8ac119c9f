#pragma once
// The farm scene's picture: the scene's display list turned into pixels. The canvas is 100 scene areas on
// each axis, far beyond any surface Cairo can hold, so the painter never gets one: it draws through the
// view matrix straight onto the viewport and leaves out every shape whose bounds miss it.

#include <cairomm/context.h>

#include <cstddef>

#include "app/state/farm/tree_growth_scene.h"
#include "app/util/view_matrix.h"

namespace vokra {

class TreeGrowthPainter {
 public:
  explicit TreeGrowthPainter(const TreeGrowthInputs& inputs = {}) : _in(inputs) {}

  void setInputs(const TreeGrowthInputs& inputs) { _in = inputs; }

  // `view` maps the canvas (`canvasWidth` × `canvasHeight`) onto the viewport. The list is built afresh
  // on each paint, into storage the painter keeps. Returns how many primitives it drew.
  std::size_t paint(const Cairo::RefPtr<Cairo::Context>& cr, const ViewMatrix& view, double viewportWidth,
                    double viewportHeight, double canvasWidth, double canvasHeight);

  // Draws a built list; returns how many of its primitives it drew.
  static std::size_t paintList(const Cairo::RefPtr<Cairo::Context>& cr, const FarmDisplayList& list,
                               const ViewMatrix& view, double viewportWidth, double viewportHeight);

  // The list of the last paint.
  const FarmDisplayList& lastList() const { return _list; }

 private:
  TreeGrowthInputs _in;
  FarmDisplayList _list;
};

}  // namespace vokra
