// Time from exec to the first drawn frame: the vokra program next to a bare gtkmm window, both on one
// private X server with a window manager. The ratio of the two is the figure to watch.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

std::string gDisplay;
pid_t gXvfb = -1, gWm = -1;

pid_t spawn(const std::vector<std::string>& argv, int outFd = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (outFd >= 0) dup2(outFd, 1);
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
  gDisplay = ":" + std::string(buf).substr(0, std::string(buf).find('\n'));
  setenv("DISPLAY", gDisplay.c_str(), 1);
  gWm = spawn({"openbox", "--sm-disable"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// Runs `program` once; returns seconds until it printed its first-frame line.
double timeToFirstFrame(const std::string& program) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = spawn({program}, fds[1]);
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while (out.find("first frame drawn") == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<size_t>(n));
  }
  const auto end = std::chrono::steady_clock::now();
  close(fds[0]);
  stop(pid);
  if (out.find("first frame drawn") == std::string::npos) throw std::runtime_error(program + " drew no frame");
  return std::chrono::duration<double>(end - start).count();
}

void measure(benchmark::State& state, const std::string& program) {
  for (auto _ : state) state.SetIterationTime(timeToFirstFrame(program));
}

void BM_VokraFirstFrame(benchmark::State& state) { measure(state, VOKRA_BUNDLE_DIR "/vokra"); }
void BM_BareGtkmmWindowFirstFrame(benchmark::State& state) { measure(state, VOKRA_BENCH_DIR "/bare_window"); }

BENCHMARK(BM_BareGtkmmWindowFirstFrame)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VokraFirstFrame)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("VOKRA_ENGINE_TRACE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  startDisplay();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stop(gWm);
  stop(gXvfb);
  return 0;
}
