// Time from exec to the first drawn frame: the vokra program next to a bare gtkmm window, both on one
// private X server with a window manager. The ratios of the two are the figures to watch:
//   cold  a new HOME, so the start writes the prepopulated database;
//   warm  a HOME whose database an earlier start left behind;
//   cold GStreamer registry  warm, with an empty registry cache file (a first start on a new machine).
// Each program runs with a HOME of its own, never the caller's. VOKRA_BENCH_VOKRA names another vokra
// program to time (another build); VOKRA_BENCH_BEFORE names one more, timed cold and warm in the same run
// as "before", so that two builds are compared under the same load.
// Every start of vokra is paired with a start of the bare window (without its GL probe) right before or
// after it, in turn. The machine's speed drifts over a run by more than the budget's margin; within a
// pair it hardly does, so the budget is held against the median of the pairs' ratios.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

const std::string kVokra = std::getenv("VOKRA_BENCH_VOKRA") ? std::getenv("VOKRA_BENCH_VOKRA") : VOKRA_BUNDLE_DIR "/vokra";
const char* const kBefore = std::getenv("VOKRA_BENCH_BEFORE");
const std::string kBare = VOKRA_BENCH_DIR "/bare_window";
constexpr const char* kFirstFrame = "first frame drawn";
constexpr const char* kStartupDone = "首帧回调完毕";  // the deferred start-up has finished

constexpr double kBudgetRatio = 1.3;

pid_t gXvfb = -1, gWm = -1;
std::map<std::string, std::vector<double>> gSamples;     // seconds per case
std::map<std::string, std::vector<double>> gPairRatios;  // per case: its time over the floor's next to it

pid_t spawn(const std::vector<std::string>& argv, int outFd = -1, const Env& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (outFd >= 0) dup2(outFd, 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

void startDisplay() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  gXvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x900x24", "-nolisten", "tcp"});
  close(fds[1]);
  char buf[32] = {};
  if (read(fds[0], buf, sizeof buf - 1) <= 0) throw std::runtime_error("Xvfb did not start");
  close(fds[0]);
  const std::string display = ":" + std::string(buf).substr(0, std::string(buf).find('\n'));
  setenv("DISPLAY", display.c_str(), 1);
  gWm = spawn({"openbox", "--sm-disable"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// A fresh directory, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vokra-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    _path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(_path, ec);
  }
  const std::string& path() const { return _path; }

 private:
  std::string _path;
};

Env homeEnv(const std::string& home) {
  return {{"HOME", home},
          {"XDG_DATA_HOME", home + "/.local/share"},
          {"XDG_CACHE_HOME", home + "/.cache"},
          {"XDG_CONFIG_HOME", home + "/.config"}};
}

// Nanoseconds the process `pid` has run on a processor so far, over all its threads; 0 when unknown.
std::uint64_t runTimeNs(pid_t pid) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    if (FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r")) {
      unsigned long long ns = 0;
      if (std::fscanf(f, "%llu", &ns) == 1) total += ns;
      std::fclose(f);
    }
  }
  return total;
}

// Waits until the X server and the window manager are idle, so that what they still do for a program
// just stopped (its last frames, its windows going) is not counted in the next program's start.
void awaitIdleDisplay() {
  constexpr auto kStep = std::chrono::milliseconds(10);
  constexpr std::uint64_t kIdleNs = 300'000;  // busy for less than 3% of a step
  std::uint64_t last = runTimeNs(gXvfb) + runTimeNs(gWm);
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(kStep);
    const std::uint64_t now = runTimeNs(gXvfb) + runTimeNs(gWm);
    if (now - last < kIdleNs) return;
    last = now;
  }
}

// Runs `program` until its output holds `until`; returns the seconds that took.
double runUntil(const std::string& program, const Env& env, const std::string& until) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = spawn({program}, fds[1], env);
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while (out.find(until) == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<size_t>(n));
  }
  const auto end = std::chrono::steady_clock::now();
  close(fds[0]);
  stop(pid);
  awaitIdleDisplay();
  if (out.find(until) == std::string::npos) throw std::runtime_error(program + " never printed: " + until);
  return std::chrono::duration<double>(end - start).count();
}

void record(benchmark::State& state, const std::string& name, double seconds) {
  state.SetIterationTime(seconds);
  gSamples[name].push_back(seconds);
}

Env noGlProbe(Env env) {
  env["GDK_GL"] = "disable";
  return env;
}

// The fair floor's own HOME, shared by every pair.
const TempDir& floorHome() {
  static TempDir home;
  return home;
}

// Times `program` next to a start of the bare window without its GL probe, the floor first in every
// other pair, and keeps the pair's ratio under `name`.
void recordPaired(benchmark::State& state, const std::string& name, const std::string& program, const Env& env) {
  static unsigned pairs = 0;
  const bool floorFirst = pairs++ % 2 == 0;
  const Env floorEnv = noGlProbe(homeEnv(floorHome().path()));
  double floor = 0;
  if (floorFirst) floor = runUntil(kBare, floorEnv, kFirstFrame);
  const double seconds = runUntil(program, env, kFirstFrame);
  if (!floorFirst) floor = runUntil(kBare, floorEnv, kFirstFrame);
  record(state, name, seconds);  // the time reported is set by hand: the floor's runs are not in it
  gPairRatios[name].push_back(seconds / floor);
}

void BM_BareGtkmmWindowFirstFrame(benchmark::State& state) {
  TempDir home;
  for (auto _ : state) record(state, "bare", runUntil(kBare, homeEnv(home.path()), kFirstFrame));
}

// The same window with the OpenGL probe skipped, as the vokra program skips it: the floor without it.
void BM_BareGtkmmWindowNoGlProbeFirstFrame(benchmark::State& state) {
  TempDir home;
  const Env env = noGlProbe(homeEnv(home.path()));
  for (auto _ : state) record(state, "bare, no GL probe", runUntil(kBare, env, kFirstFrame));
}

void BM_VokraColdFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TempDir home;
    state.ResumeTiming();
    recordPaired(state, "cold", kVokra, homeEnv(home.path()));
  }
}

// A HOME that a complete earlier start of `program` has set up (database written and checked).
const TempDir& warmHome(const std::string& program = kVokra) {
  static std::map<std::string, TempDir> homes;
  auto [it, made] = homes.try_emplace(program);
  if (made) runUntil(program, homeEnv(it->second.path()), kStartupDone);
  return it->second;
}

void BM_VokraWarmFirstFrame(benchmark::State& state) {
  const Env env = homeEnv(warmHome().path());
  for (auto _ : state) recordPaired(state, "warm", kVokra, env);
}

void BM_BeforeColdFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TempDir home;
    state.ResumeTiming();
    recordPaired(state, "before cold", kBefore, homeEnv(home.path()));
  }
}

void BM_BeforeWarmFirstFrame(benchmark::State& state) {
  const Env env = homeEnv(warmHome(kBefore).path());
  for (auto _ : state) recordPaired(state, "before warm", kBefore, env);
}

void BM_VokraColdGstRegistryFirstFrame(benchmark::State& state) {
  Env env = homeEnv(warmHome().path());
  for (auto _ : state) {
    state.PauseTiming();
    TempDir registry;
    env["GST_REGISTRY"] = registry.path() + "/registry.bin";
    state.ResumeTiming();
    recordPaired(state, "cold GStreamer registry", kVokra, env);
  }
}

BENCHMARK(BM_BareGtkmmWindowFirstFrame)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGtkmmWindowNoGlProbeFirstFrame)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VokraColdFirstFrame)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VokraWarmFirstFrame)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VokraColdGstRegistryFirstFrame)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Medians against the bare window's, with and without its OpenGL probe, for every vokra case that ran.
void printRatios() {
  auto floorOf = [](const char* name) {
    auto it = gSamples.find(name);
    return it == gSamples.end() || it->second.empty() ? 0.0 : median(it->second);
  };
  const double floor = floorOf("bare"), noGl = floorOf("bare, no GL probe");
  if (floor <= 0) return;
  std::printf("\nmedian first frame, bare window: %.1f ms", floor * 1000);
  if (noGl > 0) std::printf(", without its GL probe: %.1f ms", noGl * 1000);
  std::printf("\n");
  for (const char* name : {"cold", "warm", "cold GStreamer registry", "before cold", "before warm"}) {
    const double m = floorOf(name);
    if (m <= 0) continue;
    std::printf("%-24s %7.1f ms  %.2fx the bare window", name, m * 1000, m / floor);
    if (noGl > 0) std::printf(", %.2fx it without its GL probe", m / noGl);
    std::printf("\n");
  }
  // The fair floor skips the GL probe, as the app does. The verdict is the median of the pairs' ratios.
  std::printf("\nfirst frame against the bare window without its GL probe started next to it, median of the pairs' "
              "ratios: budget %.1fx\n",
              kBudgetRatio);
  for (const char* name : {"cold", "warm", "cold GStreamer registry", "before cold", "before warm"}) {
    auto it = gPairRatios.find(name);
    if (it == gPairRatios.end() || it->second.empty()) continue;
    const double ratio = median(it->second);
    std::printf("  %-24s %.2fx over %zu pairs", name, ratio, it->second.size());
    if (std::string_view(name) == "cold" || std::string_view(name) == "warm")
      std::printf("  budget %.1fx: %s", kBudgetRatio, ratio <= kBudgetRatio ? "held" : "NOT held");
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("VOKRA_ENGINE_TRACE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  startDisplay();
  // Repeated runs of the cases interleave, so that a change in the machine's load spreads over all of
  // them instead of skewing one ratio. Flags on the command line come later and win.
  std::vector<char*> args{argv[0]};
  std::string repetitions = "--benchmark_repetitions=4", interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(repetitions.data());
  args.push_back(interleave.data());
  args.insert(args.end(), argv + 1, argv + argc);
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  if (kBefore) {
    benchmark::RegisterBenchmark("BM_BeforeColdFirstFrame", BM_BeforeColdFirstFrame)
        ->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BeforeWarmFirstFrame", BM_BeforeWarmFirstFrame)
        ->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatios();
  stop(gWm);
  stop(gXvfb);
  return 0;
}
