#pragma once
// The falling-brick play field in one pass: background, grid, dots, the learner's stack, an HP rail with
// its name box on each side, the danger line, the brick, particles and floating texts. It reads a
// snapshot made fresh for every frame and keeps nothing between frames.

#include <cairomm/context.h>

#include <string>
#include <vector>

#include "app/state/brick/brick_page_state.h"

namespace vokra {

// What one frame of the field reads; the lists are borrowed from the state.
struct BrickScene {
  const std::vector<BrickAmbientParticle>& ambient;
  const std::vector<BrickItem>& bricks;
  const std::vector<BrickParticle>& particles;
  const std::vector<BrickFloatingText>& floatingTexts;
  const std::vector<BrickStackRow>& stackRows;
  double groundY = 0, rowHeight = 0;
  int rows = 0;
  int opponentStack = 0;  // 0..10
  std::string myWord, opponentWord, opponentName;
  int myWordNumber = 1, opponentWordNumber = 1;
  bool brickFalling = false;
  bool battle = false;

  // The learner's word falls back to the current spelling, then "…"; "练习" names a lone practice's rail.
  static BrickScene of(const BrickPageState& s);
};

void paintBrickScene(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, const BrickScene& scene);

// Geometry the painter uses, open to checks.
struct BrickRailGeometry {
  double x, top, height;
};
// The rail of a side (left = the learner's) for a screen `w` wide; height 0 when nothing is drawn.
BrickRailGeometry brickRailOf(bool left, double w, double groundY, double rowHeight);
// Horizontal shake of a brick, in pixels.
double brickShakeOf(const BrickItem& b);

}  // namespace vokra
