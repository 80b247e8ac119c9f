/*
 * Prepares the process environment before any unit test body runs.
 */
#include <gtest/gtest.h>

#include "tests/support/test_env.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vokra::test::prepareProcess();
  return RUN_ALL_TESTS();
}
