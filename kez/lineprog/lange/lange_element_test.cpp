/*
 * Runs the coupler element on a small hand-made parameter store and checks its admittances, noise,
 * error keys and caching. The fixture fills and binds the store and sets the current element;
 * run() then clears the flag and the result block, calls Lang and returns the flag, after which a
 * test reads the shared block or the shared model. All of that state is global, so the fixture
 * resets the element and error words before and after each test. The static cache is not reset,
 * which is why the caching test counts solutions relative to a starting value.
 */
#include "kez/lineprog/lange/lange_element.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "common/current_element.h"
#include "common/linalg/small_matrix.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/coupled_line_admittance.h"
#include "linephys/lange_model.h"

namespace kez {
namespace {

namespace key = common::msgkey;
using Cplx = std::complex<double>;

// Positions count from 1, as the element reads them. The parameters occupy positions 10 to 30 and
// the substrate record 100 to 120, so they do not overlap.
constexpr int32_t kSub = 100;
constexpr int32_t kPar = 10;

// The four characters are stored as raw bits in a float word. The array size of 5 makes the
// compiler insist on names of exactly four characters, hence the padding blanks.
float metalWord(const char (&code)[5]) {
  std::array<char, 4> cell{};
  std::memcpy(cell.data(), code, 4);
  return std::bit_cast<float>(cell);
}

// A parameter store with one microstrip substrate at kSub and the element's parameters at kPar.
class LangeElement : public ::testing::Test {
protected:
  // The element sees the vector through a span, so a test may rewrite the store later without
  // binding it again, as long as it does not resize it.
  void SetUp() override {
    common::ResetCurrentElement();
    common::errorWords() = {};
    writeSubstrate(9.8f, 0.0f, "au  ");
    setParams({4, 40e-6f, 60e-6f, 3e-3f, 0, 0, 0, 0, 0, 45, 45, kSub});
    SetLangParamStore(store);
    at(6e9);
  }
  // The store ends with the fixture, so the element must not keep a view of it.
  void TearDown() override {
    SetLangParamStore({});
    common::ResetCurrentElement();
    common::errorWords() = {};
  }

  // The leading 1 is the microstrip kind that the element checks before it reads the rest of the
  // record.
  void writeSubstrate(float er, float tand, const char (&metal)[5]) {
    const std::vector<float> rec{1, 0, 0.635e-3f, 0, er, 0, 0, tand, 0, metalWord(metal), 3e-6f, 0,
                                 0, 0, 0,         0, 0,  0, 0, 0,    0};
    std::copy(rec.begin(), rec.end(), store.begin() + (kSub - 1));
  }
  // Clears 21 words first, so the 13 values of a variant 2 list leave nothing behind a later list
  // of 12.
  void setParams(std::vector<float> values) {
    std::fill(store.begin() + (kPar - 1), store.begin() + (kPar + 20), 0.0f);
    std::copy(values.begin(), values.end(), store.begin() + (kPar - 1));
  }
  // The angular frequency is set along with the frequency, because the bends read ElmOmega and the
  // rest of the element reads ElmFreqD.
  void at(double f, int32_t variant = 1) {
    common::CurrentElement &e = common::currentElement();
    e.ElmFreqD = f;
    e.ElmFreq = static_cast<float>(f);
    e.ElmOmega = 2 * common::kPi * f;
    e.ElmParPos = kPar;
    e.ElmVariant = variant;
    e.ElmTemp = 290;
    e.ElmType = kLangTypeCode;
  }
  // Lang puts back a flag that was set before it, so the flag is cleared here to make the returned
  // value this call's own. The cleared block shows whether the call wrote a result.
  int32_t run(int32_t instance = 1) {
    common::errorWords().ErrFlag = 0;
    lngYBlock() = LngYBlock{};
    Lang(instance);
    return common::errorWords().ErrFlag;
  }

  std::vector<float> store = std::vector<float>(200, 0.0f);
};

double maxAbs(const LngYBlock &b) {
  double m = 0;
  for (const Cplx &y : b.Y)
    m = std::max(m, std::abs(y));
  return m;
}

TEST_F(LangeElement, ZeroFrequencyJoinsTheStripGroups) {
  std::vector<int32_t> first(8), second(8);
  const std::vector<int32_t> map{11, 12, 13, 14};
  int32_t count = 0;
  // Terminals 1 to 4 map to nodes 11 to 14, so the pairs (1, 4) and (2, 3) must arrive as (11, 14)
  // and (12, 13).
  linephys::coupledLineTargets().pairs = {&count, 8, first, second, map};
  at(0);
  LngYBlock &b = lngYBlock();
  // Filled with non-zero values to prove that the zero-frequency branch clears Y itself.
  b.Y.fill(Cplx(7, 7));
  int32_t one = 1;
  Lang(one);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_EQ(maxAbs(b), 0.0);
  EXPECT_EQ(b.C, LngYBlock{}.C) << "no noise at zero frequency";
  ASSERT_EQ(count, 2);
  EXPECT_EQ(first[0], 11);
  EXPECT_EQ(second[0], 14);
  EXPECT_EQ(first[1], 12);
  EXPECT_EQ(second[1], 13);
  EXPECT_EQ(common::currentElement().ElmTermCount, 4);
  // The targets point at local variables of this test and must be released before they go out of
  // scope.
  linephys::coupledLineTargets().pairs = {};
}

// Each case spoils one value of a set that otherwise passes, so the expected key can come from one
// check only. Strip counts 1 and 9 and instances 0 and 11 lie just outside their ranges, and the
// wire case has SEP equal to D, which is already too close.
TEST_F(LangeElement, ChecksInTheirOrder) {
  struct Case {
    const char *what;
    std::vector<float> params;
    int32_t variant;
    int32_t instance;
    int32_t key;
  };
  const std::vector<Case> cases{
      {"variant 3", {4, 40e-6f, 60e-6f, 3e-3f, 0, 0, 0, 0, 0, 45, 45, kSub}, 3, 1, key::kLngElmVariant},
      {"one strip", {1, 40e-6f, 60e-6f, 3e-3f, 0, 0, 0, 0, 0, 45, 45, kSub}, 1, 1, key::kLngElmStrips},
      {"nine strips", {9, 40e-6f, 60e-6f, 3e-3f, 0, 0, 0, 0, 0, 45, 45, kSub}, 1, 1, key::kLngElmStrips},
      {"length over 1 m", {4, 40e-6f, 60e-6f, 1.5f, 0, 0, 0, 0, 0, 45, 45, kSub}, 1, 1, key::kLngElmLength},
      {"wires too close",
       {4, 40e-6f, 60e-6f, 3e-3f, 2, 25e-6f, 25e-6f, 0, 0, 45, 45, kSub},
       1,
       1,
       key::kLngElmWireSep},
      {"A1 of 0", {4, 40e-6f, 60e-6f, 3e-3f, 0, 0, 0, 0, 0, 0, 45, kSub}, 1, 1, key::kLngElmAngle},
      {"A2 of 90", {4, 40e-6f, 60e-6f, 3e-3f, 0, 0, 0, 0, 0, 45, 90, kSub}, 1, 1, key::kLngElmAngle},
      {"substrate of kind 2",
       {4, 40e-6f, 60e-6f, 3e-3f, 0, 0, 0, 0, 0, 45, 45, kSub + 30},
       1,
       1,
       key::kLngElmSubKind},
      {"instance 0", {4, 40e-6f, 60e-6f, 3e-3f, 0, 0, 0, 0, 0, 45, 45, kSub}, 1, 0, key::kLngElmInstance},
      {"instance 11", {4, 40e-6f, 60e-6f, 3e-3f, 0, 0, 0, 0, 0, 45, 45, kSub}, 1, 11, key::kLngElmInstance},
      {"variant 2 without F",
       {4, 40e-6f, 60e-6f, 90, 0, 0, 0, 0, 0, 0, 45, 45, kSub},
       2,
       1,
       key::kLngElmLength},
  };
  // A record start of kind 2 at position 130, clear of the good substrate.
  store[kSub + 30 - 1] = 2;
  for (const Case &c : cases) {
    common::MessageCapture capture;
    setParams(c.params);
    at(6e9, c.variant);
    EXPECT_EQ(run(c.instance), kLangTypeCode) << c.what;
    EXPECT_EQ(common::errorWords().code, c.key) << c.what;
    EXPECT_EQ(maxAbs(lngYBlock()), 0.0) << c.what << ": nothing written";
    ASSERT_FALSE(capture.records().empty());
    EXPECT_EQ(common::messageContext().currentRoutine, "Lang") << c.what;
  }
  // A substrate whose permittivity is out of range cannot be read.
  writeSubstrate(0.5f, 0.0f, "au  ");
  // The last case left a variant 2 list in the store, so the good parameters are put back and only
  // the permittivity is wrong.
  setParams({4, 40e-6f, 60e-6f, 3e-3f, 0, 0, 0, 0, 0, 45, 45, kSub});
  at(6e9);
  EXPECT_EQ(run(), kLangTypeCode);
  EXPECT_EQ(common::errorWords().code, key::kLngElmSubstrate);
}

TEST_F(LangeElement, EightStripsAreTheLargestStaticSystem) {
  setParams({8, 40e-6f, 60e-6f, 3e-3f, 0, 0, 0, 0, 0, 45, 45, kSub});
  EXPECT_EQ(run(2), 0);
  EXPECT_GT(maxAbs(lngYBlock()), 0.0);
}

// S from Y: S = (I - Zl Y)(I + Zl Y)^-1, with Zl the reference the element used.
std::array<Cplx, 16> sFromY(LngYBlock &b, double Zl) {
  // Undoes the element's conversion from S to Y. For a single port with S = 0.5, Zl * Y is 1/3,
  // and (1 - 1/3) / (1 + 1/3) gives 0.5 again.
  std::vector<Cplx> a(16), inv(16), num(16), s(16);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) {
      const Cplx id = i == j ? 1.0 : 0.0;
      a[static_cast<std::size_t>((i - 1) + 4 * (j - 1))] = id + Zl * b.y(i, j);
      num[static_cast<std::size_t>((i - 1) + 4 * (j - 1))] = id - Zl * b.y(i, j);
    }
  common::ZInvLU(4, 4, a, inv);
  common::ZMMul(4, num, inv, s);
  std::array<Cplx, 16> out{};
  std::copy(s.begin(), s.end(), out.begin());
  return out;
}

TEST_F(LangeElement, AdmittanceIsReciprocalAndShowsTheCouplerPattern) {
  // Three wires, mitred bends and unequal angles, together with a lossy substrate.
  setParams({4, 40e-6f, 60e-6f, 3e-3f, 3, 25e-6f, 75e-6f, 0, 2, 45, 60, kSub});
  writeSubstrate(9.8f, 0.001f, "au  ");
  ASSERT_EQ(run(), 0);
  LngYBlock &b = lngYBlock();
  const double scale = maxAbs(b);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      EXPECT_LE(std::abs(b.y(i, j) - b.y(j, i)), 1e-6 * scale) << i << "," << j;
  // Passive and lossy: the noise matrix is Hermitian with a positive diagonal.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_GT(b.c(i, i).real(), 0.0);
    for (int j = 1; j <= 4; ++j)
      EXPECT_LE(std::abs(b.c(i, j) - std::conj(b.c(j, i))), 1e-9 * std::abs(b.c(1, 1)));
  }
  // The model still holds the values of the last run, so its Zl is the reference that Y was made
  // with.
  const auto S = sFromY(b, linephys::lngModel().Zl);
  auto s = [&](int i, int j) { return S[static_cast<std::size_t>((i - 1) + 4 * (j - 1))]; };
  // Row of the first column that must equal s(i, j). For s(2, 3) the entry is 4, so it is compared
  // with s(4, 1).
  static constexpr int kPattern[4][4] = {{1, 2, 3, 4}, {2, 1, 4, 3}, {3, 4, 1, 2}, {4, 3, 2, 1}};
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      EXPECT_LE(std::abs(s(i, j) - s(kPattern[i - 1][j - 1], 1)), 1e-4) << i << "," << j;
  // Coupled (port 2) and through (port 4) share the power near the design frequency.
  EXPECT_GT(std::abs(s(2, 1)), 0.4);
  // An even split of the power would give 0.707 for each of the two.
  EXPECT_GT(std::abs(s(4, 1)), 0.4);
}

// Without loss Y is purely imaginary, so C, the temperature times its real part, must vanish too.
// The second bound carries the factor 290 for the temperature set by at().
TEST_F(LangeElement, LosslessElementMakesNoNoise) {
  writeSubstrate(9.8f, 0.0f, "sc  ");
  ASSERT_EQ(run(), 0);
  LngYBlock &b = lngYBlock();
  const double scale = maxAbs(b);
  for (const Cplx &y : b.Y)
    EXPECT_LE(std::fabs(y.real()), 1e-6 * scale);
  for (const Cplx &c : b.C)
    EXPECT_LE(std::abs(c), 1e-6 * 290 * scale);
}

TEST_F(LangeElement, StaticSolutionIsCachedPerInstance) {
  // Instances 3 and 4 are used by no other test here, so their slots do not already hold a
  // solution from one.
  const int64_t start = linephys::lngStaticCount();
  ASSERT_EQ(run(3), 0);
  at(7e9);
  ASSERT_EQ(run(3), 0);
  EXPECT_EQ(linephys::lngStaticCount(), start + 1) << "a second frequency reuses the static solution";
  setParams({4, 45e-6f, 60e-6f, 3e-3f, 0, 0, 0, 0, 0, 45, 45, kSub});
  ASSERT_EQ(run(3), 0);
  EXPECT_EQ(linephys::lngStaticCount(), start + 2) << "a changed W solves again";
  ASSERT_EQ(run(4), 0);
  EXPECT_EQ(linephys::lngStaticCount(), start + 3) << "another instance has its own slot";
}

TEST_F(LangeElement, ElectricalLengthGivesTheSameCouplerAsItsLength) {
  setParams({4, 40e-6f, 60e-6f, 90, 5e9f, 0, 0, 0, 0, 0, 45, 45, kSub});
  at(6e9, 2);
  ASSERT_EQ(run(5), 0);
  // Copied by value, because the second run overwrites the shared block.
  const LngYBlock byAngle = lngYBlock();
  const double lengthIn = linephys::lngModel().L;
  EXPECT_GT(lengthIn, 0.0);
  // The length found from 90 degrees at 5 GHz, turned from inches back to metres. Both runs
  // evaluate at 6 GHz, so they agree only if E was converted at F and not at the operating
  // frequency.
  setParams({4, 40e-6f, 60e-6f, static_cast<float>(lengthIn * 0.0254), 0, 0, 0, 0, 0, 45, 45, kSub});
  at(6e9, 1);
  ASSERT_EQ(run(5), 0);
  const LngYBlock &byLength = lngYBlock();
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_LE(std::abs(byAngle.Y[i] - byLength.Y[i]), 1e-4 * std::abs(byAngle.Y[i]) + 1e-9) << i;
}

TEST_F(LangeElement, TaperSegmentsAndBends) {
  EXPECT_EQ(LngTaperSegments(2.0, 1.0), 1);
  // 10 * (4 - 1) / 1 is exactly 30 and takes the cap; the next case would give 80 and is cut to
  // it. Growth of 5 percent gives 0.5, which truncates to 0 and is raised to 1.
  EXPECT_EQ(LngTaperSegments(1.0, 4.0), 30);
  EXPECT_EQ(LngTaperSegments(1.0, 9.0), 30);
  EXPECT_EQ(LngTaperSegments(1.0, 1.05), 1) << "a taper of positive length keeps one segment";
  EXPECT_EQ(LngTaperSegments(1.0, 1.5), 5);
  std::array<Cplx, 4> bend{};
  ASSERT_TRUE(SymCutBnd(0.6e-3, 0.635e-3, 9.8, bend));
  // A reciprocal two-port has determinant 1, whatever the inductance and capacitance of the bend.
  EXPECT_NEAR(std::abs(bend[0] * bend[3] - bend[1] * bend[2]), 1.0, 1e-12);
  common::MessageCapture capture;
  EXPECT_FALSE(SymCutBnd(0.6e-3, 0.0, 9.8, bend));
  EXPECT_EQ(common::errorWords().code, key::kLngBendHeight);
  common::errorWords() = {};
}

TEST_F(LangeElement, PassiveNoiseRule) {
  LngYBlock &b = lngYBlock();
  b = LngYBlock{};
  // Y is deliberately not symmetric, so leaving out either the transposition or the conjugate
  // would show. The expected c(1, 2) is 300 * (0.004 - 0.035j) / 2 = 0.6 - 5.25j.
  b.y(1, 1) = Cplx(0.02, 0.01);
  b.y(1, 2) = Cplx(0.0, -0.03);
  b.y(2, 1) = Cplx(0.004, 0.005);
  LngPasNoi(300);
  EXPECT_NEAR(b.c(1, 1).real(), 300 * 0.02, 1e-12);
  EXPECT_NEAR(b.c(1, 1).imag(), 0.0, 1e-12);
  const Cplx expect = 300.0 * (Cplx(0.0, -0.03) + std::conj(Cplx(0.004, 0.005))) / 2.0;
  EXPECT_NEAR(std::abs(b.c(1, 2) - expect), 0.0, 1e-12);
}

} // namespace
} // namespace kez
