// One frame of the undersea duel's scene at 1280×720: three bubbles, 200 particles, two rockets in
// flight, floating labels and the ambient bubbles, painted on an image surface as the screen paints
// its drawing area. The goal is 6 ms, well under the 0.1 s at which the duel drops a frame.
#include <benchmark/benchmark.h>
#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <glibmm/init.h>
#include <pangomm/wrap_init.h>

#include <cmath>

#include "app/page/russia/undersea_painters.h"

namespace {

void BM_UnderseaFrame(benchmark::State& st) {
  using namespace vokra;
  const double w = 1280, h = 720;
  std::vector<BubbleItem> bubbles;
  for (int i = 0; i < 3; ++i)
    bubbles.push_back({.text = i == 1 ? "extraordinary" : "ocean", .x = 320.0 + 320 * i, .y = 500.0 - 60 * i,
                       .color = i == 0 ? 0xFF38BDF8u : i == 1 ? 0xFFF472B6u : 0xFFFBBF24u});
  std::vector<PopParticle> particles;
  for (int i = 0; i < 200; ++i)
    particles.push_back({.x = std::fmod(i * 37.0, w), .y = std::fmod(i * 53.0, h), .size = 2.0 + i % 3,
                         .color = 0xFF34D399, .life = 0.6, .maxLife = 1.0});
  std::vector<GameProjectile> projectiles = {
      {.type = ProjectileType::mine, .x = 900, .y = 400, .startX = 1244, .startY = 690, .endX = 960, .endY = 80, .progress = 0.4},
      {.type = ProjectileType::penaltyMissile, .x = 600, .y = 120, .startX = 960, .startY = 80, .endX = 358, .endY = 80, .progress = 0.6}};
  std::vector<FloatingText> texts = {{.x = 920, .y = 95, .text = "🚀 导弹轰击 对手 -1 HP!", .color = 0xFFF87171, .life = 0.8}};
  std::vector<AmbientBubble> ambient;
  for (int i = 0; i < 35; ++i)
    ambient.push_back({.x = std::fmod(i * 97.0, w), .y = std::fmod(i * 131.0, h), .radius = 1.5 + i % 4, .alpha = 0.4});
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
  auto cr = Cairo::Context::create(surface);
  double clock = 0;
  for (auto _ : st) {
    // The frame step's share: everything moves a little, as the duel's step moves it in place.
    clock += 2.2 / 60;
    for (auto& p : particles) p.y -= 0.5;
    for (auto& a : ambient) a.y -= 0.3;
    for (auto& b : bubbles) b.y -= 0.4;
    paintUnderseaScene(cr, w, h, {bubbles, particles, texts, projectiles, ambient, 146, clock});
    surface->flush();
  }
}
BENCHMARK(BM_UnderseaFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Glib::init();
  Pango::wrap_init();  // the painter lays out its texts through pangomm
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
