#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "tests/support/test_env.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Without a display, run again under a virtual one so that ctest behaves the same everywhere.
  if (!testing::GTEST_FLAG(list_tests)) vokra::test::reexecUnderXvfbIfNeeded(argc, argv);
  vokra::test::prepareProcess();
  gtk_init(&argc, &argv);
  return RUN_ALL_TESTS();
}
