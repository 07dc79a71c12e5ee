#include "engine/datamgr/expr/expr_front.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "engine/core/services/small_services.h"
#include "engine/datamgr/lists/list_ops.h"
#include "qjeng.h"

namespace qjeng::dm {
namespace {

constexpr double kUnset = -99.0;

// Every test starts without a sequence and with the recording actions.
class ExprFront : public ::testing::Test {
protected:
  void SetUp() override {
    ResetExprSequence();
    SetExprActions(nullptr);
  }
  void TearDown() override {
    ResetExprSequence();
    SetExprActions(nullptr);
    SetDefTerm(50.0, 0.0);
  }
  // A sequence whose request holds a running variable (as the running-variable actions leave it).
  void StartSequence() {
    ASSERT_EQ(ParseExpression("freq", nullptr, 0, 0, 1, 0, nullptr), 1);
    ExprWorkValue()->request.AddRunVar(DmRunVar{});
  }
  int32_t Response(const char *text, double *out) { return ParseExpression(text, out, 1, 0, 0, 1, nullptr); }
  common::MessageCapture capture_;
};

TEST_F(ExprFront, CallsOutOfOrderAreRefused) {
  double out[3] = {kUnset, kUnset, kUnset};
  EXPECT_EQ(ParseExpression("S21", out, 1, 0, 1, 1, nullptr), 0);
  EXPECT_TRUE(capture_.contains("A response needs a running variable")) << capture_.texts();
  ResetExprSequence();
  capture_.clear();
  EXPECT_EQ(ParseExpression("S21", out, 1, 0, 0, 1, nullptr), 0);
  EXPECT_TRUE(capture_.contains("No expression sequence was started")) << capture_.texts();
  EXPECT_EQ(ParseExpression("freq", out, 0, 0, 0, 0, nullptr), 0);
}

// A new first call in the middle of a sequence starts over: the earlier running variable is gone.
TEST_F(ExprFront, NewSequenceReplacesTheOld) {
  StartSequence();
  double out[3] = {};
  ASSERT_EQ(ParseExpression("iter", nullptr, 0, 0, 0, 0, nullptr), 1);
  ASSERT_EQ(ParseExpression("time", nullptr, 0, 0, 1, 0, nullptr), 1);
  EXPECT_EQ(ExprLeftText(), "time");
  EXPECT_EQ(Response("S21", out), 0);
  EXPECT_TRUE(capture_.contains("A response needs a running variable")) << capture_.texts();
}

TEST_F(ExprFront, SyntaxAndLexicalErrorsKeepTheSequence) {
  StartSequence();
  double out[3] = {kUnset, kUnset, kUnset};
  struct Case {
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"", "Syntax error in the expression at position 0: eof"},
      {nullptr, "Syntax error in the expression at position 0: eof"},
      {"S21 +", "The expression ends after character 5 before it is complete"},
      {"S21 )", "Syntax error in the expression at position 5: )"},
      {"(S21", "The expression ends after character 4 before it is complete"},
      {"DB(S21", "The expression ends after character 6 before it is complete"},
      {"S21 @", "language does not know: @"},
      {"S21\x07", "language does not know: \x07"},
      {"WOBBLE(S21)", "Syntax error in the expression at position 1: WOBBLE(S21)"},
      {"FROB", "language does not know: FROB"},
  };
  for (const Case &c : cases) {
    capture_.clear();
    EXPECT_EQ(Response(c.text, out), 0) << (c.text ? c.text : "null");
    EXPECT_TRUE(capture_.contains(c.message)) << capture_.texts();
    ASSERT_NE(ExprWorkValue(), nullptr);
  }
  // The running variable parsed before the failures serves the next response.
  EXPECT_EQ(Response("S21", out), 1);
  EXPECT_EQ(ExprWorkValue(), nullptr);
}

TEST_F(ExprFront, TitlesAndLeftText) {
  EXPECT_EQ(ExprLeftOf("freq=1GHz,2GHz"), "freq");
  EXPECT_EQ(ExprLeftOf("S21;ckt=AMP"), "S21");
  EXPECT_EQ(ExprTitleOf("S21;ckt=AMP"), "S21");
  const std::string seventy(70, 'S');
  EXPECT_EQ(ExprTitleOf(seventy), seventy);
  const std::string longer = "DB(S21)+" + std::string(63, '1'); // 71 characters
  EXPECT_EQ(ExprTitleOf(longer), longer.substr(0, 65) + "...");

  ASSERT_EQ(ParseExpression("freq=1GHz,2GHz", nullptr, 0, 0, 1, 0, nullptr), 1);
  EXPECT_EQ(ExprLeftText(), "freq");
  ExprWorkValue()->request.AddRunVar(DmRunVar{});
  // The recording actions leave no data: the title is set, the traces say so and the sequence ends.
  auto *traces = static_cast<TraceSet *>(std::calloc(1, sizeof(TraceSet)));
  ASSERT_NE(traces, nullptr);
  EXPECT_EQ(ParseExpression("S21;ckt=AMP", traces, 1, 0, 0, 0, nullptr), 1);
  EXPECT_EQ(ExprDisplayText(), "S21");
  EXPECT_TRUE(capture_.contains("Invalid X Data Vector Found")) << capture_.texts();
  EXPECT_EQ(traces->traceCount, 0);
  EXPECT_EQ(ExprWorkValue(), nullptr);
  std::free(traces);
}

TEST_F(ExprFront, DeliveryNeedsARecord) {
  StartSequence();
  EXPECT_EQ(ParseExpression("S21", nullptr, 1, 0, 0, 1, nullptr), 0);
  EXPECT_TRUE(capture_.contains("No result record given.")) << capture_.texts();
  EXPECT_EQ(ParseExpression("S21", nullptr, 1, 0, 0, 0, nullptr), 0);
}

// A test action table that makes numbers constants, as the literal actions will.
bool NumberAction(ExprParser &parser, int32_t p, ExprValue &w) {
  w.number = std::atof(std::string(GetRhsLexeme(parser, 0)).c_str());
  return RecordProduction(parser, p, w);
}
bool ConstAction(ExprParser &parser, int32_t, ExprValue &w) {
  CopyExprValue(*GetRhsValue(parser, 0), w);
  return MakeConstValue(w);
}

TEST_F(ExprFront, RunningVariableAsVectorsDeliversItsFirstPointAndEnds) {
  ExprActionTable table{};
  table.fill(&RecordProduction);
  table[22] = &NumberAction;
  table[12] = &ConstAction;
  SetExprActions(&table);
  double out[3] = {kUnset, kUnset, kUnset};
  ASSERT_EQ(ParseExpression("2.5", out, 0, 0, 1, 1, nullptr), 1);
  EXPECT_EQ(out[0], 2.5);
  EXPECT_EQ(out[1], kUnset); // a real value has no imaginary part to write
  EXPECT_EQ(ExprWorkValue(), nullptr);
}

void Client(const MessageList *) {}
void OtherClient(const MessageList *) {}

TEST_F(ExprFront, MessageClientLivesUntilTheResponse) {
  double out[3] = {};
  ASSERT_EQ(ParseExpression("freq", nullptr, 0, 0, 1, 0, &Client), 1);
  EXPECT_TRUE(common::msg_has_client(&Client));
  ASSERT_EQ(ParseExpression("iter", nullptr, 0, 0, 0, 0, &Client), 1);
  // A new sequence whose predecessor never sent its response registers its own client.
  ASSERT_EQ(ParseExpression("freq", nullptr, 0, 0, 1, 0, &OtherClient), 1);
  EXPECT_FALSE(common::msg_has_client(&Client));
  EXPECT_TRUE(common::msg_has_client(&OtherClient));
  ExprWorkValue()->request.AddRunVar(DmRunVar{});
  EXPECT_EQ(ParseExpression("S21 )", out, 1, 0, 0, 1, nullptr), 0);
  EXPECT_FALSE(common::msg_has_client(&OtherClient));
}

TEST_F(ExprFront, DefaultTerminationReachesNewRequests) {
  SetDefaultTermination(75.0F, 0.0F);
  ASSERT_EQ(ParseExpression("freq", nullptr, 0, 0, 1, 0, nullptr), 1);
  EXPECT_EQ(ExprWorkValue()->request.defaultTermination, std::complex<double>(75.0, 0.0));
}

// A request whose value list holds the given vectors.
DmRequest WithList(std::vector<DmVector> vectors) {
  DmRequest r;
  r.result = std::make_shared<DmResultLists>();
  DmVectors v;
  for (DmVector &x : vectors)
    v.push_back(std::make_unique<DmVector>(x));
  (*r.result)[kListData].Adopt(std::move(v), static_cast<int32_t>(vectors.size()));
  return r;
}

DmVector Complex(std::vector<double> re, std::vector<double> im) { return DmComplexVector(re, im); }
DmVector Real(std::vector<double> re) { return DmFloatVector(std::span<const double>(re)); }

TEST_F(ExprFront, EvalFunctionAppliesTheTableOfTheLanguage) {
  struct Row {
    int32_t production;
    DmVectorList (*op)(const DmVectorList &);
  };
  const Row rows[] = {{197, listMag},   {198, listRe},   {199, listIm},    {200, listAng},   {201, listCang},
                      {202, listConjg}, {203, listDb},   {204, listDb10},  {205, listDb20},  {206, listDbm},
                      {207, listDbw},   {208, listInt},  {209, listNint},  {210, listSin},   {211, listCos},
                      {212, listTan},   {213, listAsin}, {214, listAcos},  {215, listAtan},  {216, listSinh},
                      {217, listCosh},  {218, listTanh}, {219, listAsinh}, {220, listAcosh}, {221, listAtanh},
                      {222, listSqrt},  {223, listLog},  {224, listLog10}, {225, listExp},   {226, listSgn},
                      {227, listMin},   {228, listMax},  {229, listRms},   {230, listAvg}};
  const DmVector v = Complex({0.3, 0.6}, {0.4, -0.2});
  for (const Row &row : rows) {
    DmRequest r = WithList({v});
    r.lastProduction = row.production;
    const DmVectorList input = (*r.result)[kListData];
    EvalFunction(r);
    DmVectorList expected;
    expected = row.op(input);
    const DmVectorList &got = (*r.result)[kListData];
    ASSERT_EQ(got.Count(), expected.Count()) << row.production;
    for (int32_t k = 0; k < got.Count(); ++k) {
      EXPECT_EQ(got.At(k).re, expected.At(k).re) << row.production;
      EXPECT_EQ(got.At(k).im, expected.At(k).im) << row.production;
    }
  }
  // MAG and DB against their closed forms.
  DmRequest mag = WithList({Complex({3.0}, {4.0})});
  mag.lastProduction = 197;
  EvalFunction(mag);
  EXPECT_DOUBLE_EQ((*(*mag.result)[kListData].At(0).re)[0], 5.0);
  mag.lastProduction = 203;
  EvalFunction(mag);
  EXPECT_NEAR((*(*mag.result)[kListData].At(0).re)[0], 20.0 * std::log10(5.0), 1e-12);

  // MA and RI work in place; RI of a complex list turns it into magnitude and angle.
  DmRequest ri = WithList({Complex({0.0}, {2.0})});
  ri.lastProduction = 297;
  EvalFunction(ri);
  EXPECT_TRUE(capture_.contains("Function RI is not presently available")) << capture_.texts();
}

TEST_F(ExprFront, EvalFunctionRefusals) {
  DmRequest r = WithList({Real({1.0, 2.0})});
  r.lastProduction = 150;
  EvalFunction(r);
  EXPECT_TRUE(capture_.contains("applies no function")) << capture_.texts();
  EXPECT_EQ((*r.result)[kListData].Count(), 0);

  capture_.clear();
  DmRequest empty;
  empty.lastProduction = 203;
  EvalFunction(empty);
  EXPECT_TRUE(capture_.contains("The function DB was applied to a value without data")) << capture_.texts();

  capture_.clear();
  DmRequest ma = WithList({Real({1.0, 2.0})});
  ma.lastProduction = 296;
  EvalFunction(ma);
  ASSERT_GE(capture_.records().size(), 2u);
  EXPECT_NE(capture_.records().front().text.find("Function MA is not presently available"),
            std::string::npos);
  EXPECT_TRUE(capture_.contains("The function MA could not convert every vector")) << capture_.texts();
}

TEST_F(ExprFront, MakeConstValueByLiteral) {
  ExprValue v;
  v.production = 14;
  v.re = 1.0;
  v.im = -2.0;
  ASSERT_TRUE(MakeConstValue(v));
  const DmVector &c = (*v.request.result)[kListData].At(0);
  EXPECT_TRUE(c.IsComplex());
  EXPECT_EQ(*c.re, std::vector<double>{1.0});
  EXPECT_EQ(*c.im, std::vector<double>{-2.0});
  EXPECT_EQ(v.request.status, kStatusConstant);
  for (int32_t p : {20, 21, 22, 273, 274, 275, 276}) {
    ExprValue r;
    r.production = p;
    r.number = 4.5;
    ASSERT_TRUE(MakeConstValue(r)) << p;
    const DmVector &x = (*r.request.result)[kListData].At(0);
    EXPECT_FALSE(x.IsComplex()) << p;
    EXPECT_EQ(*x.re, std::vector<double>{4.5}) << p;
  }
  ExprValue bad;
  bad.production = 130;
  EXPECT_FALSE(MakeConstValue(bad));
  EXPECT_TRUE(capture_.contains("can become a constant")) << capture_.texts();
  EXPECT_FALSE(bad.request.result);
}

// y and x lists of a derivative request.
DmRequest Curve(std::vector<double> x, std::vector<double> y) {
  DmRequest r = WithList({Real(y)});
  DmVectors xs;
  xs.push_back(std::make_unique<DmVector>(Real(x)));
  (*r.result)[kListAxis].Adopt(std::move(xs), 1);
  return r;
}

TEST_F(ExprFront, DerivativeOfLinesAndCubics) {
  DmRequest two = Curve({1.0, 3.0}, {2.0, 6.0});
  ASSERT_EQ(EvalDerivative(two), 0);
  EXPECT_EQ(*(*two.result)[kListData].At(0).re, (std::vector<double>{2.0, 2.0}));

  DmRequest line = Curve({0, 1, 2.5, 3, 4.5}, {1, -2, -6.5, -8, -12.5});
  ASSERT_EQ(EvalDerivative(line), 0);
  for (double d : *(*line.result)[kListData].At(0).re)
    EXPECT_NEAR(d, -3.0, 1e-5);

  // The spline reproduces a cubic, so its slopes are the cubic's, rising or falling x alike.
  auto cubic = [](double x) { return 0.5 * x * x * x - x * x + 2.0 * x - 1.0; };
  auto slope = [](double x) { return 1.5 * x * x - 2.0 * x + 2.0; };
  for (bool falling : {false, true}) {
    std::vector<double> x = {0.0, 0.5, 1.0, 1.75, 2.0, 2.5, 3.0, 4.0};
    if (falling)
      std::reverse(x.begin(), x.end());
    std::vector<double> y;
    for (double t : x)
      y.push_back(cubic(t));
    DmRequest r = Curve(x, y);
    ASSERT_EQ(EvalDerivative(r), 0);
    const std::vector<double> &d = *(*r.result)[kListData].At(0).re;
    for (size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(d[i], slope(x[i]), 2e-4) << "x " << x[i] << (falling ? " falling" : "");
  }
}

TEST_F(ExprFront, DerivativeRefusals) {
  struct Case {
    DmRequest request;
    const char *message;
  };
  std::vector<Case> cases;
  cases.push_back({DmRequest(), "asked of a value without data"});
  cases.push_back({Curve({1.0}, {2.0}), "at least two x points"});
  cases.push_back({Curve({1, 2, 2}, {1, 2, 3}), "rise or fall strictly"});
  cases.push_back({Curve({3, 2, 2.5}, {1, 2, 3}), "rise or fall strictly"});
  DmRequest complex = Curve({1, 2, 3}, {0, 0, 0});
  (*complex.result)[kListData] = DmVectorList();
  DmVectors c;
  c.push_back(std::make_unique<DmComplexVector>(Complex({1, 2, 3}, {0, 1, 0})));
  (*complex.result)[kListData].Adopt(std::move(c), 1);
  cases.push_back({std::move(complex), "needs real data"});
  for (Case &c : cases) {
    capture_.clear();
    EXPECT_EQ(EvalDerivative(c.request), 1) << c.message;
    EXPECT_TRUE(capture_.contains(c.message)) << capture_.texts();
  }
}

TEST_F(ExprFront, DerivativeNamesAndUnits) {
  DmRequest r = Curve({1, 2, 3}, {1, 4, 9});
  DmVectorList &y = (*r.result)[kListData];
  DmVectorList &x = (*r.result)[kListAxis];
  y.name = DmString("MAG");
  y.unit = DmString("V");
  y.At(0).name = DmString("MAG");
  y.At(0).unit = DmString("V");
  x.unit = DmString("HZ");
  x.At(0).name = DmString("FREQ");
  x.At(0).unit = DmString("HZ");
  ASSERT_EQ(EvalDerivative(r), 0);
  EXPECT_STREQ(y.name->Text(), "Deriv(MAG)");
  EXPECT_STREQ(y.unit->Text(), "V/HZ");
  EXPECT_STREQ(y.At(0).name->Text(), "Deriv(MAG)");
  EXPECT_STREQ(y.At(0).unit->Text(), "V/HZ");
}

TEST_F(ExprFront, FirstPointOfComplexAndCircleValues) {
  ExprValue w;
  double out[3] = {kUnset, kUnset, kUnset};
  EXPECT_FALSE(ExprFirstPoint(out, w));
  EXPECT_TRUE(capture_.contains("Invalid Y Data Vector Found"));
  EXPECT_EQ(out[0], kUnset);
  w.request = WithList({Complex({1.5, 9}, {-0.5, 9})});
  ASSERT_TRUE(ExprFirstPoint(out, w));
  EXPECT_EQ(out[0], 1.5);
  EXPECT_EQ(out[1], -0.5);
  EXPECT_EQ(out[2], kUnset);
}

TEST_F(ExprFront, CopiesShareTheResultAndKeepTheSequencesVariables) {
  ExprValue w;
  w.request.AddRunVar(DmRunVar{});
  ExprValue older;
  older.production = 20;
  older.number = 3.0;
  ASSERT_TRUE(MakeConstValue(older));
  CopyExprValue(older, w);
  EXPECT_EQ(w.request.result.get(), older.request.result.get());
  EXPECT_EQ(w.request.runVars.size(), 1u);
  EXPECT_EQ(w.number, 3.0);
  older.request.result.reset(); // the other holder still has the lists
  EXPECT_EQ((*w.request.result)[kListData].Count(), 1);
}

} // namespace
} // namespace qjeng::dm
