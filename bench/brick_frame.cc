// One frame of the falling-brick field at 1280×720: the frame step's share of moving dots, particles
// and the brick, then the painter over a full stack of ten worded rows, a falling brick and 28
// explosion particles, on an image surface as the screen paints its drawing area. The goal is 4 ms.
#include <benchmark/benchmark.h>
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <glibmm/init.h>
#include <pangomm/wrap_init.h>

#include <cmath>

#include "app/page/brick/brick_scene_painter.h"

namespace {

void BM_BrickFrame(benchmark::State& st) {
  using namespace vokra;
  const double w = 1280, h = 720;
  const BrickLayout layout = BrickLayout::of({w, h, 0, 0});
  std::vector<BrickAmbientParticle> ambient;
  for (int i = 0; i < 24; ++i)
    ambient.push_back({.x = std::fmod(i * 97.0, w), .y = std::fmod(i * 131.0, h), .radius = 1.5 + i % 3, .fallSpeed = 20,
                       .alpha = 0.3});
  std::vector<BrickItem> bricks = {
      {.word = "extraordinary", .x = w / 2, .y = layout.spawnY, .baseX = w / 2, .color = 0xFF6366F1}};
  std::vector<BrickParticle> particles;
  for (int i = 0; i < 28; ++i)
    particles.push_back({.x = w / 2, .y = 200, .vx = std::cos(i) * 120, .vy = std::sin(i) * 120, .radius = 2.0 + i % 3,
                         .color = 0xFFF472B6, .life = 0.6, .maxLife = 0.8});
  std::vector<BrickFloatingText> texts = {{.x = w / 2, .y = 160, .text = "连击 +3", .color = 0xFF38BDF8, .alpha = 0.8}};
  std::vector<BrickStackRow> rows;
  for (int i = 0; i < BrickPageState::kMaxRows; ++i)
    rows.push_back({"vocabulary" + std::to_string(i), BrickPageState::brickColor(i)});
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
  auto cr = Cairo::Context::create(surface);
  const double dt = 1.0 / 60;
  for (auto _ : st) {
    for (auto& d : ambient) d.y = std::fmod(d.y + d.fallSpeed * dt, h);
    for (auto& p : particles) {
      p.x += p.vx * dt;
      p.y += p.vy * dt;
      p.vy += 120 * dt;
    }
    bricks[0].y = std::fmod(bricks[0].y + layout.fallSpeed() * dt, layout.groundY);
    BrickScene scene{ambient, bricks, particles, texts, rows};
    scene.groundY = layout.groundY;
    scene.rowHeight = layout.rowHeight;
    scene.rows = static_cast<int>(rows.size());
    scene.opponentStack = 4;
    scene.myWord = scene.opponentWord = "extraordinary";
    scene.opponentName = "砖友";
    scene.myWordNumber = scene.opponentWordNumber = 12;
    scene.brickFalling = scene.battle = true;
    paintBrickScene(cr, w, h, scene);
    surface->flush();
  }
}
BENCHMARK(BM_BrickFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Glib::init();
  Pango::wrap_init();  // the painter lays out its texts through pangomm
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
