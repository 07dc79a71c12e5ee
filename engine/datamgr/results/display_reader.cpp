// The display file: an entry count, the name groups of the devices, then one table of DC
// characteristic points per entry. Its lines hold fixed-width fields one after another (I6: an
// integer in 6 characters; E13.6: a real in 13), read field by field, so no count is limited by
// the width of a format.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/files/units.h"
#include "engine/datamgr/results/results_reader.h"

namespace qjeng::dm {

namespace {

constexpr size_t kI6 = 6;
constexpr size_t kE13 = 13;
// A name group's lists and values hold at most this many entries: the file is outside input.
constexpr int32_t kMaxNameFields = 4096;
size_t g_displayBytes = 0; // size of the display file being read

bool readLine(int32_t unit, std::string &line) {
  return common::UnitReadLine(unit, line) == common::kIoStatOk;
}

// Field k of width w; a line that ends early reads as blanks.
std::string_view field(const std::string &line, size_t k, size_t width) {
  const size_t from = k * width;
  if (from >= line.size())
    return {};
  return std::string_view(line).substr(from, width);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

// An I6 field; a blank field is 0.
bool intField(std::string_view f, int32_t &value) {
  f = trim(f);
  value = 0;
  if (f.empty())
    return true;
  if (f.front() == '+')
    f.remove_prefix(1);
  const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), value);
  return ec == std::errc() && end == f.data() + f.size();
}

// An E13.6 field; a blank field is 0. An exponent of three digits comes without its letter
// ("-0.100000+301").
bool realField(std::string_view f, double &value) {
  f = trim(f);
  value = 0.0;
  if (f.empty())
    return true;
  std::string text(f);
  if (text.find_first_of("EeDd") == std::string::npos) {
    const size_t sign = text.find_first_of("+-", 1);
    if (sign != std::string::npos)
      text.insert(sign, "E");
  }
  std::replace(text.begin(), text.end(), 'D', 'E');
  std::replace(text.begin(), text.end(), 'd', 'E');
  const char *begin = text.c_str();
  char *end = nullptr;
  value = std::strtod(begin, &end);
  return end == begin + text.size();
}

bool oneInt(int32_t unit, int32_t &value) {
  std::string line;
  return readLine(unit, line) && intField(field(line, 0, kI6), value);
}

// A line of count I6 integers into values (which holds at least count).
bool intLine(int32_t unit, int32_t count, std::span<int32_t> values) {
  std::string line;
  if (!readLine(unit, line))
    return false;
  for (int32_t k = 0; k < count; ++k)
    if (!intField(field(line, static_cast<size_t>(k), kI6), values[static_cast<size_t>(k)]))
      return false;
  return true;
}

} // namespace

void RdNamRec(int32_t unit, int32_t &device, int32_t &family, int32_t &nv, std::span<int32_t> states,
              int32_t &np, std::span<int32_t> ports, int32_t &m, std::span<double> values, int32_t &status) {
  status = -1;
  if (!oneInt(unit, device) || !oneInt(unit, family) || !oneInt(unit, nv))
    return;
  if (nv < 0 || static_cast<size_t>(nv) > states.size() || !intLine(unit, nv, states))
    return;
  if (!oneInt(unit, np) || np < 0 || static_cast<size_t>(np) > ports.size() || !intLine(unit, np, ports))
    return;
  if (!oneInt(unit, m) || m < 0 || static_cast<size_t>(m) > values.size())
    return;
  std::string line;
  for (int32_t k = 0; k < m; ++k)
    if (!readLine(unit, line) || !realField(field(line, 0, kE13), values[static_cast<size_t>(k)]))
      return;
  status = 0;
}

int32_t displayOpen() {
  const std::string name = resultsFileName("dsp");
  if (name.empty())
    return -1;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec))
    return common::kIoStatNotFound;
  g_displayBytes = static_cast<size_t>(std::filesystem::file_size(name, ec));
  if (ec)
    g_displayBytes = 0;
  common::UnitOpenSpec spec;
  spec.status = common::UnitStatus::Old;
  return common::UnitOpen(kDisplayReadUnit, name, spec);
}

int32_t skipDisplayNames() {
  int32_t entries = 0;
  if (!oneInt(kDisplayReadUnit, entries) || entries < 0)
    return -1;
  // A name group's lists and values are read into buffers of the largest size a line can give.
  std::vector<int32_t> states(kMaxNameFields), ports(kMaxNameFields);
  std::vector<double> values(kMaxNameFields);
  for (int32_t e = 0; e < entries; ++e) {
    int32_t device = 0, family = 0, nv = 0, np = 0, m = 0, status = 0;
    RdNamRec(kDisplayReadUnit, device, family, nv, states, np, ports, m, values, status);
    if (status != 0)
      return -1;
  }
  return entries;
}

void resetDisplayTable(DisplayTable &table) {
  table.rows = 0;
  table.columns = 0;
  table.columnWords = {1, 1, 1, 1};
  table.first.reset();
  table.second.reset();
}

int32_t readDisplayTable(DisplayTable &table) {
  resetDisplayTable(table);
  int32_t rows = 0, columns = 0;
  if (!oneInt(kDisplayReadUnit, rows) || !oneInt(kDisplayReadUnit, columns))
    return -1;
  if (columns > kDisplayColumns || columns < 0)
    return -1;
  if (rows >= 0 && columns >= 1 && !intLine(kDisplayReadUnit, columns, table.columnWords))
    return -1;
  table.rows = rows;
  table.columns = columns;
  if (rows < 1 || columns < 1)
    return 0;
  // Each row is a line of its own: no more rows than the file has characters.
  if (static_cast<size_t>(rows) > g_displayBytes)
    return -1;
  table.first = matrixNew(kMatDouble, columns, rows);
  table.second = matrixNew(kMatDouble, columns, rows);
  if (!table.first || !table.second)
    return -1;
  std::string line;
  for (int32_t r = 0; r < rows; ++r) {
    if (!readLine(kDisplayReadUnit, line))
      return -1;
    for (int32_t c = 0; c < 2 * columns; ++c) {
      double v = 0.0;
      if (!realField(field(line, static_cast<size_t>(c), kE13), v))
        return -1;
      Matrix *target = c < columns ? table.first.get() : table.second.get();
      *static_cast<double *>(matrixAt(target, c % columns, r)) = v;
    }
  }
  return 0;
}

int32_t displayClose() { return common::UnitClose(kDisplayReadUnit, common::UnitDisposition::Keep); }

} // namespace qjeng::dm
