// The main of the engine's test programs: the engine is initialised as a program that links it
// initialises it, then the tests run.
#include <gtest/gtest.h>

#include "engine/api/engine_init.h"

int main(int argc, char **argv) {
  qjeng::InitEngine();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
