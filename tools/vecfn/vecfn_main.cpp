// vecfn: runs one operation of the vector function library on vectors typed on the command line
// and prints the result vector:
//   vecfn FUNCTION VECTOR          MA RI RE IM CONJG MAG ANG CANG DBW DB10 DBM DB20 DB LOG LOG10 EXP
//                                  SQRT SIN COS TAN ASIN ACOS ATAN SINH COSH TANH ASINH ACOSH ATANH
//                                  SGN INT NINT NEG MIN MAX AVG RMS
//   vecfn MSMOOTH PERCENT VECTOR
//   vecfn VECTOR OP VECTOR         OP one of + - * / ^
//   vecfn INTERSECT Y1 Y2 X [--y]
//   vecfn DATAFILE FILE [colnum=N] [hlines=N] [colsize=N] [xdata=N] [datatype=reim|magang]
// A VECTOR is one argument: an optional "NAME:" or "NAME[UNIT]:" and then its points separated by
// blanks, each "x" or "x,y" (complex data when any point has a comma); "--power" before it marks
// the next vector as a power quantity (DB then takes 10 log10). Prints "vector NAME UNIT dbRule N
// count N" (a name or unit that is absent shows as "-") and one "point I RE [IM]" per point; MA and
// RI also print "answer N"; the reports come first as "Error: ..." lines. Exit 2 for a command
// line it does not take.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/messages.h"
#include "engine/api/engine_init.h"
#include "engine/datamgr/datafile/data_file.h"
#include "engine/datamgr/vectors/vec_arith.h"
#include "engine/datamgr/vectors/vec_functions.h"
#include "engine/datamgr/vectors/vec_reduce.h"
#include "tools/cli.h"
#include "tools/message_lines.h"
#include "tools/number_text.h"

namespace {

using namespace qjeng::dm;

constexpr int kUsage = 2;
constexpr size_t kMaxPoints = 100000;
constexpr const char *kUsageText =
    "usage: vecfn FUNCTION VECTOR | vecfn MSMOOTH PERCENT VECTOR | vecfn VECTOR OP VECTOR |\n"
    "       vecfn INTERSECT Y1 Y2 X [--y]\n"
    "       vecfn DATAFILE FILE [colnum=N] [hlines=N] [colsize=N] [xdata=N] [datatype=reim|magang]\n"
    "  VECTOR  one argument: [NAME[UNIT]:]POINT POINT ..., each point x or x,y; --power before it\n"
    "          marks a power quantity\n"
    "  OP      + - * / ^\n";

int Usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

// "NAME[UNIT]:x x,y ..." into a vector; nothing for a text the tool does not take.
std::optional<DmVector> ParseVector(std::string_view text, bool power) {
  DmVector v;
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    std::string_view head = text.substr(0, colon);
    text.remove_prefix(colon + 1);
    const size_t open = head.find('[');
    if (open != std::string_view::npos) {
      if (!head.ends_with(']'))
        return std::nullopt;
      v.SetUnit(std::string(head.substr(open + 1, head.size() - open - 2)).c_str());
      head = head.substr(0, open);
    }
    v.SetName(std::string(head).c_str());
  }
  std::vector<double> re, im;
  bool complex = false;
  while (!text.empty()) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
      break;
    text.remove_prefix(start);
    const size_t end = std::min(text.find(' '), text.size());
    const std::string_view point = text.substr(0, end);
    text.remove_prefix(end);
    const size_t comma = point.find(',');
    double x = 0.0, y = 0.0;
    if (!tools::ParseNumber(point.substr(0, comma), x))
      return std::nullopt;
    if (comma != std::string_view::npos) {
      if (!tools::ParseNumber(point.substr(comma + 1), y))
        return std::nullopt;
      complex = true;
    }
    if (re.size() >= kMaxPoints)
      return std::nullopt;
    re.push_back(x);
    im.push_back(y);
  }
  v.count = static_cast<int32_t>(re.size());
  v.re = std::move(re);
  if (complex)
    v.im = std::move(im);
  if (power)
    v.dbRule = kDbPower;
  return v;
}

std::string Shown(const std::optional<DmString> &text) {
  return text && !text->IsNull() ? std::string(text->Text()) : std::string("-");
}

void Print(const DmVector &v) {
  std::printf("vector %s %s dbRule %d count %d\n", Shown(v.name).c_str(), Shown(v.unit).c_str(), v.dbRule,
              v.count);
  for (int32_t i = 0; i < v.count; ++i) {
    const auto k = static_cast<size_t>(i);
    const double re = v.re && k < v.re->size() ? (*v.re)[k] : 0.0;
    if (v.im && k < v.im->size())
      std::printf("point %d %.12g %.12g\n", i, re, (*v.im)[k]);
    else
      std::printf("point %d %.12g\n", i, re);
  }
}

using Unary = DmVector (*)(const DmVector &);
struct UnaryRow {
  std::string_view keyword;
  Unary op;
};
constexpr UnaryRow kUnary[] = {
    {"RE", vecRe},       {"IM", vecIm},       {"CONJG", vecConjg}, {"MAG", vecMag},   {"ANG", vecAng},
    {"CANG", vecCang},   {"DBW", vecDbw},     {"DB10", vecDb10},   {"DBM", vecDbm},   {"DB20", vecDb20},
    {"DB", vecDb},       {"LOG", vecLog},     {"LOG10", vecLog10}, {"EXP", vecExp},   {"SQRT", vecSqrt},
    {"SIN", vecSin},     {"COS", vecCos},     {"TAN", vecTan},     {"ASIN", vecAsin}, {"ACOS", vecAcos},
    {"ATAN", vecAtan},   {"SINH", vecSinh},   {"COSH", vecCosh},   {"TANH", vecTanh}, {"ASINH", vecAsinh},
    {"ACOSH", vecAcosh}, {"ATANH", vecAtanh}, {"SGN", vecSgn},     {"INT", vecInt},   {"NINT", vecNint},
    {"NEG", vecNeg},
};

using Reduction = double (*)(const DmVector &);
struct ReductionRow {
  std::string_view keyword;
  Reduction op;
};
constexpr ReductionRow kReductions[] = {{"MIN", vecMin}, {"MAX", vecMax}, {"AVG", vecAvg}, {"RMS", vecRms}};

using Binary = DmVector (*)(const DmVector &, const DmVector &);
struct BinaryRow {
  std::string_view op;
  Binary f;
};
constexpr BinaryRow kBinary[] = {{"+", vecAdd}, {"-", vecSub}, {"*", vecMul}, {"/", vecDiv}, {"^", vecPow}};

// The vectors of the arguments, "--power" applying to the next one.
bool ParseVectors(const std::vector<std::string_view> &args, std::vector<DmVector> &out) {
  bool power = false;
  for (std::string_view a : args) {
    if (a == "--power") {
      power = true;
      continue;
    }
    std::optional<DmVector> v = ParseVector(a, power);
    if (!v)
      return false;
    out.push_back(std::move(*v));
    power = false;
  }
  return true;
}

int Run(const std::vector<std::string_view> &args) {
  if (args.empty())
    return Usage();
  const std::string_view first = args[0];
  std::vector<std::string_view> rest(args.begin() + 1, args.end());
  std::vector<DmVector> vectors;

  if (first == "MA" || first == "RI") {
    if (!ParseVectors(rest, vectors) || vectors.size() != 1)
      return Usage();
    const int32_t answer = first == "MA" ? vecMa(vectors[0]) : vecRi(vectors[0]);
    std::printf("answer %d\n", answer);
    Print(vectors[0]);
    return 0;
  }
  for (const UnaryRow &row : kUnary)
    if (first == row.keyword) {
      if (!ParseVectors(rest, vectors) || vectors.size() != 1)
        return Usage();
      Print(row.op(vectors[0]));
      return 0;
    }
  for (const ReductionRow &row : kReductions)
    if (first == row.keyword) {
      if (!ParseVectors(rest, vectors) || vectors.size() != 1)
        return Usage();
      std::printf("value %.12g\n", row.op(vectors[0]));
      return 0;
    }
  if (first == "MSMOOTH") {
    double percent = 0.0;
    if (rest.empty() || !tools::ParseNumber(rest[0], percent))
      return Usage();
    rest.erase(rest.begin());
    if (!ParseVectors(rest, vectors) || vectors.size() != 1)
      return Usage();
    vecMsmooth(vectors[0], percent / 100.0);
    Print(vectors[0]);
    return 0;
  }
  if (first == "DATAFILE") {
    if (rest.empty())
      return Usage();
    DataFileOptions o;
    o.fileName = std::string(rest[0]);
    for (size_t i = 1; i < rest.size(); ++i) {
      const std::string_view opt = rest[i];
      const size_t eq = opt.find('=');
      if (eq == std::string_view::npos)
        return Usage();
      const std::string_view key = opt.substr(0, eq), value = opt.substr(eq + 1);
      double n = 0.0;
      if (key == "datatype") {
        o.dataType = value == "reim" ? kDataReIm : (value == "magang" ? kDataMagAng : kDataReal);
        continue;
      }
      if (!tools::ParseNumber(value, n))
        return Usage();
      if (key == "colnum" || key == "column")
        o.column = static_cast<int32_t>(n);
      else if (key == "hlines")
        o.headerLines = static_cast<int32_t>(n);
      else if (key == "colsize")
        o.columnSize = static_cast<int32_t>(n);
      else if (key == "xdata")
        o.xColumn = static_cast<int32_t>(n);
      else
        return Usage();
    }
    if (tools::CannotOpenReason(o.fileName) != nullptr) {
      tools::ReportCannotOpen("vecfn", o.fileName);
      return tools::kExitFailed;
    }
    DmRequest request;
    if (readDataFile(request, o) != 0)
      return 1;
    Print((*request.result)[kListData].At(0));
    Print((*request.result)[kListAxis].At(0));
    return 0;
  }
  if (first == "INTERSECT") {
    const bool wantY = !rest.empty() && rest.back() == "--y";
    if (wantY)
      rest.pop_back();
    if (!ParseVectors(rest, vectors) || vectors.size() != 3)
      return Usage();
    Print(vecIntersect(vectors[0], vectors[1], vectors[2], wantY));
    return 0;
  }
  // VECTOR OP VECTOR, each operand possibly after "--power".
  size_t opAt = 0;
  for (size_t i = 0; i < args.size(); ++i)
    for (const BinaryRow &row : kBinary)
      if (args[i] == row.op && i > 0)
        opAt = i;
  if (opAt == 0)
    return Usage();
  std::vector<DmVector> left, right;
  const std::vector<std::string_view> a(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(opAt));
  const std::vector<std::string_view> b(args.begin() + static_cast<std::ptrdiff_t>(opAt) + 1, args.end());
  if (!ParseVectors(a, left) || !ParseVectors(b, right) || left.size() != 1 || right.size() != 1)
    return Usage();
  for (const BinaryRow &row : kBinary)
    if (args[opAt] == row.op)
      Print(row.f(left[0], right[0]));
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  qjeng::InitEngine();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  int status = 0;
  if (!tools::CommandLine("vecfn", kUsageText, {{"--power"}, {"--y"}}).Check(argc, argv, status))
    return status;
  common::msg_add_client(&tools::PrintMessages);
  const int rc = Run(args);
  std::fflush(stdout);
  return rc;
}
