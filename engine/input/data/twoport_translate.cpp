// Two-port exchange files ("!" comments, a "#" option line, one to 100 ports) translated into the
// engine's network-data form. Y and Z data, which the exchange form writes normalised to the
// reference resistance R, become real and imaginary parts in siemens and ohms; the noise rows of a
// two-port, whose noise resistance is normalised to R and whose optimum source reflection is
// relative to R, keep R as the reference of their noise resistance and have their reflection
// converted to the analysis's reference. The option line is read as the exchange form defines it
// (its words in any order, each at most once, defaults for those not given); a word it does not
// hold, hybrid parameters the engine cannot take, or a reference that is no finite resistance above
// 0 are refused at their place. A field that is no number, a row of another length than its place
// takes (a point cut short or wrapped, a point after the noise rows), and frequencies that do not
// rise from point to point (the noise data's among themselves), are refused at their line of the
// user's file: a translation of them would be read as something else.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/files/private_temp.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/reader/number_syntax.h"
#include "common/reader/unit_suffixes.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/input/data/data_import.h"
#include "engine/input/data/data_line_checks.h"
#include "engine/input/reader.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// A data line holds at most this many fields. A field may be of any length: files written at full
// double precision carry 20 characters and more, and the line bounds it.
constexpr size_t kMaxFields = 202;
constexpr int32_t kMaxFilePorts = 100;
constexpr size_t kCopyBlock = 4500;

enum TwoPortCode : int32_t {
  kOk = 0,
  kOpen = -1,
  kOutput = -2,
  kNoName = -3,
  kWork = -4,
  kNoFrequency = -5,
  kRefusedLine = -9, // a data line refused at its line (reported there)
};

// A line of the work copy as the user's file has it: its number there and its text (tabs made
// blanks), for the echo of a refused line.
struct Physical {
  int32_t line = 0;
  std::string text;
};

// A field of a data line: its text and where it stands.
struct Field {
  std::string text;
  size_t physical = 0; // index of its physical line
  int32_t column = 0;  // 1-based
};

// A prepared line (comment cut, upper case, continuation lines joined) with its fields.
struct Prepared {
  std::string text;
  std::vector<Field> fields;
};

struct DataLine {
  std::string text;
  std::vector<std::string> fields;
  std::vector<Field> at; // the fields with their places
  bool valid = true;     // at most 202 fields
  int32_t line = 0;      // its line in the user's file
};

// Copies the input into the work file: tabs become blanks (none after a blank), each run of line
// ends one line feed. `lineOf` receives, per line of the copy, its line number in the input.
int32_t CopyToWork(const std::string &input, const std::string &work, std::vector<int32_t> &lineOf) {
  std::istringstream in = platform::BoundedInputStream(input);
  if (!in)
    return kOpen;
  std::ofstream out(work, std::ios::binary | std::ios::trunc);
  if (!out)
    return kWork;
  std::vector<char> block(kCopyBlock);
  char last = '\n';
  bool afterCr = false; // "\r\n" ends one line
  int32_t line = 1;     // the input's line of the character in hand
  std::string buffered;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    buffered.clear();
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      char c = block[static_cast<size_t>(i)];
      const bool lineEnd = c == '\r' || c == '\n';
      const int32_t here = line;
      if (lineEnd && !(c == '\n' && afterCr))
        ++line;
      afterCr = c == '\r';
      if (c == '\t') {
        if (last == ' ')
          continue;
        c = ' ';
      } else if (lineEnd) {
        if (last == '\n')
          continue;
        c = '\n';
      }
      if (last == '\n' && c != '\n')
        lineOf.push_back(here);
      buffered += c;
      last = c;
    }
    out << buffered;
  }
  if (last != '\n')
    out << '\n';
  return out.good() ? kOk : kWork;
}

// The fields of a physical line from `from` on, with their columns.
void AddFields(const std::string &line, size_t from, size_t physical, std::vector<Field> &fields) {
  for (size_t i = from; i < line.size();) {
    if (std::string_view(" ,;\t\n").find(line[i]) != std::string_view::npos) {
      ++i;
      continue;
    }
    const size_t end = std::min(line.find_first_of(" ,;\t\n", i), line.size());
    fields.push_back({line.substr(i, end - i), physical, static_cast<int32_t>(i + 1)});
    i = end;
  }
}

// The lines cut at their first comment mark, upper-cased, continuation lines joined; the physical
// lines as the work copy holds them, numbered as in the user's file.
std::vector<Prepared> PrepareLines(std::istream &in, const std::vector<int32_t> &lineOf,
                                   std::vector<Physical> &physicals) {
  std::vector<Prepared> lines;
  std::string line;
  while (std::getline(in, line)) {
    const size_t physical = physicals.size();
    physicals.push_back({physical < lineOf.size() ? lineOf[physical] : 0, line});
    const bool continuation = !line.empty() && line[0] == '+';
    if (const size_t cut = line.find_first_of("!*;"); cut != std::string::npos)
      line.erase(cut);
    for (char &c : line)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (continuation && !lines.empty()) {
      lines.back().text += ' ' + line.substr(1);
      AddFields(line, 1, physical, lines.back().fields);
      continue;
    }
    lines.push_back({line, {}});
    AddFields(line, 0, physical, lines.back().fields);
  }
  return lines;
}

bool IsDataLine(const std::string &line) {
  const size_t first = line.find_first_not_of(' ');
  return first != std::string::npos && line[first] != '#';
}

int32_t FrequencyFields(int32_t n) { return n == 1 ? 3 : (n == 2 ? 9 : 2 * n + 1); }

// A field as the user wrote it (the prepared lines are upper-cased).
std::string Written(const std::vector<Physical> &physicals, const Field &f) {
  return physicals[f.physical].text.substr(static_cast<size_t>(f.column - 1), f.text.size());
}

// Refuses a field of a data line at its place in the user's file.
void RefuseAt(std::string_view shown, const std::vector<Physical> &physicals, const Field &f, int32_t key,
              std::string_view previous = {}) {
  const Physical &p = physicals[f.physical];
  const common::MessageArg args[] = {common::MessageArg::Text(Written(physicals, f)),
                                     common::MessageArg::Text(previous)};
  ReportAtFileLine(shown, p.line, p.text, f.column, key, args);
}

struct Options {
  std::string unit = "GHZ";
  std::string parameter = "S";
  std::string format = "MA";
  std::string reference = "50"; // as written
  double resistance = 50.0;
  int32_t kind = 1;
  bool convert = false; // Y or Z: normalised values made real and imaginary parts in siemens or ohms
};

// The words of the option line by what they set; each set at most once.
enum class OptionWord { kUnit, kParameter, kFormat, kReference, kUnknown };
constexpr std::string_view kOptionWordNames[] = {"frequency unit", "parameter", "format",
                                                 "reference resistance"};

OptionWord OptionWordOf(std::string_view w) {
  if (w == "HZ" || w == "KHZ" || w == "MHZ" || w == "GHZ")
    return OptionWord::kUnit;
  if (w == "S" || w == "Y" || w == "Z" || w == "H" || w == "G")
    return OptionWord::kParameter;
  if (w == "DB" || w == "MA" || w == "RI")
    return OptionWord::kFormat;
  return w == "R" ? OptionWord::kReference : OptionWord::kUnknown;
}

// Reads the first option line (defaults without one); false after a refusal at its place.
bool ReadOptions(const std::vector<Prepared> &lines, Options &o, std::string_view shown,
                 const std::vector<Physical> &physicals) {
  const auto line = std::find_if(lines.begin(), lines.end(),
                                 [](const Prepared &l) { return !l.text.empty() && l.text[0] == '#'; });
  if (line == lines.end())
    return true;
  std::vector<Field> words = line->fields;
  // "#" stands alone or before the first word.
  if (!words.empty() && words.front().text[0] == '#') {
    words.front().text.erase(0, 1);
    ++words.front().column;
    if (words.front().text.empty())
      words.erase(words.begin());
  }
  bool given[4] = {};
  for (size_t i = 0; i < words.size(); ++i) {
    const Field &f = words[i];
    const OptionWord kind = OptionWordOf(f.text);
    if (kind == OptionWord::kUnknown) {
      RefuseAt(shown, physicals, f, mk::kTouchstoneOptionWord);
      return false;
    }
    const auto slot = static_cast<size_t>(kind);
    if (given[slot]) {
      const common::MessageArg args[] = {common::MessageArg::Text(Written(physicals, f)),
                                         common::MessageArg::Text(kOptionWordNames[slot])};
      ReportAtFileLine(shown, physicals[f.physical].line, physicals[f.physical].text, f.column,
                       mk::kTouchstoneOptionTwice, args);
      return false;
    }
    given[slot] = true;
    switch (kind) {
    case OptionWord::kUnit:
      o.unit = f.text;
      break;
    case OptionWord::kParameter:
      // Hybrid parameters have no reading here: taken for S they would be other numbers.
      if (f.text == "H" || f.text == "G") {
        RefuseAt(shown, physicals, f, mk::kTouchstoneHybrid);
        return false;
      }
      o.parameter = f.text;
      break;
    case OptionWord::kFormat:
      o.format = f.text;
      break;
    default: {
      if (i + 1 >= words.size()) {
        RefuseAt(shown, physicals, f, mk::kTouchstoneNoReference);
        return false;
      }
      const Field &value = words[++i];
      const common::NumResult r = common::RdNum(value.text);
      if (r.status != common::kNumPlain || !std::isfinite(r.exact) || !(r.exact > 0.0)) {
        RefuseAt(shown, physicals, value, mk::kTouchstoneBadReference);
        return false;
      }
      o.reference = Written(physicals, value);
      o.resistance = r.exact;
      break;
    }
    }
  }
  if (o.parameter == "Y" || o.parameter == "Z") {
    o.kind = o.parameter == "Y" ? 2 : 3;
    o.convert = true;
  } else if (o.format == "RI") {
    o.kind = -1;
  } else if (o.format == "DB") {
    o.kind = 31;
  }
  return true;
}

// A normalised Y or Z value in the file's format as real and imaginary parts in siemens or ohms.
std::string Converted(const std::string &first, const std::string &second, const Options &o) {
  const double a = std::strtod(first.c_str(), nullptr);
  const double b = std::strtod(second.c_str(), nullptr);
  std::complex<double> v(a, b);
  if (o.format != "RI") {
    const double magnitude = o.format == "DB" ? std::pow(10.0, a / 20.0) : a;
    v = std::polar(magnitude, b * common::kPi / 180.0);
  }
  v = o.parameter == "Y" ? v / o.resistance : v * o.resistance;
  // Every digit a double holds: the translation keeps the file's precision.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g  %.17g", v.real(), v.imag());
  return buf;
}

// The values of fields from..end, converted in pairs when asked, separated by two blanks.
std::string Values(const std::vector<std::string> &f, size_t from, const Options *convert) {
  std::string out;
  for (size_t i = from; i < f.size(); i += convert != nullptr ? 2 : 1) {
    if (!out.empty())
      out += "  ";
    out += convert != nullptr && i + 1 < f.size() ? Converted(f[i], f[i + 1], *convert) : f[i];
  }
  return out;
}

// The optimum source reflection of a noise row, written relative to the file's R, relative to the
// analysis's reference instead: the same source impedance R(1 + g)/(1 - g), as a reflection
// against zr. A row whose R is the reference keeps its fields as written.
std::string NoiseRow(const std::vector<std::string> &f, const Options &o) {
  const double zr = static_cast<double>(linCtl().RefResistance);
  if (o.resistance == zr)
    return Values(f, 1, nullptr);
  const double m = std::strtod(f[2].c_str(), nullptr);
  const double a = std::strtod(f[3].c_str(), nullptr) * common::kPi / 180.0;
  const std::complex<double> g = std::polar(m, a);
  const double r = o.resistance;
  const std::complex<double> toZr = ((r - zr) + (r + zr) * g) / ((r + zr) + (r - zr) * g);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.17g  %.17g", std::abs(toZr), std::arg(toZr) * 180.0 / common::kPi);
  return f[1] + "  " + buf + "  " + f[4];
}

// A data line of the translation, tagged with the user's line it was made from.
void Line(std::string &out, const std::string &text, const DataLine &from) {
  out += text;
  out += kTranslationLineTag;
  out += std::to_string(from.line);
  out += '\n';
}

// The translation of rows that CheckData has accepted: a point's lines, then the noise rows under
// their head, which gives R as the reference of the noise resistance.
std::string Body(const std::vector<DataLine> &data, int32_t n, const Options &o) {
  const size_t freqFields = static_cast<size_t>(FrequencyFields(n));
  const Options *convert = o.convert ? &o : nullptr;
  std::string out;
  bool noiseHead = false;
  for (const DataLine &l : data) {
    if (l.fields.size() == freqFields) {
      Line(out, " " + l.fields[0] + o.unit + "  " + Values(l.fields, 1, convert), l);
    } else if (n == 2 && l.fields.size() == 5) {
      if (!noiseHead)
        out += " NOI   RN  " + o.reference + "\n";
      noiseHead = true;
      Line(out, " " + l.fields[0] + o.unit + "  " + NoiseRow(l.fields, o), l);
    } else {
      Line(out, std::string(9, ' ') + Values(l.fields, 0, convert), l);
    }
  }
  return out;
}

// Refuses a row at its first field with the key and its numbers.
void RefuseRow(std::string_view shown, const std::vector<Physical> &physicals, const DataLine &d, int32_t key,
               std::initializer_list<int32_t> numbers) {
  std::vector<common::MessageArg> args;
  for (const int32_t v : numbers)
    args.push_back(common::MessageArg::Int(v));
  const Physical &p = physicals[d.at.front().physical];
  ReportAtFileLine(shown, p.line, p.text, d.at.front().column, key, args);
}

// The rows of n ports of three and more: a point's first line holds its frequency and the first
// matrix row, each of its n - 1 other lines one more row; false after a refusal.
bool CheckRowsOfPoints(const std::vector<DataLine> &data, int32_t n, std::string_view shown,
                       const std::vector<Physical> &physicals) {
  const size_t freqFields = static_cast<size_t>(FrequencyFields(n));
  const DataLine *point = nullptr;
  int32_t linesOfPoint = 0;
  const auto pointComplete = [&] {
    if (point == nullptr || linesOfPoint == n)
      return true;
    RefuseRow(shown, physicals, *point, mk::kTouchstonePointCut, {linesOfPoint, n});
    return false;
  };
  for (const DataLine &d : data) {
    const auto fields = static_cast<int32_t>(d.fields.size());
    if (d.valid && d.fields.size() == freqFields) {
      if (!pointComplete())
        return false;
      point = &d;
      linesOfPoint = 1;
    } else if (d.valid && d.fields.size() == freqFields - 1 && point != nullptr && linesOfPoint < n) {
      ++linesOfPoint;
    } else {
      RefuseRow(shown, physicals, d, mk::kTouchstoneLineLength,
                {fields, n, static_cast<int32_t>(freqFields), static_cast<int32_t>(freqFields) - 1, n - 1});
      return false;
    }
  }
  return pointComplete();
}

// Every field a number, every row of the length its place takes, the points' frequencies rising,
// and the noise data's among themselves; false after a refusal. In a two-port file the noise rows
// (five numbers) begin at a frequency not above the last point's: a row of five above it is a
// point cut short, and a point after them would be read as noise.
bool CheckData(const std::vector<DataLine> &data, int32_t n, std::string_view shown,
               const std::vector<Physical> &physicals) {
  const size_t freqFields = static_cast<size_t>(FrequencyFields(n));
  constexpr size_t kNoiseFields = 5;
  FrequencyOrder points, noise;
  bool inNoise = false;
  bool anyPoint = false;
  double lastPoint = 0.0;
  for (const DataLine &d : data) {
    if (d.at.empty())
      continue;
    const auto fields = static_cast<int32_t>(d.fields.size());
    if (d.valid)
      for (const Field &f : d.at) {
        if (common::RdNum(f.text).status == common::kNumPlain)
          continue;
        const bool infinite = common::ClassifyNumberText(f.text) == common::NumberSyntax::kNotFinite;
        RefuseAt(shown, physicals, f, infinite ? mk::kRdTableNotFinite : mk::kRdTableNotNumber);
        return false;
      }
    if (n > 2)
      continue;
    const Field &first = d.at.front();
    const double f = common::RdNum(first.text).exact;
    int32_t key = 0;
    const bool noiseRow =
        n == 2 && d.fields.size() == kNoiseFields && !(!inNoise && anyPoint && f > lastPoint);
    if (d.valid && d.fields.size() == freqFields) {
      if (inNoise) {
        RefuseRow(shown, physicals, d, mk::kTouchstonePointAfterNoise, {});
        return false;
      }
      const std::string before = points.previous();
      if (!points.Accept(f, Written(physicals, first), true, key)) {
        RefuseAt(shown, physicals, first, key, before);
        return false;
      }
      anyPoint = true;
      lastPoint = f;
    } else if (d.valid && noiseRow) {
      inNoise = true;
      const std::string before = noise.previous();
      if (!noise.Accept(f, Written(physicals, first), true, key)) {
        RefuseAt(shown, physicals, first, key, before);
        return false;
      }
    } else {
      if (n == 2)
        RefuseRow(shown, physicals, d, mk::kTouchstoneTwoPortRowLength, {fields});
      else
        RefuseRow(shown, physicals, d, mk::kTouchstoneRowLength,
                  {fields, n, static_cast<int32_t>(freqFields)});
      return false;
    }
  }
  return n <= 2 || CheckRowsOfPoints(data, n, shown, physicals);
}

// The port count a name ending in ".sNp" gives (N of 1 to 100, any case); 0 for another name. The
// exchange form names its port count so: read from the rows alone, a last row cut to eight values
// would make a two-port file pass for a four-port one.
int32_t PortCountOfName(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || name.find_first_of("/\\", dot) != std::string_view::npos)
    return 0;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() < 3 || ext.size() > 5 || std::tolower(static_cast<unsigned char>(ext.front())) != 's' ||
      std::tolower(static_cast<unsigned char>(ext.back())) != 'p')
    return 0;
  int32_t n = 0;
  for (const char c : ext.substr(1, ext.size() - 2)) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return 0;
    n = 10 * n + (c - '0');
  }
  return n >= 1 && n <= kMaxFilePorts ? n : 0;
}

// The port count as the rows show it, for a name that does not say it.
int32_t PortCount(const std::vector<DataLine> &data) {
  if (data.empty())
    return 0;
  const size_t f = data[0].fields.size();
  if (f == 3)
    return 1;
  if (f == 7)
    return 3;
  // Nine numbers begin a two-port point, or a four-port one whose three lines after it hold eight
  // each: a two-port row cut to eight does not make the file a four-port one.
  if (f == 9) {
    const bool four = data.size() >= 4 && data[1].fields.size() == 8 && data[2].fields.size() == 8 &&
                      data[3].fields.size() == 8;
    return four ? 4 : 2;
  }
  return static_cast<int32_t>((f - 1) / 2);
}

} // namespace

int32_t TwoPortToFlp(int32_t /*flag*/, std::string_view input, std::string &output, std::string &work,
                     std::string_view shown) {
  output.clear();
  work.clear();
  const std::string path(input);
  if (shown.empty())
    shown = input;
  common::PrivateTempFile wf = common::MakePrivateTempFile("co");
  if (wf.fd < 0)
    return kWork;
  ::close(wf.fd);
  work = wf.path;
  std::vector<int32_t> lineOf;
  if (const int32_t e = CopyToWork(path, work, lineOf); e != kOk)
    return e;
  const std::string name = DataNameOf(path);
  if (name.empty())
    return kNoName;
  std::ifstream in(work, std::ios::binary);
  if (!in)
    return kWork;
  std::vector<Physical> physicals;
  const std::vector<Prepared> lines = PrepareLines(in, lineOf, physicals);
  std::vector<DataLine> data;
  for (const Prepared &l : lines) {
    if (!IsDataLine(l.text) || l.fields.empty())
      continue;
    DataLine d;
    d.text = l.text;
    d.at = l.fields;
    for (const Field &f : l.fields)
      d.fields.push_back(f.text);
    d.valid = d.fields.size() <= kMaxFields;
    d.line = physicals[l.fields.front().physical].line;
    data.push_back(std::move(d));
  }
  Options o;
  if (!ReadOptions(lines, o, shown, physicals))
    return kRefusedLine;
  const int32_t named = PortCountOfName(shown);
  if (data.empty())
    return kNoFrequency;
  const int32_t n = named != 0 ? named : PortCount(data);
  if (n < 1 || n > kMaxFilePorts) {
    RefuseRow(shown, physicals, data.front(), mk::kTouchstoneNoPortCount,
              {static_cast<int32_t>(data.front().fields.size())});
    return kRefusedLine;
  }
  const size_t freqFields = static_cast<size_t>(FrequencyFields(n));
  std::vector<const DataLine *> frequencies;
  for (const DataLine &d : data)
    if (d.valid && d.fields.size() == freqFields)
      frequencies.push_back(&d);
  // Rows of another port count than the name gives hold no line of a point's length: say so at
  // the first of them rather than that the file has no frequency line.
  if (frequencies.empty() && named != 0) {
    const Field &first = data.front().at.front();
    const common::MessageArg args[] = {
        common::MessageArg::Int(named), common::MessageArg::Int(static_cast<int32_t>(freqFields)),
        common::MessageArg::Int(static_cast<int32_t>(data.front().fields.size()))};
    ReportAtFileLine(shown, physicals[first.physical].line, physicals[first.physical].text, first.column,
                     mk::kTouchstonePortsOfName, args);
    return kRefusedLine;
  }
  if (frequencies.empty())
    return kNoFrequency;
  if (!CheckData(data, n, shown, physicals))
    return kRefusedLine;
  std::string upper = name;
  for (char &c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char head[512];
  std::snprintf(head, sizeof head, "%.80s %s%s  %s%s  %d  %s  %d\n", upper.c_str(),
                frequencies.front()->fields[0].c_str(), o.unit.c_str(), frequencies.back()->fields[0].c_str(),
                o.unit.c_str(), static_cast<int>(frequencies.size()), o.reference.c_str(), o.kind);
  const std::string text = std::string(head) + "Converted data\n" + Body(data, n, o);
  if (!WriteTranslation(text, output))
    return kOutput;
  return kOk;
}

int32_t TwoPortReport(std::string_view input, std::string &output, std::string_view shown) {
  std::string work;
  const int32_t code = TwoPortToFlp(0, input, output, work, shown);
  if (!work.empty())
    std::remove(work.c_str());
  if (code == kOk || code == kRefusedLine) // a refused line has been reported at its place
    return code;
  const int32_t key =
      code >= kNoFrequency && code <= kOpen ? mk::kTwoPortFirst - 1 - code : mk::kTwoPortOther;
  common::MsgRptI(key, common::kSevError, common::kModeDeliver, std::string(shown.empty() ? input : shown));
  return code;
}

} // namespace qjeng
