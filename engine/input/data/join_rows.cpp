// JoinRows: the wrapped rows of a data file of five ports or more marked as continuation lines.
#include "engine/input/data/join_rows.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/files/private_temp.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

constexpr int32_t kFewestPorts = 5;

std::string Trimmed(const std::string &line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

bool StartsNoCase(const std::string &text, std::string_view word) {
  if (text.size() < word.size())
    return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i])
      return false;
  return true;
}

int32_t FieldCount(const std::string &line) {
  int32_t n = 0;
  bool in = false;
  for (char c : line) {
    const bool sep = c == ' ' || c == '\t' || c == ',' || c == '\r';
    if (!sep && !in)
      ++n;
    in = !sep;
  }
  return n;
}

// The data lines after the option line, or false when the file is to be left as it is.
bool DataLines(std::istream &in, std::vector<std::string> &lines) {
  std::string line;
  bool option = false;
  while (std::getline(in, line)) {
    const std::string t = Trimmed(line);
    if (t.empty())
      continue;
    if (!option) {
      if (t[0] == '*' || t[0] == '+' || StartsNoCase(t, "CITIFILE"))
        return false;
      option = t[0] == '#';
      continue;
    }
    if (StartsNoCase(t, "CITIFILE") || StartsNoCase(t, "SEG_LIST_BEGIN"))
      return false;
    if (t[0] == '!' || t[0] == '#' || t.size() == 1)
      continue;
    lines.push_back(t);
  }
  return option;
}

// The ports of the file: the fields of one point from the first line to the next line of its count.
int32_t PortCount(const std::vector<std::string> &lines) {
  if (lines.empty())
    return 0;
  const int32_t first = FieldCount(lines[0]);
  int64_t sum = first;
  for (size_t i = 1; i < lines.size(); ++i) {
    const int32_t n = FieldCount(lines[i]);
    if (n == first)
      break;
    sum += n;
  }
  return static_cast<int32_t>(std::sqrt(static_cast<double>((sum - 1) / 2)));
}

} // namespace

void JoinRows(std::string_view name, std::string &output, int32_t &rewritten, int32_t &errorFlag) {
  rewritten = 0;
  errorFlag = 0;
  output.clear();
  const std::string path = Trimmed(std::string(name));
  std::istringstream in = platform::BoundedInputStream(path);
  if (!in) {
    errorFlag = 1;
    return;
  }
  std::vector<std::string> lines;
  if (!DataLines(in, lines))
    return;
  const int32_t n = PortCount(lines);
  if (n < kFewestPorts)
    return;
  in.clear();
  in.seekg(0);
  common::PrivateTempFile f = common::MakePrivateTempFile("join");
  if (f.fd < 0) {
    errorFlag = 1;
    return;
  }
  ::close(f.fd);
  std::ofstream out(f.path, std::ios::binary | std::ios::trunc);
  const int32_t pointRow = 2 * n + 1;
  int64_t sum = -1; // no data line yet
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    line.erase(line.find_last_not_of(" \t") + 1);
    const std::string t = Trimmed(line);
    // Lines left out stay as empty lines: the copy keeps the numbers of the file's lines, by
    // which the reader names a line it refuses.
    if (t.empty() || (t.size() == 1 && t[0] != '!' && t[0] != '#')) {
      out << '\n';
      continue;
    }
    if (t[0] == '!' || t[0] == '#') {
      out << line << '\n';
      continue;
    }
    const int32_t count = FieldCount(line);
    if (sum >= 0 && sum + count <= pointRow) {
      sum += count;
      // A continuation: its first character becomes "+", ahead of the data when that is no blank.
      if (line[0] == ' ' || line[0] == '\t')
        line[0] = '+';
      else
        line.insert(0, "+ ");
    } else {
      sum = count;
    }
    out << line << '\n';
  }
  out.close();
  if (!out) {
    std::remove(f.path.c_str());
    errorFlag = 1;
    return;
  }
  output = f.path;
  rewritten = -1;
}

} // namespace qjeng
