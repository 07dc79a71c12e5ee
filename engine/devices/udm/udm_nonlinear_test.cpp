// Nonlinear user-defined models through the bridge: a diode against the Bessel expansion of its
// current, a linear two-port against its admittance and charge, its conversion and noise matrices,
// a DC sweep into the display records, the services' refusals and misbehaving models.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/current_element.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/testing/dev_testkit.h"
#include "engine/devices/testing/display_vectors_double.h"
#include "engine/devices/udm/udm_loader.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/devices/udm/udm_services.h"
#include "engine/devices/udm_hb.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using C = std::complex<double>;

constexpr double kFreq = 1e9;
constexpr double kIs = 1e-14;
constexpr double kVt = 0.025;
constexpr double kG = 0.02;
constexpr double kCap = 1e-12;
constexpr double kNoise = 9e-20; // a constant noise waveform: its root 3e-10 at line 0

UdmServiceTable gSvc{};
std::function<int()> gBody; // what the probe models do

int Diode() {
  const int n = gSvc.HudmGetNSamplePts();
  const double *v = gSvc.HudmGetV(1);
  std::vector<double> i(static_cast<size_t>(n)), g(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    i[static_cast<size_t>(k)] = kIs * std::expm1(v[k] / kVt);
    g[static_cast<size_t>(k)] = kIs / kVt * std::exp(v[k] / kVt);
  }
  gSvc.HudmSetI(1, i.data());
  gSvc.HudmSetdIdV(1, 1, g.data());
  return 0;
}

// I = g V and Q = c V at each port, with a constant noise waveform on each diagonal entry.
int LinearPair() {
  const int n = gSvc.HudmGetNSamplePts();
  const std::vector<double> g(static_cast<size_t>(n), kG), c(static_cast<size_t>(n), kCap);
  for (int a = 1; a <= 2; ++a) {
    const double *v = gSvc.HudmGetV(a);
    std::vector<double> i(v, v + n), q(v, v + n), s(static_cast<size_t>(n), kNoise);
    for (int k = 0; k < n; ++k) {
      i[static_cast<size_t>(k)] *= kG;
      q[static_cast<size_t>(k)] *= kCap;
    }
    gSvc.HudmSetI(a, i.data());
    gSvc.HudmSetQ(a, q.data());
    gSvc.HudmSetdIdV(a, a, g.data());
    gSvc.HudmSetdQdV(a, a, c.data());
    gSvc.HudmSetNLNmat(a, a, s.data());
  }
  return 0;
}

int Probe() { return gBody ? gBody() : 0; }
int Fails() { return 1; }
int Throws() { throw std::runtime_error("model failure"); }
int SetsY() { return gSvc.HudmSetYmat(1, 1, 1.0, 0.0), 0; }

void *TestSlot(const char *name) {
#define UDM_TEST_SLOT_(n)                                                                                    \
  if (std::string_view(name) == #n)                                                                          \
    return &gSvc.n;
  UDM_SERVICE_LIST(UDM_TEST_SLOT_)
#undef UDM_TEST_SLOT_
  return nullptr;
}

ModelTableRow Row(const char *name, int (*f)(), int32_t terminals) {
  static const char *kPorts[] = {"", "a", "a,b", "a,b,c", "a,b,c,d", "a,b,c,d,e"};
  static const char *kVolts[] = {"", "", "ab", "ab,bc", "ab,bc,cd", "ab,bc,cd,de"};
  return {"Nonlinear", name, f, terminals, 0, 0, 0, kPorts[terminals], kVolts[terminals], ""};
}

// Loads each device's element: the model's type code as the current element.
class UdmElements final : public DeviceElementSource {
public:
  int32_t type = 0;
  bool Load(int32_t) override {
    common::ResetCurrentElement();
    common::currentElement().ElmType = type;
    common::currentElement().ElmVariant = 1;
    return true;
  }
  double Ambient(int32_t &status) override {
    status = 0;
    return 298.0;
  }
};

class NonlinearModels : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ResetElementTypes();
    UdmResetRegistry();
    ASSERT_TRUE(UdmBindServices(TestSlot));
    const ModelTableRow rows[] = {
        Row("UDIODE", Diode, 2),   Row("ULIN", LinearPair, 3), Row("UPROBE1", Probe, 2),
        Row("UPROBE2", Probe, 3),  Row("UPROBE4", Probe, 5),   Row("UFAILS", Fails, 2),
        Row("UTHROWS", Throws, 2), Row("USETSY", SetsY, 2),    ModelTableRow{},
    };
    ASSERT_EQ(UdmLoadTable(rows, std::size(rows), "test.so", UdmReport{}), 8);
  }
  static void TearDownTestSuite() {
    ResetElementTypes();
    UdmResetRegistry();
    ResetUserFamilies();
  }
  void SetUp() override {
    SetDeviceElementSource(&elements_);
    nlDevTab().count = 2;
    nlDevTab().family = {kFirstUserFamily, kFirstUserFamily};
    int32_t status = 0;
    UdmNewSpecList(status);
  }
  void TearDown() override {
    SetDeviceElementSource(nullptr);
    nlDevTab() = NlDevTab{};
    analysisFlags() = AnalysisFlags{};
    common::spectrumPlan() = common::SpectrumPlan{};
    gBody = nullptr;
    int32_t status = 0;
    UdmFreeSpecList(status);
    UdmFreeDCList(status);
    nlckt_reset(0, status);
    devtest::displayRecords() = {};
  }
  // The devices are of the named model, with P ports.
  void Use(std::string_view keyword, int32_t P) {
    elements_.type = FindElmType(keyword);
    ResetUserFamilies();
    SetUserFamily(1, P, elements_.type);
  }
  // Device 1 evaluated with port i on harmonic-balance port i: status.
  int32_t Evaluate(int32_t P) {
    std::vector<int32_t> table(static_cast<size_t>(P * kUdmPortTableRow));
    for (int32_t i = 1; i <= P; ++i)
      table[static_cast<size_t>((i - 1) * kUdmPortTableRow)] = i;
    const int32_t L = common::spectrumPlan().G;
    std::vector<double> omega(static_cast<size_t>(L + 1));
    for (int32_t k = 0; k <= L; ++k)
      omega[static_cast<size_t>(k)] = LineAngularFrequency(k);
    int32_t status = 99;
    UdmEvalHB(1, P, table, common::spectrumPlan().H, L, voltages_, currents_, omega, status);
    return status;
  }
  static std::string KeyText(int32_t key) { return common::errmsg_text(key); }

  UdmElements elements_;
  PortSpectrumSet voltages_, currents_;
  common::MessageCapture capture_;
};

// e^(x cos t) = I0(x) + 2 sum Ik(x) cos kt: the diode's current on V0 + V1 cos wt.
TEST_F(NonlinearModels, DiodeFollowsTheBesselExpansion) {
  Use("udiode", 1);
  ASSERT_EQ(devtest::OneTone(kFreq, 7), 32);
  SetFlag(analysisFlags().DeviceDerivMode, true);
  const double V0 = 0.5, V1 = 0.02, x = V1 / kVt;
  voltages_.at(1).dc = V0;
  voltages_.at(1).line(1) = V1;
  ASSERT_EQ(Evaluate(1), 0) << capture_.texts();
  const double e = std::exp(V0 / kVt);
  const double dc = -kIs * (e * std::cyl_bessel_i(0.0, x) - 1.0);
  EXPECT_NEAR(currents_.at(1).dc, dc, 1e-10 * std::abs(dc));
  for (int32_t k = 1; k <= 4; ++k) {
    const double want = -2.0 * kIs * e * std::cyl_bessel_i(static_cast<double>(k), x);
    EXPECT_NEAR(std::abs(currents_.at(1).line(k) - C(want)), 0.0, 1e-10 * std::abs(want)) << k;
  }
  const UdmSpecRec *rec = UdmFindSpecRec(1);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->L, 14);
  for (int32_t l : {-2, -1, 0, 1, 2}) {
    const double g = kIs / kVt * e * std::cyl_bessel_i(static_cast<double>(std::abs(l)), x);
    EXPECT_NEAR(std::abs(rec->line(rec->Y[0], l) - C(g)), 0.0, 1e-10 * g) << l;
  }
  EXPECT_EQ(rec->line(rec->Y[0], 15), C()) << "beyond the grid";
  EXPECT_EQ(UdmCurModel(), nullptr) << "the evaluation ends its call";
}

// I = g V, Q = c V: Y spectra g at line 0 only, port current line 1 -(g + j w c) V1, the
// conversion matrix diag(g + j f(m) c) and a noise source matrix that is block-diagonal.
TEST_F(NonlinearModels, LinearTwoPortAdmittanceConversionAndNoise) {
  Use("ulin", 2);
  ASSERT_GT(devtest::OneTone(kFreq, 2), 0);
  SetFlag(analysisFlags().DeviceDerivMode, true);
  SetFlag(analysisFlags().devNoisePass, true);
  const C V1(0.1, -0.05);
  voltages_.at(1).line(1) = V1;
  voltages_.at(2).dc = 0.3;
  ASSERT_EQ(Evaluate(2), 0) << capture_.texts();
  const double w = 2.0 * common::kPi * kFreq;
  EXPECT_NEAR(std::abs(currents_.at(1).line(1) + (kG + C(0.0, w * kCap)) * V1), 0.0, 1e-12);
  EXPECT_NEAR(currents_.at(2).dc, -kG * 0.3, 1e-15);
  const UdmSpecRec *rec = UdmFindSpecRec(1);
  ASSERT_NE(rec, nullptr);
  for (int32_t l = -rec->L; l <= rec->L; ++l) {
    EXPECT_NEAR(std::abs(rec->line(rec->Y[0], l) - C(l == 0 ? kG : 0.0)), 0.0, 1e-15) << l;
    EXPECT_NEAR(std::abs(rec->line(rec->Y[1], l)), 0.0, 1e-15) << l;
  }

  // Three sidebands -1, 0, 1 of a 1 GHz tone: R(m, n) = line m - n.
  constexpr int32_t S = 3;
  const std::vector<double> f = {-kFreq, 1e3, kFreq};
  std::vector<int32_t> R(S * S);
  for (int32_t m = 0; m < S; ++m)
    for (int32_t n = 0; n < S; ++n)
      R[static_cast<size_t>(m + S * n)] = m - n;
  const int32_t ld = 4 * S;
  std::vector<C> unit(static_cast<size_t>(ld * ld)), conv(unit.size()), src(unit.size());
  int32_t status = 99;
  UdmNoiseConv(1, f, unit, conv, R, S, rec->L, status);
  ASSERT_EQ(status, 0);
  for (int32_t r = 0; r < 2 * S; ++r)
    for (int32_t c = 0; c < 2 * S; ++c) {
      const bool diagonal = r == c;
      const C want = diagonal ? kG + C(0.0, f[static_cast<size_t>(c / 2)] * kCap) : C();
      EXPECT_NEAR(std::abs(conv[static_cast<size_t>(r + ld * c)] - want), 0.0, 1e-15) << r << " " << c;
      EXPECT_EQ(unit[static_cast<size_t>(r + ld * c)], C(diagonal ? 1.0 : 0.0)) << r << " " << c;
    }
  UdmNoiseSrc(1, R, S, rec->L, f, src);
  // From a record of a later device, into that device's own block: the same matrix at its start.
  UdmSpecRec later = *rec;
  later.device = 3;
  std::vector<C> own(unit.size());
  UdmNoiseSrc(&later, R, S, rec->L, f, own);
  const double power = std::sqrt(kNoise) * std::sqrt(kNoise);
  for (int32_t r = 0; r < 2 * S; ++r)
    for (int32_t c = 0; c < 2 * S; ++c)
      for (const std::vector<C> *block : {&src, &own})
        EXPECT_NEAR(std::abs((*block)[static_cast<size_t>(r + ld * c)] - C(r == c ? power : 0.0)), 0.0, 1e-30)
            << r << " " << c;
}

// The services' checks: refusals with their keys and arguments, in-place roots, one-port entries.
TEST_F(NonlinearModels, ServicesRefuseAndStore) {
  ASSERT_GT(devtest::OneTone(kFreq, 1), 0);
  const int n = devtest::Samples();
  std::vector<double> values(static_cast<size_t>(n), 1.0);
  int got = 7;

  // Without an instance every store is refused silently and nothing is wanted.
  EXPECT_EQ(gSvc.HudmSetI(1, values.data()), -1);
  EXPECT_EQ(gSvc.HudmGetV(1), nullptr);
  EXPECT_EQ(gSvc.HudmNeedDeriv(), 0);
  EXPECT_EQ(gSvc.HudmSetIV1(1, values.data()), -1);
  EXPECT_TRUE(capture_.records().empty()) << capture_.texts();

  Use("uprobe2", 2);
  const double *v3 = &values[0];
  gBody = [&] {
    v3 = gSvc.HudmGetV(3);
    got = gSvc.HudmSetI(3, values.data());
    return 0;
  };
  ASSERT_EQ(Evaluate(2), 0);
  EXPECT_EQ(v3, nullptr);
  EXPECT_EQ(got, -1);
  EXPECT_NE(capture_.texts().find(KeyText(mk::kUdmIPort).substr(0, 9)), std::string::npos)
      << capture_.texts();
  EXPECT_NE(capture_.texts().find("port 3 lies outside the model's ports 1 to 2"), std::string::npos);

  // Derivatives off: the derivative store is not checked at all.
  capture_.clear();
  gBody = [&] { return got = gSvc.HudmSetdIdV(5, 5, nullptr), 0; };
  ASSERT_EQ(Evaluate(2), 0);
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(capture_.records().empty()) << capture_.texts();

  // Noise wanted without derivatives: the spectra have no place, the call changes nothing.
  SetFlag(analysisFlags().devNoisePass, true);
  std::vector<double> s(static_cast<size_t>(n), 0.0);
  s[0] = 4.0;
  s[1] = 9.0;
  s[2] = -16.0;
  gBody = [&] { return got = gSvc.HudmSetNLNmat(1, 2, s.data()), 0; };
  ASSERT_EQ(Evaluate(2), 0);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(s[2], -16.0);

  // Noise wanted: the samples become the roots of their magnitudes.
  SetFlag(analysisFlags().DeviceDerivMode, true);
  gBody = [&] { return got = gSvc.HudmSetNLNmat(1, 2, s.data()), 0; };
  ASSERT_EQ(Evaluate(2), 0);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(s[0], 2.0);
  EXPECT_EQ(s[1], 3.0);
  EXPECT_EQ(s[2], 4.0);
  EXPECT_NEAR(UdmFindSpecRec(1)->line(UdmFindSpecRec(1)->noise[1], 0).real(), 9.0 / n, 1e-12);

  // A one-port device keeps its noise in entry (2, 2) and its flicker in entry 2; port 2 is not its.
  Use("uprobe1", 1);
  std::vector<double> noise(static_cast<size_t>(n), 4.0), flicker(static_cast<size_t>(n), 9.0);
  int iv2 = 7;
  gBody = [&] {
    got = gSvc.HudmSetNLNmat(1, 1, noise.data()) + gSvc.HudmSetKFlicker(1, flicker.data());
    iv2 = gSvc.HudmSetIV2(1, values.data());
    return 0;
  };
  capture_.clear();
  ASSERT_EQ(Evaluate(1), 0);
  EXPECT_EQ(got, 0);
  const UdmSpecRec *rec = UdmFindSpecRec(1);
  ASSERT_NE(rec, nullptr);
  EXPECT_NEAR(rec->line(rec->noise[3], 0).real(), 2.0, 1e-12);
  EXPECT_EQ(rec->line(rec->noise[0], 0), C());
  EXPECT_NEAR(rec->line(rec->flicker[1], 0).real(), 3.0, 1e-12);
  EXPECT_EQ(iv2, -1);
  EXPECT_NE(capture_.texts().find("the model has 1 port, so port 2 cannot be swept"), std::string::npos)
      << capture_.texts();
}

// A model that fails, throws or sets linear entries: status -1, no message of the bridge, the
// instance released; a refusal left by a linear model does not fail the next call.
TEST_F(NonlinearModels, MisbehavingModelsFailTheEvaluation) {
  ASSERT_GT(devtest::OneTone(kFreq, 1), 0);
  for (const char *keyword : {"ufails", "uthrows", "usetsy"}) {
    capture_.clear();
    Use(keyword, 1);
    EXPECT_EQ(Evaluate(1), -1) << keyword;
    EXPECT_TRUE(capture_.records().empty()) << keyword << capture_.texts();
    EXPECT_EQ(gSvc.HudmGetV(1), nullptr) << keyword;
    EXPECT_EQ(UdmCurModel(), nullptr) << keyword;
  }
  udmRegistry().refusals = 1;
  Use("uprobe1", 1);
  EXPECT_EQ(Evaluate(1), 0);
  // No model registered under the family's code.
  ResetUserFamilies();
  SetUserFamily(1, 1, 9999);
  EXPECT_EQ(Evaluate(1), -1);
}

// The DC sweep of a two-port: 3 x 4 points, V2 fastest, into the state block and the display
// records; a device sharing the block writes it again without calling the model.
TEST_F(NonlinearModels, DcSweepOfATwoPort) {
  int32_t status = 0;
  nlckt_reset(1, status);
  nlckt_new_circuit(status);
  ASSERT_NE(nlStore(), nullptr);
  auto &devices = nlStore()->circuits.back()->devices;
  devices.resize(2);
  devices[0].position = devices[1].position = 40;
  Use("uprobe2", 2);
  std::vector<std::pair<double, double>> calls;
  gBody = [&] {
    if (gSvc.HudmNeedDCIV() == 1) {
      const double l1[] = {0.0, 0.5, 1.0}, l2[] = {1.0, 2.0, 3.0, 4.0};
      return gSvc.HudmSetIV1(3, l1) + gSvc.HudmSetIV2(4, l2);
    }
    const double v1 = gSvc.HudmGetV(1)[0], v2 = gSvc.HudmGetV(2)[0];
    calls.emplace_back(v1, v2);
    const double i1 = v1 * v2, i2 = -v2;
    return gSvc.HudmSetI(1, &i1) + gSvc.HudmSetI(2, &i2);
  };
  UdmEvalDC(7, 1, kFirstUserFamily, 2, status);
  ASSERT_EQ(status, 0) << capture_.texts();
  ASSERT_EQ(calls.size(), 12u);
  const auto &records = devtest::displayRecords().records;
  ASSERT_EQ(records.size(), 13u);
  EXPECT_EQ(records[0].ints, (std::vector<int32_t>{12, 2, 3, 4}));
  for (size_t p = 0; p < 12; ++p) {
    const double v1 = 0.5 * static_cast<double>(p / 4), v2 = 1.0 + static_cast<double>(p % 4);
    EXPECT_EQ(calls[p], std::make_pair(v1, v2)) << p;
    EXPECT_EQ(records[p + 1].reals, (std::vector<double>{v1, v2, v1 * v2, -v2})) << p;
  }
  calls.clear();
  devtest::displayRecords() = {};
  nlDevTab().family = {kFirstUserFamily, kFirstUserFamily};
  UdmEvalDC(7, 2, kFirstUserFamily, 2, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(calls.size(), 0u) << "the shared block is written as it stands";
  ASSERT_EQ(records.size(), 13u);
  EXPECT_EQ(records[0].ints, (std::vector<int32_t>{12, 2, 3, 4}));
  EXPECT_EQ(records[12].reals, (std::vector<double>{1.0, 4.0, 4.0, -4.0}));

  // A sweep of 1e5 x 1e5 points cannot have its block: refused before the model runs on a point.
  devices.resize(3);
  devices[2].position = 41;
  nlDevTab().family = {kFirstUserFamily, kFirstUserFamily, kFirstUserFamily};
  nlDevTab().count = 3;
  const std::vector<double> wide(100000, 0.5);
  gBody = [&] {
    if (gSvc.HudmNeedDCIV() == 1)
      return gSvc.HudmSetIV1(100000, wide.data()) + gSvc.HudmSetIV2(100000, wide.data());
    calls.emplace_back(0.0, 0.0);
    return 0;
  };
  capture_.clear();
  UdmEvalDC(7, 3, kFirstUserFamily, 2, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(calls.empty());
  EXPECT_NE(capture_.texts().find(KeyText(mk::kDmNoMemory)), std::string::npos) << capture_.texts();
}

// Registration made the first two nonlinear models device families 25 and 26; a circuit line of one
// is read with its registered list, counted as a device and kept in the nonlinear store.
TEST_F(NonlinearModels, ElementLinesBecomeDevices) {
  ResetUserFamilies();
  UdmResetRegistry();
  ResetElementTypes();
  const ModelTableRow rows[] = {Row("UDIODE", Diode, 2), Row("ULIN", LinearPair, 3), ModelTableRow{}};
  ASSERT_EQ(UdmLoadTable(rows, std::size(rows), "test.so", UdmReport{}), 2);
  EXPECT_EQ(DevFamilyOf(FindElmType("udiode"), 1), kFirstUserFamily);
  EXPECT_EQ(DevFamilyOf(FindElmType("ulin"), 1), kFirstUserFamily + 1);
  EXPECT_EQ(devFamilyTable().row(kFirstUserFamily + 1).unknowns, 2);
  const auto r =
      testing::LoadLines({"blk", "ulin 1 2 0 name=u1", "res 1 2 r=50", "top: 2por 1 2", "end"}, true);
  EXPECT_FALSE(r.has(common::msgkey::kNotAvailable)) << r.texts;
  EXPECT_EQ(cktState().deviceCount, 1) << r.texts;
  ASSERT_NE(nlStore(), nullptr);
  ASSERT_FALSE(nlStore()->circuits.empty());
  const auto &devices = nlStore()->circuits.front()->devices;
  ASSERT_EQ(devices.size(), 1u) << r.texts;
  EXPECT_EQ(devices[0].nodeCount, 3);
  SetUpTestSuite(); // the suite's models back
}

TEST_F(NonlinearModels, ListsAndComplexHelpers) {
  int32_t status = 0;
  UdmFreeSpecList(status);
  EXPECT_EQ(status, 0);
  UdmFreeSpecList(status);
  EXPECT_EQ(status, 1) << "no list";
  EXPECT_EQ(UdmFindSpecRec(1), nullptr);
  C r;
  CplxDiv(r, 1.0, 2.0, 3.0, -4.0);
  EXPECT_NEAR(std::abs(r - C(1.0, 2.0) / C(3.0, -4.0)), 0.0, 1e-15);
  CplxNeg(r, C(1.0, -2.0));
  EXPECT_EQ(r, C(-1.0, 2.0));
}

} // namespace
} // namespace qjeng
