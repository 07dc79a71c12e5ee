// The combination of chain networks with reduced matrices against the direct form
// (C + D Y)(A + B Y)^-1, source degeneration, Bosma's theorem for the noise, and the bookkeeping of
// the PIN's rows and the retries of the elimination.
#include "engine/devices/prst_combine.h"

#include <gtest/gtest.h>

#include <random>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/prst_abcd.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {
namespace {

using Cplx = std::complex<double>;
namespace mk = common::msgkey;
// The thermal matrices built by Load use this value, and it has to match the temperature the
// combination reads, or the noise comparisons fail.
constexpr double kTamb = 298.0; // the ambient temperature without a circuit

// The functions tested work on global state: the element matrix, device table, device records,
// flags and current element. The fixture resets these so that one test cannot influence the next.
class PrstCombineTest : public ::testing::Test {
protected:
  // Several tests also call this between cases. It does not reset the device table, so the
  // families set by Devices remain until they are replaced or TearDown runs.
  void SetUp() override {
    common::errorWords().ErrFlag = 0;
    analysisFlags().NOISEFLAG = 0;
    elementMatrix() = ElementMatrix{};
    for (int32_t d = 1; d <= kMaxDevRecords; ++d)
      *DeviceRecord(d) = DevParamRec{};
    common::currentElement().ElmOmega = 2 * common::kPi * 6e9;
  }
  void TearDown() override {
    analysisFlags().NOISEFLAG = 0;
    nlDevTab() = NlDevTab{};
    common::errorWords().ErrFlag = 0;
  }
  // Sets one table entry per family, in order, so device d has families[d - 1].
  static void Devices(std::vector<int32_t> families) {
    NlDevTab &t = nlDevTab();
    t.count = static_cast<int32_t>(families.size());
    t.family = families;
    t.ports.assign(families.size(), DevPorts{});
  }
  static void Words(int32_t d, std::initializer_list<std::pair<int32_t, double>> words) {
    for (const auto &[n, v] : words)
      SetWord(*DeviceRecord(d), n, v);
  }
  // The device's admittance and thermal noise at positions 1..n.
  static void Load(const std::vector<std::vector<Cplx>> &Y, bool thermal) {
    ElementMatrix &em = elementMatrix();
    const int32_t n = static_cast<int32_t>(Y.size());
    em.nTerm = n;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        em.Y(i + 1, j + 1) = Y[i][j];
        em.C(i + 1, j + 1) = thermal ? kTamb * (Y[i][j] + std::conj(Y[j][i])) / 2.0 : Cplx{};
      }
  }
};

// Pairs of word number and value for family 3. The noise test zeroes words 72 to 76 to make the
// same network lossless.
const std::vector<std::pair<int32_t, double>> kFetWords{
    {35, 1.0},      {66, 0.3e-9},   {67, 0.2e-9},   {68, 0.05e-9},  {69, 0.1e-12},  {70, 0.05e-12},
    {71, 0.02e-12}, {72, 0.1e-12},  {73, 2.0},      {74, 3.0},      {75, 1.5},      {76, 400.0},
    {77, 0.03e-12}, {82, 0.04e-12}, {83, 0.06e-12}, {84, 0.02e-12}, {85, 0.03e-12}, {86, 0.01e-12},
    {87, 0.004},    {88, 0.006},    {89, 0.001},    {90, 50.0},     {91, 45.0},     {92, 30.0},
    {93, 0.4e-9},   {94, 0.3e-9},   {95, 0.1e-9}};

TEST_F(PrstCombineTest, InverseChainGivesTheIdentityAndBack) {
  // The fixed seed makes every run use the same blocks.
  std::mt19937 rng(5);
  // Adding 2 on the diagonal puts the real part there between 1 and 3, which for N = 1 keeps P1,
  // inverted first, away from zero.
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t N : {1, 2}) {
    std::array<Blk2, 4> P{};
    for (Blk2 &b : P)
      for (int32_t j = 1; j <= N; ++j)
        for (int32_t i = 1; i <= N; ++i)
          At(b, i, j) = {u(rng) + (i == j ? 2.0 : 0.0), u(rng)};
    std::array<Blk2, 4> Q = P;
    AbcdInvert(N, Q[0], Q[1], Q[2], Q[3]);
    std::array<Blk2, 4> R = Q;
    // Cascading a chain with its inverse must give unit blocks at positions 0 and 3 and zero
    // blocks at 1 and 2.
    AbcdCascade(P[0], P[1], P[2], P[3], R[0], R[1], R[2], R[3]);
    for (int32_t k = 0; k < 4; ++k)
      for (int32_t j = 1; j <= N; ++j)
        for (int32_t i = 1; i <= N; ++i)
          EXPECT_LT(std::abs(At(R[k], i, j) - ((k == 0 || k == 3) && i == j ? 1.0 : 0.0)), 1e-13) << N << k;
    // A second inversion must bring back the original quadruple; the bound is wider because
    // rounding from two inversions adds up.
    AbcdInvert(N, Q[0], Q[1], Q[2], Q[3]);
    for (int32_t k = 0; k < 4; ++k)
      for (int32_t j = 1; j <= N; ++j)
        for (int32_t i = 1; i <= N; ++i)
          EXPECT_LT(std::abs(At(Q[k], i, j) - At(P[k], i, j)), 1e-12) << N << k;
  }
}

// Y_c = (C + D Y)(A + B Y)^-1 computed directly from the family's chain matrix.
TEST_F(PrstCombineTest, LinearisedDeviceSeenThroughItsNetwork) {
  const std::vector<std::vector<Cplx>> Y2{{{2e-3, 5e-3}, {-1e-4, -2e-4}}, {{0.06, -0.01}, {3e-3, 1e-3}}};
  const std::vector<std::vector<Cplx>> Y1{{{0.02, 0.01}}};
  struct Case {
    int32_t family;
    std::vector<std::pair<int32_t, double>> words;
  };
  // Families 3 and 4 are checked as two-ports with Y2, families 1 and 13 as one-ports with Y1.
  const std::vector<Case> cases{
      {3, kFetWords},
      {4, {{35, 1.0}, {66, 0.5e-9}, {69, 0.2e-12}, {72, 5.0}, {74, 0.5}, {75, 55.0}, {78, 0.003}}},
      {1, {{51, 1e-9}, {52, 0.3e-12}, {53, 1.0}, {54, 0.5e-12}}},
      {13, {{10, 4.0}, {11, 1.0}, {51, 1e-9}, {52, 0.3e-12}, {53, 0.2e-12}}}};
  const double w = common::currentElement().ElmOmega;
  for (const Case &c : cases) {
    // Clears the records, so words of the previous family do not leak into this one.
    SetUp();
    Devices({c.family});
    Words(1, std::initializer_list<std::pair<int32_t, double>>{});
    for (const auto &[n, v] : c.words)
      SetWord(*DeviceRecord(1), n, v);
    const auto &Y = c.family == 1 || c.family == 13 ? Y1 : Y2;
    const int32_t N = static_cast<int32_t>(Y.size());
    // PrstAbcdOfFamily takes a modifiable record, so the reference calculation works on a copy and
    // AddPrsti starts from the record as set.
    DevParamRec rec = *DeviceRecord(1);
    Blk2 P1{}, P2{}, P3{}, P4{};
    ASSERT_TRUE(PrstAbcdOfFamily(c.family, rec, w, P1, P2, P3, P4));
    const ChainBlocks m = ChainFromQuadruple(P1, P2, P3, P4);
    Blk2 Yd{};
    for (int32_t i = 0; i < N; ++i)
      for (int32_t j = 0; j < N; ++j)
        At(Yd, i + 1, j + 1) = Y[i][j];
    // num starts as C and den as A, and the loop below adds D Y and B Y. For a one-port the
    // entries beyond the first are zeroed, so only the scalar part takes part.
    Blk2 num = m.C, den = m.A;
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t j = 1; j <= 2; ++j)
        if (i > N || j > N)
          At(num, i, j) = At(den, i, j) = 0.0;
    for (int32_t i = 1; i <= N; ++i)
      for (int32_t j = 1; j <= N; ++j)
        for (int32_t l = 1; l <= N; ++l) {
          At(num, i, j) += At(m.D, i, l) * At(Yd, l, j);
          At(den, i, j) += At(m.B, i, l) * At(Yd, l, j);
        }
    CInvSmall(den, N);
    Load(Y, false);
    AddPrsti(1);
    ASSERT_EQ(common::errorWords().ErrFlag, 0);
    for (int32_t i = 1; i <= N; ++i)
      for (int32_t j = 1; j <= N; ++j) {
        Cplx want{};
        for (int32_t l = 1; l <= N; ++l)
          want += At(num, i, l) * At(den, l, j);
        // The bound is relative to the expected value, with 1e-15 as a floor for entries near
        // zero.
        EXPECT_LT(std::abs(elementMatrix().Y(i, j) - want), 1e-9 * std::abs(want) + 1e-15)
            << c.family << " " << i << j << " " << elementMatrix().Y(i, j) << " " << want;
      }
  }
}

// The LED's electrical port through its network, (C + D y)(A + B y)^-1, its second port the
// LED's own entry.
TEST_F(PrstCombineTest, LedPortSeenThroughItsNetwork) {
  Devices({7});
  Words(1, {{4, 0.5}, {5, 3.0}, {6, 0.2e-12}, {7, 0.6e-9}, {8, 0.1e-12}, {9, 0.3e-12}});
  // Only this first-port entry enters the expected value. The other three loaded entries are
  // nonzero to show that the second port's row really is replaced.
  const Cplx y(0.02, 0.01);
  Load({{y, Cplx(1e-3)}, {Cplx(0.4), Cplx(0.05)}}, false);
  Blk2 P1{}, P2{}, P3{}, P4{};
  DevParamRec rec = *DeviceRecord(1);
  PrstAbcdLed(rec, common::currentElement().ElmOmega, P1, P2, P3, P4);
  const ChainBlocks m = ChainFromQuadruple(P1, P2, P3, P4);
  const Cplx want = (At(m.C, 1, 1) + At(m.D, 1, 1) * y) / (At(m.A, 1, 1) + At(m.B, 1, 1) * y);
  AddPrsti(1);
  EXPECT_LT(std::abs(elementMatrix().Y(1, 1) - want), 1e-12 * std::abs(want)) << elementMatrix().Y(1, 1);
  // This entry is P1(2, 2) of the LED's quadruple, which the one-port inversion leaves alone. It
  // survives the combination because the cleared Y(2, 1) makes the correction of row 2 zero.
  EXPECT_EQ(elementMatrix().Y(2, 2), Cplx(2.0));
  EXPECT_EQ(elementMatrix().Y(2, 1), Cplx(0.0));
}

TEST_F(PrstCombineTest, JfetSourceDegenerationAndIdentity) {
  // Words 74 and 75 carry Rd and Rs. With these numbers delta = 1 + 0.15 + 0.02 = 1.17, so gm
  // falls from 0.05 to about 0.0427 and gds from 2e-3 to about 1.71e-3.
  const double gm = 0.05, gds = 2e-3, Rs = 3.0, Rd = 7.0;
  Devices({17});
  Words(1, {{35, 1.0}, {74, Rd}, {75, Rs}});
  Load({{0.0, 0.0}, {gm, gds}}, false);
  AddPrsti(1);
  const double delta = 1 + gm * Rs + gds * (Rs + Rd);
  const ElementMatrix &em = elementMatrix();
  // The loaded first row is zero, so no current flows at the first port and series resistances
  // cannot change that.
  EXPECT_LT(std::abs(em.Y(1, 1)), 1e-15);
  EXPECT_LT(std::abs(em.Y(1, 2)), 1e-15);
  EXPECT_LT(std::abs(em.Y(2, 1) - gm / delta), 1e-15);
  EXPECT_LT(std::abs(em.Y(2, 2) - gds / delta), 1e-15);

  // No resistance: the identity network leaves admittance and noise as they were.
  SetUp();
  analysisFlags().NOISEFLAG = -1;
  Devices({17});
  Words(1, {{35, 1.0}});
  Load({{{1e-3, 1e-3}, 0.0}, {gm, gds}}, true);
  // An entry that is not thermal noise of the admittance, so any recalculation of the noise matrix
  // would show.
  elementMatrix().C(1, 2) = Cplx(0.3, 0.1);
  const ElementMatrix before = elementMatrix();
  AddPrsti(1);
  // Compared exactly, without a tolerance, since an identity network should not even introduce
  // rounding.
  EXPECT_EQ(elementMatrix().Y.a, before.Y.a);
  EXPECT_EQ(elementMatrix().C.a, before.C.a);
}

// A thermal device behind a passive network at the same temperature stays thermal; a noiseless
// device behind a lossless network stays noiseless.
TEST_F(PrstCombineTest, NoiseFollowsBosmasTheorem) {
  const std::vector<std::vector<Cplx>> Y{{{2e-3, 5e-3}, {-1e-4, -2e-4}}, {{0.06, -0.01}, {3e-3, 1e-3}}};
  for (bool lossless : {false, true}) {
    SetUp();
    analysisFlags().NOISEFLAG = -1;
    Devices({3});
    for (const auto &[n, v] : kFetWords)
      SetWord(*DeviceRecord(1), n, lossless && n >= 72 && n <= 76 ? 0.0 : v);
    Load(Y, !lossless);
    AddPrsti(1);
    const ElementMatrix &em = elementMatrix();
    double scale = 0.0;
    // The lossless case expects zero, which allows no relative bound, so errors are measured
    // against the largest T |Y| of the result.
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t j = 1; j <= 2; ++j)
        scale = std::max(scale, kTamb * std::abs(em.Y(i, j)));
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t j = 1; j <= 2; ++j) {
        const Cplx want = lossless ? Cplx{} : kTamb * (em.Y(i, j) + std::conj(em.Y(j, i))) / 2.0;
        EXPECT_LT(std::abs(em.C(i, j) - want), 1e-10 * scale)
            << lossless << " " << i << j << " " << em.C(i, j);
      }
  }
}

// The PIN's port row moves to an internal row and back: its noise must travel with it for the
// thermal device behind the lossy network to stay thermal.
TEST_F(PrstCombineTest, PinNoiseMovesWithItsRow) {
  analysisFlags().NOISEFLAG = -1;
  Devices({8});
  Words(1, {{2, 5.0}, {3, 0.5e-9}, {4, 0.1e-12}});
  Load({{{0.02, 0.01}}}, true);
  // AddPrsti takes one terminal off after merging, so two have to be counted for one to remain.
  elementMatrix().nTerm = 2;
  AddPrsti(1);
  const ElementMatrix &em = elementMatrix();
  EXPECT_EQ(em.nTerm, 1);
  // For a single port T (Y + Y^H) / 2 reduces to T times the real part.
  const Cplx want = kTamb * em.Y(1, 1).real();
  EXPECT_LT(std::abs(em.C(1, 1) - want), 1e-10 * std::abs(want)) << em.C(1, 1) << " " << want;
}

TEST_F(PrstCombineTest, MergeMovesNoiseWithAdmittance) {
  ElementMatrix &em = elementMatrix();
  for (int32_t i = 1; i <= 4; ++i)
    for (int32_t j = 1; j <= 4; ++j) {
      // The value encodes row and column differently, so swapped indices would be noticed.
      em.Y(i, j) = Cplx(i + 10 * j, i - j);
      em.C(i, j) = Cplx(i * j, i - j);
    }
  const ElementMatrix before = em;
  int32_t n = 4;
  MergeTerm(2, n);
  EXPECT_EQ(n, 3);
  // Terminals 2 and 3 joined: their currents add, rows and columns alike.
  const auto merged = [](const Mat23 &m, int32_t i, int32_t j) {
    const auto rows = [](int32_t k) {
      return k < 2    ? std::vector<int32_t>{k}
             : k == 2 ? std::vector<int32_t>{2, 3}
                      : std::vector<int32_t>{k + 1};
    };
    Cplx s{};
    for (int32_t a : rows(i))
      for (int32_t b : rows(j))
        s += m(a, b);
    return s;
  };
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j) {
      EXPECT_EQ(em.Y(i, j), merged(before.Y, i, j));
      EXPECT_EQ(em.C(i, j), merged(before.C, i, j));
    }
}

TEST_F(PrstCombineTest, PinDevicesEachLeaveOneTerminal) {
  Devices({8, 8});
  Words(1, {{1, 0.7}, {2, 5.0}, {3, 0.5e-9}, {4, 0.1e-12}});
  Words(2, {{1, 0.6}, {2, 4.0}, {3, 0.4e-9}, {4, 0.2e-12}});
  ElementMatrix &em = elementMatrix();
  em.nTerm = 4;
  // Every pair of terminals is coupled, so the second device is combined with a matrix the first
  // has already changed.
  for (int32_t i = 1; i <= 4; ++i)
    for (int32_t j = 1; j <= 4; ++j)
      em.Y(i, j) = i == j ? Cplx(0.02 * i, 0.01) : Cplx(-1e-3, 1e-4 * (i - j));
  int32_t kept = 0;
  std::array<int32_t, 30> map{};
  AddPrst(kept, map, 10);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  // Each PIN turns one of its terminals into an internal row, and the elimination at the end of
  // AddPrst removes both rows.
  EXPECT_EQ(em.nTerm, 2);
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(em.kind, 0);
}

TEST_F(PrstCombineTest, PinWithoutRoomIsRefused) {
  common::MessageCapture capture;
  Devices({8});
  Words(1, {{1, 0.7}, {2, 5.0}});
  ElementMatrix &em = elementMatrix();
  // With all positions in use there is no place for the internal row a PIN needs.
  em.nTerm = kMatDim;
  for (int32_t i = 1; i <= kMatDim; ++i)
    em.Y(i, i) = 1.0;
  const ElementMatrix before = em;
  int32_t kept = 0;
  std::array<int32_t, 30> map{};
  AddPrst(kept, map, 10);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_TRUE(capture.contains("More than 23", common::kSevError)) << capture.texts();
  // The refusal comes before any row is moved, and AddPrst returns before the merge that would
  // lower nTerm.
  EXPECT_EQ(em.Y.a, before.Y.a);
  EXPECT_EQ(em.nTerm, kMatDim);
}

TEST_F(PrstCombineTest, UnknownFamiliesAreReported) {
  common::MessageCapture capture;
  const std::string prst = common::errmsg_text(mk::kPrstFamily);
  Devices({0});
  int32_t kept = 0;
  std::array<int32_t, 30> map{};
  AddPrst(kept, map, 10);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_TRUE(capture.contains(prst, common::kSevError)) << capture.texts();

  // Without this the message from AddPrst would also satisfy the check on AddPrsti.
  capture.clear();
  SetUp();
  Load({{1.0, 0.0}, {0.0, 1.0}}, false);
  const ElementMatrix before = elementMatrix();
  AddPrsti(1); // still family 0
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_TRUE(capture.contains(prst, common::kSevError));
  EXPECT_EQ(elementMatrix().Y.a, before.Y.a);

  capture.clear();
  SetUp();
  // A family refused before any network is built, and with a different message from an unknown
  // family.
  Devices({23});
  AddPrsti(1);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_TRUE(capture.contains(common::errmsg_text(mk::kKezOneEngineKind), common::kSevError));
}

// An internal row without a pivot: a series resistance of 1e-6 ohm at the terminal gives it one
// when the row is coupled both ways (the port then sees that resistance alone); a row coupled one
// way needs the diagonal conductance of the fourth retry, after three series resistances.
TEST_F(PrstCombineTest, SingularInternalRowIsRegularised) {
  const Cplx y(0.02, 0.01), c(0.5, 0.0);
  struct Case {
    bool twoWay;
    Cplx want;
  };
  // Two-way: a series resistance r turns Y(2, 2) from 0 into -t r c^2, with t = 1 / (1 + y r).
  // Eliminating that row gives t y + t / r = 1 / r, so c and y cancel and 1e6 remains. One-way:
  // Y(1, 2) = 0 keeps the pivot at 0 through all three resistances, which stay in series with y;
  // the conductance then allows the elimination without altering the port.
  for (const Case k : {Case{true, 1e6}, Case{false, 1.0 / (1.0 / y + 1e-6 + 1e-5 + 1e-4)}}) {
    SetUp();
    Devices({});
    ElementMatrix &em = elementMatrix();
    em.nTerm = 1;
    // No device is present, so the kind word has to be set by hand for AddPrst to enter its
    // elimination.
    em.kind = kKindPortReduced;
    em.Y(1, 1) = y;
    em.Y(2, 1) = c;
    em.Y(1, 2) = k.twoWay ? c : 0.0;
    int32_t kept = 1;
    std::array<int32_t, 30> map{};
    AddPrst(kept, map, 10);
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(em.kind, 0);
    EXPECT_LT(std::abs(em.Y(1, 1) - k.want), 1e-9 * std::abs(k.want)) << em.Y(1, 1);
  }
}

TEST_F(PrstCombineTest, ThermalNoiseIsRecognised) {
  Load({{{0.02, 0.01}, {-1e-3, 0.0}}, {{-1e-3, 0.0}, {0.03, -0.02}}}, true);
  EXPECT_EQ(PasNoiCheck(2), 1);
  // The stored noise 298 * 0.03 = 8.94 becomes 9.0294. The deviation 0.0894 is about 1 percent,
  // ten times what PasNoiCheck accepts.
  elementMatrix().C(2, 2) *= 1.01;
  EXPECT_EQ(PasNoiCheck(2), 0);
}

} // namespace
} // namespace qjeng
