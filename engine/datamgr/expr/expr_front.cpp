// The response-expression front end: the export's calling sequence, the reduce dispatcher and the
// routines the semantic actions share.
#include "engine/datamgr/expr/expr_front.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/interp/data_interp.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/text/nearest_word.h"
#include "common/text/text.h"
#include "engine/core/services/small_services.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/expr/expr_actions.h"
#include "engine/datamgr/expr/traces.h"
#include "engine/datamgr/expr/undefined_points.h"
#include "engine/datamgr/lists/list_ops.h"
#include "engine/datamgr/tools/tool_services.h"
#include "engine/datamgr/vectors/vec_support.h"

namespace qjeng::dm {

namespace {

constexpr std::string_view kModule = "exprfront";
constexpr int32_t kError = 8;

// The state of the one expression sequence.
struct Sequence {
  std::unique_ptr<ExprValue> work;
  MessageClientFn client = nullptr; // registered with the message system while set
  std::string leftText;
  std::string circuitName;
  int32_t digModMode = 0;
  std::string displayText;
};

Sequence &Seq() {
  static Sequence s;
  return s;
}

ExprActionTable MakeRecordTable() {
  ExprActionTable t{};
  t.fill(&RecordProduction);
  t[1] = &NoExprAction;
  t[2] = &NoExprAction;
  return t;
}

const ExprActionTable &RecordTable() {
  static const ExprActionTable t = MakeRecordTable();
  return t;
}

const ExprActionTable *&Actions() {
  static const ExprActionTable *table = &ExprSemanticActions();
  return table;
}

ExprExecuteHook &ExecuteHook() {
  static ExprExecuteHook hook = nullptr;
  return hook;
}

void ReleaseExprClient() {
  Sequence &s = Seq();
  if (s.client != nullptr) {
    common::msg_remove_client(s.client);
    s.client = nullptr;
  }
}

// The functions of the language: production, keyword, list operation.
struct ExprFunction {
  int32_t production;
  const char *keyword;
  DmVectorList (*op)(const DmVectorList &);
};
constexpr ExprFunction kFunctions[] = {
    {197, "MAG", listMag},     {198, "RE", listRe},       {199, "IM", listIm},
    {200, "ANG", listAng},     {201, "CANG", listCang},   {202, "CONJG", listConjg},
    {203, "DB", listDb},       {204, "DB10", listDb10},   {205, "DB20", listDb20},
    {206, "DBM", listDbm},     {207, "DBW", listDbw},     {208, "INT", listInt},
    {209, "NINT", listNint},   {210, "SIN", listSin},     {211, "COS", listCos},
    {212, "TAN", listTan},     {213, "ASIN", listAsin},   {214, "ACOS", listAcos},
    {215, "ATAN", listAtan},   {216, "SINH", listSinh},   {217, "COSH", listCosh},
    {218, "TANH", listTanh},   {219, "ASINH", listAsinh}, {220, "ACOSH", listAcosh},
    {221, "ATANH", listAtanh}, {222, "SQRT", listSqrt},   {223, "LOG", listLog},
    {224, "LOG10", listLog10}, {225, "EXP", listExp},     {226, "SGN", listSgn},
    {227, "MIN", listMin},     {228, "MAX", listMax},     {229, "RMS", listRms},
    {230, "AVG", listAvg},     {296, "MA", nullptr},      {297, "RI", nullptr},
};

bool Fail(int32_t line, int32_t key) {
  DmReport(kModule, line, kError, key);
  return false;
}

// The work value's result lists, shared with no other value.
DmResultLists &OwnValue(ExprValue &work) {
  work.request.result = std::make_shared<DmResultLists>(*work.request.result);
  return *work.request.result;
}

// A derivative refused: the report, and 1.
int32_t Refuse(int32_t line, int32_t key) {
  DmReport(kModule, line, kError, key);
  return 1;
}

} // namespace

void SetExprActions(const ExprActionTable *table) { Actions() = table != nullptr ? table : &RecordTable(); }

void SetExprExecuteHook(ExprExecuteHook hook) { ExecuteHook() = hook; }

int32_t ExecuteExprRequest(DmRequest &request) {
  return ExecuteHook() != nullptr ? ExecuteHook()(request) : request.Execute();
}

bool RecordProduction(ExprParser &, int32_t production, ExprValue &work) {
  work.production = production;
  work.request.lastProduction = production;
  return true;
}

bool NoExprAction(ExprParser &, int32_t, ExprValue &) { return true; }

std::unique_ptr<ExprValue> ReduceAction(ExprParser &parser, int32_t production, int32_t /*rhsLength*/,
                                        ExprValue &work) {
  if (production < 1 || production >= kExprProductionCount) {
    DmReport(kModule, __LINE__, kError, common::msgkey::kExprProduction);
    return nullptr;
  }
  // An operation that refused its data has said why; the expression has no value to show.
  const int64_t refusals = vecops::vecOpTally().refusals;
  const ExprAction action = (*Actions())[static_cast<size_t>(production)];
  if (action != nullptr && (!action(parser, production, work) || vecops::vecOpTally().refusals != refusals)) {
    parser.SetAbort();
    return nullptr;
  }
  if (production == 3)
    return nullptr;
  return std::make_unique<ExprValue>(work);
}

const ExprValue *GetRhsValue(const ExprParser &parser, int32_t i) { return parser.RhsValue(i); }
std::string_view GetRhsLexeme(const ExprParser &parser, int32_t i) { return parser.RhsLexeme(i); }

namespace {

// The name before a "(" of the lexeme where it is no function ("DBX" of "DBX(S21)"), with the
// function it is near; empty when there is none.
std::pair<std::string, std::string> MisspeltFunction(std::string_view lexeme) {
  const size_t open = lexeme.find('(');
  if (open == std::string_view::npos || open == 0)
    return {};
  std::string name(lexeme.substr(0, open));
  for (char &c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string_view> known = ExprFunctionNames();
  if (std::find(known.begin(), known.end(), name) != known.end())
    return {};
  return {std::string(lexeme.substr(0, open)), common::NearestWord(name, known)};
}

} // namespace

void OnParseError(ExprValue &, int32_t position, std::string_view lexeme) {
  // A misspelt function is named with the function it is near.
  if (const auto [name, near] = MisspeltFunction(lexeme); !near.empty()) {
    DmReport(kModule, __LINE__, kError, common::msgkey::kExprFunctionNear, name, near);
    return;
  }
  // A text that ends before it is complete is said so, with where it ends; an empty one is the
  // syntax error at position 0.
  if (lexeme == "eof" && position > 0)
    DmReport(kModule, __LINE__, kError, common::msgkey::kExprEndsEarly, position);
  else
    DmReport(kModule, __LINE__, kError, common::msgkey::kExprSyntax, lexeme == "eof" ? 0 : position,
             std::string(lexeme));
}

void OnLexError(ExprParser &parser, std::string_view lexeme) {
  DmReport(kModule, __LINE__, kError, common::msgkey::kExprLexical, std::string(lexeme));
  parser.SetAbort();
}

bool RunExprParse(std::string_view text, ExprValue &work) {
  ExprParser parser(text, work, &ReduceAction, &OnParseError, &OnLexError);
  return parser.Parse();
}

std::string ExprLeftOf(std::string_view text) {
  return std::string(text.substr(0, text.find_first_of("=;")));
}

std::string ExprTitleOf(std::string_view text) {
  if (text.size() <= 70)
    return std::string(text.substr(0, text.find(';')));
  return std::string(text.substr(0, 65)) + "...";
}

ExprValue *ExprWorkValue() { return Seq().work.get(); }
const std::string &ExprLeftText() { return Seq().leftText; }
const std::string &ExprCircuitName() { return Seq().circuitName; }
int32_t DigModDisplayMode() { return Seq().digModMode; }
const std::string &ExprDisplayText() { return Seq().displayText; }

void ResetExprSequence() {
  ReleaseExprClient();
  Seq().work.reset();
}

int32_t ParseExpression(const char *text, void *out, int32_t isResponse, int32_t traceIndex, int32_t first,
                        int32_t asVectors, MessageClientFn msgClient) {
  Sequence &s = Seq();
  const std::string_view expr = text != nullptr ? std::string_view(text) : std::string_view();
  // A client left by a sequence whose response never came gives way to the new sequence's.
  if (first == 1)
    ReleaseExprClient();
  if (s.client == nullptr && msgClient != nullptr) {
    common::msg_add_client(msgClient);
    s.client = msgClient;
  }
  struct EndOfCall {
    int32_t isResponse;
    ~EndOfCall() {
      if (isResponse == 1)
        ReleaseExprClient();
    }
  } endOfCall{isResponse};

  if (isResponse == 1)
    s.digModMode = 0;
  if (first == 1) {
    s.work = std::make_unique<ExprValue>();
    s.circuitName.clear();
    s.leftText = ExprLeftOf(expr);
  }
  if (!s.work) {
    Fail(__LINE__, common::msgkey::kExprNoSequence);
    return 0;
  }
  ExprValue &work = *s.work;
  if (isResponse == 1 && work.request.RunVarAt(0) == nullptr) {
    Fail(__LINE__, common::msgkey::kExprNoRunVar);
    return 0;
  }
  work.runVarMode = isResponse == 0 ? 1 : 0;

  const int64_t madeBefore = vecops::vecOpTally().madeUndefined;
  if (!RunExprParse(expr, work))
    return 0;

  const bool deliver = asVectors == 1 || isResponse == 1;
  if (deliver && out == nullptr) {
    DmReport(kModule, __LINE__, kError, common::msgkey::kDmText, std::string("No result record given."));
    return 0;
  }
  if (deliver && work.request.result) {
    // The warnings name the whole expression, options and all (the trace's title stops at ';').
    constexpr size_t kNamed = 120;
    const std::string named =
        expr.size() <= kNamed ? std::string(expr) : std::string(expr.substr(0, kNamed - 3)) + "...";
    ExprOrigin origin{named, s.circuitName, vecops::vecOpTally().madeUndefined != madeBefore};
    if (origin.circuit.empty())
      origin.circuit = work.request.circuitPath.value_or(std::string());
    MarkUndefinedPoints(OwnValue(work), origin);
  }
  if (asVectors == 1) {
    ExprFirstPoint(static_cast<double *>(out), work);
  } else if (isResponse == 1) {
    s.displayText = ExprTitleOf(expr);
    if (!BuildExprTraces(out, traceIndex, work))
      return 0;
  } else {
    return 1;
  }
  s.work.reset();
  return 1;
}

void SetDefaultTermination(float re, float im) { SetDefTerm(re, im); }

bool EvalResponseTerm(DmRequest &request) {
  const int32_t status = ExecuteExprRequest(request);
  Sequence &s = Seq();
  const std::string path = request.circuitPath.value_or(std::string());
  if (s.circuitName.empty())
    s.circuitName = path;
  else if (!common::equalNoCase(s.circuitName, path))
    s.circuitName = " ";
  switch (request.responseId) {
  case 2202:
  case 2203:
    s.digModMode = 1;
    break;
  case 2204:
    s.digModMode = 2;
    break;
  case 2205:
    s.digModMode = 3;
    break;
  default:
    break;
  }
  request.ClearInputs();
  return status == kStatusOk;
}

void EvalFunction(DmRequest &request) {
  const ExprFunction *f = nullptr;
  for (const ExprFunction &e : kFunctions)
    if (e.production == request.lastProduction)
      f = &e;
  if (f == nullptr) {
    DmReport(kModule, __LINE__, kError, common::msgkey::kExprNoFunction);
    if (request.result)
      (*request.result)[kListData] = DmVectorList();
    return;
  }
  if (!request.result) {
    DmReport(kModule, __LINE__, kError, common::msgkey::kExprNoData, std::string(f->keyword));
    return;
  }
  DmVectorList &list = (*request.result)[kListData];
  if (f->op != nullptr) {
    const DmVectorList made = f->op(list);
    list = made; // the assignment decides the kind of the list's vectors
    return;
  }
  const bool ma = f->production == 296;
  WarningBox(ma ? "Function MA is not presently available, unexpected result may occur."
                : "Function RI is not presently available, unexpected result may occur.");
  if (ma ? listMa(list) : listRi(list))
    DmReport(kModule, __LINE__, kError, common::msgkey::kExprMaRi, std::string(f->keyword));
}

std::vector<std::string_view> ExprFunctionKeywords() {
  std::vector<std::string_view> words;
  for (const ExprFunction &f : kFunctions)
    words.emplace_back(f.keyword);
  return words;
}

bool MakeConstValue(ExprValue &value) {
  DmVectors vectors;
  const int32_t p = value.production;
  if (p == 13 || p == 14) {
    const double re[1] = {value.re}, im[1] = {value.im};
    vectors.push_back(
        std::make_unique<DmComplexVector>(std::span<const double>(re), std::span<const double>(im)));
  } else if ((p >= 20 && p <= 22) || (p >= 273 && p <= 276)) {
    const double x[1] = {value.number};
    vectors.push_back(std::make_unique<DmFloatVector>(std::span<const double>(x)));
  } else {
    return Fail(__LINE__, common::msgkey::kExprNotLiteral);
  }
  vectors.front()->dbRule = kDbNumber;
  auto lists = std::make_shared<DmResultLists>();
  (*lists)[kListData].Adopt(std::move(vectors), 1);
  value.request.result = std::move(lists);
  value.request.status = kStatusConstant;
  return true;
}

void NegateValue(DmRequest &request) {
  if (request.result)
    (*request.result)[kListData] = listNeg((*request.result)[kListData]);
}

int32_t EvalDerivative(DmRequest &request) {
  if (!request.result)
    return Refuse(__LINE__, common::msgkey::kExprDerivNoData);
  DmVectorList &ys = (*request.result)[kListData];
  const DmVectorList &xs = (*request.result)[kListAxis];
  const int32_t n = xs.PointCount();
  if (n < 2 || (xs.Count() != 1 && xs.Count() < ys.Count()))
    return Refuse(__LINE__, common::msgkey::kExprDerivPoints);
  if (ys.IsComplex() || ys.IsCircle() || ys.IsRegion())
    return Refuse(__LINE__, common::msgkey::kExprDerivKind);
  const std::vector<double> &x0 = *xs.At(0).re;
  const bool decreasing = x0[0] > x0[1];
  for (int32_t k = 0; k < xs.Count(); ++k) {
    const DmVector &xv = xs.At(k);
    if (!xv.re || xv.re->size() < 2)
      return Refuse(__LINE__, common::msgkey::kExprDerivPoints);
    const std::vector<double> &x = *xv.re;
    for (size_t i = 1; i < x.size(); ++i)
      if (decreasing ? !(x[i] < x[i - 1]) : !(x[i] > x[i - 1]))
        return Refuse(__LINE__, common::msgkey::kExprDerivOrder);
  }
  for (int32_t c = 0; c < ys.Count(); ++c) {
    DmVector &yv = ys.At(c);
    const DmVector &xv = xs.At(xs.Count() == 1 ? 0 : c);
    if (!yv.re)
      continue;
    std::vector<double> &y = *yv.re;
    const std::vector<double> &x = *xv.re;
    const size_t m = std::min(y.size(), x.size());
    if (m < 2)
      return Refuse(__LINE__, common::msgkey::kExprDerivPoints);
    // The slopes come from every point of the curve (a spline through them): a curve with an
    // undefined point has none.
    if (std::any_of(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(m),
                    [](double v) { return vecops::Special(v); })) {
      std::fill(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(m), kSpecialNoValue);
    } else if (m == 2) {
      const double slope = (y[1] - y[0]) / (x[1] - x[0]);
      y[0] = y[1] = slope;
    } else {
      // The spline runs over rising x; the slopes go back in the points' own order.
      std::vector<float> xf(m), pairs(2 * m), b(2 * m), cc(2 * m), d(2 * m);
      for (size_t i = 0; i < m; ++i) {
        const size_t from = decreasing ? m - 1 - i : i;
        xf[i] = static_cast<float>(x[from]);
        pairs[2 * i] = static_cast<float>(y[from]);
      }
      common::SplCof(static_cast<int32_t>(m), 1, xf, pairs, b, cc, d);
      for (size_t i = 0; i < m; ++i)
        y[decreasing ? m - 1 - i : i] = b[2 * i];
    }
    if (yv.name && yv.name->Text() != nullptr)
      yv.name = DmString("Deriv(") + yv.name->Text() + ")";
    if (yv.unit && yv.unit->Text() != nullptr && xv.unit && xv.unit->Text() != nullptr)
      yv.unit = *yv.unit + "/" + xv.unit->Text();
  }
  if (ys.name && ys.name->Text() != nullptr)
    ys.name = DmString("Deriv(") + ys.name->Text() + ")";
  if (ys.unit && ys.unit->Text() != nullptr && xs.unit && xs.unit->Text() != nullptr)
    ys.unit = *ys.unit + "/" + xs.unit->Text();
  return 0;
}

bool ExprFirstPoint(double *out, const ExprValue &work) {
  const DmResultLists *lists = work.request.result.get();
  if (lists == nullptr || (*lists)[kListData].Count() == 0 || !(*lists)[kListData].At(0).re ||
      (*lists)[kListData].At(0).re->empty()) {
    WarningBox("Invalid Y Data Vector Found");
    return false;
  }
  const DmVector &v = (*lists)[kListData].At(0);
  if (out == nullptr)
    return false;
  out[0] = (*v.re)[0];
  if (v.im && !v.im->empty())
    out[1] = (*v.im)[0];
  if (v.radius && !v.radius->empty())
    out[2] = (*v.radius)[0];
  return true;
}

} // namespace qjeng::dm
