// The semantic actions of the response-expression grammar. Each action works on the work value W
// of the sequence and on the values of the right-hand side of its production; it ends by
// recording its production in W and W's request, unless it failed (false: the parse stops).
#include "engine/datamgr/expr/expr_actions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/text/text.h"
#include "engine/datamgr/datafile/data_file.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/lists/list_ops.h"
#include "engine/datamgr/tools/tool_services.h"
#include "engine/linear/responses/response_lists.h"
#include "engine/linear/responses/time_response.h"

namespace qjeng::dm {

namespace {

constexpr std::string_view kModule = "expractions";
constexpr int32_t kError = 8;

using common::msgkey::kExprNotValue;

const ExprValue &Rhs(const ExprParser &parser, int32_t i) {
  static const ExprValue kEmpty;
  const ExprValue *v = GetRhsValue(parser, i);
  return v != nullptr ? *v : kEmpty;
}

std::string Lexeme(const ExprParser &parser, int32_t i) { return std::string(GetRhsLexeme(parser, i)); }

bool Done(ExprValue &w, int32_t p) {
  w.production = p;
  w.request.lastProduction = p;
  return true;
}

template <common::MessageArgValue... A> bool Fail(int32_t line, int32_t key, const A &...args) {
  DmReport(kModule, line, kError, key, args...);
  return false;
}

void Copy(const ExprParser &parser, int32_t i, ExprValue &w) { CopyExprValue(Rhs(parser, i), w); }

int32_t ToInt(std::string_view text) {
  const std::string s(text);
  const long v = std::strtol(s.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

double ToReal(std::string_view text) {
  const std::string s(text);
  return std::strtod(s.c_str(), nullptr);
}

bool HasChar(std::string_view text, char c) {
  return text.find(static_cast<char>(std::tolower(static_cast<unsigned char>(c)))) !=
             std::string_view::npos ||
         text.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c)))) != std::string_view::npos;
}

std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos)
    return {};
  const size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// A port or index number as written: false, after the refusal of the text as written, when it is
// no whole number that an int holds (clamped, 4294967298 would name port 2147483647).
bool ToPort(std::string_view text, int32_t &value) {
  const std::string s(text);
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (end == s.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
    return Fail(__LINE__, common::msgkey::kExprNumberRange, Trim(text));
  value = static_cast<int32_t>(v);
  return true;
}

// The name between the parentheses of a lexeme, without blanks at either end.
std::string NameIn(std::string_view lexeme) {
  const size_t open = lexeme.find('(');
  if (open == std::string_view::npos)
    return {};
  std::string_view inner = lexeme.substr(open + 1);
  const size_t close = inner.rfind(')');
  if (close != std::string_view::npos)
    inner = inner.substr(0, close);
  return Trim(inner);
}

// A copy of the value's result that no other symbol shares, for the operations that change it.
DmResultLists &OwnResult(ExprValue &w) {
  w.request.result = std::make_shared<DmResultLists>(*w.request.result);
  return *w.request.result;
}

// The first point of a constant, (x, 0) for a real vector; false when the value is no constant.
bool ConstantPoint(const ExprValue &v, std::complex<double> &z) {
  if (v.request.status != kStatusConstant || !v.request.result || (*v.request.result)[kListData].Count() == 0)
    return false;
  const DmVector &c = (*v.request.result)[kListData].At(0);
  if (!c.re || c.re->empty())
    return false;
  z = {(*c.re)[0], c.im && !c.im->empty() ? (*c.im)[0] : 0.0};
  return true;
}

// The constant's list is used up.
void DropConstant(ExprValue &w) {
  w.request.result.reset();
  w.request.status = kStatusNotExecuted;
}

bool Respond(ExprValue &w, int32_t p) {
  if (!EvalResponseTerm(w.request))
    return false; // the request layer has said why
  return Done(w, p);
}

void SetPorts(ExprValue &w, const ExprValue &from) {
  w.index1 = from.index1;
  w.index2 = from.index2;
  w.request.SetPort1(from.index1);
  w.request.SetPort2(from.index2);
}

void SetOnePort(ExprValue &w, const ExprValue &from) {
  w.index1 = w.index2 = from.index1;
  w.request.SetPort1(from.index1);
  w.request.SetPort2(from.index1);
}

void TakeTerms(ExprValue &w, const ExprValue &from) {
  w.harmonicTerms = from.harmonicTerms;
  AddHarmonicTerms(w, true);
}

// ---- whole expression, arithmetic, literals ----

bool Whole(ExprParser &parser, int32_t p, ExprValue &w) {
  Copy(parser, 0, w);
  DmRequest &r = w.request;
  if (w.runVarMode == 1) {
    r.Clear();
    return Done(w, p);
  }
  if (r.status == kStatusOk && r.result)
    return Done(w, p);
  if (r.status != kStatusConstant || !r.result || (*r.result)[kListData].Count() == 0)
    return Fail(__LINE__, kExprNotValue);
  // A constant response: the constant at every point of every curve of the running variable.
  const DmVector c((*r.result)[kListData].At(0));
  r.ClearResult();
  r.responseId = kRespRunVarValues;
  if (ExecuteExprRequest(r) != kStatusOk || !r.result)
    return Fail(__LINE__, common::msgkey::kDataFileSweep);
  DmVectorList &data = (*r.result)[kListData];
  const double re = c.re && !c.re->empty() ? (*c.re)[0] : 0.0;
  const double im = c.im && !c.im->empty() ? (*c.im)[0] : 0.0;
  DmVectors made;
  for (int32_t k = 0; k < data.Count(); ++k) {
    const std::vector<double> res(static_cast<size_t>(std::max(data.At(k).count, 0)), re);
    std::unique_ptr<DmVector> v;
    if (c.IsComplex())
      v = std::make_unique<DmComplexVector>(std::span<const double>(res),
                                            std::span<const double>(std::vector<double>(res.size(), im)));
    else
      v = std::make_unique<DmFloatVector>(std::span<const double>(res));
    v->SetName("");
    v->SetUnit("");
    made.push_back(std::move(v));
  }
  const int32_t n = static_cast<int32_t>(made.size());
  data.Adopt(std::move(made), n);
  data.name = DmString("");
  data.unit = DmString("");
  return Done(w, p);
}

bool Arith(ExprParser &parser, int32_t p, ExprValue &w) {
  const char *op = p == 5 ? "+" : p == 7 ? "-" : p == 9 ? "*" : p == 10 ? "/" : "^";
  const ExprValue &a = Rhs(parser, 0);
  const ExprValue &b = Rhs(parser, 2);
  if (!a.request.result || !b.request.result)
    return Fail(__LINE__, common::msgkey::kExprOperand, std::string(op));
  const DmVectorList &la = (*a.request.result)[kListData];
  const DmVectorList &lb = (*b.request.result)[kListData];
  DmVectorList made = p == 5    ? listAdd(la, lb)
                      : p == 7  ? listSub(la, lb)
                      : p == 9  ? listMul(la, lb)
                      : p == 10 ? listDiv(la, lb)
                                : listPow(la, lb);
  const bool keepRight = a.request.status != kStatusOk && b.request.status != kStatusConstant;
  CopyExprValue(keepRight ? b : a, w);
  OwnResult(w)[kListData] = std::move(made);
  return Done(w, p);
}

bool Negate(ExprParser &parser, int32_t p, ExprValue &w) {
  Copy(parser, 1, w);
  if (!w.request.result)
    return Fail(__LINE__, common::msgkey::kExprOperand, std::string("unary -"));
  OwnResult(w);
  NegateValue(w.request);
  return Done(w, p);
}

bool Paren(ExprParser &parser, int32_t p, ExprValue &w) {
  Copy(parser, 1, w);
  return Done(w, p);
}

bool Literal(ExprParser &parser, int32_t p, ExprValue &w) {
  const std::string text = Lexeme(parser, p == 16 || p == 17 || p == 18 ? 1 : 0);
  const bool vary = common::equalNoCase(text, "vary");
  switch (p) {
  case 20:
  case 21:
    w.number = ToInt(text);
    break;
  case 22:
    w.number = vary ? kExprVary : ToReal(text);
    break;
  case 16:
  case 17:
    w.im = ToInt(text);
    break;
  default: // 18
    w.im = vary ? kExprVary : ToReal(text);
    break;
  }
  return Done(w, p);
}

bool Imaginary(ExprParser &parser, int32_t p, ExprValue &w) {
  Copy(parser, 0, w);
  w.re = 0.0;
  return Done(w, p);
}

// The point of magnitude `mag` at `degrees`. The angle is brought to (-180, 180] in degrees first,
// where the reduction is exact, and the multiples of 90 degrees are the exact points on the axes:
// 180 degrees (or -180, or 540) lies on the negative real axis with an imaginary part of +0, the
// side the principal values of SQRT, LOG and ANG take.
std::complex<double> PolarPoint(double mag, double degrees) {
  constexpr double kFullTurn = 360.0, kHalfTurn = 180.0, kQuarterTurn = 90.0;
  double a = std::fmod(degrees, kFullTurn);
  if (a > kHalfTurn)
    a -= kFullTurn;
  else if (a <= -kHalfTurn)
    a += kFullTurn;
  if (a == 0.0)
    return {mag, 0.0};
  if (a == kHalfTurn)
    return {-mag, 0.0};
  if (a == kQuarterTurn)
    return {0.0, mag};
  if (a == -kQuarterTurn)
    return {0.0, -mag};
  return {mag * std::cos(a * common::kRadPerDeg), mag * std::sin(a * common::kRadPerDeg)};
}

bool Polar(ExprParser &parser, int32_t p, ExprValue &w) {
  std::string text = Lexeme(parser, 0);
  text = text.substr(0, text.find(')'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  const size_t blank = text.find_last_of(" \t");
  const double angle = blank == std::string::npos ? 0.0 : ToReal(std::string_view(text).substr(blank + 1));
  const size_t open = text.find('(');
  const double mag = ToReal(std::string_view(text).substr(open == std::string::npos ? 0 : open + 1));
  const std::complex<double> z = PolarPoint(mag, angle);
  w.re = z.real();
  w.im = z.imag();
  w.production = p;
  if (!MakeConstValue(w))
    return false;
  return Done(w, p);
}

bool MakeConst(ExprParser &parser, int32_t p, ExprValue &w) {
  Copy(parser, 0, w);
  if (!MakeConstValue(w))
    return false;
  return Done(w, p);
}

bool NamedConstant(ExprParser &, int32_t p, ExprValue &w) {
  w.number = p == 273   ? common::kPiTenDigits
             : p == 274 ? 2.718281828
             : p == 275 ? common::kPiTenDigits / 180.0
                        : 180.0 / common::kPiTenDigits;
  w.production = p;
  if (!MakeConstValue(w))
    return false;
  return Done(w, p);
}

bool NegativeNumber(ExprParser &parser, int32_t p, ExprValue &w) {
  Copy(parser, 1, w);
  w.number = -w.number;
  return Done(w, p);
}

bool Level(ExprParser &parser, int32_t p, ExprValue &w) {
  if (p == 236 || p == 254) {
    w.number = Rhs(parser, 2).number;
    return Done(w, p);
  }
  if (p == 237 || p == 255) {
    w.number = -Rhs(parser, 3).number;
    return Done(w, p);
  }
  const ExprValue &list = Rhs(parser, 1);
  if (list.values.size() != 1 || list.unitCode != 4)
    return Fail(__LINE__, common::msgkey::kExprLevelDb);
  const double db = list.values[0];
  if (db > 180.0)
    return Fail(__LINE__, common::msgkey::kExprLevelHigh);
  w.number = std::pow(10.0, db / 10.0);
  w.values.clear();
  return Done(w, p);
}

bool CircuitClause(ExprParser &parser, int32_t, ExprValue &w) {
  const std::string text = Lexeme(parser, 0);
  const size_t eq = text.find('=');
  w.pathText = eq == std::string::npos ? std::string() : Trim(std::string_view(text).substr(eq + 1));
  w.request.SetCircuitPath(w.pathText.c_str());
  return true;
}

// ---- numbers with units and value lists ----

struct UnitRow {
  int32_t production, code, prefix;
};
constexpr UnitRow kUnits[] = {
    {28, 3, 0},
    {29, 3, kPrefixMilli},
    {30, 3, kPrefixMicro},
    {31, 3, kPrefixKilo},
    {32, 7, 0},
    {33, 7, kPrefixMilli},
    {34, 7, kPrefixMicro},
    {35, 7, kPrefixKilo},
    {36, 7, kPrefixNano},
    {37, 7, kPrefixPico},
    {38, 7, kPrefixFemto},
    {39, 12, 0},
    {40, 12, kPrefixMilli},
    {41, 12, kPrefixMicro},
    {42, 12, kPrefixNano},
    {43, 12, kPrefixPico},
    {44, 12, kPrefixFemto},
    {45, 12, kPrefixKilo},
    {49, 2, 0},
    {50, 2, kPrefixKilo},
    {51, 2, kPrefixMega},
    {52, 2, kPrefixGiga},
    {100, 1, 0},
    {101, 1, kPrefixMilli},
    {102, 1, kPrefixMicro},
    {103, 1, kPrefixNano},
    {104, 1, kPrefixPico},
    {53, 4, 0},
    {54, 13, 0},
    {55, 14, 0},
};

bool UnitNumber(ExprParser &parser, int32_t p, ExprValue &w) {
  for (const UnitRow &u : kUnits)
    if (u.production == p) {
      w.number = Rhs(parser, 0).number * (u.prefix == 0 ? 1.0 : UnitScalingFactor(u.prefix, 0));
      w.unitCode = u.code;
    }
  return Done(w, p);
}

bool ValueList(ExprParser &parser, int32_t p, ExprValue &w) {
  switch (p) {
  case 24:
    w.values = {Rhs(parser, 1).number};
    break;
  case 25:
    w.values = {-Rhs(parser, 2).number};
    break;
  case 27:
    Copy(parser, 0, w);
    w.values.push_back(-Rhs(parser, 2).number);
    break;
  case 61:
  case 64:
  case 76:
  case 85:
    w.values = {Rhs(parser, 0).number};
    w.unitCode = p == 61 ? 3 : p == 64 ? 7 : p == 76 ? 2 : 12;
    break;
  case 79:
    Copy(parser, 0, w);
    w.values = {w.number};
    break;
  case 82:
    w.values = {static_cast<double>(Rhs(parser, 0).index1)};
    w.unitCode = 0;
    break;
  case 83:
    Copy(parser, 0, w);
    w.values.push_back(static_cast<double>(Rhs(parser, 1).index1));
    break;
  default: // 26, 62, 65, 77, 80, 86
    Copy(parser, 0, w);
    w.values.push_back(Rhs(parser, 1).number);
    break;
  }
  return Done(w, p);
}

// ---- running variables ----

bool RunVar(ExprParser &parser, int32_t p, ExprValue &w) {
  DmRequest &r = w.request;
  const int32_t flag = w.runVarMode;
  switch (p) {
  case 57:
    r.AddToneVar(flag, Rhs(parser, 1).index1, {});
    break;
  case 58:
  case 75: {
    const std::vector<double> values = Rhs(parser, 2).values;
    r.AddToneVar(flag, Rhs(parser, 1).index1, values);
    if (p == 58)
      w.unitCode = 2;
    break;
  }
  case 70:
  case 74: {
    const ExprValue &list = Rhs(parser, 1);
    const std::vector<double> values = list.values;
    r.AddToneValue(flag, values);
    if (p == 70)
      w.unitCode = list.unitCode;
    break;
  }
  case 71:
    r.AddToneValue(flag, {});
    break;
  case 67:
    r.AddTimeVar(flag, static_cast<int32_t>(Rhs(parser, 2).number));
    break;
  case 68:
    r.AddTimeVar(flag, 2);
    break;
  case 69:
    r.AddSpectrumVar(flag);
    break;
  case 72:
    r.AddIterVar(flag, {});
    break;
  default: { // 73
    const std::vector<double> values = Rhs(parser, 1).values;
    r.AddIterVar(flag, values);
    w.unitCode = 0;
    break;
  }
  }
  w.values.clear();
  return Done(w, p);
}

bool SourceVar(ExprParser &parser, int32_t p, ExprValue &w) {
  const ExprValue &harm = Rhs(parser, 2);
  const bool withList = p == 278 || p == 280 || p == 282 || (p >= 283 && p <= 285);
  int32_t kind = 0;
  switch (p) {
  case 278:
    kind = Rhs(parser, 3).unitCode == 12 ? 4 : 3;
    break;
  case 277:
  case 283:
    kind = 3;
    break;
  case 279:
  case 280:
  case 284:
    kind = 2;
    break;
  default:
    kind = 1;
    break;
  }
  if (!(p == 278 || p == 280 || p == 282) && harm.harmonicTerms.size() != 1)
    DmReport(kModule, __LINE__, kError, common::msgkey::kExprSourceTerms); // the parse goes on
  HarmonicTerm first;
  if (!harm.harmonicTerms.empty())
    first = harm.harmonicTerms.front();
  const std::vector<double> values = withList ? Rhs(parser, 3).values : std::vector<double>();
  w.request.AddSourceVar(w.runVarMode, kind, Rhs(parser, 1).index1, first.value1, first.value2, first.value3,
                         values);
  w.harmonicTerms = harm.harmonicTerms;
  AddHarmonicTerms(w, false);
  w.values.clear();
  if ((p == 277 || p == 279 || p == 281) && w.request.status == kStatusFailed)
    return false;
  return Done(w, p);
}

// ---- harmonic indices, ports, names, terminations ----

bool Harmonic(ExprParser &parser, int32_t p, ExprValue &w) {
  switch (p) {
  case 88: {
    HarmonicTerm t;
    t.mode1 = kHarmFirst;
    t.value1 = Rhs(parser, 1).index1;
    w.harmonicTerms = {t};
    break;
  }
  case 91:
    Copy(parser, 1, w);
    if (!w.harmonicTerms.empty()) {
      int32_t &m = w.harmonicTerms.front().mode1;
      m = m == kHarmMinus ? kHarmPlus : (m == kHarmPlus || m == kHarmFirst) ? kHarmMinus : m;
    }
    break;
  case 92:
  case 93: {
    Copy(parser, 0, w);
    const ExprValue &more = Rhs(parser, 2);
    if (w.harmonicTerms.empty() || more.harmonicTerms.empty())
      break;
    HarmonicTerm &t = w.harmonicTerms.front();
    const int32_t mode = p == 92 ? kHarmPlus : kHarmMinus;
    const int32_t value = more.harmonicTerms.front().value1;
    if (t.mode2 == kHarmAbsent) {
      t.mode2 = mode;
      t.value2 = value;
    } else if (t.mode3 == kHarmAbsent) {
      t.mode3 = mode;
      t.value3 = value;
    } else {
      return Fail(__LINE__, common::msgkey::kExprHarmIndices);
    }
    break;
  }
  default: { // 89
    Copy(parser, 0, w);
    if (w.harmonicTerms.size() > 1)
      return Fail(__LINE__, common::msgkey::kExprHarmTerms);
    const ExprValue &more = Rhs(parser, 2);
    if (!more.harmonicTerms.empty())
      w.harmonicTerms.insert(w.harmonicTerms.begin(), more.harmonicTerms.front());
    break;
  }
  }
  return Done(w, p);
}

// 112 to 118: the index and harmonic parts of power and voltage specifications.
bool Spec(ExprParser &parser, int32_t p, ExprValue &w) {
  switch (p) {
  case 112:
    Copy(parser, 0, w);
    AddHarmonicTerms(w, true);
    return Done(w, p);
  case 113:
  case 114: {
    const int32_t keep = p == 113 ? 0 : 1;
    Copy(parser, keep, w);
    TakeTerms(w, Rhs(parser, 1 - keep));
    return true; // keeps the production of the copied value
  }
  case 115:
    Copy(parser, 0, w);
    w.request.SetPort1(w.index1);
    return Done(w, p);
  case 116:
    Copy(parser, 0, w);
    w.request.SetPort1(w.index1);
    TakeTerms(w, Rhs(parser, 1));
    return Done(w, p);
  case 117:
    Copy(parser, 0, w);
    return Done(w, p);
  default: // 118
    Copy(parser, 0, w);
    TakeTerms(w, Rhs(parser, 1));
    return Done(w, p);
  }
}

bool Port(ExprParser &parser, int32_t p, ExprValue &w) {
  if (p == 95 || p == 96) {
    if (!ToPort(Lexeme(parser, 0), w.index1))
      return false;
  } else if (p == 97) {
    const int32_t pair = Rhs(parser, 0).index1;
    if (pair < 10 || pair > 99)
      return Fail(__LINE__, common::msgkey::kExprPortPair);
    w.index1 = pair / 10;
    w.index2 = pair % 10;
  } else { // 98
    const std::string text = Lexeme(parser, 0);
    const size_t comma = text.find(',');
    if (!ToPort(std::string_view(text).substr(0, comma), w.index1))
      return false;
    w.index2 = 0;
    if (comma != std::string::npos && !ToPort(std::string_view(text).substr(comma + 1), w.index2))
      return false;
  }
  return Done(w, p);
}

bool Named(ExprParser &parser, int32_t p, ExprValue &w) {
  const std::string text = Lexeme(parser, 0);
  w.innerName = NameIn(text);
  w.outerName = text.substr(0, text.find('('));
  w.request.SetInnerName(w.innerName.c_str());
  w.request.SetOuterName(w.outerName.c_str());
  return Done(w, p);
}

bool Term(ExprParser &parser, int32_t p, ExprValue &w) {
  const int32_t port = Rhs(parser, 1).index1;
  const ExprValue &value = Rhs(parser, 3);
  switch (p) {
  case 119:
    w.request.AddTermination(port, 0, nullptr, {value.number, 0.0});
    break;
  case 120: {
    std::complex<double> z;
    if (!ConstantPoint(value, z)) {
      ErrorBox("Z termination with wrong type of value.");
      return false;
    }
    w.request.AddTermination(port, 0, nullptr, z);
    DropConstant(w);
    break;
  }
  case 122: {
    std::complex<double> y;
    if (!ConstantPoint(value, y))
      return Fail(__LINE__, common::msgkey::kExprAdmittance);
    const double m = std::norm(y);
    if (m == 0.0)
      return Fail(__LINE__, common::msgkey::kExprAdmittanceZero);
    w.request.AddTermination(port, 0, nullptr, {y.real() / m, -y.imag() / m});
    DropConstant(w);
    break;
  }
  default: // 121
    w.index1 = port;
    w.innerName = value.innerName;
    w.request.AddTermination(port, 1, w.innerName.c_str(), {});
    break;
  }
  return Done(w, p);
}

bool RefName(ExprParser &parser, int32_t p, ExprValue &w) {
  w.innerName = NameIn(Lexeme(parser, 0));
  return Done(w, p);
}

bool Structural(ExprParser &parser, int32_t p, ExprValue &w) {
  switch (p) {
  case 23:
  case 63:
  case 66:
  case 78:
  case 81:
  case 84:
  case 87:
  case 90:
  case 94:
  case 126:
  case 127:
  case 239:
  case 240:
    Copy(parser, 1, w);
    break;
  case 46:
  case 47:
  case 99:
  case 105:
  case 106:
  case 109:
  case 111:
  case 123:
  case 124:
  case 125:
  case 59:
  case 60:
    Copy(parser, 0, w);
    break;
  default:
    break;
  }
  return Done(w, p);
}

// ---- response terms ----

// Network responses by port pair, or by one port (VSWR, RHO, RTL).
bool Network(ExprParser &parser, int32_t p, ExprValue &w) {
  const bool withOpts = p % 2 == 1;
  if (withOpts)
    Copy(parser, 2, w);
  w.request.SetResponseToken(p);
  if (p >= 138 && p <= 145 && p != 140 && p != 141)
    SetOnePort(w, Rhs(parser, 1));
  else
    SetPorts(w, Rhs(parser, 1));
  return Respond(w, p);
}

struct KeywordId {
  const char *keyword;
  int32_t id;
};
constexpr KeywordId kFigures[] = {
    {"YIN", 1013},  {"UPG", 1015},  {"GT", 1018},   {"TG", 1018},   {"GP", 1017},   {"GFMN", 1025},
    {"GA", 1016},   {"YOUT", 1014}, {"YMS", 1021},  {"YML", 1022},  {"ZMS", 1023},  {"ZML", 1024},
    {"ZIN", 1011},  {"GMAX", 1120}, {"MSG", 1115},  {"ZOUT", 1012}, {"KCLR", 1412}, {"KCSR", 1407},
    {"BI", 1135},   {"GMS", 1130},  {"GML", 1125},  {"FMIN", 1210}, {"KCLO", 1411}, {"KCSO", 1406},
    {"RNU", 1235},  {"RN", 1230},   {"NT", 1225},   {"ZOPT", 1250}, {"YOPT", 1245}, {"GOPT", 1240},
    {"VGIN", 1320}, {"VGSL", 1315}, {"VGIO", 1310},
};
constexpr KeywordId kNoiseSpectra[] = {{"nscm", 2156},  {"nscp", 2157}, {"cnm", 2158},  {"cnp", 2159},
                                       {"nplin", 2161}, {"npwr", 2160}, {"npsrc", 2162}};
constexpr KeywordId kDigMod[] = {
    {"ich", 2200},  {"qch", 2201},  {"icheye", 2202}, {"qcheye", 2203}, {"constlltn", 2204}, {"iq", 2205},
    {"pib", 2206},  {"p1ib", 2206}, {"pacp", 2207},   {"p1ac", 2207},   {"acpr", 2208},      {"a1pr", 2208},
    {"p2ib", 2209}, {"p2ac", 2210}, {"a2pr", 2211},   {"p3ib", 2212},   {"p3ac", 2213},      {"a3pr", 2214},
};

template <size_t N> int32_t Lookup(const KeywordId (&table)[N], std::string_view word, size_t limit = N) {
  for (size_t i = 0; i < N && i < limit; ++i)
    if (common::equalNoCase(word, table[i].keyword))
      return table[i].id;
  return 0;
}

bool Figure(ExprParser &parser, int32_t p, ExprValue &w) {
  if (p == 153)
    Copy(parser, 1, w);
  const std::string word = Lexeme(parser, 0);
  if (common::equalNoCase(word, "GMX")) {
    ErrorBox("GMX is a wrong response type.");
    return false;
  }
  const int32_t id = Lookup(kFigures, word);
  w.request.SetResponseToken(id != 0 ? id : p);
  return Respond(w, p);
}

bool Keyword(ExprParser &parser, int32_t p, ExprValue &w) {
  DmRequest &r = w.request;
  switch (p) {
  case 154:
  case 155:
    if (p == 155)
      Copy(parser, 1, w);
    r.responseId = 1018;
    break;
  case 158:
    Copy(parser, 1, w);
    r.SetResponseToken(p);
    break;
  case 176:
    TakeTerms(w, Rhs(parser, 1));
    r.SetResponseToken(p);
    break;
  case 192:
    r.responseId = 2164;
    break;
  case 193:
  case 195:
    r.SetResponseToken(p);
    r.SetPort1(Rhs(parser, 1).index1);
    break;
  default: // 156, 157, 177, 178, 181
    r.SetResponseToken(p);
    break;
  }
  return Respond(w, p);
}

bool LargeSignal(ExprParser &parser, int32_t p, ExprValue &w) {
  const int32_t at = p == 171 ? 2 : 1;
  if (p == 303)
    w.request.responseId =
        std::tolower(static_cast<unsigned char>(Lexeme(parser, 0).c_str()[0])) == 'z' ? 2101 : 2102;
  else
    w.request.SetResponseToken(p);
  SetPorts(w, Rhs(parser, at));
  TakeTerms(w, Rhs(parser, at + 1));
  return Respond(w, p);
}

bool Noise(ExprParser &parser, int32_t p, ExprValue &w) {
  const std::string text = Lexeme(parser, 0);
  if (p == 191) {
    w.request.responseId = Lookup(kNoiseSpectra, text);
    w.request.SetPort1(Rhs(parser, 1).index1);
    TakeTerms(w, Rhs(parser, 2));
  } else { // 190
    w.request.responseId = 2163;
    int32_t port = 0;
    if (text.size() > 5 && !ToPort(std::string_view(text).substr(5), port))
      return false;
    w.request.SetPort1(port);
    w.innerName = NameIn(text);
    w.request.SetInnerName(w.innerName.c_str());
    TakeTerms(w, Rhs(parser, 1));
  }
  return Respond(w, p);
}

bool DigMod(ExprParser &parser, int32_t p, ExprValue &w) {
  const std::string text = Lexeme(parser, 0);
  if (p == 146) {
    w.request.responseId = Lookup(kDigMod, text);
    w.request.SetPort1(Rhs(parser, 1).index1);
  } else {
    w.request.responseId = Lookup(kDigMod, text.substr(0, text.find_first_of(" \t(")), 6);
    w.request.SetPort1(-1);
    w.innerName = NameIn(text);
    w.request.SetInnerName(w.innerName.c_str());
  }
  return Respond(w, p);
}

// Node, branch, device, state-variable, optical and probe terms.
bool NodeTerm(ExprParser &parser, int32_t p, ExprValue &w) {
  const std::string text = Lexeme(parser, 0);
  const std::string name = NameIn(text);
  DmRequest &r = w.request;
  const bool runVar = w.runVarMode == 1;
  const char c0 = static_cast<char>(std::tolower(static_cast<unsigned char>(text.empty() ? ' ' : text[0])));
  const bool withTerms = p == 189 || p == 288 || p == 290 || p == 292 || p == 299;
  if (runVar && (p == 288 || p == 299))
    return Fail(__LINE__, common::msgkey::kExprRunVarHarm);
  w.innerName = name;
  switch (p) {
  case 188:
  case 189:
    r.responseId = c0 == 'v' ? kRespVoltage : kRespCurrent;
    r.SetInnerName(name.c_str());
    break;
  case 287:
  case 288: {
    int32_t quantity = 0;
    std::string outer;
    if (c0 == 'i') {
      r.responseId = kRespCurrent;
      quantity = 2;
      outer = text.substr(1, 1);
    } else if (c0 == 'v') {
      r.responseId = kRespVoltage;
      quantity = 1;
      outer = text.substr(1, 2);
    } else {
      r.responseId =
          text.size() > 1 && std::tolower(static_cast<unsigned char>(text[1])) == 'o' ? 3017 : 3014;
      outer = text.size() > 2 ? text.substr(2, 2) : std::string();
    }
    if (runVar) {
      if (quantity != 0)
        r.AddDeviceVar(1, quantity, name.c_str(), outer.c_str());
      return Done(w, p);
    }
    w.outerName = outer;
    r.SetOuterName(outer.c_str());
    r.SetInnerName(name.c_str());
    break;
  }
  case 289:
  case 290:
    r.SetResponseToken(p);
    r.SetInnerName(name.c_str());
    r.SetPort1(text.size() > 2 ? ToInt(std::string_view(text).substr(2)) : 0);
    break;
  case 291:
  case 292:
    if (runVar && p == 291) {
      r.AddDeviceVar(1, 3, name.c_str(), nullptr);
      return Done(w, p);
    }
    r.SetResponseToken(p);
    r.SetInnerName(name.c_str());
    break;
  default: { // 298, 299
    const bool volt = c0 == 'v';
    if (runVar) {
      r.AddDeviceVar(1, volt ? 1 : 2, name.c_str(), "P");
      return Done(w, p);
    }
    w.outerName = "P";
    r.SetOuterName("P");
    r.SetInnerName(name.c_str());
    r.SetResponseToken(volt ? 179 : 180);
    break;
  }
  }
  if (withTerms)
    TakeTerms(w, Rhs(parser, 1));
  return Respond(w, p);
}

bool VoltageCurrent(ExprParser &parser, int32_t p, ExprValue &w) {
  w.request.SetResponseToken(p);
  if (w.runVarMode == 1) {
    const ExprValue &spec = Rhs(parser, 1);
    if (spec.production != 117)
      return Fail(__LINE__, common::msgkey::kExprNotNamed, std::string(p == 179 ? "V" : "I"));
    w.request.AddDeviceVar(1, p == 179 ? 1 : 2, spec.innerName.c_str(), spec.outerName.c_str());
    return Done(w, p);
  }
  return Respond(w, p);
}

bool Function(ExprParser &parser, int32_t p, ExprValue &w) {
  Copy(parser, 2, w);
  w.production = p;
  w.request.lastProduction = p;
  if (w.request.result)
    OwnResult(w);
  EvalFunction(w.request);
  return Done(w, p);
}

bool Smooth(ExprParser &parser, int32_t p, ExprValue &w) {
  Copy(parser, 2, w);
  if (!w.request.result)
    return Fail(__LINE__, common::msgkey::kExprNoData, std::string("MSMOOTH"));
  listMsmooth(OwnResult(w)[kListData], p == 231 ? 0.01 : Rhs(parser, 5).number / 100.0);
  return Done(w, p);
}

bool Derivative(ExprParser &parser, int32_t p, ExprValue &w) {
  Copy(parser, 2, w);
  if (w.request.result)
    OwnResult(w);
  if (EvalDerivative(w.request) != 0)
    return false;
  return Done(w, p);
}

// ---- circles and mappings ----

bool Circle(ExprParser &parser, int32_t p, ExprValue &w) {
  DmRequest &r = w.request;
  switch (p) {
  case 247:
    Copy(parser, 0, w);
    r.circleCode = Rhs(parser, 0).production;
    return Done(w, p);
  case 248:
    Copy(parser, 0, w);
    r.circleCode = -Rhs(parser, 0).production;
    return Done(w, p);
  case 249:
    r.circleCode = 249;
    return Done(w, p);
  case 252: {
    std::complex<double> z;
    if (!ConstantPoint(Rhs(parser, 2), z))
      return Fail(__LINE__, common::msgkey::kExprCirclePoint);
    r.SetResponseParam(z.real(), 2);
    r.SetResponseParam(z.imag(), 3);
    DropConstant(w);
    return Done(w, p);
  }
  case 250:
  case 294:
    r.SetResponseToken(Rhs(parser, 0).request.circleCode);
    return Respond(w, p);
  default: // 251, 293
    r.SetResponseToken(Rhs(parser, 0).request.circleCode);
    r.SetResponseParam(Rhs(parser, 2).number, 1);
    return Respond(w, p);
  }
}

bool ReflectionCircle(ExprParser &parser, int32_t p, ExprValue &w) {
  DmRequest &r = w.request;
  r.SetResponseToken(p);
  r.SetResponseParam(Rhs(parser, 3).number, 1);
  if (p >= 260) {
    double ratio = Rhs(parser, 4).number;
    if (ratio <= 0.0)
      return Fail(__LINE__, common::msgkey::kExprMismatchRatio);
    if (ratio > 1.0)
      ratio = 1.0 / ratio;
    r.SetResponseParam(ratio, 4);
  }
  return Respond(w, p);
}

int32_t MappingId(std::string_view word) {
  if (HasChar(word.substr(std::min<size_t>(3, word.size())), 't'))
    return 1151;
  if (HasChar(word.substr(std::min<size_t>(3, word.size())), 'r'))
    return 1152;
  if (HasChar(word.substr(std::min<size_t>(3, word.size())), 'n'))
    return 1150;
  return 1155;
}

bool Mapping(ExprParser &parser, int32_t p, ExprValue &w) {
  DmRequest &r = w.request;
  switch (p) {
  case 264:
  case 265:
  case 266: {
    std::complex<double> z;
    if (!ConstantPoint(Rhs(parser, 2), z))
      return Fail(__LINE__, common::msgkey::kExprMapPoint,
                  std::string(p == 264   ? "Y"
                              : p == 265 ? "IZ"
                                         : "Z"));
    w.re = z.real();
    w.im = z.imag();
    DropConstant(w);
    return Done(w, p);
  }
  case 267:
    r.SetResponseToken(MappingId(Lexeme(parser, 0)));
    SetPorts(w, Rhs(parser, 1));
    return Respond(w, p);
  case 269:
    r.circleCode = MappingId(Lexeme(parser, 0));
    w.index1 = Rhs(parser, 1).index1;
    w.index2 = Rhs(parser, 1).index2;
    return Done(w, p);
  case 268:
    Copy(parser, 0, w);
    r.SetResponseToken(r.circleCode);
    r.SetPort1(w.index1);
    r.SetPort2(w.index2);
    return Respond(w, p);
  case 270:
    Copy(parser, 0, w);
    r.SetCircuitPath(Rhs(parser, 1).pathText.c_str());
    return Done(w, p);
  case 271:
    Copy(parser, 0, w);
    if (HasChar(Lexeme(parser, 1), 't'))
      r.responseParams[3] += 10.0;
    return Done(w, p);
  default: { // 272
    Copy(parser, 0, w);
    const ExprValue &point = Rhs(parser, 1);
    double a = point.re, b = point.im;
    const bool aFree = a == kExprVary, bFree = b == kExprVary;
    if (aFree && bFree)
      return Fail(__LINE__, common::msgkey::kExprMapVary);
    if (point.production == 265) {
      a = a == 0.0 || aFree ? a : 1.0 / a;
      b = b == 0.0 || bFree ? b : -1.0 / b;
    } else if (point.production == 266) {
      r.responseParams[3] += 100.0;
    }
    if (aFree) {
      r.responseParams[3] += 1.0;
      r.responseParams[2] = b;
    } else if (bFree) {
      r.responseParams[3] += 2.0;
      r.responseParams[1] = a;
    } else {
      r.responseParams[1] = a;
      r.responseParams[2] = b;
    }
    return Done(w, p);
  }
  }
}

// ---- intersection, data files, time-domain transforms ----

bool Intersect(ExprParser &parser, int32_t p, ExprValue &w) {
  const ExprValue &y1 = Rhs(parser, 2), &y2 = Rhs(parser, 4), &x = Rhs(parser, 6);
  if (y1.request.status != kStatusOk || y2.request.status != kStatusOk || !y1.request.result ||
      !y2.request.result)
    return Fail(__LINE__, common::msgkey::kExprIntersect, std::string("vector"));
  if (x.request.responseId != kRespRunVarValues || !x.request.result)
    return Fail(__LINE__, common::msgkey::kExprIntersect, std::string("running variable"));
  const bool wantY = !HasChar(Lexeme(parser, 0), 'x');
  auto lists = std::make_shared<DmResultLists>();
  (*lists)[kListData] = listIntersect((*y1.request.result)[kListData], (*y2.request.result)[kListData],
                                      (*x.request.result)[kListData], wantY);
  DmVectors zeros;
  const double zero[1] = {0.0};
  for (int32_t k = 0; k < (*lists)[kListData].Count(); ++k)
    zeros.push_back(std::make_unique<DmFloatVector>(std::span<const double>(zero)));
  const int32_t n = static_cast<int32_t>(zeros.size());
  (*lists)[kListAxis].Adopt(std::move(zeros), n);
  (*lists)[kListAxis].name = DmString("");
  (*lists)[kListAxis].unit = DmString("");
  (*lists)[kListRunVar1] = (*y1.request.result)[kListRunVar1];
  (*lists)[kListRunVar2] = (*y1.request.result)[kListRunVar2];
  w.request.result = std::move(lists);
  w.request.status = kStatusOk;
  return Done(w, p);
}

bool DataFile(ExprParser &parser, int32_t p, ExprValue &w) {
  if (p == 300) {
    const std::string text = Lexeme(parser, 1);
    const size_t eq = text.find('=');
    std::string name = eq == std::string::npos ? text : text.substr(eq + 1);
    name.erase(0, name.find_first_not_of(" \t"));
    if (!name.empty() && name[0] == '"') {
      name.erase(0, 1);
      name.erase(0, name.find_first_not_of(" \t"));
      name = name.substr(0, name.find('"'));
    } else {
      name = name.substr(0, name.find_first_of(" \t"));
    }
    w.pathText = name;
    w.index1 = -1;
    w.index2 = 0;
    w.index3 = -1;
    w.xdataColumn = 0;
    w.outerName = " ";
    w.valueCount = kDataReal;
    return Done(w, p);
  }
  if (p == 301) {
    Copy(parser, 0, w);
    std::string text = Lexeme(parser, 1);
    for (char &c : text)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t eq = text.find('=');
    const std::string value = eq == std::string::npos ? std::string() : text.substr(eq + 1);
    const std::string word = text.substr(0, eq);
    // The separator keeps its case: it is read from the lexeme as written.
    const std::string written = Lexeme(parser, 1);
    if (word.find("colnum") != std::string::npos || word.find("column") != std::string::npos)
      w.index1 = ToInt(value);
    else if (word.find("hlines") != std::string::npos)
      w.index2 = ToInt(value);
    else if (word.find("colsize") != std::string::npos)
      w.index3 = ToInt(value);
    else if (word.find("xdata") != std::string::npos)
      w.xdataColumn = ToInt(value);
    else if (word.find("sepchar") != std::string::npos) {
      const size_t q = written.find('\'', eq == std::string::npos ? 0 : eq);
      w.outerName = q != std::string::npos && q + 1 < written.size() ? written.substr(q + 1, 1) : " ";
    } else if (word.find("datatype") != std::string::npos) {
      if (value.find("reim") != std::string::npos)
        w.valueCount = kDataReIm;
      else if (value.find("magang") != std::string::npos)
        w.valueCount = kDataMagAng;
    } else
      return Fail(__LINE__, common::msgkey::kExprDataOption);
    return Done(w, p);
  }
  // 302
  Copy(parser, 0, w);
  const char separator = w.outerName.empty() ? '\0' : w.outerName[0];
  if (readDataFile(w.request, w.pathText, w.index1, w.index2, w.valueCount, separator, w.index3,
                   w.xdataColumn) != 0)
    return false;
  w.pathText.clear();
  w.index1 = w.index2 = w.index3 = w.xdataColumn = w.valueCount = 0;
  w.outerName.clear();
  w.request.ClearInputs();
  return Done(w, p);
}

// The transform of type 1 (impulse), 2 (step) or 3 (pulse) of the value's first curve; 0, or the
// key of the reason.
int32_t Transform(ExprValue &w, const ExprValue &value, int32_t type, double rise) {
  if (!value.request.result)
    return common::msgkey::kExprTdNoData;
  const DmVectorList &data = (*value.request.result)[kListData];
  if (data.Count() == 0 || !data.At(0).re || data.At(0).re->empty())
    return common::msgkey::kExprTdNoPoints;
  const int32_t kind = TimeDomKind();
  if ((type == 3 && kind != 2) || (type != 3 && kind != 1))
    return common::msgkey::kExprTdKind;
  const int32_t m = NTimePts();
  if (m <= 0)
    return common::msgkey::kExprTdNoTimes;
  const DmVector &v = data.At(0);
  const std::vector<double> &re = *v.re;
  const std::vector<double> im =
      v.im && v.im->size() >= re.size() ? *v.im : std::vector<double>(re.size(), 0.0);
  const int32_t n = static_cast<int32_t>(re.size());
  std::vector<double> y(static_cast<size_t>(std::max(2 * n, 2 * m)), 0.0);
  double w0 = rise;
  int32_t ntime = m;
  if (type == 1)
    ImpResp(n, re, im, w0, ntime, y);
  else if (type == 2)
    StepResp(n, re, im, w0, ntime, y);
  else
    PulseResp(n, re, im, w0, ntime, y);
  if (ntime <= 0)
    return common::msgkey::kExprTransform;
  ntime = std::min(ntime, static_cast<int32_t>(y.size()));
  if (NFreq() == 0)
    return common::msgkey::kExprTransform;
  auto lists = std::make_shared<DmResultLists>();
  DmVectors ys;
  ys.push_back(
      std::make_unique<DmFloatVector>(std::span<const double>(y.data(), static_cast<size_t>(ntime))));
  if (v.unit)
    ys.front()->unit = v.unit;
  (*lists)[kListData].Adopt(std::move(ys), 1);
  std::vector<double> t(static_cast<size_t>(ntime), 0.0);
  int32_t nt = ntime;
  TimeAxis(n, nt, t);
  DmVectors xs;
  xs.push_back(std::make_unique<DmFloatVector>(std::span<const double>(t)));
  xs.front()->SetName("TIME");
  xs.front()->SetUnit("SEC");
  xs.front()->dbRule = kDbSweepVariable;
  (*lists)[kListAxis].Adopt(std::move(xs), 1);
  w.request.result = std::move(lists);
  w.request.status = kStatusOk;
  return 0;
}

bool TimeTransform(ExprParser &parser, int32_t p, ExprValue &w) {
  const int32_t type = (p - 159) % 3 + 1;
  const double rise = p <= 164 ? Rhs(parser, 6).number : 0.0;
  const ExprValue value = Rhs(parser, 2);
  CopyExprValue(value, w);
  if (const int32_t key = Transform(w, value, type, rise); key != 0) {
    if (key != common::msgkey::kExprTransform)
      DmReport(kModule, __LINE__, kError, key);
    return Fail(__LINE__, common::msgkey::kExprTransform);
  }
  return Done(w, p);
}

bool OnlyProduction(ExprParser &, int32_t p, ExprValue &w) { return Done(w, p); }

ExprActionTable MakeTable() {
  ExprActionTable t{};
  t.fill(&OnlyProduction);
  auto set = [&t](std::initializer_list<int32_t> ps, ExprAction a) {
    for (int32_t p : ps)
      t[static_cast<size_t>(p)] = a;
  };
  set({1, 2}, &NoExprAction);
  set({3}, &Whole);
  set({5, 7, 9, 10, 11}, &Arith);
  set({8}, &Negate);
  set({6}, &Paren);
  set({16, 17, 18, 20, 21, 22}, &Literal);
  set({13}, &Imaginary);
  set({14}, &Polar);
  set({12, 19}, &MakeConst);
  set({273, 274, 275, 276}, &NamedConstant);
  set({48, 107, 108, 110}, &NegativeNumber);
  set({236, 237, 238, 253, 254, 255}, &Level);
  set({15}, &CircuitClause);
  for (const UnitRow &u : kUnits)
    t[static_cast<size_t>(u.production)] = &UnitNumber;
  set({24, 25, 26, 27, 61, 62, 64, 65, 76, 77, 79, 80, 82, 83, 85, 86}, &ValueList);
  set({57, 58, 67, 68, 69, 70, 71, 72, 73, 74, 75}, &RunVar);
  set({277, 278, 279, 280, 281, 282, 283, 284, 285}, &SourceVar);
  set({88, 89, 91, 92, 93}, &Harmonic);
  set({112, 113, 114, 115, 116, 117, 118}, &Spec);
  set({95, 96, 97, 98}, &Port);
  set({56}, &Named);
  set({119, 120, 121, 122}, &Term);
  set({286}, &RefName);
  set({23, 63, 66, 78,  81,  84,  87,  90,  94,  126, 127, 239, 240,
       46, 47, 99, 105, 106, 109, 111, 123, 124, 125, 59,  60},
      &Structural);
  for (int32_t p = 130; p <= 151; ++p)
    if (p != 146 && p != 147)
      t[static_cast<size_t>(p)] = &Network;
  set({152, 153}, &Figure);
  set({154, 155, 156, 157, 158, 176, 177, 178, 181, 192, 193, 195}, &Keyword);
  set({168, 169, 170, 171, 172, 173, 174, 175, 182, 183, 184, 185, 186, 187, 194, 196, 303}, &LargeSignal);
  set({190, 191}, &Noise);
  set({146, 147}, &DigMod);
  set({188, 189, 287, 288, 289, 290, 291, 292, 298, 299}, &NodeTerm);
  set({179, 180}, &VoltageCurrent);
  for (int32_t p = 197; p <= 230; ++p)
    t[static_cast<size_t>(p)] = &Function;
  set({296, 297}, &Function);
  set({231, 232}, &Smooth);
  set({304}, &Derivative);
  set({247, 248, 249, 250, 251, 252, 293, 294}, &Circle);
  set({256, 257, 258, 259, 260, 261, 262, 263}, &ReflectionCircle);
  set({264, 265, 266, 267, 268, 269, 270, 271, 272}, &Mapping);
  set({295}, &Intersect);
  set({300, 301, 302}, &DataFile);
  for (int32_t p = 159; p <= 167; ++p)
    t[static_cast<size_t>(p)] = &TimeTransform;
  return t;
}

} // namespace

void AddHarmonicTerms(ExprValue &work, bool add) {
  auto signedValue = [](int32_t mode, int32_t value) {
    return mode == kHarmAbsent ? kIndexAbsent : mode == kHarmMinus ? -value : value;
  };
  if (add)
    for (auto it = work.harmonicTerms.rbegin(); it != work.harmonicTerms.rend(); ++it)
      work.request.AddIndexTriple(signedValue(it->mode1, it->value1), signedValue(it->mode2, it->value2),
                                  signedValue(it->mode3, it->value3));
  work.harmonicTerms.clear();
}

const ExprActionTable &ExprSemanticActions() {
  static const ExprActionTable table = MakeTable();
  return table;
}

} // namespace qjeng::dm
