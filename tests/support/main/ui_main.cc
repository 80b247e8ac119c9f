#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "engine/skip_gl_probe.h"
#include "tests/support/test_env.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const bool listing = testing::GTEST_FLAG(list_tests);
  vokra::test::prepareProcess();
  if (listing) return RUN_ALL_TESTS();
  // Each screen test process has an X server of its own: the pointer, the keyboard focus and the
  // clipboard are the test's alone, as they are a person's.
  std::optional<vokra::test::XServer> display;
  display.emplace(false);
  setenv("DISPLAY", display->display().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  // The plain input method: a key's character is committed as it comes, whichever character it is.
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  vokra::engine::skipGlProbe();  // as the app does
  gtk_init(&argc, &argv);
  Gtk::Main::init_gtkmm_internals();
  const int result = RUN_ALL_TESTS();
  // The connection goes before its server does, or the toolkit would take the lost server for a crash.
  gdk_display_close(gdk_display_get_default());
  display.reset();
  return result;
}
