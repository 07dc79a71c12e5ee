// How tests read what outdump prints of a results file: one line per record, its id, its length
// and its items, each run of items opened by its type name.
#pragma once

#include <complex>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace outdump_test {

// One printed record: its id (P7, S16 ...) and its items in file order, a C16 as one complex
// value, an I4 or R8 as its real value (text items are left out).
inline std::pair<std::string, std::vector<std::complex<double>>> RecordOfLine(const std::string &line) {
  std::istringstream w(line);
  std::string id, length, type, word;
  w >> id >> length;
  std::vector<std::complex<double>> items;
  while (w >> word) {
    double re = 0.0, im = 0.0;
    if (word == "I4" || word == "R8" || word == "C16" || word == "L4" || word == "CH80" || word == "CHAR4")
      type = word;
    else if (type == "C16" && std::sscanf(word.c_str(), "(%lf,%lf)", &re, &im) == 2)
      items.emplace_back(re, im);
    else if (type == "I4" || type == "R8")
      items.emplace_back(std::stod(word), 0.0);
  }
  return {id, items};
}

// Every record of outdump's text by id, in file order.
inline std::map<std::string, std::vector<std::vector<std::complex<double>>>>
Records(const std::string &text) {
  std::map<std::string, std::vector<std::vector<std::complex<double>>>> records;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto [id, items] = RecordOfLine(line);
    records[id].push_back(std::move(items));
  }
  return records;
}

} // namespace outdump_test
