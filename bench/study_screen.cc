// One rebuild of the study page after an answer, as "⚡ [PERF] KivoPage.build" measures it: the page
// in a shown window under the display of the run (Xvfb in CI), over a session engine with the word
// "apple" on screen, switching between the unanswered state and the answered one (the answer seen,
// the word may be left, the FSRS result known). The budget is 16 ms, one frame.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <memory>

#include "app/page/kivo/kivo_page.h"
#include "app/page/kivo/kivo_page_parts.h"
#include "app/startup/audio_wiring.h"
#include "app/state/kivo/providers/kivo_notifier_provider.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

// Measures how long the study page takes to rebuild when its notifier switches between an
// unanswered and an answered state. The stub classes stand in for the notifier's collaborators:
// they do no real work, and getWord reports failure, so the word on screen comes from the states
// the benchmark sets. The page is shown once and warmed up; each iteration then sets a state,
// calls build() and passes the page's own lastBuildMs() to the library. The main loop gets its
// turn after each measurement, outside the reported time.
class NoSource final : public KivoStudySource {
 public:
  Task<Result<GetWordResult>> getWord(GetWordArgs) override { co_return Result<GetWordResult>("ERROR", "", false); }
  Task<std::optional<BatchPhaseProgress>> getBatchPhaseProgress(std::string, std::string) override {
    co_return std::nullopt;
  }
  Task<Result<void>> completeListStepForCurrentBatch() override { co_return Result<void>("SUCCESS", std::nullopt, true); }
  Task<void> markWordAsMastered(LearningWordVo) override { co_return; }
  Task<Result<std::vector<std::int64_t>>> prepareForStudy(bool) override {
    co_return Result<std::vector<std::int64_t>>("SUCCESS", std::nullopt, true, std::vector<std::int64_t>{0, 0});
  }
  Task<void> saveHistoryFSRSUpdate(LearningWordVo, FsrsRating, FSRSItem, FSRSItem) override { co_return; }
};
class NoNavigator final : public KivoNavigator {
 public:
  void push(std::string_view, std::any) override {}
  void go(std::string_view, std::any) override {}
  void replace(std::string_view, std::any) override {}
};
class NoToasts final : public KivoToasts {
 public:
  void info(const std::string&) override {}
  void error(const std::string&) override {}
  void infoFor(const std::string&, std::chrono::milliseconds) override {}
};
class NoAudio final : public KivoAudio {
 public:
  void registerNotifier(const void*, std::string) override {}
  void setKeepMicWarm(bool) override {}
  Task<void> configureSession() override { co_return; }
  Task<void> cancelPlayback() override { co_return; }
  Task<void> syncHardwareIntent(const void*, bool, bool, AsrLanguage, std::vector<std::string>, bool) override {
    co_return;
  }
  Task<void> playWordAndSentence(const WordVo&, bool, bool, std::optional<std::string>) override { co_return; }
  void playAssetSoundConcurrent(std::string, double, double) override {}
  void scheduleCleanupBeforeNextPlayback(Task<void>) override {}
  Task<void> playWordSound(const WordVo&) override { co_return; }
  bool isRecording() const override { return false; }
};
class NoRecognizer final : public KivoRecognizer {
 public:
  void addStateListener(const void*, std::function<void(AsrState)>) override {}
  void removeStateListener(const void*) override {}
  Task<void> initAsr(std::function<void(const std::string&)>) override { co_return; }
  Task<std::optional<std::string>> stopAsr() override { co_return std::nullopt; }
  Task<void> updateLanguage(AsrLanguage) override { co_return; }
  bool modelsLoaded() const override { return true; }
};

void BM_KivoPageBuildAfterAnswer(benchmark::State& bench) {
  // The stubs are static, so they outlive the provider, window and page, which end with this
  // function.
  static NoSource source;
  static NoNavigator router;
  static NoToasts toasts;
  static NoAudio audio;
  static NoRecognizer recognizer;
  KivoNotifierProvider provider([] {
    return std::make_shared<KivoNotifier>(KivoNotifier::Collaborators{
        .scheduler = Scheduler::mainLoop(), .study = source, .router = router, .toasts = toasts, .audio = audio,
        .recognizer = recognizer});
  });
  KivoPageHooks hooks;
  hooks.closePage = [] {};
  Gtk::Window window;
  window.set_default_size(600, 820);
  // Both installs come before kivoPageRegions() is called, because the page is created from what
  // that call returns.
  installAudioWiring();    // the study audio the question region reads its playback state from
  installKivoPageParts();  // the answer region the app puts under the frame
  auto* page = Gtk::make_managed<KivoPage>(provider, kivoPageRegions(), hooks);
  window.add(*page);
  window.show_all();
  auto& state = page->state();
  auto& notifier = state.notifier();

  auto word = std::make_shared<WordVo>();
  word->id = "w-apple";
  word->spell = "apple";
  auto result = std::make_shared<GetWordResult>();
  result->stepIndex = 0;
  result->progress = std::vector<std::int64_t>{3, 20};
  const KivoState answering = notifier.state().copyWith(
      {.dataLoaded = true, .currentGetWordResult = result, .word = word,
       .wordWrapper = std::make_shared<WordWrapper>(word), .studyStep = std::string("En2Ch"), .groupStepNo = 1,
       .groupStepPosition = 3, .groupStepTotal = 10, .groupStepTrackName = std::string("新词测评")});
  FSRSItem item;
  item.scheduledDays = 3;
  // Copied from answering, so the two states share word, result and step, and differ in these four
  // fields alone.
  const KivoState answered = answering.copyWith(
      {.hasFinishedAnswering = true, .canLeaveCurrWord = true, .fsrsItem = item, .lastFsrsRating = FsrsRating::good});
  // Shows the unanswered state and runs the main loop for 50 ms, which keeps work done at first
  // display out of the measurements. The first iteration sets answered, so it starts with a real
  // change.
  notifier.setState(answering);
  state.build();
  engine::iterateFor(std::chrono::milliseconds(50));

  bool toAnswered = true;
  double total = 0;
  for (auto _ : bench) {
    notifier.setState(toAnswered ? answered : answering);
    state.build();
    // The library expects seconds: a build of 8 ms is passed as 0.008.
    bench.SetIterationTime(state.lastBuildMs() / 1000.0);
    total += state.lastBuildMs();
    // The 200 iterations alternate, giving 100 builds towards the answered state and 100 back;
    // build_ms is the mean over both directions.
    toAnswered = !toAnswered;
    bench.PauseTiming();
    engine::iterateFor(std::chrono::milliseconds(2));  // the queued rebuild and the frame, untimed
    bench.ResumeTiming();
  }
  bench.counters["build_ms"] = total / static_cast<double>(bench.iterations());
  bench.counters["budget_ms"] = 16;
  // Releases the managed page while the provider and the notifier's stubs still exist.
  window.remove();
}
// With a fixed count the library needs no trial runs to find one, so a single window serves all
// 200 iterations. UseManualTime reports the values given to SetIterationTime instead of the loop's
// own clock.
BENCHMARK(BM_KivoPageBuildAfterAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  // gtk_init takes GTK's own options out of argv before the benchmark library parses the rest, and
  // it ends the program when no display can be opened. Being the C call, it does not set up the
  // C++ wrappers, so init_gtkmm_internals has to follow before a gtkmm widget is made.
  gtk_init(&argc, &argv);
  Gtk::Main::init_gtkmm_internals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
