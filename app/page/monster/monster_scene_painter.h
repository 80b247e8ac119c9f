#pragma once
// Paints the bridge-guard scene for the game's current state, once per frame, from bottom to top: the
// background, the side decks, the monsters far to near, the five pets, then the fruits, the word walls
// with their coins, the nuts, the hit stars and the tears. It keeps nothing of the game, only copies of
// its pictures at the sizes it draws them, the background with the decks at the area's size, and the
// blurred shapes (shadows, glows, stars) that cairo cannot blur itself.

#include <cairomm/refptr.h>

#include <functional>
#include <memory>
#include <string>

namespace Cairo {
class Context;
}

namespace vokra {

class BridgeGuardSim;
struct BridgeScreenMap;
struct BridgeSpriteImages;

class MonsterScenePainter {
 public:
  // The pictures stay with their owner, which outlives the painter.
  explicit MonsterScenePainter(const BridgeSpriteImages& images);
  ~MonsterScenePainter();
  MonsterScenePainter(const MonsterScenePainter&) = delete;
  MonsterScenePainter& operator=(const MonsterScenePainter&) = delete;

  // The scene over an area of `width` × `height` pixels mapped by `map`.
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height, const BridgeGuardSim& sim,
             const BridgeScreenMap& map);

  // Pixels held in the copies of the pictures, for tests of the cache's bound.
  std::size_t cachedSpritePixels() const;
  const BridgeSpriteImages& images() const { return _images; }

  struct Caches;  // opaque: the copies and surfaces kept between frames

 private:
  const BridgeSpriteImages& _images;
  std::unique_ptr<Caches> _caches;
};

// The game area's scene painter over the pictures of `assetsDir`, loaded at its first frame.
std::function<void(const Cairo::RefPtr<Cairo::Context>&, int, int, const BridgeGuardSim&, const BridgeScreenMap&)>
monsterScenePaint(std::string assetsDir);

}  // namespace vokra
