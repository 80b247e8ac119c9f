#pragma once
// The undersea duel's painters: the whole playing field from the duel state's object lists, the red
// and green edge glows, and the starfish of the heal prop. They only read the lists and keep nothing
// between frames; the frame step changes the lists in place, so the scene is painted on every frame.

#include <cairomm/context.h>

#include <vector>

#include "app/state/russia/russia_page_state.h"

namespace vokra {

// What one frame of the scene reads, borrowed from the state.
struct UnderseaScene {
  const std::vector<BubbleItem>& bubbles;
  const std::vector<PopParticle>& particles;
  const std::vector<FloatingText>& floatingTexts;
  const std::vector<GameProjectile>& projectiles;
  const std::vector<AmbientBubble>& ambientBubbles;
  double ceilingY = 0;  // no barrier at 0 or less
  double sceneClock = 0;

  static UnderseaScene of(const RussiaPageState& s, double ceilingY) {
    return {s.bubbles, s.particles, s.floatingTexts, s.projectiles, s.ambientBubbles, ceilingY, s.sceneClock};
  }
};

void paintUnderseaScene(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, const UnderseaScene& scene);

// A glow of `color` (0xAARRGGBB, alpha ignored) at `intensity` 0..1 along the four edges.
void paintEdgeGlow(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, DuelColor color, double intensity);
// The intensity a glow of strength v is drawn at: it pulses a little as it fades.
double edgeGlowIntensity(double v);

// A starfish fitted to the rectangle; the icon version shrinks its box by 0.14 of the shorter side.
void paintStarfish(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, DuelColor color);
void paintStarfishIcon(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, DuelColor color);

// Geometry the painter uses, open to checks.
struct PoppedRing {
  double radius, alpha;
};
PoppedRing poppedRingOf(double popProgress);
// Heading of a rocket along its flight arc, radians (0 = +x, growing clockwise on screen).
double rocketHeading(const GameProjectile& p);
struct StarfishArms {
  double length, width;
};
StarfishArms starfishArmsFor(double w, double h, bool icon);

}  // namespace vokra
