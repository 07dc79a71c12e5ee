// The bipolar transistor: its record and check, the sweep of its output characteristics, and its
// evaluator against closed forms, the polarity symmetry, central differences of every derivative
// column, the values alone against the evaluation with derivatives, the conversion of small
// signals, the excess-phase response and its guards.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/devices/bipolar/bip_model.h"
#include "engine/devices/contract/one_tone_plan.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/family_checks.h"
#include "engine/devices/testing/dev_testkit.h"
#include "engine/devices/testing/record_builder.h"

namespace qjeng {
namespace {

using devtest::Column;
using devtest::Cplx;
using devtest::RecordBuilder;
using devtest::SampleSource;
using devtest::WaveKind;

using Values = std::vector<std::pair<std::string, float>>;

// Exercises the bipolar transistor's check (ChkBip), its sweep set-up (IvBip) and its evaluator
// (EvBip, EvBipValues). A record goes from a RecordBuilder through ChkBip, and the evaluator tests
// then overwrite slots in a copy of it. The evaluator takes its bias from shared state: the
// frequency plan, the analysis flags and either portState or a SampleSource, which must be set up
// before the run. Results come back through the work arrays W1 and W2 and through globals such as
// devEval, portCurrent, portAux and devWave, so a test that compares two runs copies the first
// result before starting the second.
bool Has(const std::string &all, const std::string &text) { return all.find(text) != std::string::npos; }

// ---- record and check

struct Checked {
  int32_t status = 0;
  DevParamRec rec;
  std::string messages;
};

// Runs the check on a single record and returns what it left behind. The record is copied after
// ChkBip, so the slots show the defaults and replacements of the check and not the raw input, and
// the caller needs no live builder. The scratch vector has one entry here and five where five
// records are checked.
Checked Check(int32_t variant, const Values &values) {
  RecordBuilder b;
  const int32_t d = b.Add("bip", variant, values);
  Checked c;
  std::vector<double> scratch(1);
  ChkBip(d, scratch, c.status);
  c.rec = *DeviceRecord(d);
  c.messages = RecordBuilder::AllText();
  return c;
}

// The sign of the slot gives the polarity and its size tells the lateral device apart: -1 for pnp,
// -101 for lpnp. The evaluator tests below rely on this when they test for p < -100.
TEST(BipCheck, PolarityFromTheKeywords) {
  EXPECT_EQ(Check(1, {}).rec.slot(kBipPolarity), 1.0);
  EXPECT_EQ(Check(1, {{"pnp", 101.0f}}).rec.slot(kBipPolarity), -1.0);
  EXPECT_EQ(Check(2, {{"lpnp", 101.0f}}).rec.slot(kBipPolarity), -101.0);
  // Two polarity keywords in one record are refused in both variants. This counts as a failed
  // read, so the closing text with "BIP", which RefusedValues expects after a refused value, must
  // not appear.
  for (const auto &[variant, values] : {std::pair{1, Values{{"npn", 101.0f}, {"pnp", 101.0f}}},
                                        std::pair{2, Values{{"pnp", 101.0f}, {"lpnp", 101.0f}}}}) {
    const Checked c = Check(variant, values);
    EXPECT_EQ(c.status, -1);
    EXPECT_TRUE(Has(c.messages, "only one of the keywords")) << c.messages;
    EXPECT_FALSE(Has(c.messages, "BIP")) << "no closing message after a failed read";
  }
}

TEST(BipCheck, DefaultsAndAlternativeNames) {
  // RBM is not given and takes the value of RB, 12. TNOM = 0 asks for the device temperature,
  // which is itself the ambient default here.
  const Checked plain = Check(1, {{"rb", 12.0f}, {"tnom", 0.0f}});
  EXPECT_EQ(plain.status, 0) << plain.messages;
  EXPECT_EQ(plain.rec.slot(kBipRbm), 12.0);
  EXPECT_EQ(plain.rec.slot(kSlotTj), kDefaultAmbient);
  EXPECT_EQ(plain.rec.slot(kSlotTnom), kDefaultAmbient);
  // With TJ = 350 the two possible fallbacks differ: TNOM = 0 must become 350, the device's own
  // temperature, and not the ambient default.
  EXPECT_EQ(Check(1, {{"tj", 350.0f}, {"tnom", 0.0f}}).rec.slot(kSlotTnom), 350.0);

  // VAF and VAR fill the slots of VA and VB. A value of 2e24 is kept while 1e25 becomes 1e30, the
  // value the tests use for "no such effect". For the paired names a zero leaves the first one
  // standing (ARE1 stays 0.5 beside TRE1 = 0), while a nonzero second one wins (ARB = 0.25 gives
  // way to TRB1 = 0.01).
  const Checked alt = Check(
      1, {{"vaf", 2e24f}, {"var", 1e25f}, {"are1", 0.5f}, {"tre1", 0.0f}, {"arb", 0.25f}, {"trb1", 0.01f}});
  EXPECT_EQ(alt.rec.slot(kBipVa), 2e24);
  EXPECT_EQ(alt.rec.slot(kBipVb), 1e30);
  EXPECT_EQ(alt.rec.slot(kBipAre1), 0.5);
  // The equality is exact against a double literal, so the slot has to hold 0.01 itself; the float
  // 0.01f merely widened to double would differ in the eighth significant digit or so and fail.
  EXPECT_EQ(alt.rec.slot(kBipArb), 0.01);
}

TEST(BipCheck, RefusedValues) {
  struct Case {
    int32_t variant;
    Values values;
    std::vector<std::string> expected; // empty: accepted
  };
  // The cases sit on the limits: FCC = 1 is refused although the message calls 1 the bound, XCJC =
  // 1 is accepted and 1.0001 is not. Voltage limits depend on polarity, so VCMX = -5 with VCMN = 0
  // passes for a pnp and gives two messages for an npn. Several rows expect two messages, which
  // shows that the check goes on after the first fault. The NaN row needs its own refusal because
  // ordinary comparisons with NaN are false.
  const Case cases[] = {
      {1, {{"fcc", 1.0f}}, {"FCC exceeds its upper bound 1"}},
      {1, {{"xcjc", 1.0f}}, {}},
      {1, {{"xcjc", 1.0001f}}, {"XCJC exceeds its upper bound 1"}},
      {1, {{"nplt", 101.0f}}, {"NPLT exceeds its upper bound 101"}},
      {1, {{"pnp", 101.0f}, {"vcmx", -5.0f}, {"vcmn", 0.0f}}, {}},
      {1,
       {{"vcmx", -5.0f}, {"vcmn", 0.0f}},
       {"VCMX must not be negative", "VCMX and VCMN are in the wrong order"}},
      {1, {{"pnp", 101.0f}, {"vcmx", 5.0f}}, {"VCMX must not be positive for a pnp"}},
      {2,
       {{"lpnp", 101.0f}, {"vcmx", -1.0f}, {"vcmn", -2.0f}},
       {"VCMX and VCMN are in the wrong order for a pnp"}},
      {1, {{"ibmx", 1e-3f}, {"ibmn", 2e-3f}}, {"IBMX and IBMN are in the wrong order"}},
      {1, {{"bf", 0.0f}, {"is", -1.0f}}, {"BF must be greater than zero", "IS must not be negative"}},
      {1, {{"tj", 0.0f}}, {"The temperature TJ must be greater than zero", "TJ is not greater than zero"}},
      {2, {{"ns", 0.0f}, {"cjs", -1.0f}}, {"NS must be greater than zero", "CJS must not be negative"}},
      {1, {{"vtf", std::nanf("")}}, {"VTF"}},
  };
  for (const Case &c : cases) {
    const Checked r = Check(c.variant, c.values);
    EXPECT_EQ(r.status, c.expected.empty() ? 0 : -1) << r.messages;
    for (const std::string &text : c.expected)
      EXPECT_TRUE(Has(r.messages, text)) << text << "\n" << r.messages;
    // The closing message must appear exactly when the record was refused, so an accepted record
    // that prints it fails as well.
    EXPECT_EQ(Has(r.messages, "BIP"), !c.expected.empty()) << r.messages;
  }
}

TEST(BipCheck, PortLabels) {
  RecordBuilder b;
  const int32_t d = b.Add("bip", 2);
  std::vector<double> scratch(1);
  int32_t status = 0;
  ChkBip(d, scratch, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(PortLabel(d, 1).ends_with("Base"));
  EXPECT_TRUE(PortLabel(d, 2).ends_with("Clctr"));
  EXPECT_TRUE(PortLabel(d, 3).ends_with("Substrat"));
}

// ---- the sweep of the output characteristics

TEST(BipIv, BaseStepsAndStarts) {
  RecordBuilder b;
  const int32_t npn = b.Add("bip", 1, {{"vcmx", 5.0f}, {"nplt", 4.0f}});
  const int32_t pnp = b.Add("bip", 2, {{"lpnp", 101.0f}, {"vcmx", -5.0f}, {"nplt", 3.0f}});
  const int32_t none = b.Add("bip", 1, {{"vcmx", 5.0f}, {"nplt", 0.0f}});
  const int32_t wrongSign = b.Add("bip", 1, {{"vcmx", 0.0f}});
  const int32_t given = b.Add("bip", 1, {{"vcmx", 5.0f}, {"ibmn", 1e-5f}, {"ibmx", 4e-5f}});
  // The loop below addresses the records as 1 to 5, which relies on the builder numbering them in
  // the order they were added. All five must pass the check, also the two that later give no
  // curve: a sweep without curves is no error in the record.
  std::vector<double> scratch(5);
  for (int32_t d = 1; d <= 5; ++d) {
    int32_t status = 0;
    ChkBip(d, scratch, status);
    ASSERT_EQ(status, 0) << d;
  }
  // Axis 0 carries the base currents, NPLT = 4 of them, and no IBMN or IBMX is given. The grid is
  // then expected in steps of 1e-4 A, so index 3 holds 3e-4.
  DcSweep s;
  int32_t status = 0;
  IvBip(npn, s, status);
  EXPECT_FALSE(s.noCurve);
  EXPECT_EQ(s.axisCount, 2);
  EXPECT_EQ(s.level[0], 2);
  EXPECT_EQ(s.level[1], 1);
  EXPECT_EQ(s.count[0], 4);
  EXPECT_EQ(s.count[1], 30);
  EXPECT_DOUBLE_EQ(s.grid[0][3], 3e-4);
  EXPECT_EQ(s.damping, 0.5);
  EXPECT_EQ(s.stepLimit[0], 0.5);
  EXPECT_EQ(s.stepLimit[1], 1.0);
  EXPECT_EQ(s.x0[0], 0.5);

  DcSweep l;
  IvBip(pnp, l, status);
  EXPECT_FALSE(l.noCurve);
  EXPECT_DOUBLE_EQ(l.grid[0][2], -2e-4); // the lateral pnp steps as a pnp
  EXPECT_EQ(l.count[2], 1);
  EXPECT_EQ(l.stepLimit[2], 0.5);

  // With IBMN = 1e-5 and IBMX = 4e-5 but no NPLT, the last expected index is 5. The step is (4e-5
  // - 1e-5) / 5 = 6e-6, so index 1 holds 1e-5 + 6e-6 = 1.6e-5.
  DcSweep g;
  IvBip(given, g, status);
  EXPECT_NEAR(g.grid[0][5], 4e-5, 1e-11);
  EXPECT_NEAR(g.grid[0][1], 1.6e-5, 1e-11);

  // NPLT = 0 asks for no curves, and VCMX = 0 leaves an npn no positive collector range. Both are
  // reported through noCurve and not through the status.
  for (int32_t d : {none, wrongSign}) {
    DcSweep n;
    IvBip(d, n, status);
    EXPECT_TRUE(n.noCurve) << d;
  }
}

// ---- the evaluator

// A record with the defaults of the element, values then set exactly (not rounded to single
// precision), and the evaluator run on it.
class BipEval : public ::testing::Test {
protected:
  // Flags, spectra and plan are globals that outlive a test. Dc, for instance, leaves DcPreMode
  // set, and the next test would then run in the DC pre-analysis without asking for it.
  void TearDown() override {
    analysisFlags() = AnalysisFlags{};
    ResetDevSpectra();
    common::spectrumPlan() = common::SpectrumPlan{};
  }
  // Starts from a record that has passed the check and then writes slots directly, so nothing
  // derived by the check follows a later change. A test that lists RB alone leaves RBM at its
  // earlier default, which is why tests that want a constant base resistance set both.
  static DevParamRec Record(int32_t family, std::initializer_list<std::pair<int32_t, double>> slots,
                            double polarity = 1.0) {
    RecordBuilder b;
    const int32_t d = b.Add("bip", family == kFamilyBip ? 1 : 2);
    std::vector<double> scratch(1);
    int32_t status = 0;
    ChkBip(d, scratch, status);
    EXPECT_EQ(status, 0);
    DevParamRec r = *DeviceRecord(d);
    // Equal temperatures take the temperature scaling out of the picture, so that the closed forms
    // can use IS and the other parameters as given.
    r.slot(kSlotTj) = r.slot(kSlotTnom) = 298.0;
    r.slot(kBipPolarity) = polarity;
    r.slot(kBipIs) = 1e-16;
    // At 1e30 the Early voltages, knee currents and the other limits have no effect in the
    // formulas. The caller's slots are written after this loop, so a test switches an effect on
    // simply by listing it.
    for (int32_t s : {kBipVa, kBipVb, kBipIkf, kBipIkr, kBipIrb, kBipItf, kBipVtf})
      r.slot(s) = 1e30;
    for (const auto &[slot, v] : slots)
      r.slot(slot) = v;
    return r;
  }
  // Number of columns of W1 (values) or W2 (derivatives). The work arrays hold one entry per
  // column and sample, so these counts must agree with what the evaluator writes, or it would run
  // past the end of the arrays.
  static int32_t Cols(int32_t family, bool deriv) {
    return family == kFamilyBip ? (deriv ? 16 : 12) : (deriv ? 26 : 17);
  }
  static void Run(int32_t family, const DevParamRec &r, std::vector<double> &W1, std::vector<double> &W2) {
    EvBip(family, r, EvalWork{W1, W2}, 1, 2, 3, 1, 2, 3);
  }
  // For tests that read the globals alone: the work arrays are dropped on return. Their length
  // comes from the current sample count, so the plan has to be set before the call.
  static void Run(int32_t family, const DevParamRec &r) {
    const auto n = static_cast<size_t>(devtest::Samples());
    std::vector<double> W1(Cols(family, false) * n), W2(Cols(family, true) * n);
    Run(family, r, W1, W2);
  }
  // One DC evaluation in the DC pre-analysis at the states.
  static void Dc(int32_t family, const DevParamRec &r, std::array<double, 3> x, bool derivatives = true) {
    // The plan comes first because Run sizes its arrays from it. Both flags stay set after the
    // call, and FiniteAtAnyStateAndQ1Held uses this for its last evaluation.
    EXPECT_TRUE(PlanOneTone(1e9, 0, 1));
    for (int32_t p = 1; p <= 3; ++p)
      portState().at(p).dc = x[static_cast<size_t>(p - 1)];
    SetFlag(analysisFlags().DcPreMode, true);
    SetFlag(analysisFlags().DeviceDerivMode, derivatives);
    Run(family, r);
  }
};

// Gummel-Poon at TJ = TNOM = 298 K by hand.
TEST_F(BipEval, ClosedFormAtOneBias) {
  const DevParamRec r = Record(kFamilyBip, {{kBipIs, 1e-16},
                                            {kBipBf, 100.0},
                                            {kBipVa, 50.0},
                                            {kBipIkf, 0.01},
                                            {kBipIse, 1e-14},
                                            {kBipNe, 1.5},
                                            {kBipVb, 1e30},
                                            {kBipIkr, 1e30}});
  // The states are vbe = 0.7 V and vce = 2 V, so vbc = -1.3 V. The words come back mixed: first
  // holds the base current and the collector voltage, second the base voltage and the collector
  // current.
  Dc(kFamilyBip, r, {0.7, 2.0, 0.0});
  const DevEval &ev = devEval();
  EXPECT_NEAR(ev.first[0], 1.470565368e-6, 1e-9 * 1.470565368e-6);
  EXPECT_NEAR(ev.second[1], 7.029589011e-5, 1e-9 * 7.029589011e-5);
  EXPECT_DOUBLE_EQ(ev.first[1], 2.0);
  EXPECT_DOUBLE_EQ(ev.second[0], 0.7);
  // The stored currents point out of the device.
  EXPECT_DOUBLE_EQ(portCurrent().at(2).dc, -ev.second[1]);

  // The same by the formulas here.
  const double vt = 298.0 * common::kBoltzmannDevice / common::kChargeDevice;
  // In numbers: ibf is about 6.9e-5 A and ibr about -1e-16 A, q1 = 1 / 1.026 = 0.975, q2 is about
  // 6.9e-3 and qb about 0.981, so the collector current comes out near 7.03e-5 A.
  const double ibf = 1e-16 * std::expm1(0.7 / vt), ibr = 1e-16 * std::expm1(-1.3 / vt);
  const double q1 = 1.0 / (1.0 + 1.3 / 50.0), q2 = ibf / 0.01;
  const double qb = q1 * (1.0 + std::sqrt(1.0 + 4.0 * q2)) / 2.0;
  const double ic = (ibf - ibr) / qb - ibr;
  const double ib = ibf / 100.0 + 1e-14 * std::expm1(0.7 / (1.5 * vt)) + ibr + 1e-14 * 0.0;
  EXPECT_NEAR(ev.second[1], ic, 1e-12 * ic);
  // The added term is the base-collector leakage diode with its default current of 1e-36 A. At vbc
  // = -1.3 V it is about -1e-36 A, far below the tolerance of about 1.5e-18 A, and is written out
  // for completeness of the formula.
  EXPECT_NEAR(ev.first[0], ib + (std::exp(std::log(1e-36) - 1.3 / (2.0 * vt)) - 1e-36), 1e-12 * ib);
}

TEST_F(BipEval, DefaultsKeepTheBaseChargeAndResistance) {
  const DevParamRec r = Record(kFamilyBip, {{kBipRb, 40.0}, {kBipRbm, 40.0}, {kBipArea, 2.0}});
  for (double vbe : {0.3, 0.6, 0.75}) {
    Dc(kFamilyBip, r, {vbe, 1.5, 0.0});
    const double vt = 298.0 * common::kBoltzmannDevice / common::kChargeDevice;
    // The area of 2 doubles the saturation currents (1e-16 to 2e-16, 1e-36 to 2e-36) and halves
    // the base resistance, 40 / 2 = 20 ohms, the factor in the check of V1 below.
    const double is = 2e-16;
    const double ibr = is * std::expm1((vbe - 1.5) / vt);
    const double ict = is * std::expm1(vbe / vt) - ibr; // q1 = qb = 1 within 1e-12
    const double ibc2 = std::exp(std::log(2e-36) + (vbe - 1.5) / (2.0 * vt)) - 2e-36;
    EXPECT_NEAR(devEval().second[1], ict - ibr - ibc2, 1e-12 * std::abs(ict));
    // V1 = vbe + (RB / A) ib.
    EXPECT_NEAR(portAux().at(1).dc, vbe + 20.0 * devEval().first[0], 1e-14);
  }
}

TEST_F(BipEval, HeldExponentialGivesAConstantCurrent) {
  const DevParamRec r = Record(kFamilyBip, {});
  // In numbers: 3 / 0.0257 - 36.8 is about 80, beyond the limit of 50, while vbc gives 38.9 -
  // 36.8, about 2. So the forward exponential is held and the reverse one follows its ordinary
  // law.
  Dc(kFamilyBip, r, {3.0, 2.0, 0.0}); // vbe/Vt + ln IS > 50, vbc = 1 V below
  const double held = std::exp(50.0) - 1e-16;
  const double vt = 298.0 * common::kBoltzmannDevice / common::kChargeDevice;
  const double ibr = 1e-16 * std::expm1(1.0 / vt);
  ASSERT_LT(1.0 / vt + std::log(1e-16), 50.0);
  // The knee of 1e30 cannot be ignored at a current this large: held is about 5.2e21 A, so qb is
  // about 1 + 5.2e-9, and leaving it out would miss the tolerance of 1e-12.
  const double qb = (1.0 + std::sqrt(1.0 + 4.0 * held / 1e30)) / 2.0;
  EXPECT_NEAR(devEval().second[1], (held - ibr) / qb - ibr, 1e-12 * held);
  // d Ibf / d vbe is 0; I1 still moves with vbe through the BE leakage diode only.
  EXPECT_NEAR(devWave().at(38, 0).real(), 0.0, 1e-9 * held);
}

TEST_F(BipEval, PnpNegatesTheOutputsOfTheNpn) {
  std::array<double, 4> npn{}, pnp{};
  for (double p : {1.0, -1.0}) {
    const DevParamRec r = Record(kFamilyBip,
                                 {{kBipVa, 30.0},
                                  {kBipIkf, 0.02},
                                  {kBipRb, 50.0},
                                  {kBipRbm, 5.0},
                                  {kBipIrb, 1e-4},
                                  {kBipIse, 1e-14},
                                  {kBipRb2, 3.0},
                                  {kBipRe1, 1.0}},
                                 p);
    // Both polarities get the same states, since the states are junction voltages in the npn sense
    // and p turns the sign of the outputs alone. The comparison below can therefore ask for exact
    // equality, with resistances, crowding and high injection all switched on.
    Dc(kFamilyBip, r, {0.72, 3.0, 0.0});
    auto &o = p > 0 ? npn : pnp;
    o = {devEval().first[0], devEval().first[1], devEval().second[0], devEval().second[1]};
  }
  for (size_t k = 0; k < 4; ++k)
    EXPECT_EQ(pnp[k], -npn[k]) << k;
}

TEST_F(BipEval, DcWordsWithoutExtrinsicResistances) {
  const DevParamRec r = Record(kFamilyBip, {{kBipRb, 30.0}}, -1.0);
  Dc(kFamilyBip, r, {0.7, 2.0, 0.0});
  // With no extrinsic resistances there is no drop between the intrinsic device and its ports, so
  // the DC words must equal the auxiliary port voltages to the last bit.
  EXPECT_EQ(devEval().second[0], portAux().at(1).dc);
  EXPECT_EQ(devEval().first[1], portAux().at(2).dc);
  // The first index of dcMatrix is the state and the second the word in first. The collector
  // voltage is p times the second state, so its derivative is 0 for state 1 and p = -1 for state
  // 2.
  EXPECT_EQ(devEval().dcMatrix[0][1], 0.0);
  EXPECT_EQ(devEval().dcMatrix[1][1], -1.0);
  // Family 4 with derivatives: W19 = p at line 0 only, W25 and W44 zero.
  for (int32_t m = -2; m <= 2; ++m) {
    EXPECT_EQ(devWave().at(19, m), Cplx(m == 0 ? -1.0 : 0.0)) << m;
    EXPECT_EQ(devWave().at(25, m), Cplx(0.0));
    EXPECT_EQ(devWave().at(44, m), Cplx(0.0));
  }
}

// The DC matrix against differences of the DC words, extrinsic resistances given.
TEST_F(BipEval, DcMatrixAgainstDifferences) {
  for (int32_t family : {kFamilyBip, kFamilyBipSubstrate})
    for (double p : {1.0, -1.0, -101.0}) {
      // The two-port family has no substrate junction to reroute, so the lateral polarity is tried
      // with the substrate family alone.
      if (family == kFamilyBip && p < -100.0)
        continue;
      const DevParamRec r = Record(family,
                                   {{kBipRb2, 4.0},
                                    {kBipRc2, 7.0},
                                    {kBipRe1, 2.0},
                                    {kBipRb, 60.0},
                                    {kBipRbm, 8.0},
                                    {kBipIrb, 2e-4},
                                    {kBipVa, 40.0},
                                    {kBipIkf, 0.05},
                                    {kBipIss, 1e-15},
                                    {kBipCjs, 1e-13}},
                                   p);
      // The sign of the third state follows the polarity so that the substrate junction is reverse
      // biased in both routings: it conducts for a positive state in the lateral device and for a
      // negative one otherwise.
      const std::array<double, 3> x0 = {0.71, 1.2, p < -100.0 ? -0.4 : 0.35};
      Dc(family, r, x0);
      // A copy, not a reference: the two evaluations in the loop overwrite devEval.
      const DevEval base = devEval();
      const int32_t states = family == kFamilyBip ? 2 : 3;
      for (int32_t j = 0; j < states; ++j) {
        const double h = 1e-5;
        std::array<double, 3> xp = x0, xm = x0;
        xp[static_cast<size_t>(j)] += h;
        xm[static_cast<size_t>(j)] -= h;
        // The shifted points run without derivatives, so the test also needs the DC words to be
        // right in that mode.
        Dc(family, r, xp, false);
        const DevEval up = devEval();
        Dc(family, r, xm, false);
        const DevEval down = devEval();
        for (int32_t i = 0; i < states; ++i) {
          const double fd =
              (up.first[static_cast<size_t>(i)] - down.first[static_cast<size_t>(i)]) / (2.0 * h);
          const double an = base.dcMatrix[static_cast<size_t>(j)][static_cast<size_t>(i)];
          // The absolute part is for entries that are zero: rounding of a voltage near 1 V,
          // divided by 2h = 2e-5, leaves differences of about 1e-11.
          EXPECT_NEAR(an, fd, 1e-5 * std::abs(fd) + 1e-10) << family << " p " << p << " d" << i << "/d" << j;
        }
      }
    }
}

TEST_F(BipEval, SubstrateCurrentByRouting) {
  const double vt = 298.0 * common::kBoltzmannDevice / common::kChargeDevice;
  for (double p : {-1.0, -101.0}) {
    const DevParamRec r = Record(kFamilyBipSubstrate, {{kBipIss, 1e-15}}, p);
    const DevParamRec none = Record(kFamilyBipSubstrate, {}, p);
    // vbe = 0.2 V keeps the collector current near 2.4e-13 A. The substrate current of the
    // vertical device, only 1e-15 A, then survives the subtraction of the two runs; at an ordinary
    // bias it would drown in rounding.
    const double vsub = 0.5, vbe = 0.2, vce = 2.0;
    Dc(kFamilyBipSubstrate, none, {vbe, vce, vsub}, false);
    const DevEval without = devEval();
    Dc(kFamilyBipSubstrate, r, {vbe, vce, vsub}, false);
    const DevEval with = devEval();
    const bool lateral = p < -100.0;
    // The junction looks opposite ways in the two devices: at vsub = 0.5 V the lateral one
    // conducts about 3e-7 A, while the vertical one is reverse biased at -1e-15 A.
    const double isub = 1e-15 * std::expm1((lateral ? vsub : -vsub) / vt);
    // p = -1 in both: the port quantities are negated npn quantities.
    EXPECT_NEAR(with.second[2], -(lateral ? -isub : isub), 1e-12 * std::abs(isub) + 1e-30);
    // The substrate current returns through the base in the lateral device and through the
    // collector in the vertical one. The third state is measured from that same terminal, so the
    // port voltage is -(0.2 - 0.5) = 0.3 V in one case and -(2 - 0.5) = -1.5 V in the other.
    if (lateral) {
      EXPECT_NEAR(with.first[0] - without.first[0], -isub, 1e-9 * std::abs(isub));
      EXPECT_NEAR(portAux().at(3).dc, -(vbe - vsub), 1e-15);
    } else {
      EXPECT_NEAR(with.second[1] - without.second[1], isub, 1e-9 * std::abs(isub) + 1e-30);
      EXPECT_NEAR(portAux().at(3).dc, -(vce - vsub), 1e-15);
    }
  }
}

TEST_F(BipEval, FiniteAtAnyStateAndQ1Held) {
  const DevParamRec r = Record(kFamilyBipSubstrate, {{kBipVa, 0.5},
                                                     {kBipVb, 0.5},
                                                     {kBipIkf, 1e-3},
                                                     {kBipIkr, 1e-3},
                                                     {kBipRb, 100.0},
                                                     {kBipIrb, 1e-6},
                                                     {kBipCje, 1e-12},
                                                     {kBipCjc, 1e-12},
                                                     {kBipXcjc, 0.5},
                                                     {kBipTf, 1e-11},
                                                     {kBipXtf, 2.0},
                                                     {kBipVtf, 1.0},
                                                     {kBipItf, 0.1},
                                                     {kBipIss, 1e-15},
                                                     {kBipCjs, 1e-13},
                                                     {kBipTr, 1e-9},
                                                     {kBipRe1, 1.0}});
  // The ends of 1e6 V are far beyond any bias, but a solver step may land on such a state. There a
  // plain exponential would overflow and carry infinities or NaN into the matrix.
  for (double a : {-1e6, -30.0, 0.0, 1.0, 30.0, 1e6})
    for (double b : {-1e6, -2.0, 0.0, 2.0, 1e6}) {
      Dc(kFamilyBipSubstrate, r, {a, b, -a});
      for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isfinite(devEval().first[k])) << a << " " << b;
        EXPECT_TRUE(std::isfinite(devEval().second[k])) << a << " " << b;
        for (size_t j = 0; j < 3; ++j)
          EXPECT_TRUE(std::isfinite(devEval().dcMatrix[j][k])) << a << " " << b;
      }
    }
  // With small Early voltages the denominator of q1 (here 1 - 0.7/0.5 - 0.8/0.5 = -2) is held at
  // 1e-3: the transport current keeps the sign of Ibf - Ibr instead of turning round. The noise
  // columns carry the static base and collector currents (here in saturation, vbc = 0.7 V).
  SetFlag(analysisFlags().devNoisePass, true);
  // DcPreMode is still set by the last call of Dc, and the plan has one sample, so W1 and W2 need
  // just one entry per column: 12 and 16.
  EXPECT_TRUE(PlanOneTone(1e9, 0, 1));
  portState().at(1).dc = 0.8;
  portState().at(2).dc = 0.1;
  std::vector<double> W1(12), W2(16);
  Run(kFamilyBip, r, W1, W2);
  const double vt = 298.0 * common::kBoltzmannDevice / common::kChargeDevice;
  const double ibf = 1e-16 * std::expm1(0.8 / vt), ibr = 1e-16 * std::expm1(0.7 / vt);
  // q1 is 1 / 1e-3 = 1000. Both knee currents are 1e-3 A, so q2 is (ibf + ibr) / 1e-3, about 3.5,
  // and qb is about 2400.
  const double qb = 1000.0 * (1.0 + std::sqrt(1.0 + 4.0 * (ibf + ibr) / 1e-3)) / 2.0;
  const double bf = r.slot(kBipBf), br = r.slot(kBipBr);
  const double ic = (ibf - ibr) / qb - ibr / br, ib = ibf / bf + ibr / br;
  EXPECT_NEAR(W1[11], ic, 1e-9 * std::abs(ic));
  EXPECT_NEAR(W1[10], ib, 1e-9 * ib);
}

// The depletion capacitance's two branches meet at FCC VJE: C = CJE (1 - FCC)^-MJE from both sides.
TEST_F(BipEval, DepletionBranchesMeet) {
  const DevParamRec r = Record(kFamilyBip, {{kBipCje, 2e-12}});
  const int32_t n = devtest::OneTone(1e9, 1);
  ASSERT_GT(n, 0);
  const double expected = 2e-12 * std::pow(0.5, -r.slot(kBipMje));
  // FCC VJE is where the formula changes branch. The voltages below lie on it and a relative 1e-13
  // to either side, so each branch is used, yet the capacitance itself hardly moves between them.
  const double at = r.slot(kBipFcc) * r.slot(kBipVje);
  for (double v : {at * (1.0 - 1e-13), at, at * (1.0 + 1e-13)}) {
    SampleSource source;
    std::array<double, 2> i1{};
    // The current in column 6 is conduction plus C dv/dt. Evaluating with dv/dt = 0 and then 1 V/s
    // and subtracting removes the conduction part and leaves C as a plain number.
    for (int32_t slope = 0; slope < 2; ++slope) {
      source.wave(1, WaveKind::kX).assign(static_cast<size_t>(n), v);
      source.wave(2, WaveKind::kX).assign(static_cast<size_t>(n), 5.0);
      source.wave(1, WaveKind::kDx).assign(static_cast<size_t>(n), slope * 1.0);
      std::vector<double> W1(12 * static_cast<size_t>(n)), W2(16 * static_cast<size_t>(n));
      Run(kFamilyBip, r, W1, W2);
      i1[static_cast<size_t>(slope)] = Column(W1, 6)[0];
    }
    EXPECT_NEAR(i1[1] - i1[0], expected, 1e-9 * expected) << v;
  }
}

// ---- per-sample derivatives

struct KitCase {
  int32_t family;
  double polarity;
};

// Takes Record, Run, Cols and the clean-up from BipEval, and adds the family and polarity as the
// test parameter.
class BipKit : public BipEval, public ::testing::WithParamInterface<KitCase> {};

TEST_P(BipKit, EveryDerivativeColumnAgainstCentralDifferences) {
  const KitCase kc = GetParam();
  const bool sub = kc.family == kFamilyBipSubstrate;
  // Nearly all effects are switched on at once, so that the derivative columns are not trivially
  // zero and mixed terms, such as the transit time against the base charge, are covered too.
  const DevParamRec r = Record(
      kc.family, {{kBipTf, 2e-11}, {kBipXtf, 1.5},   {kBipItf, 0.02},  {kBipVtf, 3.0},   {kBipIrb, 5e-5},
                  {kBipRbm, 10.0}, {kBipRb, 80.0},   {kBipCje, 2e-12}, {kBipCjc, 1e-12}, {kBipXcjc, 0.6},
                  {kBipTr, 5e-10}, {kBipIse, 1e-14}, {kBipIsc, 1e-13}, {kBipVa, 40.0},   {kBipVb, 10.0},
                  {kBipIkf, 0.01}, {kBipIkr, 0.005}, {kBipIss, 1e-15}, {kBipCjs, 3e-13}, {kBipArea, 1.5}},
      kc.polarity);
  const int32_t n = devtest::OneTone(1e9, 2);
  ASSERT_GT(n, 0);
  SampleSource source;
  // The three kinds of wave are filled independently, because the evaluator works sample by sample
  // and needs no consistency between them. Their sizes are roughly those of a 1 GHz drive: 0.05 V
  // times 2 pi 1e9 gives about 3e8 V/s. The collector swings from 0.3 to 2.7 V, so the
  // base-collector junction passes from forward to reverse bias.
  for (int32_t s = 0; s < n; ++s) {
    const double t = 2.0 * common::kPi * s / n;
    source.wave(1, WaveKind::kX).push_back(0.72 + 0.05 * std::sin(t));
    source.wave(2, WaveKind::kX).push_back(1.5 + 1.2 * std::cos(t));
    source.wave(3, WaveKind::kX).push_back((kc.polarity < -100.0 ? -0.3 : 0.4) + 0.1 * std::sin(2.0 * t));
    source.wave(1, WaveKind::kDx).push_back(3e8 * std::cos(t));
    source.wave(2, WaveKind::kDx).push_back(-7e9 * std::sin(t));
    source.wave(3, WaveKind::kDx).push_back(1e9 * std::cos(2.0 * t));
    source.wave(1, WaveKind::kD2x).push_back(-2e18 * std::sin(t));
    source.wave(2, WaveKind::kD2x).push_back(-4e19 * std::cos(t));
    source.wave(3, WaveKind::kD2x).push_back(-3e18 * std::sin(2.0 * t));
  }
  SetFlag(analysisFlags().DeviceDerivMode, true);
  const int32_t c1 = Cols(kc.family, false), c2 = Cols(kc.family, true);
  const devtest::KitEvaluator ev = [&](std::vector<double> &W1, std::vector<double> &W2) {
    Run(kc.family, r, W1, W2);
  };
  // W2 column -> (W1 column, port, kind).
  struct Col {
    int32_t w1, port;
    WaveKind kind;
  };
  // Listed in the order of the W2 columns. The first 16 belong to both families, the last 10 are
  // the derivatives by the third port and the substrate's own column 15, which exists in the wider
  // W1 alone. A change of the column order in the evaluator has to be repeated here.
  const Col cols[] = {
      {8, 1, WaveKind::kX},   {8, 2, WaveKind::kX},   {8, 1, WaveKind::kDx},  {8, 2, WaveKind::kDx},
      {6, 1, WaveKind::kX},   {6, 2, WaveKind::kX},   {7, 1, WaveKind::kX},   {7, 2, WaveKind::kX},
      {6, 1, WaveKind::kDx},  {6, 2, WaveKind::kDx},  {7, 1, WaveKind::kDx},  {7, 2, WaveKind::kDx},
      {6, 1, WaveKind::kD2x}, {6, 2, WaveKind::kD2x}, {7, 1, WaveKind::kD2x}, {7, 2, WaveKind::kD2x},
      {8, 3, WaveKind::kX},   {8, 3, WaveKind::kDx},  {6, 3, WaveKind::kX},   {7, 3, WaveKind::kX},
      {15, 3, WaveKind::kX},  {6, 3, WaveKind::kDx},  {7, 3, WaveKind::kDx},  {15, 3, WaveKind::kDx},
      {6, 3, WaveKind::kD2x}, {7, 3, WaveKind::kD2x}};
  const int32_t count = sub ? 26 : 16;
  const auto n2 = static_cast<size_t>(n);
  std::vector<double> W1(static_cast<size_t>(c1) * n2), W2(static_cast<size_t>(c2) * n2);
  Run(kc.family, r, W1, W2);
  for (int32_t k = 0; k < count; ++k) {
    const Col &c = cols[k];
    // Brings the step to about 1e-6 of each wave's size: 1e-6 V, 1e3 V/s or 1e13 V/s2. The
    // absolute tolerance is divided by the same scale, because a derivative by dv/dt is smaller by
    // that factor.
    const double scale = c.kind == WaveKind::kX ? 1.0 : c.kind == WaveKind::kDx ? 1e9 : 1e19;
    double largest = 0.0;
    for (double v : Column(W2, k))
      largest = std::max(largest, std::abs(v));
    const double worst = devtest::PerSampleFd(source, ev, c.w1, k, c.port, c.kind, 1e-6 * scale, c1, c2);
    EXPECT_LE(worst, 1e-6 * largest + 1e-14 / scale) << "column " << k << " largest " << largest;
  }
}

// The evaluation with the values alone (the solver's error evaluations and line searches) gives the
// values of the evaluation with derivatives to the last digit: every output column, the noise
// columns, the average base resistance and the port spectra, at random samples over every region
// (cut-off to the held exponential, both depletion branches, with and without current crowding).
TEST_P(BipKit, ValuesAloneMatchTheDerivativeEvaluationToTheLastDigit) {
  const KitCase kc = GetParam();
  // A new seed for each run spreads the samples over ever more states. The trace prints it on a
  // failure, and putting that number in place of the random device repeats the draw.
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 draw(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(draw); };
  const int32_t n = devtest::OneTone(1e9, 7);
  ASSERT_GT(n, 0);
  for (const double irb : {5e-5, 1e30}) {
    const DevParamRec r = Record(
        kc.family, {{kBipTf, 2e-11}, {kBipXtf, 1.5},   {kBipItf, 0.02},  {kBipVtf, 3.0},   {kBipIrb, irb},
                    {kBipRbm, 10.0}, {kBipRb, 80.0},   {kBipCje, 2e-12}, {kBipCjc, 1e-12}, {kBipXcjc, 0.6},
                    {kBipTr, 5e-10}, {kBipIse, 1e-14}, {kBipIsc, 1e-13}, {kBipVa, 40.0},   {kBipVb, 10.0},
                    {kBipIkf, 0.01}, {kBipIkr, 0.005}, {kBipIss, 1e-15}, {kBipCjs, 3e-13}, {kBipArea, 1.5}},
        kc.polarity);
    SampleSource source;
    for (int32_t s = 0; s < n; ++s) {
      // vbc is the first state less the second and can reach 1.4 + 1.0 = 2.4 V. There vbc / Vt +
      // ln IS, with IS = 1.5e-16 for the area of 1.5, is about 57, beyond the limit of 50 where
      // the exponential is held.
      source.wave(1, WaveKind::kX).push_back(uniform(-1.0, 1.4));
      source.wave(2, WaveKind::kX).push_back(uniform(-1.0, 5.0));
      source.wave(3, WaveKind::kX).push_back(uniform(-1.0, 1.0));
      for (int32_t p = 1; p <= 3; ++p) {
        source.wave(p, WaveKind::kDx).push_back(uniform(-1e10, 1e10));
        source.wave(p, WaveKind::kD2x).push_back(uniform(-1e20, 1e20));
      }
    }
    SetFlag(analysisFlags().RbbAverage, true);
    SetFlag(analysisFlags().devNoisePass, true);
    const auto n2 = static_cast<size_t>(n);
    struct Outcome {
      std::vector<double> W1;
      double average = 0.0;
      std::array<PortSpectrum, 6> spectra;
    };
    auto evaluate = [&](bool valuesAlone) {
      Outcome o;
      // Both runs start from a W1 filled with zeros, so a column that neither of them writes
      // compares equal and one written by a single run shows up.
      o.W1.assign(static_cast<size_t>(Cols(kc.family, false)) * n2, 0.0);
      std::vector<double> W2(static_cast<size_t>(Cols(kc.family, true)) * n2);
      SetFlag(analysisFlags().DeviceDerivMode, !valuesAlone);
      if (valuesAlone)
        EvBipValues(kc.family, r, EvalWork{o.W1, W2}, 1, 2, 3, 1, 2, 3);
      else
        Run(kc.family, r, o.W1, W2);
      o.average = devOut().baseResAverage;
      // The globals are copied into the outcome because the next evaluation overwrites them:
      // entries 0 to 2 hold the port currents and 3 to 5 the auxiliary spectra.
      for (int32_t p = 1; p <= 3; ++p) {
        o.spectra[static_cast<size_t>(p - 1)] = portCurrent().at(p);
        o.spectra[static_cast<size_t>(p + 2)] = portAux().at(p);
      }
      return o;
    };
    const Outcome full = evaluate(false), alone = evaluate(true);
    ASSERT_EQ(alone.W1.size(), full.W1.size());
    // W1 is stored column after column, so k / n2 is the column and k % n2 the sample named in the
    // message.
    for (size_t k = 0; k < full.W1.size(); ++k)
      ASSERT_EQ(alone.W1[k], full.W1[k]) << "column " << k / n2 << " sample " << k % n2 << " irb " << irb;
    EXPECT_EQ(alone.average, full.average);
    for (size_t p = 0; p < full.spectra.size(); ++p) {
      EXPECT_EQ(alone.spectra[p].dc, full.spectra[p].dc) << p;
      for (int32_t l = 1; l <= 7; ++l)
        EXPECT_EQ(alone.spectra[p].line(l), full.spectra[p].line(l)) << p << " line " << l;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, BipKit,
                         ::testing::Values(KitCase{kFamilyBip, 1.0}, KitCase{kFamilyBip, -1.0},
                                           KitCase{kFamilyBipSubstrate, 1.0},
                                           KitCase{kFamilyBipSubstrate, -1.0},
                                           KitCase{kFamilyBipSubstrate, -101.0}));

// ---- spectra: conversion of small signals and the excess phase

// Without excess phase: the derivative arrays carry the excess-phase factor by array index, which
// for a line-k input scales the output at line m by F(m - k) where the filter gives F(m); that part
// of the small-signal conversion is left to the solver.
TEST_F(BipEval, SmallSignalConversion) {
  const DevParamRec r = Record(kFamilyBip, {{kBipTf, 2e-11},
                                            {kBipXtf, 1.0},
                                            {kBipItf, 0.02},
                                            {kBipRb, 50.0},
                                            {kBipRbm, 10.0},
                                            {kBipIrb, 1e-4},
                                            {kBipCje, 1e-12},
                                            {kBipCjc, 5e-13},
                                            {kBipXcjc, 0.6},
                                            {kBipVa, 30.0},
                                            {kBipIkf, 0.02}});
  ASSERT_GT(devtest::OneTone(1e9, 3), 0);
  for (int32_t p : {1, 2})
    portWaveControl().PortWaveOrder(p) = 2;
  portState().at(1).dc = 0.74;
  portState().at(1).line(1) = {0.02, -0.01};
  portState().at(2).dc = 2.0;
  portState().at(2).line(1) = {0.5, 0.3};
  SetFlag(analysisFlags().DeviceDerivMode, true);
  const auto evaluate = [&] { Run(kFamilyBip, r); };
  for (int32_t port : {1, 2})
    for (int32_t out : {1, 2}) {
      // Each set names the arrays with the derivatives of one current by one port's state, the
      // first being that by the state itself: 38, for example, is the collector current by vbe.
      // The numbers follow no pattern and must match the evaluator's.
      devtest::StateArrays arrays;
      if (out == 1)
        arrays = port == 1 ? devtest::StateArrays{36, 40, 43} : devtest::StateArrays{37, 41, 31};
      else
        arrays = port == 1 ? devtest::StateArrays{38, 42, 32} : devtest::StateArrays{39, 30, 33};
      const auto output = [&] {
        // A copy, so that turning the signs does not touch the port current the evaluator left.
        PortSpectrum s = portCurrent().at(out);
        s.dc = -s.dc; // back into the device, as the arrays are
        for (auto &l : s.lines)
          l = -l;
        return s;
      };
      for (int32_t k : {1, 2})
        EXPECT_LT(devtest::ConversionCheck(evaluate, output, port, k, Cplx(1e-6, 0.5e-6), arrays), 1e-4)
            << "out " << out << " port " << port << " line " << k;
    }
}

TEST_F(BipEval, ExcessPhaseOfTheCollectorCurrent) {
  constexpr double tf = 1e-9;
  // The delay is TF times PTF in radians, here 1e-9 times pi / 2. Pi is taken in single precision
  // because the delay is later compared with the evaluator's own almost to the last bit.
  const double td = tf * 90.0 * static_cast<double>(common::kPiSingle) / 180.0;
  // Chosen so that omega td = 1. The expected lag is then 3 / (3 - 1 + 3j) = (6 - 9j) / 13 =
  // 0.4615 - 0.6923j.
  const double freq = 1.0 / td / (2.0 * common::kPi);
  auto collector = [&](double ptf, bool derivatives) {
    const DevParamRec r = Record(kFamilyBip, {{kBipTf, tf}, {kBipPtf, ptf}});
    EXPECT_GT(devtest::OneTone(freq, 1), 0);
    portState().at(1).dc = 0.7;
    portState().at(1).line(1) = {0.01, 0.0};
    portState().at(2).dc = 2.0;
    SetFlag(analysisFlags().DeviceDerivMode, derivatives);
    Run(kFamilyBip, r);
    return std::pair{portCurrent().at(2), std::pair{devWave().at(38, 1), devWave().at(38, -1)}};
  };
  const auto [plain, plainW] = collector(0.0, true);
  const auto [turned, turnedW] = collector(90.0, true);
  // The outward sign of the stored currents cancels in the ratio, so F is the lag factor itself.
  const Cplx F = turned.line(1) / plain.line(1);
  EXPECT_NEAR(F.real(), 0.4615385, 1e-6);
  EXPECT_NEAR(F.imag(), -0.6923077, 1e-6);
  EXPECT_DOUBLE_EQ(turned.dc, plain.dc); // F = 1 at DC
  // The derivative spectra are the current's before the lag, which the evaluation leaves for the
  // Jacobian to apply at each row line: the lag of a line is that of its own frequency, not that of
  // the mixing product a spectrum position stands for.
  EXPECT_EQ(turnedW, plainW);
  // Reads the lag left by the latest evaluation, the one with PTF = 90, so no other run may come
  // in between.
  EXPECT_DOUBLE_EQ(portWaveControl().currentLag(2), td);
  EXPECT_NEAR(std::abs(BesselLag(2.0 * common::kPi * freq, td) - F), 0.0, 1e-12);
  // Not in the DC pre-analysis.
  SetFlag(analysisFlags().DcPreMode, true);
  // The same PTF of 90 must now leave the current equal to the one without excess phase, and the
  // stored lag must go back to 0 instead of keeping td from the run before.
  const auto [dcPre, dcPreW] = collector(90.0, false);
  EXPECT_EQ(dcPre.line(1), plain.line(1));
  EXPECT_EQ(portWaveControl().currentLag(2), 0.0);
}

TEST_F(BipEval, RbbAverageAndNoiseColumns) {
  // RB equals RBM, so the base resistance does not vary with the current and its average has an
  // exact value whatever the waveform: 100 / 4 = 25 ohms, times the area of 4 gives 100 again.
  const DevParamRec r = Record(kFamilyBip, {{kBipRb, 100.0}, {kBipRbm, 100.0}, {kBipArea, 4.0}});
  ASSERT_GT(devtest::OneTone(1e9, 1), 0);
  portState().at(1).dc = 0.7;
  portState().at(1).line(1) = {0.05, 0.0};
  portState().at(2).dc = 2.0;
  SetFlag(analysisFlags().RbbAverage, true);
  SetFlag(analysisFlags().devNoisePass, true);
  const auto n = static_cast<size_t>(devtest::Samples());
  std::vector<double> W1(12 * n), W2(16 * n);
  Run(kFamilyBip, r, W1, W2);
  EXPECT_NEAR(devOut().baseResAverage, 100.0, 1e-12); // A times RB/A
  // Columns 10 and 11 carry the static base and collector currents for the noise pass. The drive
  // around vbe = 0.7 V with vce = 2 V keeps the device in forward conduction, so both must stay
  // positive at each sample.
  for (size_t i = 0; i < n; ++i) {
    EXPECT_GT(Column(W1, 10)[i], 0.0);
    EXPECT_GT(Column(W1, 11)[i], 0.0);
  }
}

} // namespace
} // namespace qjeng
