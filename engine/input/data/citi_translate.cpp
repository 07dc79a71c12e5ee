// CITI files translated into the engine's network-data form: S-parameter arrays in real and
// imaginary parts over a frequency variable, written as one point per frequency. Each DATA array
// goes to the matrix entry its name S[i,j] gives, whatever the order of the DATA lines, and its
// BEGIN block is the one at the DATA line's place among them; every value is written with all the
// digits of a double. A line the translation cannot take is refused at its line of the user's
// file, with its echo: a count that is no whole number of values, an array or variable list of
// more or fewer values than the variable has, or a file that ends inside a block, would otherwise
// be filled with zeros or cut without a word.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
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
  kVarFormat = 200, // not given: a variable other than FREQ is refused, whatever its format, as
                    // no frequency (kNotFrequency), at its line
  kCount = 210,
  kNotRi = 220,
  kSegFields = 230,
  kNotS = 240,
  kPair = 250,
  kSecondCiti = 260,
  kNotFinite = 270,    // a value no table can hold
  kNotRising = 280,    // the frequencies do not rise
  kBadCount = 290,     // a count that is no whole number of values from 1 to kMaxValues
  kFewRows = 300,      // a data array ends before the variable's last value
  kManyRows = 310,     // a row past the variable's last value
  kNoArray = 320,      // a BEGIN with no DATA array left to fill
  kFewValues = 330,    // a variable list ends before its count
  kManyValues = 340,   // a variable list value past its count
  kSegCount = 350,     // a SEG count other than the VAR line's
  kUnfilled = 360,     // a DATA array that no BEGIN block fills
  kBadIndex = 370,     // a DATA name that is no S[i,j]
  kTwice = 380,        // a second DATA array for one entry
  kOutside = 390,      // an entry outside the matrix the arrays form
  kCutArray = 400,     // the file ends inside a BEGIN block
  kCutList = 410,      // the file ends inside the variable list
  kNoValues = 420,     // the variable gets no values
  kBeforeVar = 430,    // a SEG or BEGIN line before the VAR line
  kSecondVar = 440,    // a second VAR line
  kNotFrequency = 450, // a VAR that is no frequency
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

// One DATA array: its name, the entry S[row,column] it fills, its values and the line that
// declared it.
struct Array {
  std::string name;
  int32_t row = 0;
  int32_t column = 0;
  std::vector<Pair> values;
  int32_t line = 0;
  std::string text;
  bool begun = false; // a BEGIN block has filled it
};

struct Citi {
  bool citiSeen = false;
  bool varSeen = false;
  bool valuesGiven = false; // a SEG line or a whole variable list gave the variable's values
  std::string varName;
  int32_t varLine = 0;
  std::string varText;
  int64_t varCount = 0; // the VAR line's count
  std::vector<double> values;
  std::deque<Array> arrays; // in the order of their DATA lines, which their BEGIN blocks follow
  enum class Mode { kNone, kVarList, kData } mode = Mode::kNone;
  size_t next = 0;          // next value of the list or array being filled
  size_t begun = 0;         // BEGIN blocks so far
  Array *current = nullptr; // array being filled
  int32_t line = 0;         // the line in hand, counted from 1
  std::string text;         // its text
  Fault fault;              // where the last refusal stands
};

// The entry of an array name "S[i,j]" (or "s[i,j]"): ports from 1 to kMaxPorts, written as plain
// digits; false for any other name.
bool EntryOf(const std::string &name, int32_t &row, int32_t &column) {
  const auto port = [](const std::string &text, size_t &at, int32_t &value) {
    const size_t from = at;
    value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0 && at - from < 3)
      value = value * 10 + (text[at++] - '0');
    return at > from && value >= 1 && value <= kMaxPorts;
  };
  size_t at = 2;
  return name.size() >= 6 && (name[0] == 'S' || name[0] == 's') && name[1] == '[' && port(name, at, row) &&
         at < name.size() && name[at++] == ',' && port(name, at, column) && at + 1 == name.size() &&
         name[at] == ']';
}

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
    // One variable: a second one would make the arrays a table of two dimensions.
    if (c.varSeen)
      return At(c, line, 0, kSecondVar, {common::MessageArg::Text(c.varName), IntArg(c.varLine)});
    c.varSeen = true;
    if (w.size() < 4)
      return At(c, line, w.size(), kCount);
    // The values are read as the frequencies of the points: a variable of another quantity (a power,
    // a time) would be taken for hertz.
    if (common::KeyEq(w[1], "FREQ") != common::kTrue)
      return At(c, line, 1, kNotFrequency, {common::MessageArg::Text(w[1])});
    int64_t n = 0;
    if (!Count(w[3], n))
      return BadCount(c, line, 3, w);
    c.varCount = n;
    c.varName = w[1];
    c.varLine = c.line;
    c.varText = line;
    return Allocate(c.values, n);
  }
  if (key == "DATA") {
    if (w.size() < 3 || w[2] != "RI")
      return At(c, line, 2, kNotRi);
    if (w[1].empty() || (w[1][0] != 'S' && w[1][0] != 's'))
      return At(c, line, 1, kNotS);
    Array a;
    if (!EntryOf(w[1], a.row, a.column))
      return At(c, line, 1, kBadIndex, {common::MessageArg::Text(w[1]), IntArg(kMaxPorts)});
    for (const Array &other : c.arrays)
      if (other.row == a.row && other.column == a.column)
        return At(c, line, 1, kTwice,
                  {common::MessageArg::Text(w[1]), IntArg(a.row), IntArg(a.column), IntArg(other.line)});
    a.name = w[1];
    a.line = c.line;
    a.text = line;
    try {
      c.arrays.push_back(std::move(a));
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
                {common::MessageArg::Text(c.current->name), IntArg(static_cast<int64_t>(c.next)),
                 IntArg(static_cast<int64_t>(c.current->values.size()))});
    if (c.mode == Citi::Mode::kVarList)
      c.valuesGiven = true;
    c.mode = Citi::Mode::kNone;
    c.current = nullptr;
    return kOk;
  }
  if (key == "SEG") {
    if (!c.varSeen)
      return At(c, line, 0, kBeforeVar, {common::MessageArg::Text(key)});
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
    // The arrays are made for the VAR line's count: another segment count cannot fill them.
    if (n != c.varCount)
      return At(c, line, 3, kSegCount, {common::MessageArg::Text(w[3]), IntArg(c.varCount)});
    if (const int32_t e = Allocate(c.values, n); e != kOk)
      return e;
    // A segment of one point is its start value.
    for (int64_t k = 0; k < n; ++k)
      c.values[static_cast<size_t>(k)] =
          n == 1 ? start : start + static_cast<double>(k) * (stop - start) / static_cast<double>(n - 1);
    c.valuesGiven = true;
    return kOk;
  }
  if (key == "BEGIN") {
    if (!c.varSeen)
      return At(c, line, 0, kBeforeVar, {common::MessageArg::Text(key)});
    if (c.begun >= c.arrays.size())
      return At(c, line, 0, kNoArray, {IntArg(static_cast<int64_t>(c.arrays.size()))});
    c.current = &c.arrays[c.begun++];
    try {
      c.current->values.assign(static_cast<size_t>(c.varCount), Pair{});
    } catch (const std::bad_alloc &) {
      return kMemory;
    }
    c.current->begun = true;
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
                {common::MessageArg::Text(c.current->name), IntArg(static_cast<int64_t>(c.next) + 1),
                 IntArg(static_cast<int64_t>(c.current->values.size()))});
    c.current->values[c.next++] = {re, im};
    return kOk;
  }
  return kOk;
}

// A value in the shortest text that reads back as the same double: the table gets the number of
// the file, whatever its digits.
void PutValue(std::string &out, double v, const char *after) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
  out += after;
}

// The translation text of n ports, the entry S[i,j] in `entries[(i - 1) * n + j - 1]`: one line a
// point for one and two ports (a two-port's pairs in the order S11 S21 S12 S22, as the engine's
// two-port form has them), else n lines a point, row i holding S[i,1] .. S[i,n]. Each line is
// tagged with the DATA line that declares the first array it holds: a refusal of its shape (data
// of other ports than the element takes) names that line of the user's file.
std::string Text(const Citi &c, const std::string &name, size_t n,
                 const std::vector<const Array *> &entries) {
  const auto tag = [](std::string &out, const Array &declared) {
    out += kTranslationLineTag;
    out += std::to_string(declared.line);
  };
  const Array *first = entries.front();
  for (const Array *a : entries)
    if (a->line < first->line)
      first = a;
  std::string upper = name.substr(0, 80);
  for (char &ch : upper)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string out = upper + " ";
  PutValue(out, c.values.front(), "Hz ");
  PutValue(out, c.values.back(), "Hz ");
  out += std::to_string(c.values.size()) + " 50.000 -1\n";
  out += "CITI File to FLP Translation.\n";
  static constexpr size_t kTwoPortOrder[] = {0, 2, 1, 3}; // S11 S21 S12 S22
  for (size_t k = 0; k < c.values.size(); ++k) {
    PutValue(out, c.values[k], "Hz");
    for (size_t e = 0; e < n * n; ++e) {
      if (n > 2 && e > 0 && e % n == 0) {
        tag(out, *entries[e - n]);
        out += "\n" + std::string(14, ' ');
      }
      const Pair &p = entries[n == 2 ? kTwoPortOrder[e] : e]->values[k];
      out += "   ";
      PutValue(out, p.re, "   ");
      PutValue(out, p.im, "");
    }
    tag(out, n > 2 ? *entries[n * n - n] : *first);
    out += '\n';
  }
  return out;
}

// The arrays in their matrix places; false with the code (and the place of an array outside the
// matrix) when they form no square matrix of at most kMaxPorts ports.
bool Matrix(const Citi &c, std::vector<const Array *> &entries, size_t &n, Fault &fault, int32_t &code) {
  const size_t count = c.arrays.size();
  n = static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(count))));
  if (count == 0 || n * n != count || n > kMaxPorts) {
    code = kNoMatrix;
    return false;
  }
  entries.assign(count, nullptr);
  for (const Array &a : c.arrays) {
    if (static_cast<size_t>(a.row) > n || static_cast<size_t>(a.column) > n) {
      fault = {a.line,
               a.text,
               ColumnOfWord(a.text, 1),
               {common::MessageArg::Text(a.name), IntArg(static_cast<int64_t>(n)),
                IntArg(static_cast<int64_t>(count))}};
      code = kOutside;
      return false;
    }
    entries[static_cast<size_t>(a.row - 1) * n + static_cast<size_t>(a.column - 1)] = &a;
  }
  // n * n distinct entries inside the matrix fill it: each one is named once.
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
    c.text = line;
    if (const int32_t code = Line(c, line); code != kOk) {
      fault = std::move(c.fault);
      return code;
    }
  }
  // A file cut inside a block: refused at its last line, where its END line is missing.
  if (c.mode == Citi::Mode::kData && c.current != nullptr) {
    fault = {c.line,
             c.text,
             1,
             {common::MessageArg::Text(c.current->name), IntArg(static_cast<int64_t>(c.next)),
              IntArg(static_cast<int64_t>(c.current->values.size()))}};
    return kCutArray;
  }
  if (c.mode == Citi::Mode::kVarList) {
    fault = {c.line, c.text, 1, {IntArg(static_cast<int64_t>(c.next)), IntArg(c.varCount)}};
    return kCutList;
  }
  // A variable whose values no line gave would be read as frequencies of 0 Hz.
  if (c.varSeen && !c.valuesGiven) {
    fault = {c.varLine, c.varText, ColumnOfWord(c.varText, 1), {common::MessageArg::Text(c.varName)}};
    return kNoValues;
  }
  // An array no BEGIN block filled would be read as zeros.
  for (const Array &array : c.arrays)
    if (!array.begun) {
      fault = {array.line, array.text, ColumnOfWord(array.text, 1), {common::MessageArg::Text(array.name)}};
      return kUnfilled;
    }
  std::vector<const Array *> entries;
  size_t n = 0;
  int32_t code = kOk;
  if (!Matrix(c, entries, n, fault, code))
    return code;
  if (c.values.empty())
    return kNoMatrix;
  // The interpolation takes the points in rising order of frequency, none below 0.
  for (size_t k = 0; k < c.values.size(); ++k)
    if (c.values[k] < 0.0 || (k > 0 && !(c.values[k] > c.values[k - 1])))
      return kNotRising;
  return WriteTranslation(Text(c, name, n, entries), output) ? kOk : kOutput;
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
      {kBadCount, mk::kCountRange},          {kFewRows, mk::kCitiFewRows},
      {kManyRows, mk::kCitiManyRows},        {kNoArray, mk::kCitiNoArray},
      {kFewValues, mk::kCitiFewValues},      {kManyValues, mk::kCitiManyValues},
      {kSegCount, mk::kCitiSegCount},        {kUnfilled, mk::kCitiUnfilled},
      {kBadIndex, mk::kCitiBadIndex},        {kTwice, mk::kCitiTwice},
      {kOutside, mk::kCitiOutside},          {kCutArray, mk::kCitiCutArray},
      {kCutList, mk::kCitiCutList},          {kNoValues, mk::kCitiNoValues},
      {kBeforeVar, mk::kCitiBeforeVar},      {kSecondVar, mk::kCitiSecondVar},
      {kNotFrequency, mk::kCitiNotFrequency}};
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
