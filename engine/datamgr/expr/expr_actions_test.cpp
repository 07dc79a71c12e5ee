// The semantic actions through the front end, with a stand-in for the execution of requests that
// records what each request asked for and answers a known value: ports, harmonic indices,
// terminations, circle and mapping parameters, keywords, running variables and arithmetic.
#include "engine/datamgr/expr/expr_actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "engine/core/services/small_services.h"

namespace qjeng::dm {
namespace {

// The requests the stand-in received, and the value it answers for a response term.
std::vector<DmRequest> gSeen;
// Answered at each point for requests other than the running variable's own values; a test sets it
// before Run, and SetUp puts 0.5 back.
std::complex<double> gAnswer{0.5, 0.0};
constexpr int32_t kPoints = 3;

int32_t Record(DmRequest &r) {
  // The copy is taken before the fields below are filled, so a recorded request shows what the
  // parser asked for. A circuitPath read through Last() is therefore the written ckt clause and
  // not the "AMP" answered here.
  gSeen.push_back(r);
  auto lists = std::make_shared<DmResultLists>();
  const std::vector<double> x{1e9, 2e9, 3e9};
  DmVectors data, axis;
  // A request for the running variable itself gets the three frequencies back as real data; a
  // response term gets gAnswer repeated kPoints times as complex data, on the same axis.
  if (r.responseId == kRespRunVarValues) {
    data.push_back(std::make_unique<DmFloatVector>(std::span<const double>(x)));
  } else {
    const std::vector<double> re(kPoints, gAnswer.real()), im(kPoints, gAnswer.imag());
    data.push_back(
        std::make_unique<DmComplexVector>(std::span<const double>(re), std::span<const double>(im)));
  }
  axis.push_back(std::make_unique<DmFloatVector>(std::span<const double>(x)));
  (*lists)[kListData].Adopt(std::move(data), 1);
  (*lists)[kListAxis].Adopt(std::move(axis), 1);
  r.result = std::move(lists);
  r.status = kStatusOk;
  r.circuitPath = "AMP";
  return kStatusOk;
}

class ExprActions : public ::testing::Test {
protected:
  // The parse sequence, action table and hook outlive a single fixture object, so each test starts
  // by setting them again and by dropping the requests recorded earlier.
  void SetUp() override {
    ResetExprSequence();
    SetExprActions(&ExprSemanticActions());
    SetExprExecuteHook(&Record);
    gSeen.clear();
    gAnswer = {0.5, 0.0};
  }
  // Takes the hook out again so that later tests do not run into Record, and sets the default
  // termination to 50 + j0.
  void TearDown() override {
    ResetExprSequence();
    SetExprExecuteHook(nullptr);
    SetDefTerm(50.0, 0.0);
  }
  // "freq" as the running variable, then the response; 1 when it was taken. out: the first point.
  int32_t Run(const char *response, const char *runVar = "freq") {
    // The response is parsed against the running variable taken here, so this call has to come
    // first. Its failure gives -1, which keeps it apart from the 0 of a refused response.
    if (ParseExpression(runVar, nullptr, 0, 99, 1, 0, nullptr) != 1)
      return -1;
    // No test expects -99, so an output that the parse left unwritten cannot pass for a result of
    // the previous Run.
    out_[0] = out_[1] = out_[2] = -99.0;
    return ParseExpression(response, out_, 1, 99, 0, 1, nullptr);
  }
  // Needs at least one recorded request, since back() on an empty vector is undefined. After a
  // refused Run it may still give the request of an earlier one, hence the ASSERT_EQ on Run before
  // most uses.
  const DmRequest &Last() const { return gSeen.back(); }
  // For the first point, [0] holds the real part and [1] the imaginary part.
  double out_[3] = {};
  common::MessageCapture capture_;
};

TEST_F(ExprActions, PortsOfNetworkResponses) {
  ASSERT_EQ(Run("S21"), 1) << capture_.texts();
  EXPECT_EQ(Last().responseId, 1010);
  EXPECT_EQ(Last().port1, 2);
  EXPECT_EQ(Last().port2, 1);
  // Two digits without a comma are split into one port each, as in S21; the comma allows a port of
  // 10 or more.
  ASSERT_EQ(Run("Y9,10"), 1) << capture_.texts();
  EXPECT_EQ(Last().responseId, 10);
  EXPECT_EQ(Last().port1, 9);
  EXPECT_EQ(Last().port2, 10);
  // A response with a single port number carries that number in both port fields.
  ASSERT_EQ(Run("VSWR2"), 1);
  EXPECT_EQ(Last().port1, 2);
  EXPECT_EQ(Last().port2, 2);
  // One digit and three digits both fall outside 10 to 99, so neither can be split into two ports.
  // The empty gSeen shows that the refusal comes before any request is executed.
  for (const char *refused : {"S9", "S100"}) {
    capture_.clear();
    gSeen.clear();
    EXPECT_EQ(Run(refused), 0) << refused;
    EXPECT_TRUE(capture_.contains("between 10 and 99")) << refused << capture_.texts();
    EXPECT_TRUE(gSeen.empty()) << refused;
  }
}

TEST_F(ExprActions, FiguresOfMeritByKeyword) {
  struct Case {
    const char *text;
    int32_t id;
  };
  // Keywords match in either case, as gmax and GMAX share an id. The last two carry a port digit
  // and a harmonic index after the keyword.
  for (const Case &c : {Case{"gmax", 1120}, Case{"GMAX", 1120}, Case{"K", 1110}, Case{"TG", 1018},
                        Case{"GA", 1016}, Case{"NSCM1<H1>", 2156}, Case{"nplin2<H1>", 2161}}) {
    gSeen.clear();
    ASSERT_EQ(Run(c.text), 1) << c.text << capture_.texts();
    EXPECT_EQ(Last().responseId, c.id) << c.text;
  }
  gSeen.clear();
  EXPECT_EQ(Run("GMX"), 0);
  EXPECT_TRUE(capture_.contains("GMX is a wrong response type.")) << capture_.texts();
  EXPECT_TRUE(gSeen.empty());
}

TEST_F(ExprActions, HarmonicIndicesBecomeTriplesInWrittenOrder) {
  // A sign continues a mixing term and a comma starts the next one: H2-H1 becomes the triple
  // starting 2, -1, and H3 opens a second triple with 3.
  ASSERT_EQ(Run("TG21<H2-H1,H3>"), 1) << capture_.texts();
  EXPECT_EQ(Last().responseId, 2010);
  ASSERT_EQ(Last().indexTriples.size(), 2u);
  EXPECT_EQ(Last().indexTriples[0].index[0], 2);
  EXPECT_EQ(Last().indexTriples[0].index[1], -1);
  EXPECT_EQ(Last().indexTriples[1].index[0], 3);
  ASSERT_EQ(Run("V(out)<-H1>"), 1) << capture_.texts();
  EXPECT_EQ(Last().responseId, kRespVoltage);
  EXPECT_EQ(Last().innerName, "out");
  ASSERT_EQ(Last().indexTriples.size(), 1u);
  EXPECT_EQ(Last().indexTriples[0].index[0], -1);

  // Four indices are written here, and the repeated H1 still counts towards the limit of three per
  // term.
  EXPECT_EQ(Run("TG21<H1+H2+H3+H1>"), 0);
  EXPECT_TRUE(capture_.contains("at most three indices")) << capture_.texts();
  EXPECT_EQ(Run("TG21<H1,H2,H3>"), 0);
  EXPECT_TRUE(capture_.contains("at most two mixing terms")) << capture_.texts();
}

TEST_F(ExprActions, TerminationsAndCircuitClause) {
  // An admittance is stored as its impedance: 1 / 0.02 = 50 ohms.
  ASSERT_EQ(Run("S21;ckt=AMP.S1;y1=0.02"), 1) << capture_.texts();
  ASSERT_EQ(Last().terminations.size(), 1u);
  EXPECT_NEAR(std::abs(Last().terminations[0].impedance - std::complex<double>(50.0, 0.0)), 0.0, 1e-9);
  EXPECT_EQ(Last().circuitPath.value_or(""), "AMP.S1");
  ASSERT_EQ(Run("S21;z2=(50+j10)"), 1) << capture_.texts();
  EXPECT_NEAR(std::abs(Last().terminations[0].impedance - std::complex<double>(50.0, 10.0)), 0.0, 1e-9);
  ASSERT_EQ(Run("S21;z1=TERM(REF50)"), 1) << capture_.texts();
  EXPECT_EQ(Last().terminations[0].refCircuit.value_or(""), "REF50");

  // Zero admittance has no finite reciprocal, so it cannot be stored as an impedance. The next two
  // cases refuse a response term where a termination value is expected.
  EXPECT_EQ(Run("S21;y1=0"), 0);
  EXPECT_TRUE(capture_.contains("admittance termination of zero")) << capture_.texts();
  EXPECT_EQ(Run("S21;y1=S11"), 0);
  EXPECT_TRUE(capture_.contains("admittance termination must be a constant")) << capture_.texts();
  EXPECT_EQ(Run("S21;z1=S11"), 0);
  EXPECT_TRUE(capture_.contains("Z termination with wrong type of value.")) << capture_.texts();
}

TEST_F(ExprActions, CircleLevelsAndMismatchRatio) {
  // The dB level is stored as a power ratio, 10^(30/10) = 1000, while the -3 without a unit below
  // is stored as written.
  ASSERT_EQ(Run("GPCS(gain=30dB)"), 1) << capture_.texts();
  EXPECT_EQ(Last().responseId, 1415);
  EXPECT_NEAR(Last().responseParams[1], 1000.0, 1e-9);
  ASSERT_EQ(Run("GACL(gain=-3)"), 1) << capture_.texts();
  EXPECT_EQ(Last().responseId, 1430);
  EXPECT_EQ(Last().responseParams[1], -3.0);
  EXPECT_EQ(Run("GPCS(gain=181dB)"), 0);
  EXPECT_TRUE(capture_.contains("above 180 dB")) << capture_.texts();

  // The first number is stored as given and the mismatch ratio as its reciprocal, 1 / 2 = 0.5,
  // which a ratio of 0 does not have.
  ASSERT_EQ(Run("MCS21(0.3,2)"), 1) << capture_.texts();
  EXPECT_EQ(Last().responseId, 1435);
  EXPECT_EQ(Last().responseParams[1], 0.3);
  EXPECT_EQ(Last().responseParams[4], 0.5);
  EXPECT_EQ(Run("MCL21(0.3,0)"), 0);
  EXPECT_TRUE(capture_.contains("mismatch ratio must be greater than 0")) << capture_.texts();

  ASSERT_EQ(Run("MAPS21[Z=(50+j vary)]"), 1) << capture_.texts();
  EXPECT_EQ(Last().responseId, 1155);
  EXPECT_EQ(Last().responseParams[1], 50.0);
  EXPECT_EQ(Last().responseParams[3], 102.0); // impedance form, imaginary part free
}

TEST_F(ExprActions, SourceVariablesByUnit) {
  struct Case {
    const char *text;
    int32_t tag;
    double value;
  };
  // The unit selects the tag as well as the scale: 1mW becomes 1e-3 under one power tag, whereas
  // -10dBm stays -10 under the other, so a reader of the value must look at its tag.
  for (const Case &c :
       {Case{"P1<H1>=1mW", kTagPowerSecond, 1e-3}, Case{"P1<H1>=-10dBm", kTagPowerFirst, -10.0},
        Case{"E2<H1>=0.5V", kTagVoltage, 0.5}, Case{"J1<H1>=2mA", kTagCurrent, 2e-3}}) {
    // Each case starts a new sequence, so that the variable at index 0 is the one parsed in this
    // pass.
    ResetExprSequence();
    ASSERT_EQ(ParseExpression(c.text, nullptr, 0, 99, 1, 0, nullptr), 1) << c.text << capture_.texts();
    const DmRunVar *v = ExprWorkValue()->request.RunVarAt(0);
    ASSERT_NE(v, nullptr) << c.text;
    ASSERT_EQ(v->values.size(), 1u) << c.text;
    EXPECT_EQ(v->values[0].tag, c.tag) << c.text;
    EXPECT_NEAR(v->values[0].value, c.value, 1e-12) << c.text;
    ASSERT_EQ(v->harmonics.size(), 1u) << c.text;
  }
}

TEST_F(ExprActions, ConstantsAndArithmeticKeepTheResponse) {
  gAnswer = {2.0 / 3.0, 0.0};
  ASSERT_EQ(Run("S21+5"), 1) << capture_.texts();
  EXPECT_NEAR(out_[0], 5.0 + 2.0 / 3.0, 1e-9);
  EXPECT_NEAR(out_[1], 0.0, 1e-12);
  // The bracket is a polar constant, magnitude 2 at 90 degrees, or 0 + j2. Adding 2/3 leaves 2/3
  // in the real part and 2 in the imaginary part.
  ASSERT_EQ(Run("(2 < 90)+S21"), 1) << capture_.texts();
  EXPECT_NEAR(out_[0], 2.0 / 3.0, 1e-6);
  EXPECT_NEAR(out_[1], 2.0, 1e-9);
  // A constant names no response, yet a request is still executed: the one for the running
  // variable's values.
  ASSERT_EQ(Run("5"), 1) << capture_.texts();
  EXPECT_EQ(out_[0], 5.0);
  EXPECT_EQ(Last().responseId, kRespRunVarValues);
  // The power binds before the product and the quotient, and DEG is pi/180, so pi cancels: -pi * 4
  // / (pi/180) = -720.
  ASSERT_EQ(Run("-PI*2^2/DEG"), 1) << capture_.texts();
  EXPECT_NEAR(out_[0], -4.0 * 180.0, 1e-6);
  ASSERT_EQ(Run("j2"), 1) << capture_.texts();
  EXPECT_EQ(out_[1], 2.0);
  // Closed forms of the functions at |z| = 0.6.
  gAnswer = {0.0, 0.6};
  ASSERT_EQ(Run("DB(S11)"), 1);
  EXPECT_NEAR(out_[0], 20.0 * std::log10(0.6), 1e-9);
  ASSERT_EQ(Run("ANG(S11)"), 1);
  EXPECT_NEAR(out_[0], 90.0, 1e-9);
  // With 0 + j0.6 the terms are 0.6 * 0.6 + 0 - 0.6 = -0.24.
  ASSERT_EQ(Run("MAG(S11)*MAG(S11)+RE(S11)-IM(S11)"), 1);
  EXPECT_NEAR(out_[0], 0.36 - 0.6, 1e-9);
}

TEST_F(ExprActions, DeviceRunningVariables) {
  // A device running variable; a V running variable needs a named term.
  ASSERT_EQ(ParseExpression("Vgs(Q1)", nullptr, 0, 99, 1, 0, nullptr), 1) << capture_.texts();
  // The letters between V and the bracket become the characteristic, and the bracketed name
  // becomes the device.
  const DmRunVar *v = ExprWorkValue()->request.RunVarAt(0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->deviceName.value_or(""), "Q1");
  EXPECT_EQ(v->characteristic.value_or(""), "gs");
  // The accepted Vgs variable is dropped first, so V1 is judged as the first running variable of a
  // new sequence.
  ResetExprSequence();
  EXPECT_EQ(ParseExpression("V1<H1>", nullptr, 0, 99, 1, 0, nullptr), 0);
  EXPECT_TRUE(capture_.contains("running variable V needs a node or device name")) << capture_.texts();
}

TEST_F(ExprActions, DataFileOptionsAndTransformsRefuse) {
  EXPECT_EQ(Run("DATA file=x.dat;colour=2"), 0);
  EXPECT_TRUE(capture_.contains("data-file option is not known")) << capture_.texts();
  // Without this, texts from the refused data file would still be in the capture when the
  // transform's message is looked for.
  capture_.clear();
  EXPECT_EQ(Run("STEP(S21)"), 0);
  EXPECT_TRUE(capture_.contains("time-domain transform of the response failed")) << capture_.texts();
}

} // namespace
} // namespace qjeng::dm
