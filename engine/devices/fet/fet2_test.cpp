// The power-law GaAs FET against independent truths: the closed form of its drain current, central
// differences of its charges and of every per-sample slope, the conversion of small signals through
// every gate-drain and charge form, the DC matrix against differences of the terminal voltages, and
// the check's refusals and resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/fet/mat_fet.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/testing/checked_device.h"
#include "engine/devices/testing/dev_testkit.h"
#include "engine/devices/testing/record_builder.h"

namespace qjeng {
namespace {

using devtest::Cplx;
using devtest::RecordBuilder;
using devtest::SampleSource;
using devtest::WaveKind;
using Values = std::vector<std::pair<std::string, float>>;
namespace f = matfet;
using Out = DerivOutput;
using In = DerivInput;

// Passed as the variant of Checked. The two lists differ in the names they hold, so a value the
// second list lacks can only come from its default.
constexpr int32_t kFactorList = 1, kParamList = 2;
// Columns per sample of the two work arrays. Run sizes its vectors with them and PerSampleFd gets
// them too, so a column index used below must stay under them: the highest are 7 in W1 and 10 in
// W2.
constexpr int32_t kW1 = 15, kW2 = 12;
// The analysis flags are integer words, on as -1 and off as 0; OperatingPointWords writes the 0
// itself.
constexpr int32_t kOn = -1;

// Fixture for the tests below. Checked must come first, because it fills the record that rec()
// hands out; then a plan is made and flags and port states are set, and Run evaluates the device.
// Results are read from shared state (devEval, devOut, devWave), so a later evaluation replaces
// the earlier one's numbers.
class Fet2 : public devtest::CheckedDevice {
protected:
  // Hides the base method of the same name and fixes the element name and its ports, gate at 1 and
  // drain at 2, so a test gives just the list and the values that differ from the defaults.
  int32_t Checked(int32_t variant, const Values &values) {
    return CheckedDevice::Checked("fet", variant, values, DevPorts{{1, 2, 0}, {1, 2, 0}});
  }
  // Counts messages, not occurrences: a message that holds the text twice adds one. The texts pile
  // up over successive checks, so a test clears them before the check it wants to count.
  static int32_t Count(const std::string &text) {
    int32_t k = 0;
    for (const std::string &t : RecordBuilder::texts())
      k += t.find(text) != std::string::npos ? 1 : 0;
    return k;
  }

  // Takes the caller's arrays so that PerSampleFd can read single columns after the evaluation;
  // the overload below throws its arrays away.
  static void Run(const DevParamRec &r, std::vector<double> &W1, std::vector<double> &W2) {
    EvMatFet(r, EvalWork{W1, W2}, 1, 2, 1, 2, {});
  }
  // For tests that read only the shared results. The arrays are sized by the current sample count,
  // so the plan has to be made before this call.
  static void Run(const DevParamRec &r) {
    const auto n = static_cast<size_t>(devtest::Samples());
    std::vector<double> W1(kW1 * n), W2(kW2 * n);
    Run(r, W1, W2);
  }
  // The DC operating point at the states (x1, x2) with derivatives.
  static const DevEval &Dc(const DevParamRec &r, double x1, double x2) {
    EXPECT_TRUE(PlanOneTone(0.0, 0, 1));
    // Both flags and the two port states stay set after the return. A test that goes on with
    // another kind of evaluation has to switch DcPreMode off itself.
    analysisFlags().DcPreMode = kOn;
    analysisFlags().DeviceDerivMode = kOn;
    portState().at(1).dc = x1;
    portState().at(2).dc = x2;
    Run(r);
    // A reference to the shared result, not a copy: the next Dc or Run overwrites what it shows.
    // Callers that need two results at once copy the first.
    return devEval();
  }
  static double Array0(Out o, In i) { return devWave().at(DevWaveNumber(o, i), 0).real(); }
};

// ---- check ------------------------------------------------------------------------------------

TEST_F(Fet2, ThreeValuesGiveTheDefaults) {
  ASSERT_EQ(Checked(kFactorList, {{"idss", 0.1f}, {"vp0", -2.0f}, {"sl", 0.15f}}), 0)
      << RecordBuilder::AllText();
  EXPECT_EQ(rec().slot(f::kE), 2.0);
  EXPECT_EQ(rec().slot(f::kAfag), 38.696);
  EXPECT_EQ(rec().slot(f::kVbi), 0.8);
  EXPECT_EQ(rec().slot(f::kArea), 1.0);
  // Far past the 1e9 V from which the gate-drain current has no breakdown, so a device without vbc
  // does not break down.
  EXPECT_EQ(rec().slot(f::kVbc), 1e30);
  // Both leakage defaults lie far above the 1e12 ohm below which the third gate-drain form
  // conducts, so leaving them out means no leakage.
  EXPECT_EQ(rec().slot(f::kRgs), 1e36);
  EXPECT_EQ(rec().slot(f::kRgd), 1e36);
  EXPECT_EQ(rec().slot(f::kSfng), 1.0);
  EXPECT_EQ(rec().slot(f::kTj), kDefaultAmbient);
  EXPECT_EQ(rec().slot(f::kTnom), kDefaultAmbient);
  EXPECT_TRUE(PortLabel(device_, 1).ends_with("Gate"));
  EXPECT_TRUE(PortLabel(device_, 2).ends_with("Drain"));
  // The gate port is marked as delayed although no t was given.
  EXPECT_TRUE(portWaveControl().portDelay(1).delayed);
  // The noise-parameter list has no sfng, rgs and rgd: their defaults stand in the record.
  ASSERT_EQ(Checked(kParamList, {}), 0) << RecordBuilder::AllText();
  EXPECT_EQ(rec().slot(f::kSfng), 1.0);
  EXPECT_EQ(rec().slot(f::kRgs), 1e36);
  EXPECT_EQ(rec().slot(f::kRgd), 1e36);
  EXPECT_EQ(rec().slot(f::kIdss), 0.1);
}

TEST_F(Fet2, ResetsAreReplacedWithOneWarning) {
  // Drops the messages of earlier checks, which would otherwise be counted below.
  RecordBuilder::texts().clear();
  ASSERT_EQ(Checked(kFactorList, {{"ib0", -1e-9f}, {"afab", -1.0f}, {"vbc", 0.0f}}), 0);
  EXPECT_EQ(rec().slot(f::kIb0), 0.0);
  EXPECT_EQ(rec().slot(f::kAfab), 0.0);
  // The replacement 1e37 differs from the default 1e30, so this tells a value that was reset from
  // one that was never given. All three resets share a single warning.
  EXPECT_EQ(rec().slot(f::kVbc), 1e37);
  EXPECT_EQ(Count("outside their range were replaced"), 1) << RecordBuilder::AllText();
  RecordBuilder::texts().clear();
  ASSERT_EQ(Checked(kFactorList, {}), 0);
  EXPECT_EQ(Count("outside their range were replaced"), 0);
}

// Each row gives the list's values, the expected status and the message parts that must appear.
// Rows come in pairs around a limit where the exact edge matters.
TEST_F(Fet2, CheckTable) {
  struct Case {
    Values values;
    int32_t status;
    std::vector<std::string> texts;
  };
  // Edges worth knowing: fcc and nplt refuse the bound itself, so 100 is the last good nplt. dlvl
  // is cut to a whole number first: 0.5 becomes 0 and is refused, 3.7 becomes 3 and passes, and
  // 2.9 counts as 2, which brings in the GMAX test. A vgmx of -5 passes because no vgmn is given
  // to compare it with.
  const Case cases[] = {
      {{{"fcc", 1.0f}}, -1, {"FCC exceeds its upper bound 1"}},
      {{{"fcc", 0.99f}}, 0, {}},
      {{{"gmax", -1.0f}, {"dlvl", 1.0f}}, 0, {}},
      {{{"gmax", -1.0f}, {"dlvl", 2.0f}}, -1, {"GMAX must not be negative"}},
      {{{"gmax", -1.0f}, {"dlvl", 2.9f}}, -1, {"GMAX must not be negative"}},
      {{{"eg", -0.1f}}, -1, {"EG must not be negative"}},
      {{{"vgmn", 1.0f}, {"vgmx", 0.5f}}, -1, {"VGMX and VGMN are in the wrong order"}},
      {{{"vgmx", -5.0f}}, 0, {}},
      {{{"nplt", 101.0f}}, -1, {"NPLT exceeds its upper bound 101"}},
      {{{"nplt", 100.0f}}, 0, {}},
      {{{"nplt", 0.0f}}, 0, {}},
      {{{"idss", 0.0f}}, -1, {"IDSS must be greater than zero"}},
      {{{"e", -1.0f}}, -1, {"E must be greater than zero"}},
      {{{"t", -1e-12f}}, -1, {"T must not be negative"}},
      {{{"ig0", -1e-12f}}, -1, {"IG0 must not be negative"}},
      {{{"afag", -1.0f}}, -1, {"AFAG must not be negative"}},
      {{{"mgd", -0.5f}}, -1, {"MGD must not be negative"}},
      {{{"vbi", 0.0f}}, -1, {"VBI must be greater than zero"}},
      {{{"tj", 0.0f}}, -1, {"TJ must be greater than zero"}},
      {{{"kfn", -1.0f}}, -1, {"KFN must not be negative"}},
      {{{"rgd", 0.0f}}, -1, {"RGD must be greater than zero"}},
      {{{"dlvl", 4.0f}}, -1, {"parameter DLVL lies outside its allowed range"}},
      {{{"dlvl", 0.5f}}, -1, {"parameter DLVL lies outside its allowed range"}},
      {{{"dlvl", 3.7f}}, 0, {}},
      {{{"sl", NAN}}, -1, {"parameter sl is not a finite number"}},
  };
  for (const Case &c : cases) {
    RecordBuilder::texts().clear();
    EXPECT_EQ(Checked(kFactorList, c.values), c.status) << c.values.front().first;
    const std::string all = RecordBuilder::AllText();
    for (const std::string &t : c.texts)
      EXPECT_NE(all.find(t), std::string::npos) << all;
    // Works in both directions: the closing message must be there after a refusal and must be
    // missing after a pass. For rows with no texts this and the status are the whole test.
    EXPECT_EQ(all.find("device parameters above are not valid") != std::string::npos, c.status != 0) << all;
  }
}

TEST_F(Fet2, DelayFollowsTheTemperatureModel) {
  struct Case {
    float tmod, tnom;
    double delay;
  };
  // tj - tnom = 10 K, at = 0.01 /K: the linear model stretches the delay by 10 %; tnom = 0 is tj.
  const Case cases[] = {
      {0.0f, 298.0f, 1.1e-12}, {1.0f, 298.0f, 1e-12}, {1.5f, 298.0f, 1.1e-12}, {0.0f, 0.0f, 1e-12}};
  for (const Case &c : cases) {
    // With tmod 0 the factor is 1 + 0.01 * (308 - 298) = 1.1. Only a tmod of exactly 1 keeps the
    // delay as given; 1.5 is not cut to 1 and still scales.
    ASSERT_EQ(Checked(kFactorList,
                      {{"t", 1e-12f}, {"at", 0.01f}, {"tj", 308.0f}, {"tnom", c.tnom}, {"tmod", c.tmod}}),
              0);
    // Reads the delay the check handed to the port, which is what an evaluation uses, and not the
    // slot in the record.
    EXPECT_NEAR(portWaveControl().portDelay(1).tau, c.delay, 1e-24) << c.tmod << " " << c.tnom;
  }
}

// ---- the laws against closed forms --------------------------------------------------------------

TEST_F(Fet2, DrainCurrentMatchesTheClosedForm) {
  ASSERT_EQ(Checked(kFactorList, {{"idss", 0.1f}, {"vp0", -2.0f}, {"sl", 0.15f}}), 0);
  // u = 1 - 0.5/2, alpha = sl/idss: Ids = idss tanh(alpha vd) u^2.
  const double u = 0.75, a = 1.5, th = std::tanh(a);
  const DevEval &e = Dc(rec(), -0.5, 1.0);
  // The tolerance also tests the reading of values: 0.1f merely widened to double is 0.10000000149
  // and would move the current by about 1e-9, so the record must hold the decimal 0.1.
  EXPECT_NEAR(e.second[1], 0.1 * th * u * u, 1e-15);
  EXPECT_NEAR(e.second[1], 5.091458927e-2, 1e-11);
  // The slope by the gate voltage is 0.1 * tanh(1.5) * 2u / |vp0| = 0.1 * 0.90515 * 0.75 =
  // 0.0678861.
  EXPECT_NEAR(Array0(Out::kI2, In::kV1Delayed), 0.1 * th * 2.0 * u / 2.0, 1e-15);
  EXPECT_NEAR(Array0(Out::kI2, In::kV1Delayed), 6.788611902e-2, 1e-11);
  EXPECT_NEAR(Array0(Out::kI2, In::kV2), 0.1 * (1.0 - th * th) * a * u * u, 1e-15);
  EXPECT_NEAR(Array0(Out::kI2, In::kV2), 1.524712266e-2, 1e-11);
  // The drain current follows the gate voltage only through the delayed input. A slope here as
  // well would count the transconductance twice.
  EXPECT_EQ(Array0(Out::kI2, In::kV1), 0.0);

  // With rs = 1 the source drop joins both terminal voltages.
  rec().slot(f::kRs) = 1.0;
  // Refills the object that e refers to, so the checks on e have to stay above this line.
  const DevEval &r = Dc(rec(), -0.5, 1.0);
  // The states are the inner voltages, so the current stays 0.0509146 A and its drop over 1 ohm is
  // added outside: -0.5 + 0.0509146 = -0.4490854 at the gate and 1.0509146 at the drain.
  EXPECT_NEAR(r.first[0], -0.4490854107, 1e-10);
  EXPECT_NEAR(r.first[1], 1.050914589, 1e-9);
  // The first index is the state, the second the terminal voltage. With no gate current each
  // element is the unit matrix plus rs times a drain slope: 1 + gm on the first diagonal, 1 + gds
  // on the second, gds in [1][0] and gm in [0][1].
  EXPECT_NEAR(r.dcMatrix[0][0], 1.067886119, 1e-9);
  EXPECT_NEAR(r.dcMatrix[1][0], 1.524712266e-2, 1e-11);
  EXPECT_NEAR(r.dcMatrix[0][1], 6.788611902e-2, 1e-11);
  EXPECT_NEAR(r.dcMatrix[1][1], 1.015247123, 1e-9);
}

TEST_F(Fet2, DrainCurrentEdges) {
  ASSERT_EQ(Checked(kFactorList, {{"gama", 0.1f}, {"ss", 0.01f}}), 0);
  const MatFetConsts c = MatFetCallConsts(rec());
  EXPECT_EQ(MatFetDrainAt(c, -0.5, 0.0).ids, 0.0);
  // A reversed drain: the drain takes the source's place, vge = vgx - vd.
  const double vd = -0.7, vge = -0.5 - vd, V = 0.7;
  // In numbers: vge = 0.2, vp = -1.93 and u = 1.1036, which gives about -0.1019 A. The sign turns
  // with the drain voltage while the law itself sees the magnitude V.
  const double vp = -2.0 + 0.1 * V, u = 1.0 - vge / vp;
  const double expected = -(0.1 + 0.01 * V) * std::tanh(V * 1.5) * u * u;
  EXPECT_NEAR(MatFetDrainAt(c, -0.5, vd).ids, expected, 1e-15);
  // At and below pinch-off nothing flows and nothing moves.
  const MatFetDrain off = MatFetDrainAt(c, -2.5, 1.0);
  // Here vp is -1.9, so u = 1 - 2.5 / 1.9 = -0.32. Its square is positive, so without a cut at u =
  // 0 the current would rise again below pinch-off.
  EXPECT_EQ(off.ids, 0.0);
  EXPECT_EQ(off.gm, 0.0);
  EXPECT_EQ(off.gds, 0.0);
}

TEST_F(Fet2, GateJunctionLimitsAtOneSiemens) {
  ASSERT_EQ(Checked(kFactorList, {}), 0);
  MatFetConsts none = MatFetCallConsts(rec());
  // With ig0 = 0 there is no voltage at which the slope reaches 1 S. The huge limit keeps the
  // linear branch out of reach, and vj stays equal to vg.
  EXPECT_EQ(none.vcrit, 1e300);
  EXPECT_EQ(MatFetJunctionAt(none, 0.9).ig, 0.0);
  EXPECT_EQ(MatFetJunctionAt(none, 0.9).vj, 0.9);
  // ig0 afag = 1: the limit is 0 V; above it the current rises by 1 S and vj stays below vg.
  ASSERT_EQ(Checked(kFactorList, {{"ig0", 0.025f}, {"afag", 40.0f}}), 0);
  const MatFetConsts c = MatFetCallConsts(rec());
  // The slope ig0 * afag * exp(afag * v) reaches 1 S at v = -ln(ig0 * afag) / afag, which is 0 for
  // 0.025 * 40 = 1.
  EXPECT_NEAR(c.vcrit, 0.0, 1e-15);
  const MatFetJunction a = MatFetJunctionAt(c, 0.3), b = MatFetJunctionAt(c, 0.4);
  EXPECT_NEAR(b.ig - a.ig, 0.1, 1e-12);
  EXPECT_LT(a.vj, 0.3);
  // vj is the voltage at which the unlimited exponential would carry the limited current. At vg =
  // 0.3 the current is 0.3 A and vj = ln(1 + 0.3 / 0.025) / 40 = 0.064 V.
  EXPECT_NEAR(c.ig0 * std::expm1(c.afag * a.vj), a.ig, 1e-12);
  // Continuity at the limit.
  EXPECT_NEAR(MatFetJunctionAt(c, -1e-12).ig, MatFetJunctionAt(c, 1e-12).ig, 1e-11);
}

// Charges against central differences in each of their regions.
TEST_F(Fet2, ChargeSlopesMatchDifferences) {
  ASSERT_EQ(
      Checked(kFactorList, {{"c10", 1e-12f}, {"c1s", 2e-13f}, {"k1", 1.25f}, {"fcc", 0.8f}, {"mgs", 0.5f}}),
      0);
  const MatFetConsts c = MatFetCallConsts(rec());
  const double h = 1e-6;
  // The knee lies at 0.8 / 1.25 = 0.64 V, so three points are below it and two above. None is
  // within h of the knee, where the two sides of a difference would use different laws.
  for (double v : {-3.0, -0.2, 0.3, 0.7, 1.2}) {
    const MatFetCharge q = MatFetJunctionCharge(c, v, c.c10, c.k1, c.mgs, c.c1s);
    const double fd = (MatFetJunctionCharge(c, v + h, c.c10, c.k1, c.mgs, c.c1s).q -
                       MatFetJunctionCharge(c, v - h, c.c10, c.k1, c.mgs, c.c1s).q) /
                      (2.0 * h);
    EXPECT_NEAR(q.q1, fd, 1e-20) << v;
  }
  // Above the knee 0.8 / k1 the capacitance holds its knee value.
  EXPECT_NEAR(MatFetJunctionCharge(c, 1.2, c.c10, c.k1, c.mgs, c.c1s).q1, 2e-13 + 1e-12 / std::sqrt(0.2),
              1e-24);

  ASSERT_EQ(Checked(kFactorList, {{"clvl", 2.0f}, {"cgs0", 1e-12f}, {"cgd0", 2e-13f}, {"vmax", 0.5f}}), 0);
  const MatFetConsts s = MatFetCallConsts(rec());
  // Below pinch-off, below and above VBI/2, above VMAXT; each at both signs of vgs - vgd.
  for (const auto &[vgs, vgd] : std::array<std::pair<double, double>, 8>{{{-3.0, -4.0},
                                                                          {-1.0, -2.5},
                                                                          {0.1, -1.5},
                                                                          {0.35, 0.1},
                                                                          {0.45, -0.5},
                                                                          {0.9, 0.2},
                                                                          {-2.5, -1.0},
                                                                          {0.6, 0.9}}}) {
    const MatFetCharge q = MatFetSmoothCharge(s, vgs, vgd);
    // One voltage moves while the other is held, so d1 belongs to q1 and d2 to q2. Swapped slopes
    // would show up, as the two capacitances differ.
    const double d1 =
        (MatFetSmoothCharge(s, vgs + h, vgd).q - MatFetSmoothCharge(s, vgs - h, vgd).q) / (2.0 * h);
    const double d2 =
        (MatFetSmoothCharge(s, vgs, vgd + h).q - MatFetSmoothCharge(s, vgs, vgd - h).q) / (2.0 * h);
    EXPECT_NEAR(q.q1, d1, 1e-19) << vgs << " " << vgd;
    EXPECT_NEAR(q.q2, d2, 1e-19) << vgs << " " << vgd;
  }
}

// ---- derivatives ------------------------------------------------------------------------------

// A device with every gate branch on: charging resistance, breakdown, both charges, a delay.
struct Variant {
  // dlvl picks the gate-drain form, 1 to 3, and clvl the charge form. They are floats because they
  // go into the value list like other parameters.
  float dlvl, clvl;
};
Values FullDevice(const Variant &v) {
  // Apart from the two forms the values are the same for each variant, so a failure points to the
  // form. No series resistances are set here; the DC matrix test appends its own.
  Values x = {{"ig0", 1e-9f},   {"afag", 30.0f},  {"ib0", 1e-9f},  {"afab", 2.0f},   {"vbc", 6.0f},
              {"r10", 8.0f},    {"kr", 0.3f},     {"c10", 4e-13f}, {"c1s", 5e-14f},  {"cf0", 1e-13f},
              {"cgs0", 4e-13f}, {"cgd0", 1e-13f}, {"gama", 0.05f}, {"ke", 0.1f},     {"kg", 0.05f},
              {"ss", 0.002f},   {"t", 3e-12f},    {"gmax", 0.01f}, {"k1d", 1.5f},    {"k2d", 0.1f},
              {"k3d", 0.2f},    {"rgs", 1e5f},    {"rgd", 2e5f},   {"dlvl", v.dlvl}, {"clvl", v.clvl}};
  return x;
}

TEST_F(Fet2, PerSampleSlopesMatchDifferences) {
  for (const Variant &v : {Variant{1, 1}, Variant{2, 1}, Variant{3, 1}}) {
    // Without charges every slope is the slope of its own sample.
    Values values = FullDevice(v);
    // c10, c1s and cf0 are now in the list twice, and the test relies on the later entry winning.
    values.push_back({"c10", 0.0f});
    values.push_back({"c1s", 0.0f});
    values.push_back({"cf0", 0.0f});
    ASSERT_EQ(Checked(kFactorList, values), 0) << RecordBuilder::AllText();
    ASSERT_EQ(devtest::OneTone(1e9, 3), 16);
    analysisFlags().DeviceDerivMode = kOn;
    SampleSource source;
    const int32_t n = devtest::Samples();
    // Over the 16 samples the gate runs from -2.3 to 0.55 V, from below pinch-off into conduction,
    // and the drain swings between about 0.2 and 3.2 V. The delayed gate wave is given on its own,
    // so its slope can be told apart from that of the undelayed one.
    for (int32_t s = 0; s < n; ++s) {
      // Gate-drain voltages stay below the clamp of the gate-drain diode's exponent.
      source.wave(1, WaveKind::kX).push_back(-2.3 + 0.19 * s);
      source.wave(2, WaveKind::kX).push_back(1.5 * std::sin(0.9 * s) + 1.7);
      source.wave(1, WaveKind::kDelayed).push_back(-2.2 + 0.2 * s);
    }
    const DevParamRec r = rec();
    auto evaluate = [&r](std::vector<double> &W1, std::vector<double> &W2) { Run(r, W1, W2); };
    // w1 is the W1 column of a quantity and w2 the W2 column of its slope by the wave named by
    // port and kind. The drain current in W1 column 5 appears twice, with its slopes in W2 columns
    // 5 and 10.
    struct Pair {
      int32_t w1, w2, port;
      WaveKind kind;
    };
    // gate port voltage, junction current, IGD by x1; drain current by x2 and the delayed x1.
    for (const Pair &p :
         {Pair{3, 0, 1, WaveKind::kX}, Pair{4, 2, 1, WaveKind::kX}, Pair{6, 4, 1, WaveKind::kX},
          Pair{5, 5, 2, WaveKind::kX}, Pair{5, 10, 1, WaveKind::kDelayed}})
      EXPECT_LT(devtest::PerSampleFd(source, evaluate, p.w1, p.w2, p.port, p.kind, 1e-7, kW1, kW2), 2e-7)
          << "dlvl " << v.dlvl << " column " << p.w2;
  }
}

// The gate charge by its sample: no gate conduction and no gate-drain charge overwrite column 7.
TEST_F(Fet2, GateChargeSlopeMatchesDifferences) {
  // ig0, ib0 and cf0 are left at their defaults on purpose: switching any of them on would put
  // something else into the column this test reads.
  ASSERT_EQ(Checked(kFactorList, {{"c10", 4e-13f}, {"c1s", 5e-14f}, {"r10", 8.0f}, {"kr", 0.3f}}), 0);
  ASSERT_EQ(devtest::OneTone(1e9, 3), 16);
  analysisFlags().DeviceDerivMode = kOn;
  SampleSource source;
  // The gate climbs in steps of 0.2 V up to 0.7 V, so only the last sample lies above the knee.
  for (int32_t s = 0; s < devtest::Samples(); ++s) {
    source.wave(1, WaveKind::kX).push_back(-2.3 + 0.2 * s); // across the knee at 0.64 V
    source.wave(2, WaveKind::kX).push_back(2.0);
  }
  const DevParamRec r = rec();
  auto evaluate = [&r](std::vector<double> &W1, std::vector<double> &W2) { Run(r, W1, W2); };
  EXPECT_LT(devtest::PerSampleFd(source, evaluate, 7, 6, 1, WaveKind::kX, 1e-7, kW1, kW2), 1e-19);
}

TEST_F(Fet2, SmallSignalsConvertAsTheArraysSay) {
  for (const Variant &v :
       {Variant{1, 1}, Variant{2, 1}, Variant{3, 1}, Variant{1, 2}, Variant{2, 2}, Variant{3, 2}}) {
    ASSERT_EQ(Checked(kFactorList, FullDevice(v)), 0) << RecordBuilder::AllText();
    ASSERT_EQ(devtest::OneTone(1e9, 4), 32);
    analysisFlags().DeviceDerivMode = kOn;
    const double tau = rec().slot(f::kT);
    // The port and the checker get the same tau. At 1 GHz the 3 ps turn the fundamental by about
    // 0.019 rad, far more than rounding.
    portWaveControl().portDelay(1) = {tau, true};
    portState().at(1).dc = -0.4;
    portState().at(1).line(1) = {0.35, 0.1};
    portState().at(2).dc = 2.0;
    portState().at(2).line(1) = {1.2, -0.4};
    const DevParamRec r = rec();
    devtest::FetConversionChecks([&r] { Run(r); }, tau,
                                 "dlvl " + std::to_string(v.dlvl) + " clvl " + std::to_string(v.clvl));
    // Clears the shared state between variants. The framework calls TearDown once more after the
    // test, so it must bear being run repeatedly, and SetUp is not run again in between.
    TearDown();
  }
}

TEST_F(Fet2, DcMatrixMatchesTheTerminalVoltages) {
  for (const Variant &v : {Variant{1, 1}, Variant{2, 2}, Variant{3, 1}}) {
    Values values = FullDevice(v);
    values.insert(values.end(), {{"rg", 3.0f}, {"rd", 2.0f}, {"rs", 1.5f}, {"sfng", 1.2f}});
    ASSERT_EQ(Checked(kFactorList, values), 0);
    const DevParamRec r = rec();
    for (const auto &x :
         std::array<std::array<double, 2>, 4>{{{-0.5, 1.0}, {0.75, 2.0}, {-1.2, -0.8}, {0.2, 5.5}}}) {
      // A copy, since the four Dc calls that follow for the differences overwrite the shared
      // result.
      const DevEval e = Dc(r, x[0], x[1]);
      for (size_t j = 0; j < 2; ++j) {
        // Indexed by side, then terminal: side 0 holds the terminal voltages at x + h, side 1
        // those at x - h.
        std::array<std::array<double, 3>, 2> fv{};
        const double h = 1e-7;
        for (int32_t side = 0; side < 2; ++side) {
          std::array<double, 2> y = x;
          y[j] += side == 0 ? h : -h;
          fv[static_cast<size_t>(side)] = Dc(r, y[0], y[1]).first;
        }
        // Element [j][i] is the change of terminal voltage i with state j. The fixed part of the
        // tolerance is for elements near zero, where rounding of volts divided by 2h already
        // leaves some 1e-9.
        for (size_t i = 0; i < 2; ++i)
          EXPECT_NEAR(e.dcMatrix[j][i], (fv[0][i] - fv[1][i]) / (2.0 * h),
                      1e-6 * std::abs(e.dcMatrix[j][i]) + 1e-7)
              << "dlvl " << v.dlvl << " x " << x[0] << "," << x[1] << " d" << i << "/d" << j;
      }
    }
  }
}

// Bad states stay finite, also where temperature has taken the drain current scale away.
TEST_F(Fet2, FarStatesStayFinite) {
  ASSERT_EQ(Checked(kFactorList, FullDevice({2, 2})), 0);
  // These slots are written after the check, so its tests and resets do not see them and the
  // evaluation meets the values as they stand.
  rec().slot(f::kTm) = -0.2; // 1 + tm dT <= 0: IDSS at the device temperature is 0
  rec().slot(f::kTme) = 1.0;
  rec().slot(f::kTj) = 320.0;
  const DevParamRec r = rec();
  // With afag = 30 a gate at 30 V means an exponent of 900, already past the range of a double, so
  // the results are finite only if the exponentials are limited.
  for (double x1 : {-1e6, -30.0, 0.0, 30.0, 1e6})
    for (double x2 : {-1e6, -10.0, 0.0, 10.0, 1e6}) {
      const DevEval &e = Dc(r, x1, x2);
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(std::isfinite(e.first[i])) << x1 << " " << x2;
        EXPECT_TRUE(std::isfinite(e.second[i])) << x1 << " " << x2;
        for (size_t j = 0; j < 2; ++j)
          EXPECT_TRUE(std::isfinite(e.dcMatrix[j][i])) << x1 << " " << x2;
      }
    }
}

// ---- switches and the operating point -----------------------------------------------------------

TEST_F(Fet2, SwitchesFollowTheValues) {
  // A constant gate-source capacitance alone charges the gate; c1s = 0 changes nothing.
  ASSERT_EQ(Checked(kFactorList, {{"c1s", 1e-13f}}), 0);
  EXPECT_TRUE(MatFetCallConsts(rec()).qgOn);
  ASSERT_EQ(Checked(kFactorList, {}), 0);
  const MatFetConsts plain = MatFetCallConsts(rec());
  // A device given no gate values has all four gate branches off; the cases below switch single
  // branches on.
  EXPECT_FALSE(plain.qgOn || plain.qgdOn || plain.gateOn || plain.riOn);
  // The third gate-drain form conducts through a leakage resistance below 1e12 ohm only.
  ASSERT_EQ(Checked(kFactorList, {{"dlvl", 3.0f}, {"rgd", 1e5f}}), 0);
  EXPECT_TRUE(MatFetCallConsts(rec()).gateOn);
  ASSERT_EQ(Checked(kFactorList, {{"dlvl", 3.0f}, {"ig0", 1e-9f}}), 0);
  const MatFetConsts noLeak = MatFetCallConsts(rec());
  MatFetJunction j;
  EXPECT_EQ(MatFetGateDrainAt(noLeak, -3.0, 0.0, j).i, 0.0); // no ib0, no leakage
  // vbc at 1e9 and above: no breakdown in the gate-drain current.
  ASSERT_EQ(Checked(kFactorList, {{"ig0", 1e-9f}, {"ib0", 1e-6f}, {"afab", 1.0f}, {"vbc", 1e9f}}), 0);
  const MatFetConsts high = MatFetCallConsts(rec());
  // Deep in reverse only the saturation current ig0 = 1e-9 is left, counted as positive. With
  // breakdown in play ib0 = 1e-6 would swamp it.
  EXPECT_NEAR(MatFetGateDrainAt(high, -1e3, 0.0, j).i, 1e-9, 1e-20);
  // tmod 1 at tj = tnom: every value as given.
  ASSERT_EQ(Checked(kFactorList, {{"tm", 0.3f}, {"tme", 2.0f}, {"avt0", 0.1f}, {"c10", 1e-12f}}), 0);
  const MatFetConsts t = MatFetCallConsts(rec());
  // Exact equality is meant: the temperature difference is 0, so a factor such as 1 + tm dT is
  // exactly 1, whatever tm is.
  EXPECT_EQ(t.idss, 0.1);
  EXPECT_EQ(t.vp0, -2.0);
  EXPECT_EQ(t.c10, 1e-12);
  EXPECT_EQ(t.k1, 1.25);
}

TEST_F(Fet2, OperatingPointWords) {
  ASSERT_EQ(Checked(kFactorList, {{"c10", 1e-12f},
                                  {"c1s", 2e-13f},
                                  {"fcc", 0.8f},
                                  {"mgs", 0.5f},
                                  {"ig0", 1e-12f},
                                  {"r10", 5.0f},
                                  {"cf0", 1e-13f}}),
            0);
  const DevParamRec r = rec();
  ASSERT_EQ(devtest::OneTone(1e9, 2), 16);
  analysisFlags().LinSSAna = kOn;
  analysisFlags().DeviceDerivMode = kOn;
  // Above the knee 0.8 / k1 = 0.64 V the gate-source capacitance holds its knee value.
  portState().at(1).dc = 0.66;
  portState().at(2).dc = 2.0;
  Run(r);
  EXPECT_NEAR(devOut().cgs, 2e-13 + 1e-12 / std::sqrt(0.2), 1e-24);
  EXPECT_NEAR(devOut().ri, 5.0, 1e-15);
  const MatFetDrain d = MatFetDrainAt(MatFetCallConsts(r), 0.66, 2.0);
  // The operating point words hold magnitudes, hence the absolute values. The gds word is compared
  // with gdr of the drain law, not with its gds member.
  EXPECT_NEAR(devOut().gm, std::abs(d.gm), 1e-15);
  EXPECT_NEAR(devOut().gds, std::abs(d.gdr), 1e-15);
  // With H = 0 the charges add nothing: the currents are the DC evaluation's.
  const DevEval &e = Dc(r, 0.3, 2.0);
  // Copied because the Run below writes into the same evaluation. The port states 0.3 and 2.0 set
  // by Dc are kept, so that Run works at the same point.
  const std::array<double, 2> dc = {e.second[0], e.second[1]};
  // The DC point of a noise pass at a run-controller point: the same currents.
  analysisFlags().devNoisePass = kOn;
  analysisFlags().pointFlag = kOn;
  // Dc left this flag on; it has to go off for the noise pass to be the one that runs.
  analysisFlags().DcPreMode = 0;
  Run(r);
  EXPECT_NEAR(devOut().igOp, dc[0], 1e-15);
  EXPECT_NEAR(devOut().idOp, dc[1], 1e-15);
  EXPECT_EQ(devOut().vdOp, 2.0);
}

TEST_F(Fet2, BiasGridOfTheCharacteristic) {
  ASSERT_EQ(Checked(kFactorList, {{"vgmn", -2.0f}, {"vgmx", 0.0f}, {"nplt", 5.0f}, {"vdmx", 4.0f}}), 0);
  DcSweep sw;
  // Starts from a value no success returns, so the 0 below must have been written by the call.
  int32_t status = 99;
  IvMatFet(device_, sw, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(sw.noCurve);
  EXPECT_EQ(sw.axisCount, 2);
  // Axis 0 is the gate with nplt points, axis 1 the drain with 30. Five gate points from -2 to 0 V
  // lie 0.5 V apart, so the third is -1.
  EXPECT_EQ(sw.level[0], 2);
  EXPECT_EQ(sw.level[1], 1);
  EXPECT_EQ(sw.count[0], 5);
  EXPECT_EQ(sw.count[1], 30);
  EXPECT_EQ(sw.grid[0][0], -2.0);
  EXPECT_EQ(sw.grid[0][2], -1.0);
  EXPECT_EQ(sw.grid[0][4], 0.0);
  EXPECT_EQ(sw.damping, 0.5);
  EXPECT_EQ(sw.stepLimit[0], 1.0);
  EXPECT_EQ(sw.stepLimit[1], 5.0);
  EXPECT_EQ(sw.x0[0], -1.0);
  EXPECT_NEAR(sw.grid[1][29], 4.0, 1e-9);
  // Without resistances the terminal voltages are the states, so the grid can be evaluated point
  // by point.
  EXPECT_EQ(sw.mode, SweepMode::kDirect);
  EXPECT_EQ(sw.start[0][4], 0.0);

  // The charging resistance alone is enough here to turn the direct sweep into a solved one.
  ASSERT_EQ(Checked(kFactorList, {{"r10", 2.0f}, {"vdmx", 4.0f}, {"nplt", 3.0f}}), 0);
  DcSweep solved;
  IvMatFet(device_, solved, status);
  EXPECT_EQ(solved.mode, SweepMode::kSolve);
  EXPECT_EQ(solved.count[0], 3);

  // Two ways to have no characteristic: no gate curves, or a drain range of zero width. Both pass
  // the check and end with status 0, so a caller has to look at noCurve and not only at the
  // status.
  for (const Values &none :
       {Values{{"nplt", 0.0f}, {"vdmx", 4.0f}}, Values{{"vdmn", 2.0f}, {"vdmx", 2.0f}}}) {
    ASSERT_EQ(Checked(kFactorList, none), 0);
    DcSweep empty;
    IvMatFet(device_, empty, status);
    EXPECT_TRUE(empty.noCurve);
    EXPECT_EQ(status, 0);
  }
}

} // namespace
} // namespace qjeng
