// CITI files translated into the engine's network-data form: S-parameter arrays in real and
// imaginary parts over a frequency variable, written as one point per frequency.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/input/data/data_import.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kMaxPorts = 40;
constexpr int64_t kMaxValues = 1000000; // values of one variable: beyond this the memory is refused

enum CitiCode : int32_t {
  kOk = 0,
  kNoMatrix = 1,
  kOpen = 10,
  kMemory = 20,
  kOutput = 30,
  kListBeforeVar = 100,
  kVarFormat = 200,
  kCount = 210,
  kNotRi = 220,
  kSegFields = 230,
  kNotS = 240,
  kPair = 250,
  kSecondCiti = 260,
  kNotFinite = 270, // a value no table can hold
  kNotRising = 280, // the frequencies do not rise
};

struct Pair {
  double re = 0.0;
  double im = 0.0;
};

struct Citi {
  bool citiSeen = false;
  bool varSeen = false;
  std::vector<double> values;
  std::map<std::string, std::vector<Pair>> arrays; // kept sorted by name
  enum class Mode { kNone, kVarList, kData } mode = Mode::kNone;
  size_t next = 0;                      // next value of the list or array being filled
  std::vector<Pair> *current = nullptr; // array being filled
  std::string lastArray;                // name of the array BEGIN moved to
};

std::vector<std::string> Words(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  std::string s;
  while (w.size() < 4 && in >> s)
    w.push_back(s);
  return w;
}

size_t FieldCount(const std::string &line) {
  std::istringstream in(line);
  size_t n = 0;
  std::string s;
  while (in >> s)
    ++n;
  return n;
}

enum class Value { kNumber, kNotFinite, kNone };

// The text read whole as a number: one a table holds (finite, within single precision), one it
// cannot hold, or none.
Value ReadValue(const std::string &text, double &v) {
  const char *b = text.c_str();
  char *end = nullptr;
  v = std::strtod(b, &end);
  if (end == b || *end != '\0')
    return Value::kNone;
  return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max() ? Value::kNumber
                                                                               : Value::kNotFinite;
}

bool Number(const std::string &text, double &v) { return ReadValue(text, v) == Value::kNumber; }

bool Count(const std::string &text, int64_t &n) {
  double v = 0.0;
  if (!Number(text, v) || v != std::floor(v))
    return false;
  n = static_cast<int64_t>(v);
  return true;
}

int32_t Allocate(std::vector<double> &values, int64_t n) {
  if (n > kMaxValues)
    return kMemory;
  try {
    values.assign(static_cast<size_t>(n), 0.0);
  } catch (const std::bad_alloc &) {
    return kMemory;
  }
  return kOk;
}

int32_t Line(Citi &c, const std::string &line) {
  const std::vector<std::string> w = Words(line);
  if (w.empty())
    return kOk;
  const std::string &key = w[0];
  if (key == "CITIFILE") {
    if (c.citiSeen)
      return kSecondCiti;
    c.citiSeen = true;
    return kOk;
  }
  if (key == "VAR") {
    c.varSeen = true;
    if (w.size() < 4)
      return kCount;
    if (w[1] != "FREQ" && w[2] != "MAG")
      return kVarFormat;
    int64_t n = 0;
    if (!Count(w[3], n) || n <= 0)
      return kCount;
    return Allocate(c.values, n);
  }
  if (key == "DATA") {
    if (w.size() < 3 || w[2] != "RI")
      return kNotRi;
    if (w[1].empty() || (w[1][0] != 'S' && w[1][0] != 's'))
      return kNotS;
    try {
      c.arrays[w[1]].assign(c.values.size(), Pair{});
    } catch (const std::bad_alloc &) {
      return kMemory;
    }
    return kOk;
  }
  if (key == "VAR_LIST_BEGIN") {
    if (!c.varSeen)
      return kListBeforeVar;
    c.mode = Citi::Mode::kVarList;
    c.next = 0;
    return kOk;
  }
  if (key == "VAR_LIST_END" || key == "END") {
    c.mode = Citi::Mode::kNone;
    return kOk;
  }
  if (key == "SEG") {
    if (FieldCount(line) != 4)
      return kSegFields;
    double start = 0.0, stop = 0.0;
    int64_t n = 0;
    if (ReadValue(w[1], start) == Value::kNotFinite || ReadValue(w[2], stop) == Value::kNotFinite)
      return kNotFinite;
    if (!Number(w[1], start) || !Number(w[2], stop) || !Count(w[3], n) || start <= 0 || stop <= 0 || n <= 0)
      return kCount;
    if (const int32_t e = Allocate(c.values, n); e != kOk)
      return e;
    // A segment of one point is its start value.
    for (int64_t k = 0; k < n; ++k)
      c.values[static_cast<size_t>(k)] =
          n == 1 ? start : start + static_cast<double>(k) * (stop - start) / static_cast<double>(n - 1);
    return kOk;
  }
  if (key == "BEGIN") {
    auto it = c.lastArray.empty() ? c.arrays.begin() : c.arrays.upper_bound(c.lastArray);
    c.current = it == c.arrays.end() ? nullptr : &it->second;
    c.lastArray = it == c.arrays.end() ? std::string("\x7f") : it->first;
    c.mode = Citi::Mode::kData;
    c.next = 0;
    return kOk;
  }
  if (c.mode == Citi::Mode::kVarList) {
    double v = 0.0;
    const Value read = ReadValue(w[0], v);
    if (read == Value::kNotFinite)
      return kNotFinite;
    if (read == Value::kNumber && c.next < c.values.size())
      c.values[c.next++] = v;
    return kOk;
  }
  if (c.mode == Citi::Mode::kData) {
    const size_t comma = line.find(',');
    double re = 0.0, im = 0.0;
    const auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(" \t\r"));
      s.erase(s.find_last_not_of(" \t\r") + 1);
      return s;
    };
    if (comma == std::string::npos)
      return kPair;
    const Value a = ReadValue(trim(line.substr(0, comma)), re);
    const Value b = ReadValue(trim(line.substr(comma + 1)), im);
    if (a == Value::kNotFinite || b == Value::kNotFinite)
      return kNotFinite;
    if (a != Value::kNumber || b != Value::kNumber)
      return kPair;
    if (c.current != nullptr && c.next < c.current->size())
      (*c.current)[c.next++] = {re, im};
    return kOk;
  }
  return kOk;
}

void Put(std::string &out, const char *format, double a, double b = 0.0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, a, b);
  out += buf;
}

// The translation text; false when the arrays do not form a matrix of 1 to 40 ports.
bool Text(const Citi &c, const std::string &name, std::string &out) {
  const size_t count = c.arrays.size();
  const auto n = static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(count))));
  if (count == 0 || n * n != count || n > kMaxPorts || c.values.empty())
    return false;
  std::vector<const std::vector<Pair> *> arrays;
  for (const auto &[key, values] : c.arrays) {
    // An array declared before its variable holds no values for it.
    if (values.size() != c.values.size())
      return false;
    arrays.push_back(&values);
  }
  std::string upper = name.substr(0, 80);
  for (char &ch : upper)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  char head[256];
  std::snprintf(head, sizeof head, "%.80s %.0fHz %.0fHz %d 50.000 %d\n", upper.c_str(), c.values.front(),
                c.values.back(), static_cast<int>(c.values.size()), -1);
  out = head;
  out += "CITI File to FLP Translation.\n";
  for (size_t k = 0; k < c.values.size(); ++k) {
    Put(out, "%11.0fHz ", c.values[k]);
    if (n == 1) {
      const Pair &p = (*arrays[0])[k];
      Put(out, "%8.4f   %8.4f\n", p.re, p.im);
      continue;
    }
    const size_t rows = n == 2 ? 1 : n;
    const size_t perRow = n == 2 ? 4 : n;
    for (size_t r = 0; r < rows; ++r) {
      if (r > 0)
        out += std::string(14, ' ');
      for (size_t j = 0; j < perRow; ++j) {
        const Pair &p = (*arrays[r * perRow + j])[k];
        Put(out, "%8.4f   %8.4f   ", p.re, p.im);
      }
      out += '\n';
    }
  }
  return true;
}

} // namespace

int32_t CitiToFlp(std::string_view input, std::string &output) {
  output.clear();
  std::string path(input);
  path.erase(path.find_last_not_of(' ') + 1);
  std::istringstream in = platform::BoundedInputStream(path);
  if (path.empty() || !in)
    return kOpen;
  const std::string name = DataNameOf(path);
  if (name.empty())
    return kOutput;
  Citi c;
  std::string line;
  while (std::getline(in, line))
    if (const int32_t code = Line(c, line); code != kOk)
      return code;
  // The interpolation takes the points in rising order of frequency, none below 0.
  for (size_t k = 0; k < c.values.size(); ++k)
    if (c.values[k] < 0.0 || (k > 0 && !(c.values[k] > c.values[k - 1])))
      return kNotRising;
  std::string text;
  if (!Text(c, name, text))
    return kNoMatrix;
  return WriteTranslation(text, output) ? kOk : kOutput;
}

int32_t CitiReport(std::string_view input, std::string &output) {
  const int32_t code = CitiToFlp(input, output);
  if (code == kOk)
    return code;
  static constexpr int32_t kCodes[] = {10, 20, 30, 100, 200, 210, 220, 230, 240, 250, 260};
  int32_t key = code == kNotFinite   ? mk::kCitiNotFinite
                : code == kNotRising ? mk::kCitiNotRising
                                     : mk::kCitiOther;
  for (size_t i = 0; i < std::size(kCodes); ++i)
    if (kCodes[i] == code)
      key = mk::kCitiDataFailed + 1 + static_cast<int32_t>(i);
  common::MsgRptI(key, common::kSevError, common::kModeDeliver, std::string(input));
  return code;
}

} // namespace qjeng
