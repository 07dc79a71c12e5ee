// Test support: a scratch folder of the running test alone, so that tests run side by side (one
// ctest job each) never write each other's files.
#pragma once

#include <filesystem>
#include <string>

namespace common::reftest {

// <temporary folder>/<area>-<process id>/<suite>.<test>: emptied at the test's first call, kept
// for its later ones. The temporary folder is already the test process's own
// (common/testing/process_temp.cpp); the process id keeps two processes apart where a program
// runs without it.
std::filesystem::path TestScratchDir(const char *area);

// The text written as the file NAME of the area's scratch folder; its path.
std::filesystem::path WriteScratchFile(const char *area, const std::string &name, const std::string &text);

} // namespace common::reftest
