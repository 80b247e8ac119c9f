#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/skip_gl_probe.h"
#include "tests/support/test_env.h"

int main(int argc, char** argv) {
  // GoogleTest removes its own flags from argv; a re-run needs them all.
  std::vector<std::string> original(argv, argv + argc);
  testing::InitGoogleTest(&argc, argv);
  const bool listing = testing::GTEST_FLAG(list_tests);
  if (!listing) {
    std::vector<char*> args;
    for (auto& a : original) args.push_back(a.data());
    // Without a display, run again under a virtual one so that ctest behaves the same everywhere.
    vokra::test::reexecUnderXvfbIfNeeded(static_cast<int>(args.size()), args.data());
  }
  vokra::test::prepareProcess();
  if (!listing) {
    vokra::engine::skipGlProbe();  // as the app does
    gtk_init(&argc, &argv);
    Gtk::Main::init_gtkmm_internals();
  }
  return RUN_ALL_TESTS();
}
