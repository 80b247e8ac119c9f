// One frame of the bridge guard at 1280 × 720 with the pictures the build drew: 16 monsters on the
// bridge (two of them crying), the five pets, 30 nuts in flight and 10 hit stars, painted on an image
// surface as the game area paints its drawing area. The goal is 8 ms.
#include <benchmark/benchmark.h>
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdkmm/wrap_init.h>
#include <giomm/init.h>
#include <glibmm/init.h>

#include <cmath>
#include <cstdint>

#include "app/state/monster/bridge_scene.h"
#include "app/page/monster/monster_scene_painter.h"
#include "app/page/monster/monster_sprite.h"

namespace {

using namespace vokra;

void BM_BridgeGuardFrame(benchmark::State& st) {
  std::int64_t now = 100000;
  BridgeGuardSim sim({[&] { return now; }, [] { return true; }, {}});
  auto& mobs = sim.mobs();
  for (std::size_t i = 0; i < mobs.size(); ++i) {
    mobs[i].delay = 0;
    mobs[i].progress = 120 + 40.0 * static_cast<double>(i);
    if (i == 3 || i == 9) {
      mobs[i].state = "cry";
      mobs[i].stateTimer = 0.4;
      mobs[i].hits = 3;
      mobs[i].sinceHit = 0.3;
    }
  }
  for (int i = 0; i < 30; ++i)
    sim.nuts().push_back({900.0 - 28 * i, 80, -0.3 + 0.02 * i, _scaleAtGround(900)});
  for (int i = 0; i < 10; ++i) sim.stars().push_back({500.0 + 90 * i, 300.0 + 30 * (i % 4), i % 3 == 0, 0.03 * (i + 1)});

  MonsterScenePainter painter(BridgeSpriteImages::preload(VOKRA_BUNDLE_DIR "/assets"));
  const int w = 1280, h = 720;
  const auto map = BridgeScreenMap::forArea(w, h);
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, w, h);
  auto cr = Cairo::Context::create(surface);
  const double dt = 1.0 / 60;
  painter.paint(cr, w, h, sim, map);  // the pictures at their first sizes, as the game's first frame makes them
  for (auto _ : st) {
    // A frame's worth of movement: the monsters walk and cycle their legs, the nuts fly on.
    for (auto& m : mobs) {
      m.progress += 50 * dt;
      if (m.progress > 900) m.progress = 120;
      m.walkClock += dt;
      if (m.state == "cry") m.stateTimer = std::fmod(m.stateTimer + dt, 0.8);
    }
    for (auto& n : sim.nuts()) n.ground = n.ground < 60 ? 900 : n.ground - 420 * dt;
    for (auto& s : sim.stars()) s.age = std::fmod(s.age + dt, 0.42);
    painter.paint(cr, w, h, sim, map);
    surface->flush();
  }
}
BENCHMARK(BM_BridgeGuardFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Glib::init();
  Gio::init();
  Gdk::wrap_init();  // the pictures are read as pixbufs
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
