// Test support: reads the reference CSV tables of testdata/ (a header line, then numbers).
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace common::reftest {

// Rows of testdata/<name>; empty when the file cannot be read (the caller asserts on size).
inline std::vector<std::vector<double>> ReadReferenceTable(const std::string &name) {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  const std::string path = std::string(root != nullptr ? root : ".") + "/common/numeric/testdata/" + name;
  std::ifstream in(path);
  std::vector<std::vector<double>> rows;
  std::string line;
  std::getline(in, line); // header
  while (std::getline(in, line)) {
    if (line.empty())
      continue;
    std::vector<double> row;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ','))
      row.push_back(std::stod(cell));
    rows.push_back(row);
  }
  return rows;
}

} // namespace common::reftest
