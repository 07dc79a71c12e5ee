// CITI files translated into the engine's network-data form: S-parameter arrays in real and
// imaginary parts over a frequency variable, written as one point per frequency. A line the
// translation cannot take is refused at its line of the user's file, with its echo: a count that
// is no whole number of values, and an array or variable list of more or fewer values than the
// variable has, would otherwise be filled with zeros or cut without a word.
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
#include "engine/input/reader.h"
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
  kNotFinite = 270,  // a value no table can hold
  kNotRising = 280,  // the frequencies do not rise
  kBadCount = 290,   // a count that is no whole number of values from 1 to kMaxValues
  kFewRows = 300,    // a data array ends before the variable's last value
  kManyRows = 310,   // a row past the variable's last value
  kNoArray = 320,    // a BEGIN with no DATA array left to fill
  kFewValues = 330,  // a variable list ends before its count
  kManyValues = 340, // a variable list value past its count
  kSegCount = 350,   // a SEG count other than the VAR line's
  kUnfilled = 360,   // a DATA array that no BEGIN block fills
};

// Where a refusal stands: the line of the user's file and the column of the field at fault.
struct Fault {
  int32_t line = 0;
  std::string text;
  int32_t column = 1;
  std::vector<common::MessageArg> args;
};

struct Pair {
  double re = 0.0;
  double im = 0.0;
};

// One DATA array: its values and the line that declared it.
struct Array {
  std::vector<Pair> values;
  int32_t line = 0;
  std::string text;
  bool begun = false; // a BEGIN block has filled it
};

struct Citi {
  bool citiSeen = false;
  bool varSeen = false;
  int64_t varCount = 0; // the VAR line's count
  std::vector<double> values;
  std::map<std::string, Array> arrays; // kept sorted by name
  enum class Mode { kNone, kVarList, kData } mode = Mode::kNone;
  size_t next = 0;          // next value of the list or array being filled
  Array *current = nullptr; // array being filled
  std::string lastArray;    // name of the array BEGIN moved to
  int32_t line = 0;         // the line in hand, counted from 1
  Fault fault;              // where the last refusal stands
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

// A count of values: a whole number from 1 to kMaxValues, checked before it becomes an integer.
bool Count(const std::string &text, int64_t &n) {
  double v = 0.0;
  if (!Number(text, v) || v != std::floor(v) || v < 1.0 || v > static_cast<double>(kMaxValues))
    return false;
  n = static_cast<int64_t>(v);
  return true;
}

// The 1-based column of word k (0-based) of the line; 1 when the line has fewer words.
int32_t ColumnOfWord(const std::string &line, size_t k) {
  size_t at = 0;
  for (size_t word = 0;; ++word) {
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string::npos)
      return 1;
    if (word == k)
      return static_cast<int32_t>(at) + 1;
    at = line.find_first_of(" \t\r", at);
    if (at == std::string::npos)
      return 1;
  }
}

// Marks the refusal at word k of the line in hand and answers its code.
int32_t At(Citi &c, const std::string &line, size_t word, int32_t code,
           std::vector<common::MessageArg> args = {}) {
  c.fault = {c.line, line, ColumnOfWord(line, word), std::move(args)};
  return code;
}

common::MessageArg IntArg(int64_t v) { return common::MessageArg::Int(static_cast<int32_t>(v)); }

// A bad count at word k: the field as written and the largest count.
int32_t BadCount(Citi &c, const std::string &line, size_t k, const std::vector<std::string> &w) {
  return At(c, line, k, kBadCount, {common::MessageArg::Text(w[k]), IntArg(kMaxValues)});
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
      return At(c, line, 0, kSecondCiti);
    c.citiSeen = true;
    return kOk;
  }
  if (key == "VAR") {
    c.varSeen = true;
    if (w.size() < 4)
      return At(c, line, w.size(), kCount);
    if (w[1] != "FREQ" && w[2] != "MAG")
      return At(c, line, 2, kVarFormat);
    int64_t n = 0;
    if (!Count(w[3], n))
      return BadCount(c, line, 3, w);
    c.varCount = n;
    return Allocate(c.values, n);
  }
  if (key == "DATA") {
    if (w.size() < 3 || w[2] != "RI")
      return At(c, line, 2, kNotRi);
    if (w[1].empty() || (w[1][0] != 'S' && w[1][0] != 's'))
      return At(c, line, 1, kNotS);
    try {
      Array &a = c.arrays[w[1]];
      a.values.assign(c.values.size(), Pair{});
      a.line = c.line;
      a.text = line;
    } catch (const std::bad_alloc &) {
      return kMemory;
    }
    return kOk;
  }
  if (key == "VAR_LIST_BEGIN") {
    if (!c.varSeen)
      return At(c, line, 0, kListBeforeVar);
    c.mode = Citi::Mode::kVarList;
    c.next = 0;
    return kOk;
  }
  if (key == "VAR_LIST_END" || key == "END") {
    // A list or an array that ends before the variable's last value would leave zeros in its place.
    if (c.mode == Citi::Mode::kVarList && c.next < c.values.size())
      return At(c, line, 0, kFewValues, {IntArg(static_cast<int64_t>(c.next)), IntArg(c.varCount)});
    if (c.mode == Citi::Mode::kData && c.current != nullptr && c.next < c.current->values.size())
      return At(c, line, 0, kFewRows,
                {common::MessageArg::Text(c.lastArray), IntArg(static_cast<int64_t>(c.next)),
                 IntArg(static_cast<int64_t>(c.current->values.size()))});
    c.mode = Citi::Mode::kNone;
    return kOk;
  }
  if (key == "SEG") {
    if (FieldCount(line) != 4)
      return At(c, line, 0, kSegFields);
    double start = 0.0, stop = 0.0;
    int64_t n = 0;
    if (ReadValue(w[1], start) == Value::kNotFinite || ReadValue(w[2], stop) == Value::kNotFinite)
      return At(c, line, ReadValue(w[1], start) == Value::kNotFinite ? 1 : 2, kNotFinite);
    if (!Number(w[1], start) || start <= 0)
      return At(c, line, 1, kCount);
    if (!Number(w[2], stop) || stop <= 0)
      return At(c, line, 2, kCount);
    if (!Count(w[3], n))
      return BadCount(c, line, 3, w);
    // The arrays were made for the VAR line's count: another segment count cannot fill them.
    if (c.varSeen && n != c.varCount)
      return At(c, line, 3, kSegCount, {common::MessageArg::Text(w[3]), IntArg(c.varCount)});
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
    if (it == c.arrays.end())
      return At(c, line, 0, kNoArray, {IntArg(static_cast<int64_t>(c.arrays.size()))});
    c.current = &it->second;
    c.current->begun = true;
    c.lastArray = it->first;
    c.mode = Citi::Mode::kData;
    c.next = 0;
    return kOk;
  }
  if (c.mode == Citi::Mode::kVarList) {
    double v = 0.0;
    const Value read = ReadValue(w[0], v);
    if (read == Value::kNotFinite)
      return At(c, line, 0, kNotFinite);
    if (read != Value::kNumber)
      return kOk;
    if (c.next >= c.values.size())
      return At(c, line, 0, kManyValues, {IntArg(static_cast<int64_t>(c.next) + 1), IntArg(c.varCount)});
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
      return At(c, line, 0, kPair);
    const Value a = ReadValue(trim(line.substr(0, comma)), re);
    const Value b = ReadValue(trim(line.substr(comma + 1)), im);
    if (a != Value::kNumber || b != Value::kNumber) {
      const int32_t code = a == Value::kNotFinite || b == Value::kNotFinite ? kNotFinite : kPair;
      At(c, line, 0, code);
      // The part at fault: the imaginary part when the real one reads.
      if (a == Value::kNumber)
        c.fault.column = static_cast<int32_t>(line.find_first_not_of(" \t\r", comma + 1) == std::string::npos
                                                  ? comma + 1
                                                  : line.find_first_not_of(" \t\r", comma + 1)) +
                         1;
      return code;
    }
    if (c.current == nullptr)
      return kOk;
    if (c.next >= c.current->values.size())
      return At(c, line, 0, kManyRows,
                {common::MessageArg::Text(c.lastArray), IntArg(static_cast<int64_t>(c.next) + 1),
                 IntArg(static_cast<int64_t>(c.current->values.size()))});
    c.current->values[c.next++] = {re, im};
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
  for (const auto &[key, array] : c.arrays) {
    // An array declared before its variable holds no values for it.
    if (array.values.size() != c.values.size())
      return false;
    arrays.push_back(&array.values);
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

// The translation, with the place of a refusal in `fault`.
int32_t Translate(std::string_view input, std::string &output, Fault &fault) {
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
  while (std::getline(in, line)) {
    ++c.line;
    if (const int32_t code = Line(c, line); code != kOk) {
      fault = std::move(c.fault);
      return code;
    }
  }
  // An array no BEGIN block filled would be read as zeros.
  for (const auto &[name, array] : c.arrays)
    if (!array.begun) {
      fault = {array.line, array.text, ColumnOfWord(array.text, 1), {common::MessageArg::Text(name)}};
      return kUnfilled;
    }
  // The interpolation takes the points in rising order of frequency, none below 0.
  for (size_t k = 0; k < c.values.size(); ++k)
    if (c.values[k] < 0.0 || (k > 0 && !(c.values[k] > c.values[k - 1])))
      return kNotRising;
  std::string text;
  if (!Text(c, name, text))
    return kNoMatrix;
  return WriteTranslation(text, output) ? kOk : kOutput;
}

} // namespace

int32_t CitiToFlp(std::string_view input, std::string &output) {
  Fault fault;
  return Translate(input, output, fault);
}

int32_t CitiReport(std::string_view input, std::string &output, std::string_view shown) {
  Fault fault;
  const int32_t code = Translate(input, output, fault);
  if (code == kOk)
    return code;
  if (shown.empty())
    shown = input;
  // The refusals of a line name their own counts; the older ones name the file.
  static constexpr std::pair<int32_t, int32_t> kLineKeys[] = {
      {kBadCount, mk::kCountRange},   {kFewRows, mk::kCitiFewRows},     {kManyRows, mk::kCitiManyRows},
      {kNoArray, mk::kCitiNoArray},   {kFewValues, mk::kCitiFewValues}, {kManyValues, mk::kCitiManyValues},
      {kSegCount, mk::kCitiSegCount}, {kUnfilled, mk::kCitiUnfilled}};
  static constexpr int32_t kCodes[] = {10, 20, 30, 100, 200, 210, 220, 230, 240, 250, 260};
  int32_t key = code == kNotFinite   ? mk::kCitiNotFinite
                : code == kNotRising ? mk::kCitiNotRising
                                     : mk::kCitiOther;
  bool ownArgs = false;
  for (const auto &[c, k] : kLineKeys)
    if (c == code) {
      key = k;
      ownArgs = true;
    }
  for (size_t i = 0; i < std::size(kCodes); ++i)
    if (kCodes[i] == code)
      key = mk::kCitiDataFailed + 1 + static_cast<int32_t>(i);
  if (fault.line == 0) {
    common::MsgRptI(key, common::kSevError, common::kModeDeliver, std::string(shown));
    return code;
  }
  const common::MessageArg named = common::MessageArg::Text(shown);
  const std::span<const common::MessageArg> args = ownArgs ? std::span(fault.args) : std::span(&named, 1);
  ReportAtFileLine(shown, fault.line, fault.text, fault.column, key, args);
  return code;
}

} // namespace qjeng
