#pragma once
// The main of a benchmark that builds GTK widgets: without a display it runs itself again under
// xvfb-run; then it starts GTK and runs the benchmarks.

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "engine/skip_gl_probe.h"

namespace vokra::bench {

inline int runGuiBenchmarks(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                            const_cast<char*>("-screen 0 1600x900x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    return 1;
  }
  setenv("VOKRA_TEST", "1", 0);
  engine::skipGlProbe();  // as the app does
  gtk_init(nullptr, nullptr);
  Gtk::Main::init_gtkmm_internals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace vokra::bench
