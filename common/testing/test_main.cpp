// The main of the test programs that hold a whole area's test files (cmake/OrvaneTargets.cmake).
#include <gtest/gtest.h>

#include "common/testing/test_file_filter.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!common::reftest::KeepTestsOfFile(argc, argv))
    return 1;
  return RUN_ALL_TESTS();
}
