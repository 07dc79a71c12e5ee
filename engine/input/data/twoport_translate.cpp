// Two-port exchange files ("!" comments, a "#" option line, one to 100 ports) translated into the
// engine's network-data form. Y and Z data in magnitude and angle become real and imaginary
// parts; lines that do not form complete points are kept as error lines, which the engine's
// reader passes over, and counted in one warning.
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/files/private_temp.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/input/data/data_import.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// A data line holds at most this many fields. A field may be of any length: files written at full
// double precision carry 20 characters and more, and the line bounds it.
constexpr size_t kMaxFields = 202;
constexpr int32_t kMaxPorts = 100;
constexpr size_t kCopyBlock = 4500;
constexpr const char *kDefaultOptions = "#   GHZ   S   MA   R   50.00";
constexpr const char *kErrorLine = "* ERROR: Invalid data: ";

enum TwoPortCode : int32_t {
  kOk = 0,
  kOpen = -1,
  kOutput = -2,
  kNoName = -3,
  kWork = -4,
  kNoFrequency = -5,
  kOptionFields = -6,
  kUnit = -7,
};

struct DataLine {
  std::string text;
  std::vector<std::string> fields;
  bool valid = true; // at most 202 fields
};

// Copies the input into the work file: tabs become blanks (none after a blank), each run of line
// ends one line feed.
int32_t CopyToWork(const std::string &input, const std::string &work) {
  std::istringstream in = platform::BoundedInputStream(input);
  if (!in)
    return kOpen;
  std::ofstream out(work, std::ios::binary | std::ios::trunc);
  if (!out)
    return kWork;
  std::vector<char> block(kCopyBlock);
  char last = '\n';
  std::string buffered;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    buffered.clear();
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      char c = block[static_cast<size_t>(i)];
      if (c == '\t') {
        if (last == ' ')
          continue;
        c = ' ';
      } else if (c == '\r' || c == '\n') {
        if (last == '\n')
          continue;
        c = '\n';
      }
      buffered += c;
      last = c;
    }
    out << buffered;
  }
  if (last != '\n')
    out << '\n';
  return out.good() ? kOk : kWork;
}

std::vector<std::string> Split(const std::string &line) {
  std::vector<std::string> f;
  std::string cur;
  for (char c : line) {
    if (c == ' ' || c == ',' || c == ';' || c == '\t' || c == '\n') {
      if (!cur.empty())
        f.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty())
    f.push_back(cur);
  return f;
}

// The lines cut at their first comment mark, upper-cased, continuation lines joined.
std::vector<std::string> Prepared(std::istream &in) {
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    const bool continuation = !line.empty() && line[0] == '+';
    if (const size_t cut = line.find_first_of("!*;"); cut != std::string::npos)
      line.erase(cut);
    for (char &c : line)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (continuation && !lines.empty()) {
      lines.back() += ' ' + line.substr(1);
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

bool IsDataLine(const std::string &line) {
  const size_t first = line.find_first_not_of(' ');
  return first != std::string::npos && line[first] != '#';
}

int32_t FrequencyFields(int32_t n) { return n == 1 ? 3 : (n == 2 ? 9 : 2 * n + 1); }

struct Options {
  std::string unit = "GHZ";
  std::string parameter = "S";
  std::string format = "MA";
  std::string reference = "50.0";
  int32_t kind = 1;
  bool convert = false; // Y or Z in magnitude and angle
};

int32_t ReadOptions(const std::vector<std::string> &lines, Options &o) {
  std::string line = kDefaultOptions;
  for (const std::string &l : lines)
    if (!l.empty() && l[0] == '#') {
      line = l;
      break;
    }
  std::vector<std::string> f = Split("# " + line.substr(1));
  if (f.size() < 4 || f.size() > 6)
    return kOptionFields;
  o.unit = f[1];
  if (o.unit != "HZ" && o.unit != "KHZ" && o.unit != "MHZ" && o.unit != "GHZ")
    return kUnit;
  o.parameter = f[2];
  o.format = f[3];
  if (f.size() == 6)
    o.reference = f[5];
  if (o.parameter == "Y" || o.parameter == "Z") {
    o.kind = o.parameter == "Y" ? 2 : 3;
    o.convert = o.format == "MA";
  } else if (o.format == "RI") {
    o.kind = -1;
  } else if (o.format == "DB") {
    o.kind = 31;
  }
  return kOk;
}

std::string Converted(const std::string &magnitude, const std::string &angle) {
  const double m = std::strtod(magnitude.c_str(), nullptr);
  const double a = std::strtod(angle.c_str(), nullptr) * common::kPi / 180.0;
  // Every digit a double holds: the translation keeps the file's precision.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g  %.17g", m * std::cos(a), m * std::sin(a));
  return buf;
}

// The values of fields from..end, converted in pairs when asked, separated by two blanks.
std::string Values(const std::vector<std::string> &f, size_t from, bool convert) {
  std::string out;
  for (size_t i = from; i < f.size(); i += convert ? 2 : 1) {
    if (!out.empty())
      out += "  ";
    out += convert && i + 1 < f.size() ? Converted(f[i], f[i + 1]) : f[i];
  }
  return out;
}

struct Writer {
  std::string out;
  int32_t dropped = 0;
  bool noiseHead = false;
  void error(const DataLine &l) {
    out += kErrorLine + l.text + "\n";
    ++dropped;
  }
};

void WriteGroup(Writer &w, const std::vector<const DataLine *> &group, int32_t n, const Options &o) {
  const DataLine &first = *group.front();
  const size_t rest = n == 3 ? 6 : static_cast<size_t>(2 * n);
  bool ok = first.valid;
  if (n == 3 && group.size() != 3)
    ok = false;
  for (size_t i = 1; i < group.size(); ++i)
    ok = ok && group[i]->valid && group[i]->fields.size() == rest;
  if (!ok && n == 3) {
    for (const DataLine *l : group)
      w.error(*l);
    return;
  }
  w.out += " " + first.fields[0] + o.unit + "  " + Values(first.fields, 1, o.convert) + "\n";
  for (size_t i = 1; i < group.size(); ++i) {
    if (!ok)
      w.error(*group[i]);
    else
      w.out += std::string(9, ' ') + Values(group[i]->fields, 0, o.convert) + "\n";
  }
}

std::string Body(const std::vector<DataLine> &data, int32_t n, const Options &o, Writer &w) {
  const size_t freqFields = static_cast<size_t>(FrequencyFields(n));
  std::vector<const DataLine *> group;
  auto flush = [&] {
    if (!group.empty())
      WriteGroup(w, group, n, o);
    group.clear();
  };
  for (const DataLine &l : data) {
    if (n < 1 || n > kMaxPorts || !l.valid) {
      flush();
      w.error(l);
      continue;
    }
    if (l.fields.size() == freqFields) {
      flush();
      if (n <= 2)
        w.out += " " + l.fields[0] + o.unit + "  " + Values(l.fields, 1, o.convert) + "\n";
      else
        group.push_back(&l);
      continue;
    }
    if (l.fields.size() == 5 && (n <= 2 || group.empty())) {
      flush();
      if (!w.noiseHead)
        w.out += " NOI   RN \n";
      w.noiseHead = true;
      w.out += " " + l.fields[0] + o.unit + "  " + Values(l.fields, 1, false) + "\n";
      continue;
    }
    if (n >= 3 && !group.empty()) {
      group.push_back(&l);
      continue;
    }
    w.error(l);
  }
  flush();
  return w.out;
}

int32_t PortCount(const std::vector<DataLine> &data) {
  if (data.empty())
    return 0;
  const size_t f = data[0].fields.size();
  if (f == 3)
    return 1;
  if (f == 7)
    return 3;
  if (f == 9 && data.size() > 1 && data[1].fields.size() == 9)
    return 2;
  if (f == 9 && data.size() > 1 && data[1].fields.size() == 8)
    return 4;
  if (f == 9)
    return 2;
  return static_cast<int32_t>((f - 1) / 2);
}

} // namespace

int32_t TwoPortToFlp(int32_t /*flag*/, std::string_view input, std::string &output, std::string &work) {
  output.clear();
  work.clear();
  const std::string path(input);
  common::PrivateTempFile wf = common::MakePrivateTempFile("co");
  if (wf.fd < 0)
    return kWork;
  ::close(wf.fd);
  work = wf.path;
  if (const int32_t e = CopyToWork(path, work); e != kOk)
    return e;
  const std::string name = DataNameOf(path);
  if (name.empty())
    return kNoName;
  std::ifstream in(work, std::ios::binary);
  if (!in)
    return kWork;
  const std::vector<std::string> lines = Prepared(in);
  std::vector<DataLine> data;
  for (const std::string &l : lines) {
    if (!IsDataLine(l))
      continue;
    DataLine d;
    d.text = l;
    d.fields = Split(l);
    d.valid = d.fields.size() <= kMaxFields;
    data.push_back(std::move(d));
  }
  const int32_t n = PortCount(data);
  const size_t freqFields = static_cast<size_t>(FrequencyFields(n));
  std::vector<const DataLine *> frequencies;
  for (const DataLine &d : data)
    if (d.valid && d.fields.size() == freqFields)
      frequencies.push_back(&d);
  if (frequencies.empty())
    return kNoFrequency;
  Options o;
  if (const int32_t e = ReadOptions(lines, o); e != kOk)
    return e;
  std::string upper = name;
  for (char &c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char head[512];
  std::snprintf(head, sizeof head, "%.80s %s%s  %s%s  %d  %s  %d\n", upper.c_str(),
                frequencies.front()->fields[0].c_str(), o.unit.c_str(), frequencies.back()->fields[0].c_str(),
                o.unit.c_str(), static_cast<int>(frequencies.size()), o.reference.c_str(), o.kind);
  Writer w;
  const std::string text = std::string(head) + "Converted data\n" + Body(data, n, o, w);
  if (!WriteTranslation(text, output))
    return kOutput;
  if (w.dropped > 0)
    common::MsgRptI(mk::kTwoPortLinesDropped, common::kSevWarning, common::kModeDeliver, path, w.dropped);
  return kOk;
}

int32_t TwoPortReport(std::string_view input, std::string &output) {
  std::string work;
  const int32_t code = TwoPortToFlp(0, input, output, work);
  if (!work.empty())
    std::remove(work.c_str());
  if (code == kOk)
    return code;
  const int32_t key = code >= kUnit && code <= kOpen ? mk::kTwoPortFirst - 1 - code : mk::kTwoPortOther;
  common::MsgRptI(key, common::kSevError, common::kModeDeliver, std::string(input));
  return code;
}

} // namespace qjeng
