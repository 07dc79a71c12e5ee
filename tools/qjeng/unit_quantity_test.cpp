// Units of another quantity through qjeng, over the element table: random circuits of every
// available element list, each numeric field written with a suffix of its parameter's quantity or
// none, read exactly as the same circuit written in plain numbers; and the same lines with one
// field given a suffix of another quantity, each refused at its line with the caret under that
// field. The FREQ block the same way. Every value parameter of the table has a quantity, or is
// named as unchecked ('*' in engine/input/elements/param_quantity.cpp).
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/reader/unit_suffixes.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "common/text/text.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/elements/param_quantity.h"

namespace {

namespace fs = std::filesystem;
using common::Quantity;

constexpr int32_t kLinesPerFile = 12; // its circuits, names and tambient within the 20 names a file holds
constexpr uint32_t kSeed = 105;
// A type whose line makes the file a harmonic-balance one: left out of these linear runs.
constexpr std::string_view kLeftOut[] = {"bias"};
constexpr int32_t kModelMarkerKind = 50;

struct Param {
  std::string name;
  int32_t kind = 0; // as a linear load maps it
};
struct List {
  std::string keyword;
  int32_t variant = 0; // 1-based within the type
  int32_t nodes = 2;
  std::vector<Param> params;
};

std::string Trim(const std::array<char, 8> &cell) {
  return std::string(common::trimmedRight(std::string_view(cell.data(), cell.size())));
}

// Every list of the available built-in types that a linear file can hold, without one that needs a
// reference to a DATA item.
std::vector<List> Lists() {
  const qjeng::ElementTypeTable &t = qjeng::elementTypes();
  std::vector<List> lists;
  for (int32_t type = 1; type <= t.BuiltinCount; ++type) {
    const auto ti = static_cast<size_t>(type);
    const std::string keyword = Trim(t.Keyword[ti]);
    if (!t.Available[ti] ||
        std::find(std::begin(kLeftOut), std::end(kLeftOut), keyword) != std::end(kLeftOut))
      continue;
    const int32_t variants = std::abs(static_cast<int32_t>(t.VariantNum[ti]));
    for (int32_t n = 1; n <= variants; ++n) {
      const auto v = static_cast<size_t>(t.FirstVariant[ti]) + static_cast<size_t>(n - 1);
      List l{keyword, n, std::max(static_cast<int32_t>(t.MinNodes[ti]), 2), {}};
      if (t.MaxNodes[ti] > 0)
        l.nodes = std::min(l.nodes, static_cast<int32_t>(t.MaxNodes[ti]));
      bool usable = true;
      const auto first = static_cast<size_t>(t.VarFirstPar[v]);
      for (size_t p = first; p < first + static_cast<size_t>(t.VarParCount[v]); ++p) {
        const int32_t kind = qjeng::MapParKind(static_cast<int32_t>(t.ParKind[p]), kAnalysisLinear);
        usable = usable && kind != 5;
        if (kind != kModelMarkerKind)
          l.params.push_back({Trim(t.ParName[p]), kind});
      }
      if (usable)
        lists.push_back(std::move(l));
    }
  }
  return lists;
}

bool IsValue(int32_t kind) { return kind == 1 || kind == 2; }

// The quantities the type's lists give the parameter name.
std::set<Quantity> QuantitiesOf(const std::vector<List> &lists, const List &of, const std::string &name) {
  std::set<Quantity> qs;
  for (const List &l : lists)
    if (l.keyword == of.keyword)
      for (const Param &p : l.params)
        if (p.name == name && IsValue(p.kind))
          qs.insert(qjeng::ParamQuantity(l.keyword, l.variant, name));
  return qs;
}

std::vector<std::string> SuffixesOf(Quantity q) {
  std::vector<std::string> out;
  for (const common::UnitSuffix &s : common::unitSuffixTable().entries) {
    const Quantity of = q == Quantity::kPerLength ? Quantity::kLength : q;
    if (s.quantity != of)
      continue;
    const std::string_view n(s.name.data(), s.name.size());
    out.push_back((q == Quantity::kPerLength ? "/" : "") + std::string(n.substr(0, n.find(' '))));
  }
  return out;
}

// A field's text with a suffix, and the plain number the reader takes as the same value.
struct Written {
  std::string withSuffix, plain;
};
Written Value(std::mt19937 &rng, Quantity q, const std::string &suffix) {
  std::uniform_real_distribution<double> mantissa(0.5, 5.0);
  double m = mantissa(rng);
  if (q == Quantity::kTemperature) // kelvin that no habit warning meets, in any scale
    m = suffix == "cel" ? m * 20.0 - 20.0 : (suffix == "fah" ? m * 30.0 : 250.0 + m * 20.0);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.3g", m);
  Written w{std::string(text.data()) + suffix, ""};
  const float value = common::RdNum(w.withSuffix).value;
  for (const char *format : {"%.9g", "%.12g", "%.17g"}) {
    std::snprintf(text.data(), text.size(), format, static_cast<double>(value));
    w.plain = text.data();
    if (common::RdNum(w.plain).value == value)
      break;
  }
  return w;
}

// One element line three ways: random suffixes of the right quantity, plain numbers, and plain
// numbers but one field of another quantity (its column and suffix kept).
struct Line {
  std::string right, plain, wrong;
  int32_t wrongColumn = 0; // 1-based; 0: no field to make wrong
  std::string wrongSuffix, subject;
};

Line MakeLine(std::mt19937 &rng, const std::vector<List> &lists, const List &l, int32_t index) {
  Line out;
  std::string head = "  " + l.keyword;
  for (int32_t n = 0; n < l.nodes; ++n)
    head += n < 2 ? " " + std::to_string(n + 1) : " 0";
  out.right = out.plain = out.wrong = head;
  struct Field {
    std::string name, right, plain;
    Quantity wrongQ = Quantity::kAny;
  };
  std::vector<Field> fields;
  std::bernoulli_distribution optional(0.3);
  for (const Param &p : l.params) {
    const bool required = p.kind == 1 || p.kind == 3 || p.kind == 7;
    if (!required && (!IsValue(p.kind) || !optional(rng)))
      continue;
    if (p.kind == 3 || p.kind == 4) {
      fields.push_back({p.name, p.name, p.name});
      continue;
    }
    if (p.kind == 7 || p.kind == 8) {
      const std::string name = p.name + "=e" + std::to_string(index);
      fields.push_back({name, name, name});
      continue;
    }
    const std::set<Quantity> qs = QuantitiesOf(lists, l, p.name);
    const Quantity q = qjeng::ParamQuantity(l.keyword, l.variant, p.name);
    std::string suffix;
    // A suffix only where every list of the type reads the name alike: the same list is chosen.
    if (qs.size() == 1 && q != Quantity::kAny && q != Quantity::kNumber) {
      std::vector<std::string> s = SuffixesOf(q);
      s.push_back("");
      suffix = s[std::uniform_int_distribution<size_t>(0, s.size() - 1)(rng)];
    }
    const Written w = Value(rng, q, suffix);
    Field f{p.name, p.name + "=" + w.withSuffix, p.name + "=" + w.plain};
    // Another quantity: one no list of the type reads the name in.
    if (qs.count(Quantity::kAny) == 0) {
      std::vector<Quantity> others;
      for (Quantity o :
           {Quantity::kLength, Quantity::kFrequency, Quantity::kCapacitance, Quantity::kInductance,
            Quantity::kResistance, Quantity::kConductance, Quantity::kTime, Quantity::kVoltage,
            Quantity::kCurrent, Quantity::kAngle, Quantity::kTemperature})
        if (qs.count(o) == 0 && !(o == Quantity::kLength && qs.count(Quantity::kPerLength) > 0))
          others.push_back(o);
      f.wrongQ = others[std::uniform_int_distribution<size_t>(0, others.size() - 1)(rng)];
    }
    fields.push_back(f);
  }
  std::vector<size_t> wrongable;
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].wrongQ != Quantity::kAny)
      wrongable.push_back(i);
  const size_t wrong = wrongable.empty()
                           ? fields.size()
                           : wrongable[std::uniform_int_distribution<size_t>(0, wrongable.size() - 1)(rng)];
  for (size_t i = 0; i < fields.size(); ++i) {
    out.right += " " + fields[i].right;
    out.plain += " " + fields[i].plain;
    if (i != wrong) {
      out.wrong += " " + fields[i].plain;
      continue;
    }
    const std::vector<std::string> s = SuffixesOf(fields[i].wrongQ);
    out.wrongSuffix = s[std::uniform_int_distribution<size_t>(0, s.size() - 1)(rng)];
    out.wrong += " " + fields[i].name + "=";
    out.wrongColumn = static_cast<int32_t>(out.wrong.size()) + 1;
    out.wrong += "1.5" + out.wrongSuffix;
    out.subject = fields[i].name + " of " + l.keyword;
  }
  return out;
}

fs::path Scratch(const std::string &name) {
  const fs::path dir = common::reftest::TestScratchDir("unit_quantity") / name;
  fs::create_directories(dir);
  return dir;
}

// A linear file of the element lines, each in a circuit of its own with an output line.
std::string File(const std::vector<std::string> &lines, const std::string &freq, const std::string &ambient) {
  std::string text = "tambient: " + ambient + "\n";
  for (size_t i = 0; i < lines.size(); ++i)
    text += "blk\n" + lines[i] + "\n  c" + std::to_string(i) + ": 2por 1 2\nend\n";
  text += "freq\n" + freq + "\nend\nout\n";
  for (size_t i = 0; i < lines.size(); ++i)
    text += "  pri c" + std::to_string(i) + " s\n";
  return text + "end\n";
}

struct Outcome {
  int exit = -1;
  std::string out, err;
  std::vector<std::string> errLines;
};
Outcome Qjeng(const fs::path &dir, const std::string &text) {
  std::ofstream(dir / "unit.ckt", std::ios::binary) << text;
  const common::reftest::ProgramRun r =
      common::reftest::RunProgramIn(dir.string(), QJENG_HOST, "linear unit.ckt");
  Outcome run{r.exit, r.out, r.err, {}};
  std::istringstream lines(r.err);
  for (std::string l; std::getline(lines, l);)
    run.errLines.push_back(l);
  return run;
}

// The circuit-file lines ("unit.ckt:LINE: Error: ...") a run refused.
std::set<int32_t> RefusedLines(const Outcome &r) {
  std::set<int32_t> lines;
  for (const std::string &l : r.errLines)
    if (l.rfind("unit.ckt:", 0) == 0 && l.find(": Error: ") != std::string::npos)
      lines.insert(std::stoi(l.substr(9)));
  return lines;
}

// The file line of element line i: "tambient", then "blk", the element, the port line, "end".
int32_t FileLine(size_t i) { return static_cast<int32_t>(3 + 4 * i); }

// Whether the run said the refusal of the line at its field: the message, the echo and the caret.
testing::AssertionResult SaidAtField(const Outcome &r, int32_t fileLine, const Line &l) {
  const std::string front = "unit.ckt:" + std::to_string(fileLine) + ": Error: ";
  for (size_t i = 0; i + 2 < r.errLines.size(); ++i) {
    if (r.errLines[i].rfind(front, 0) != 0)
      continue;
    const std::string said = r.errLines[i].substr(front.size());
    if (said.rfind(l.wrongSuffix + " is a unit of ", 0) != 0 || said.find(l.subject) == std::string::npos)
      return testing::AssertionFailure() << "said: " << said;
    const std::string caret = r.errLines[i + 2].substr(front.size());
    if (r.errLines[i + 1].substr(front.size()) != l.wrong ||
        caret != std::string(static_cast<size_t>(l.wrongColumn - 1), ' ') + "^")
      return testing::AssertionFailure() << "echo and caret:\n"
                                         << r.errLines[i + 1] << "\n"
                                         << r.errLines[i + 2];
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no message at line " << fileLine << ":\n" << r.err;
}

TEST(UnitQuantity, EveryValueParameterHasAQuantity) {
  const std::vector<List> lists = Lists();
  ASSERT_GT(lists.size(), 120u);
  for (const List &l : lists) {
    for (const Param &p : l.params) {
      if (IsValue(p.kind)) {
        EXPECT_TRUE(qjeng::FindParamQuantity(l.keyword, l.variant, p.name).has_value())
            << l.keyword << " list " << l.variant << ": " << p.name;
      }
    }
  }
}

// Every list of the table, in random order, twelve lines a file.
TEST(UnitQuantity, RightSuffixesReadAsPlainNumbersOthersAreRefusedAtTheirField) {
  std::mt19937 rng(kSeed);
  const std::vector<List> lists = Lists();
  std::vector<size_t> order(lists.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  const std::string freq = "  step 1ghz 3ghz 1ghz";
  size_t checked = 0, refused = 0;
  for (size_t from = 0; from < order.size(); from += kLinesPerFile) {
    std::vector<Line> lines;
    for (size_t i = from; i < std::min(from + kLinesPerFile, order.size()); ++i)
      lines.push_back(MakeLine(rng, lists, lists[order[i]], static_cast<int32_t>(i)));
    const Written ambient =
        Value(rng, Quantity::kTemperature, std::vector<std::string>{"", "kel", "cel", "fah"}[from % 4]);
    const auto file = [&](auto pick, const std::string &t) {
      std::vector<std::string> text;
      for (const Line &l : lines)
        text.push_back(pick(l));
      return File(text, freq, t);
    };
    // Circuits the reader refuses whatever their units (lists it stores and then refuses, an
    // element of one node that leaves a port's node out) are left out, once.
    const fs::path dir = Scratch("batch" + std::to_string(from));
    // Circuits the reader refuses whatever their units (lists it stores and then refuses, an
    // element of one node that leaves a port's node out) are left out; a refusal that stops the
    // reading hides the ones after it, so until none is left.
    for (int round = 0; round < kLinesPerFile && !lines.empty(); ++round) {
      const std::set<int32_t> refusedPlain =
          RefusedLines(Qjeng(dir, file([](const Line &l) { return l.plain; }, ambient.plain)));
      if (refusedPlain.empty())
        break;
      std::set<size_t> refusedBlocks;
      for (const int32_t at : refusedPlain)
        if (at >= 2)
          refusedBlocks.insert(static_cast<size_t>((at - 2) / 4));
      std::vector<Line> kept;
      for (size_t i = 0; i < lines.size(); ++i)
        if (refusedBlocks.count(i) == 0)
          kept.push_back(lines[i]);
      lines = kept;
    }
    const Outcome plain = Qjeng(dir, file([](const Line &l) { return l.plain; }, ambient.plain));
    ASSERT_TRUE(RefusedLines(plain).empty()) << plain.err;
    const Outcome right = Qjeng(dir, file([](const Line &l) { return l.right; }, ambient.withSuffix));
    EXPECT_EQ(right.exit, plain.exit) << right.err;
    EXPECT_EQ(right.out, plain.out);
    EXPECT_EQ(right.err, plain.err);
    // Every other line wrong at a time: more than ten refusals of one message would show only
    // the first ten.
    for (size_t half = 0; half < 2; ++half) {
      std::vector<std::string> text;
      for (size_t i = 0; i < lines.size(); ++i)
        text.push_back(i % 2 == half && lines[i].wrongColumn > 0 ? lines[i].wrong : lines[i].plain);
      const Outcome wrong = Qjeng(dir, File(text, freq, ambient.plain));
      for (size_t i = half; i < lines.size(); i += 2) {
        checked += 1;
        if (lines[i].wrongColumn == 0)
          continue;
        ++refused;
        EXPECT_NE(wrong.exit, 0);
        EXPECT_TRUE(SaidAtField(wrong, FileLine(i), lines[i])) << lines[i].wrong;
      }
    }
  }
  EXPECT_GT(checked, 100u);
  EXPECT_GT(refused, 80u);
}

// The FREQ block: plain values and a sweep, each field with a frequency suffix or none, give the
// tables of the same frequencies in hertz; a suffix of another quantity on any field is refused at
// that field.
TEST(UnitQuantity, FreqFieldsTakeFrequencies) {
  std::mt19937 rng(kSeed + 1);
  const std::string circuit = "blk\n  res 1 2 r=50\n  cap 2 0 c=1.5pf\n  lp: 2por 1 2\nend\n";
  const std::string out = "out\n  pri lp s\nend\n";
  const std::vector<double> hz = {2e8, 1e9, 3e9, 5e8};
  const fs::path dir = Scratch("freq");
  std::vector<std::string> frequency = SuffixesOf(Quantity::kFrequency);
  frequency.push_back("");
  for (int round = 0; round < 4; ++round) {
    std::vector<std::string> right, plain;
    for (double f : hz) {
      const std::string suffix =
          frequency[std::uniform_int_distribution<size_t>(0, frequency.size() - 1)(rng)];
      const double scale = suffix.empty() ? 1.0 : static_cast<double>(common::RdNum("1" + suffix).value);
      std::array<char, 32> text{};
      std::snprintf(text.data(), text.size(), "%.17g", f / scale);
      right.push_back(text.data() + suffix);
      std::snprintf(text.data(), text.size(), "%.17g",
                    static_cast<double>(common::RdNum(right.back()).value));
      plain.push_back(text.data());
    }
    const auto freq = [](const std::vector<std::string> &v) {
      return "freq\n  " + v[0] + "\n  step " + v[1] + " " + v[2] + " " + v[3] + "\nend\n";
    };
    const Outcome r = Qjeng(dir, circuit + freq(right) + out);
    const Outcome p = Qjeng(dir, circuit + freq(plain) + out);
    ASSERT_EQ(p.exit, 0) << p.err;
    EXPECT_EQ(r.exit, 0) << r.err;
    // The rows after the heading: the same values (the heading's unit follows the suffix).
    const auto rows = [](const std::string &s) {
      std::vector<std::string> out;
      std::istringstream in(s);
      for (std::string l; std::getline(in, l);)
        if (l.find("FREQ") == std::string::npos)
          out.push_back(l.substr(std::min(l.size(), size_t{12})));
      return out;
    };
    EXPECT_EQ(rows(r.out), rows(p.out));
    // One field of another quantity.
    std::vector<std::string> wrong = plain;
    const size_t at = std::uniform_int_distribution<size_t>(0, wrong.size() - 1)(rng);
    const std::vector<std::string> others =
        SuffixesOf(round % 2 == 0 ? Quantity::kInductance : Quantity::kTime);
    const std::string suffix = others[std::uniform_int_distribution<size_t>(0, others.size() - 1)(rng)];
    wrong[at] = "1.5" + suffix;
    const Outcome w = Qjeng(dir, circuit + freq(wrong) + out);
    const std::string front = "unit.ckt:" + std::to_string(at == 0 ? 7 : 8) + ": Error: ";
    ASSERT_GE(w.errLines.size(), 3u) << w.err;
    EXPECT_EQ(w.errLines[0].rfind(front + suffix + " is a unit of ", 0), 0u) << w.err;
    const std::string echo = w.errLines[1].substr(front.size());
    EXPECT_EQ(w.errLines[2].substr(front.size()), std::string(echo.find(wrong[at]), ' ') + "^") << w.err;
  }
}

} // namespace
