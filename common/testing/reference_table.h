// Test support: the reference tables that tests keep in testdata/ folders, CSV files written
// offline by independent high-precision programs.
#pragma once

#include <string>
#include <vector>

namespace common::reftest {

// A file of the source tree: below $ORV_SOURCE_DIR, else below the working directory.
std::string SourceFile(const std::string &relative);

// The cells of each row of a CSV file of the source tree, without its header line (when it has
// one), empty lines and lines that start with '#'. Empty when the file cannot be read: the caller
// asserts on the row count.
std::vector<std::vector<std::string>> ReadCsvCells(const std::string &relative, bool header = true);

// The same with every cell read as a number.
std::vector<std::vector<double>> ReadCsvNumbers(const std::string &relative, bool header = true);

// A table of common/special/testdata/.
std::vector<std::vector<double>> ReadReferenceTable(const std::string &name);

} // namespace common::reftest
