// The word starfield at 3000 (the default) and 6000 (the most) words: one frame planned and painted on
// a 1280 × 800 image surface as the page paints its canvas while the cloud turns (goal 10 ms at 6000),
// the plan alone, and a load of 6000 words with embeddings from a database file through the projection
// and normalisation to the new cloud (goal 300 ms).
#include <benchmark/benchmark.h>
#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <pangomm/init.h>

#include <nlohmann/json.hpp>
#include <random>

#include "app/db/dao/words_dao.h"
#include "app/page/admin/word_starfield/starfield_painter.h"
#include "app/services/embedding/pca_projection_service.h"
#include "app/state/admin/word_starfield/word_starfield_state.h"
#include "bench/support/bench_db.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

constexpr double kW = 1280, kH = 800;

// Synthetic input shared by the paint and plan cases. `neighbors` belongs to point 0 of `points`,
// so it has to be computed again if the points or the selected index change.
struct Cloud {
  std::vector<StarfieldPoint> points;
  std::vector<BackgroundStar> stars;
  std::vector<std::size_t> neighbors;
};

// The fixed seed gives every run the same cloud for a given `n`. Words and background stars draw
// from one generator in turn, so changing `n` or the draws per word also changes the stars. Point
// 0 is the selected one, so `n` must be at least 1.
Cloud cloud(std::size_t n) {
  std::mt19937 random(11);
  std::normal_distribution<double> spread(0, 1);
  std::vector<ProjectedWord> words;
  for (std::size_t i = 0; i < n; ++i)
    words.push_back({"w" + std::to_string(i), "word" + std::to_string(i), 0, {spread(random), spread(random), spread(random)}});
  Cloud c{normaliseStarfield(words), {}, {}};
  std::uniform_real_distribution<double> u(0, 1);
  c.stars = makeBackgroundStars([&] { return u(random); });
  // Uses the normalised points, and index 0 has to match `selected` in `viewOf`.
  c.neighbors = nearestStarfieldPoints(c.points, 0);
  return c;
}

// The view borrows the address of `c.neighbors`, so the cloud must outlive it; passing a temporary
// `Cloud` would leave the pointer dangling.
StarfieldView viewOf(const Cloud& c, double yaw) {
  return {.rotationX = 0.3, .rotationY = yaw, .zoom = 1, .focalLength = 400, .selected = 0, .neighbors = &c.neighbors,
          .showConnections = true};
}

void BM_StarfieldFrame(benchmark::State& st) {
  Cloud c = cloud(static_cast<std::size_t>(st.range(0)));
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, kW, kH);
  auto cr = Cairo::Context::create(surface);
  StarfieldPainter painter;
  double yaw = 0.5;
  for (auto _ : st) {
    // Covers the previous frame, since all iterations paint on the same surface.
    cr->set_source_rgb(0.02, 0.02, 0.05);
    cr->paint();
    painter.paint(cr, c.points, c.stars, viewOf(c, yaw), kW, kH);
    // Finishes any pending drawing inside the timed iteration.
    surface->flush();
    yaw += 0.0015;  // as the auto-rotation turns it frame by frame
  }
  // Read after the loop, so `drawn` describes the last frame alone, at the final yaw.
  st.counters["drawn"] = static_cast<double>(painter.lastFrame().points.size());
  st.counters["stamps"] = static_cast<double>(painter.stampCount());
}
BENCHMARK(BM_StarfieldFrame)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

void BM_StarfieldPlan(benchmark::State& st) {
  Cloud c = cloud(static_cast<std::size_t>(st.range(0)));
  // One frame object serves all iterations, which keeps its construction out of the timing.
  StarfieldFrame frame;
  double yaw = 0.5;
  for (auto _ : st) {
    planStarfieldFrame(c.points, c.stars, viewOf(c, yaw), kW, kH, frame);
    benchmark::DoNotOptimize(frame.points.data());
    // The same start and step as in the paint case, so iteration i plans the view at 0.5 + 0.0015
    // × i in both.
    yaw += 0.0015;
  }
}
BENCHMARK(BM_StarfieldPlan)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

// A database of `n` words with seeded random signatures, plus a projection config as JSON text
// whose dimensions fit those signatures.
struct EmbeddedWords : bench::BenchDb {
  explicit EmbeddedWords(std::size_t n) {
    std::mt19937 random(5);
    const DateTime t = DateTime::fromMillisecondsSinceEpoch(1714523400000);
    std::vector<Word> words;
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<std::uint8_t> v(PcaProjection::kSignatureBytes);
      for (auto& b : v) b = static_cast<std::uint8_t>(random());
      words.push_back(Word{.id = "w" + std::to_string(i), .popularity = static_cast<std::int64_t>(i),
                           .spell = "word" + std::to_string(i), .embedding1bit = v, .createTime = t, .updateTime = t});
    }
    db->words().insertAll(words, db::InsertMode::insertOrReplace);
    nlohmann::json config = {{"mean", nlohmann::json::array()}, {"components", nlohmann::json::array()}};
    std::normal_distribution<double> weight(0, 0.05);
    for (std::size_t i = 0; i < PcaProjection::kBits; ++i) {
      // Uniformly random bytes set each bit half the time, so 0.5 is the expected mean of every
      // bit.
      config["mean"].push_back(0.5);
      // One row per signature bit, with three weights for the three coordinates.
      config["components"].push_back({weight(random), weight(random), weight(random)});
    }
    configText = config.dump();
  }
  std::string configText;
};

void BM_StarfieldLoad6000(benchmark::State& st) {
  EmbeddedWords fixture(6000);
  auto db = fixture.db;
  // The config callback refers to `fixture`, which therefore has to be declared before `pca` and
  // outlive it.
  PcaProjectionService pca({.database = [db] { return db; }, .readDefaultConfig = [&] { return fixture.configText; }});
  // Done ahead of the loop so that the first timed load doesn't pay for initialisation.
  engine::runUntilComplete(pca.ensureInitialized(), std::chrono::seconds(60));
  WordStarfieldState::Deps d;
  d.isAdmin = [] { return true; };
  d.readWords = [db](int limit) { return db->dao<WordsDao>().getWordsWithCoordinates(limit); };
  d.projection = [&pca]() -> PcaProjectionService& { return pca; };
  auto state = std::make_shared<WordStarfieldState>(std::move(d));
  // Must precede the first load: at the default of 3000 the check for 6000 points would fail.
  state->setMaxParticles(6000);
  for (auto _ : st) {
    engine::runUntilComplete(state->loadData(), std::chrono::seconds(60));
    // A load that came back short would otherwise be reported as a fast one.
    if (state->points().size() != 6000) st.SkipWithError("the load did not make 6000 points");
  }
}
// Wall time, because the calling thread's CPU time would leave out waiting and work done on other
// threads.
BENCHMARK(BM_StarfieldLoad6000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Pango's wrappers need their library started; no display is needed.
int main(int argc, char** argv) {
  Pango::init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
