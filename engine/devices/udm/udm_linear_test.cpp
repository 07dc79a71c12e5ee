// Linear user-defined models through the element dispatcher, the services they call (entries,
// refusals, errors, substrate and metal values) and the matrix conversion service.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/devices/udm/udm_loader.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/devices/udm/udm_services.h"
#include "engine/elements/elm_lib.h"
#include "engine/input/elements/element_types.h"
#include "engine/network/element_matrix.h"
#include "linephys/metals.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using C = std::complex<double>;

// Small model functions are registered like a library's and run through ElmLib, and the tests then
// read the element matrix, the error words and the captured messages. The suite's setup has to
// bind gSvc before anything runs, because the models and the conversion tests call the services
// through it. Evaluate builds a fresh current element and matrix for each run. Models report back
// through globals, which the tests preset to values that a run would change, so a model that was
// not called is noticed.
constexpr double kFreq = 1e9;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The test's own service variables, bound like a library's.
UdmServiceTable gSvc{};
int gLastSet = -7;          // what the last refused or accepted store returned
// These point into the registry's buffers and are not copies, so the tests compare them with null
// and do not read through them.
const double *gSubstrate{}; // what the substrate model saw
const double *gMetal{};

int Resistor() {
  const double y = 1.0 / gSvc.HudmGetModelParams()[0];
  gSvc.HudmSetYmat(1, 1, y, 0.0);
  gSvc.HudmSetYmat(2, 2, y, 0.0);
  gSvc.HudmSetYmat(1, 2, -y, 0.0);
  gSvc.HudmSetYmat(2, 1, -y, 0.0);
  // The row for this model declares no noise, so this odd value must be gone after the evaluation;
  // ResistorAndItsThermalNoise checks that.
  gSvc.HudmSetNmat(1, 1, 123.0, 4.0);
  return 0;
}
// The comma makes the model return 0 although the store was refused. The element's failure must
// therefore come from the refusal word and not from the model's result. The next three models work
// the same way.
int YZero() { return gLastSet = gSvc.HudmSetYmat(0, 1, 1.0, 0.0), 0; }
int YNan() { return gLastSet = gSvc.HudmSetYmat(1, 1, kNan, 0.0), 0; }
int NOut() { return gLastSet = gSvc.HudmSetNmat(9, 1, 1.0, 0.0), 0; }
int NNan() { return gLastSet = gSvc.HudmSetNmat(1, 1, 0.0, kNan), 0; }
int YInf() { return gLastSet = gSvc.HudmSetYmat(1, 1, std::numeric_limits<double>::infinity(), 0.0), 0; }
int Fails() {
  std::fesetround(FE_UPWARD); // the guard puts the caller's environment back
  return 1;
}
int Throws() { throw std::runtime_error("model failure"); }
// Entry (i, j) holds i + j·i as a complex number, so no two entries are equal and a swapped or
// shifted index would show.
int Wide() {
  for (int i = 1; i <= 23; ++i)
    for (int j = 1; j <= 23; ++j)
      if (gSvc.HudmSetYmat(i, j, i, j) != 0)
        return 1;
  return 0;
}
// The text is full of printf conversions, which would be altered or misread if it were ever used
// as a format.
int Complains() {
  gSvc.udmSendErrorMessage("50% %n %s");
  return 1;
}
int Substrate() {
  gSubstrate = gSvc.HudmGetSubstrateParams();
  gMetal = gSvc.HudmGetMetalParams();
  return 0;
}
// A lossless two-port: a series capacitor of 1 pF.
int Lossless() {
  // At 1 GHz this is 2π · 1e9 · 1e-12, about 6.28e-3 S. Y is purely imaginary, so thermal noise
  // derived from its real part is zero.
  const double b = 2.0 * common::kPi * gSvc.HudmGetFreq() * 1e-12;
  gSvc.HudmSetYmat(1, 1, 0.0, b);
  gSvc.HudmSetYmat(2, 2, 0.0, b);
  gSvc.HudmSetYmat(1, 2, 0.0, -b);
  gSvc.HudmSetYmat(2, 1, 0.0, -b);
  return 0;
}

// Plays the part of a library's symbol lookup: the macro compares the name with each service in
// the list and gives the address of the member of that name. Null for an unknown name would make
// the binding fail.
void *TestSlot(const char *name) {
#define UDM_TEST_SLOT_(n)                                                                                    \
  if (std::string_view(name) == #n)                                                                          \
    return &gSvc.n;
  UDM_SERVICE_LIST(UDM_TEST_SLOT_)
#undef UDM_TEST_SLOT_
  return nullptr;
}

ModelTableRow Row(const char *name, int (*f)(), int32_t ports, const char *params, int32_t sub = 0,
                  int32_t noise = 0) {
  // The values are matched to the row's fields by position; the zero and the two null pointers
  // stay the same for all models here.
  return {"Linear", name, f, ports, 0, sub, noise, nullptr, nullptr, params};
}

class LinearModels : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Element types and models live in registries shared by the whole process, so the suite starts
    // from empty ones and empties them again at the end.
    ResetElementTypes();
    UdmResetRegistry();
    ASSERT_TRUE(UdmBindServices(TestSlot));
    const ModelTableRow rows[] = {
        Row("URES", Resistor, 2, "R=50"),    Row("UYZERO", YZero, 2, ""),
        Row("UYNAN", YNan, 2, ""),           Row("UNOUT", NOut, 2, "", 0, 1),
        Row("UNNAN", NNan, 2, "", 0, 1),     Row("UYINF", YInf, 1, ""),
        Row("UFAILS", Fails, 1, ""),         Row("UTHROW", Throws, 1, ""),
        Row("UWIDE", Wide, 23, "", 0, 1),    Row("UMSG", Complains, 2, "R=50"),
        Row("USUB", Substrate, 2, "A=1", 1), Row("UNOSUB", Substrate, 2, "A=1"),
        Row("ULOSSLES", Lossless, 2, ""),    ModelTableRow{},
    };
    // Fourteen rows are passed, the last one empty, and thirteen are expected to load.
    ASSERT_EQ(UdmLoadTable(rows, std::size(rows), "test.so", UdmReport{}), 13);
  }
  static void TearDownTestSuite() {
    ResetElementTypes();
    UdmResetRegistry();
  }

  // Evaluates one element of the keyword at 1 GHz and 298 K with the parameter values.
  static void Evaluate(std::string_view keyword, int32_t nodes, std::vector<float> params = {}) {
    common::ResetCurrentElement();
    auto &e = common::currentElement();
    e.ElmType = FindElmType(keyword);
    // Parameters follow the nodes in ElmPar, so with two nodes the first parameter is at index 2.
    e.ElmFirstPar = nodes;
    for (int32_t i = 0; i < nodes; ++i)
      e.ElmNode[static_cast<size_t>(i)] = i + 1;
    for (size_t k = 0; k < params.size(); ++k)
      e.ElmPar[static_cast<size_t>(nodes) + k] = params[k];
    e.ElmFreq = static_cast<float>(kFreq);
    e.ElmFreqD = kFreq;
    e.ElmOmega = 2.0 * common::kPi * kFreq;
    e.ElmTemp = 298.0f;
    // A cleared matrix keeps results of an earlier element from satisfying the checks of this one.
    elementMatrix() = ElementMatrix{};
    elementMatrix().nTerm = nodes;
    ElmLib();
    // Flushed here so that the messages have reached the capture when a test looks at it.
    common::msg_flush();
  }
  static std::string KeyText(int32_t key) { return common::errmsg_text(key); }
  // The texts that followed each other in the capture, in this order.
  bool InOrder(const std::vector<std::string> &parts) const {
    // Walks the records once and moves to the next part on each match. Other messages may lie
    // between, but one record can satisfy one part at most.
    size_t at = 0;
    for (const auto &r : capture_.records())
      if (at < parts.size() && r.text.find(parts[at]) != std::string::npos)
        ++at;
    return at == parts.size();
  }

  common::MessageCapture capture_;
};

TEST_F(LinearModels, ResistorAndItsThermalNoise) {
  Evaluate("ures", 2, {50.0f});
  ASSERT_EQ(common::errorWords().ErrFlag, 0) << capture_.texts();
  const ElementMatrix &em = elementMatrix();
  EXPECT_EQ(em.kind, 0);
  EXPECT_EQ(em.nTerm, 2);
  // 1/50 ohm gives 0.02 S, and at 298 K the noise entries are 298 · 0.02 = 5.96 with the signs of
  // Y.
  const double y[2][2] = {{0.02, -0.02}, {-0.02, 0.02}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      EXPECT_NEAR(std::abs(em.Y(i, j) - C(y[i - 1][j - 1])), 0.0, 1e-15);
      // Thermal noise of a resistor at 298 K: C = T Re Y, whatever the model wrote.
      EXPECT_NEAR(std::abs(em.C(i, j) - C(298.0 * y[i - 1][j - 1])), 0.0, 1e-12);
    }
  EXPECT_EQ(UdmCurModel(), nullptr) << "the evaluation ends its call";
}

TEST_F(LinearModels, LosslessModelIsNoiseless) {
  Evaluate("ulossles", 2);
  ASSERT_EQ(common::errorWords().ErrFlag, 0) << capture_.texts();
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      EXPECT_NEAR(std::abs(elementMatrix().C(i, j)), 0.0, 1e-12);
}

TEST_F(LinearModels, RefusedEntriesFailTheElement) {
  struct Case {
    const char *keyword;
    int32_t key;
  };
  for (const Case &c : {Case{"uyzero", mk::kUdmYIndex}, Case{"uynan", mk::kUdmYNaN},
                        Case{"unout", mk::kUdmNIndex}, Case{"unnan", mk::kUdmNNaN}}) {
    capture_.clear();
    gLastSet = -7;
    Evaluate(c.keyword, 2);
    EXPECT_EQ(gLastSet, 1) << c.keyword;
    EXPECT_EQ(common::errorWords().ErrFlag, 1) << c.keyword;
    // The particular reason is reported during the model call and the general refusal after it,
    // once the element has failed, hence the fixed order.
    EXPECT_TRUE(InOrder({KeyText(c.key), KeyText(mk::kUdmRefused)})) << c.keyword << "\n" << capture_.texts();
  }
}

TEST_F(LinearModels, FailuresExceptionsAndInfinities) {
  gLastSet = -7;
  Evaluate("uyinf", 1);
  EXPECT_EQ(gLastSet, 0) << "an infinite entry is stored";
  capture_.clear();
  Evaluate("ufails", 1);
  EXPECT_TRUE(capture_.contains(KeyText(mk::kUdmModelFailed)));
  // The model switched to upward rounding before it failed, so this shows that the environment is
  // restored on the failing path too.
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  capture_.clear();
  Evaluate("uthrow", 1);
  EXPECT_TRUE(capture_.contains(KeyText(mk::kUdmModelThrew)));
  EXPECT_EQ(common::errorWords().code, mk::kUdmModelThrew);
  // A good element after the failing ones: no error flag or refusal may be left over from them.
  Evaluate("ures", 2, {100.0f});
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_NEAR(elementMatrix().Y(1, 1).real(), 0.01, 1e-15);
}

// The largest order the entry setters accept. Exact comparison is right here, since small whole
// numbers are stored without rounding.
TEST_F(LinearModels, TwentyThreeTerminals) {
  Evaluate("uwide", 23);
  ASSERT_EQ(common::errorWords().ErrFlag, 0) << capture_.texts();
  for (int i = 1; i <= 23; ++i)
    for (int j = 1; j <= 23; ++j)
      ASSERT_EQ(elementMatrix().Y(i, j), C(i, j)) << i << "," << j;
}

TEST_F(LinearModels, ModelTextReachesTheHostVerbatim) {
  Evaluate("umsg", 2, {50.0f});
  EXPECT_TRUE(InOrder(
      {"50% %n %s", "Error from User Defined Model function when analyse element UMSG at frequency 1e+09Hz.",
       KeyText(mk::kUdmModelFailed)}))
      << capture_.texts();
}

// A microstrip-like substrate of kind 1 at position p of the compiled circuit, with a named copper
// layer of thickness t.
void PutSubstrate(int32_t p, float t, float spec = 0.0f) {
  auto &w = circuit().words;
  const auto put = [&](int32_t pos, float v) { w[static_cast<size_t>(pos - 1)] = v; };
  // Wipes what an earlier call left. The zero at p + 11 also matters: it ends the list of named
  // layers after the single one at p + 9.
  for (int32_t k = 0; k <= 24; ++k)
    put(p + k, 0.0f);
  put(p, 1.0f);
  put(p + 2, 0.025f); // h
  put(p + 4, 9.8f);   // er
  put(p + 5, 1.0f);   // hu
  put(p + 7, 0.001f); // tand
  put(p + 8, 1e-4f);  // rgh
  // A named metal is stored as a code whose bits are placed in a float word, which is how
  // fGetUDMSubValue finds it in the table.
  put(p + 9, std::bit_cast<float>(linephys::metalTable().codeBits(3)));
  put(p + 10, t);
  put(p + 15, 100.0f); // msat
  put(p + 16, 50.0f);  // mrem
  put(p + 17, 0.01f);  // tanm
  // Zero here leaves the named layer in force; any other value selects the direct form and the
  // layer is ignored.
  put(p + 18, spec);   // direct metal: rs, reference frequency, thickness
  put(p + 19, 2e9f);
  put(p + 20, 3e-5f);
}

TEST_F(LinearModels, SubstrateAndMetalValues) {
  constexpr int32_t kPos = 40000;
  const float t = 1e-4f;
  PutSubstrate(kPos, t);
  gSubstrate = gMetal = nullptr;
  std::vector<double> seen(13), metal(8);
  // The model sees the values only while it runs: copy them from inside through the pointers.
  Evaluate("usub", 2, {1.0f, static_cast<float>(kPos)});
  ASSERT_EQ(common::errorWords().ErrFlag, 0) << capture_.texts();
  ASSERT_NE(gSubstrate, nullptr);
  ASSERT_NE(gMetal, nullptr);

  // The same filling, read directly.
  std::vector<double> s(13), m(8);
  // Status starts at -1 to show that the function itself sets it to 0.
  int32_t kind = 1, pos = kPos, status = -1;
  fGetUDMSubValue(kind, pos, s, m, status, circuit().words);
  ASSERT_EQ(status, 0);
  // Slot 0 is the code for kind 1, and the rest follow the order of the values and not their
  // places in the circuit words. The float literals are needed because the words are floats:
  // 0.025f widened to double is not 0.025.
  const std::vector<double> expected = {3.0, 0.025f, 9.8f, 1.0, 0.001f, 100.0, 50.0, 0.01f};
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_DOUBLE_EQ(s[i], expected[i]) << "S" << i;
  EXPECT_EQ(m[0], 1.0);
  // 1e-4 m is about 1e6 angstrom, the unit in which Resis takes the thickness.
  double angstrom = static_cast<double>(t) * 1e10;
  double rho = 0.0;
  linephys::Resis(angstrom, 3, rho);
  EXPECT_DOUBLE_EQ(m[1], rho);
  EXPECT_NEAR(m[1], 1.68, 0.02) << "a thick copper layer has copper's bulk resistivity (micro-ohm cm)";
  EXPECT_DOUBLE_EQ(m[2], static_cast<double>(t));
  EXPECT_DOUBLE_EQ(m[7], static_cast<double>(1e-4f));

  // The direct form: rs, thickness and reference frequency.
  PutSubstrate(kPos, t, 0.05f);
  // The first call moved pos past the substrate data, so it is set back before the second one.
  fGetUDMSubValue(kind, pos = kPos, s, m, status, circuit().words);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(m[0], 2.0);
  EXPECT_DOUBLE_EQ(m[1], 0.05f);
  EXPECT_DOUBLE_EQ(m[2], 3e-5f);
  EXPECT_DOUBLE_EQ(m[3], 2e9f);

  // A named layer without thickness fails the element; nothing reaches the model.
  PutSubstrate(kPos, 0.0f);
  capture_.clear();
  gSubstrate = gMetal = nullptr;
  Evaluate("usub", 2, {1.0f, static_cast<float>(kPos)});
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_TRUE(capture_.contains(KeyText(mk::kMsMetalThickness))) << capture_.texts();
  // Still null, so the model was not called once the filling had failed.
  EXPECT_EQ(gSubstrate, nullptr);
  EXPECT_EQ(udmRegistry().substrate.size(), 0u);
}

TEST_F(LinearModels, NoSubstrateFlagNoValues) {
  // Preset to a non-null address, so that the nulls below can only have come from the services.
  gSubstrate = gMetal = reinterpret_cast<const double *>(&gLastSet);
  Evaluate("unosub", 2, {1.0f});
  EXPECT_EQ(gSubstrate, nullptr);
  EXPECT_EQ(gMetal, nullptr);
}

using Matrix = std::vector<UdmComplex>;

TEST_F(LinearModels, ConversionOfAReflectionMatrix) {
  // S11 = S22 = 1/3 at 50 ohms is a shunt conductance of (1 - s)/(1 + s)/50 = 0.01 S at each port.
  const Matrix s = {{1.0 / 3, 0}, {0, 0}, {0, 0}, {1.0 / 3, 0}};
  // Filled with -1, which is no expected result, so entries that were not written would stand out.
  Matrix y(4, {-1, -1});
  ASSERT_EQ(gSvc.HudmConvertSignalMatrix(2, kUdmScattering, kUdmAdmittance, s.data(), y.data(), nullptr), 0);
  const double want[] = {0.01, 0.0, 0.0, 0.01};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(y[k].re, want[k], 1e-15);
    EXPECT_NEAR(y[k].im, 0.0, 1e-15);
  }
  Matrix copy(4, {-1, -1});
  // Equal kinds take the plain copying path, without any conversion.
  ASSERT_EQ(gSvc.HudmConvertSignalMatrix(2, 3, 3, s.data(), copy.data(), nullptr), 0);
  EXPECT_EQ(copy[0].re, s[0].re);

  // A through connection has no admittance matrix: the service fails and leaves out alone.
  const Matrix thru = {{0, 0}, {1, 0}, {1, 0}, {0, 0}};
  Matrix out(4, {-1, -1});
  capture_.clear();
  EXPECT_EQ(gSvc.HudmConvertSignalMatrix(2, kUdmScattering, kUdmAdmittance, thru.data(), out.data(), nullptr),
            1);
  common::msg_flush();
  EXPECT_TRUE(capture_.contains("--Error in HudmConvertSignalMatrix function.")) << capture_.texts();
  for (const UdmComplex &v : out)
    EXPECT_EQ(v.re, -1.0);
}

TEST_F(LinearModels, ConversionRefusals) {
  // Sized so that even the order 381 (145161 entries) would stay within the 160000 available.
  Matrix in(400 * 400, {0.0, 0.0});
  Matrix out(in.size());
  // For a 2 x 2 this same index 3 is entry (2, 2), so the cases with a wrong kind also show that
  // kinds are checked before the entries.
  in[1 * 3 + 0].re = kNan; // row 2, column 1 of a 3 x 3
  struct Case {
    int n, from, to;
    int32_t key;
  };
  for (const Case &c : {Case{3, 1, 2, mk::kUdmConvChainOrder}, Case{0, 2, 3, mk::kUdmConvOrderLow},
                        Case{24, 2, 3, mk::kUdmConvOrderHigh}, Case{381, 2, 3, mk::kUdmConvOrderHigh},
                        Case{2, 0, 3, mk::kUdmConvFromKind}, Case{2, 2, 5, mk::kUdmConvToKind},
                        Case{3, 2, 3, mk::kUdmConvInRe}}) {
    capture_.clear();
    EXPECT_EQ(gSvc.HudmConvertSignalMatrix(c.n, c.from, c.to, in.data(), out.data(), nullptr), 1) << c.n;
    common::msg_flush();
    ASSERT_EQ(capture_.records().size(), 1u) << c.n << " " << capture_.texts();
    const std::string text = capture_.records()[0].text;
    const std::string format = KeyText(c.key);
    // Only the beginning is compared, because the arguments are filled in further along the text.
    EXPECT_EQ(text.substr(0, 40), format.substr(0, 40)) << text;
    if (c.key == mk::kUdmConvInRe) {
      EXPECT_NE(text.find("(2, 1)"), std::string::npos) << text;
    }
    if (c.key == mk::kUdmConvOrderHigh) {
      EXPECT_NE(text.find(std::to_string(c.n)), std::string::npos) << text;
    }
  }
  EXPECT_EQ(gSvc.HudmConvertSignalMatrix(2, 2, 3, nullptr, out.data(), nullptr), 1);
}

// Y -> S -> Y through the service returns Y for passive three-ports and complex references.
TEST_F(LinearModels, ConversionRoundTrip) {
  // A fixed seed makes the twenty trials the same on each run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 20; ++trial) {
    constexpr int n = 3;
    // Y = G + jB with G diagonally dominant (passive) and B symmetric.
    Matrix y(n * n);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c <= r; ++c) {
        // The diagonal is at least 0.05 and the two other entries of a row add up to at most 0.02
        // in size, which gives the dominance.
        const double g = r == c ? 0.05 + 0.02 * std::abs(u(rng)) : 0.01 * u(rng);
        const double b = 0.02 * u(rng);
        y[r * n + c] = y[c * n + r] = {g, b};
      }
    // Each port has its own reference, two of them complex, and both directions must use the same
    // set for Y to come back.
    const Matrix zref = {{50, 5}, {25, -3}, {75, 0}};
    Matrix s(n * n), back(n * n);
    ASSERT_EQ(
        gSvc.HudmConvertSignalMatrix(n, kUdmAdmittance, kUdmScattering, y.data(), s.data(), zref.data()), 0);
    ASSERT_EQ(
        gSvc.HudmConvertSignalMatrix(n, kUdmScattering, kUdmAdmittance, s.data(), back.data(), zref.data()),
        0);
    for (int k = 0; k < n * n; ++k) {
      EXPECT_NEAR(back[k].re, y[k].re, 1e-12) << trial;
      EXPECT_NEAR(back[k].im, y[k].im, 1e-12) << trial;
    }
  }
}

} // namespace
} // namespace qjeng
