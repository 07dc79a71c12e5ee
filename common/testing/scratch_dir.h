// Test support: a scratch folder of the running test alone, so that tests run side by side (one
// ctest job each) never write each other's files.
#pragma once

#include <filesystem>

namespace common::reftest {

// <temporary folder>/<area>/<suite>.<test>: emptied at the test's first call, kept for its later
// ones.
std::filesystem::path TestScratchDir(const char *area);

} // namespace common::reftest
