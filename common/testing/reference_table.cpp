// The reference tables of the tests.
#include "common/testing/reference_table.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace common::reftest {

std::string SourceFile(const std::string &relative) {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}

std::vector<std::vector<std::string>> ReadCsvCells(const std::string &relative, bool header) {
  std::ifstream in(SourceFile(relative));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  if (header)
    std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> row;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ','))
      row.push_back(cell);
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::vector<double>> ReadCsvNumbers(const std::string &relative, bool header) {
  std::vector<std::vector<double>> rows;
  for (const auto &cells : ReadCsvCells(relative, header)) {
    std::vector<double> row;
    for (const std::string &cell : cells)
      row.push_back(std::stod(cell));
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::vector<double>> ReadReferenceTable(const std::string &name) {
  return ReadCsvNumbers("common/special/testdata/" + name);
}

} // namespace common::reftest
