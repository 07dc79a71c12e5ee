// The main of the engine's test programs: the engine is initialised as a program that links it
// initialises it, then the tests run (those of one file with --orv_test_file).
#include <gtest/gtest.h>

#include "common/testing/test_file_filter.h"
#include "engine/api/engine_init.h"

int main(int argc, char **argv) {
  qjeng::InitEngine();
  ::testing::InitGoogleTest(&argc, argv);
  if (!common::reftest::KeepTestsOfFile(argc, argv))
    return 1;
  return RUN_ALL_TESTS();
}
