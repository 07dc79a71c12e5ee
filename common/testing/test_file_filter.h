// Test support: the tests of one source file of a test program that holds a whole area's test
// files, so that each file stays a CTest test of its own (cmake/OrvaneTargets.cmake).
#pragma once

namespace common::reftest {

// Called between ::testing::InitGoogleTest and RUN_ALL_TESTS. An argument --orv_test_file=NAME
// keeps to the tests defined in NAME.cpp (and, with --gtest_filter, those of them the filter
// names). False, with the reason on standard error, when the program holds no test of NAME.cpp:
// a misspelt name must not pass as a file without tests. Without the argument, every test runs.
bool KeepTestsOfFile(int argc, char **argv);

} // namespace common::reftest
