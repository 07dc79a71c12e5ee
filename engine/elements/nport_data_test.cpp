// N-port data elements: the record of the frequency point, its conversion and arrangement, the
// zero-frequency options, the measured two-port noise, the common-terminal move and the
// statistical perturbation.
#include "engine/elements/nport_data.h"

#include <random>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/elements/testing/nport_fixture.h"
#include "engine/network/noise.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;
constexpr int32_t kSet = 40001;

class NPortData : public ::testing::Test {
protected:
  void SetUp() override {
    circuit() = CompiledCircuit{};
    linCtl().freqIndex = 1;
    linCtl().RefResistance = 50.0f;
    statOpt() = StatOpt{};
  }
  void TearDown() override {
    linCtl().freqIndex = 0;
    statOpt() = StatOpt{};
  }
  common::MessageCapture capture;
};

// Y = (I - S)(I + S)^-1 / z0.
Mat23 yOfS(const Mat23 &s, int n, double z0) {
  Mat23 a, b;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      a(i, j) = (i == j ? 1.0 : 0.0) - s(i, j);
      b(i, j) = (i == j ? 1.0 : 0.0) + s(i, j);
    }
  Mat23 y = oracle::mul(a, oracle::inverse(b, n), n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      y(i, j) /= z0;
  return y;
}

// A record of real and imaginary pairs row by row (two-ports in the order 11, 21, 12, 22).
std::vector<double> cartesian(int32_t code, const Mat23 &m, int n) {
  std::vector<double> r{static_cast<double>(code)};
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const Cplx v = n == 2 ? m(j, i) : m(i, j);
      r.push_back(v.real());
      r.push_back(v.imag());
    }
  return r;
}

// The matrix as the element reads it: every value through single precision.
Mat23 rounded(const Mat23 &m, int n) {
  Mat23 r;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      r(i, j) = Cplx(static_cast<float>(m(i, j).real()), static_cast<float>(m(i, j).imag()));
  return r;
}

TEST_F(NPortData, OnePortAtZeroFrequency) {
  writeNPortSet(kSet, 50.0, {{1, 0.5, 0}});
  ASSERT_EQ(eval({"one", 1, {1, 0}, 0.0, {2, 1, kSet}}), 0);
  EXPECT_EQ(em().kind, -1);
  EXPECT_EQ(em().Y(1, 1), Cplx(0.0));
  ASSERT_EQ(eval({"one", 1, {1, 0}, 0.0, {1, 2, kSet}}), 0);
  EXPECT_EQ(em().kind, -1);
  EXPECT_EQ(em().Y(1, 1).real(), 1.0000000272564224e16);
}

TEST_F(NPortData, OptionConflictsAndWantedForm) {
  writeNPortSet(kSet, 50.0, {{1, 0.5, 0}});
  struct Case {
    int32_t so, ss, shs, w, key;
  };
  for (const Case &c : {Case{2, 2, 0, 2, mk::kNPortSoSs}, Case{2, 0, 2, 2, mk::kNPortSoShs},
                        Case{0, 2, 2, 2, mk::kNPortSsShs}, Case{0, 0, 0, 7, mk::kNPortForm}}) {
    load({"thr", 1, {1, 2, 3, 0}, 1e9, {}});
    int32_t n = 3, k = kSet, w = c.w, so = c.so, ss = c.ss, shs = c.shs;
    NPdata(n, k, w, so, ss, shs);
    EXPECT_EQ(common::errorWords().ErrFlag, 1);
    EXPECT_EQ(errorKey(), c.key);
  }
}

TEST_F(NPortData, OnePortFromScattering) {
  writeNPortSet(kSet, 50.0, {{1, 0.5, 0}});
  ASSERT_EQ(eval({"one", 1, {1, 0}, 1e9, {1, 1, kSet}}), 0);
  EXPECT_EQ(em().kind, -1);
  EXPECT_NEAR(em().Y(1, 1).real(), 1.0 / 150.0, 1e-12 / 150.0);
  EXPECT_NEAR(em().C(1, 1).real(), 298.0 / 150.0, 1e-12 * 2.0);
  // A reference word of 0 means 1 ohm.
  writeNPortSet(kSet, 0.0, {{1, 0.5, 0}});
  ASSERT_EQ(eval({"one", 1, {1, 0}, 1e9, {1, 1, kSet}}), 0);
  EXPECT_NEAR(em().Y(1, 1).real(), 1.0 / 3.0, 1e-12);
}

TEST_F(NPortData, TwoPortFromScatteringAndTheExactHalfTurn) {
  writeNPortSet(kSet, 50.0, {{1, 0, 0, 2, 0, 0, 0, 0, 0}}, {}, {0, 50});
  ASSERT_EQ(eval({"two", 1, {1, 2, 0}, 1e9, {1, 1, 1, 1, kSet}}), 0);
  EXPECT_EQ(em().kind, 3);
  Mat23 want;
  want(1, 1) = 0.02;
  want(2, 1) = -0.08;
  want(2, 2) = 0.02;
  EXPECT_LT(maxDiff(em().Y, want, 2), 1e-15);
  // No noise data: the passive-noise pass finds the amplifier active.
  EXPECT_EQ(em().C(1, 1), Cplx(0.0));

  writeNPortSet(kSet, 50.0, {{1, 0, 0, 2, 180, 0, 0, 0, 0}}, {}, {0, 50});
  ASSERT_EQ(eval({"two", 1, {1, 2, 0}, 1e9, {1, 1, 1, 1, kSet}}), 0);
  EXPECT_NEAR(std::arg(-em().Y(2, 1)) * 180.0 / common::kPi, 179.99989, 1e-5);
}

TEST_F(NPortData, DataInTheWantedFormAreNotConverted) {
  Mat23 y;
  y(1, 1) = Cplx(0.01, 0.002);
  y(1, 2) = Cplx(-0.001, 0.0003);
  y(2, 1) = Cplx(0.05, -0.01);
  y(2, 2) = Cplx(0.002, 0.001);
  writeNPortSet(kSet, 50.0, {cartesian(-2, y, 2)}, {}, {0, 50});
  ASSERT_EQ(eval({"two", 1, {1, 2, 0}, 1e9, {1, 1, 1, 1, kSet}}), 0);
  const Mat23 r = rounded(y, 2);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      EXPECT_EQ(em().Y(i, j), r(i, j));
}

TEST_F(NPortData, ScatteringOfOneTwoAndFourPortsAgainstTheClosedForm) {
  std::mt19937 rng(7);
  const struct {
    std::string_view keyword;
    int n;
    std::vector<int32_t> nodes;
    std::vector<double> pars;
  } cases[] = {{"one", 1, {1, 0}, {1, 1, kSet}},
               {"two", 2, {1, 2, 0}, {1, 1, 1, 1, kSet}},
               {"fou", 4, {1, 2, 3, 4, 0}, {1, 1, 1, kSet}}};
  for (const auto &c : cases) {
    const Mat23 s = rounded(oracle::randomMatrix(rng, c.n, 0.2), c.n);
    writeNPortSet(kSet, 75.0, {cartesian(-1, s, c.n)}, {}, {0, 75});
    ASSERT_EQ(eval({c.keyword, 1, c.nodes, 1e9, c.pars}), 0) << c.keyword;
    // The conversion works in the single precision of the stored data; an optimised build rounds
    // some of its intermediates differently, so agreement is to single precision.
    EXPECT_LT(oracle::relDiff(em().Y, yOfS(s, c.n, 75.0), c.n), 1e-6) << c.keyword;
  }
}

TEST_F(NPortData, FormatCodesOutsideTheKinds) {
  writeNPortSet(kSet, 50.0, {{9, 0.5, 0}});
  expectRefused({"one", 1, {1, 0}, 1e9, {1, 1, kSet}}, mk::kNPortFormat);
  writeNPortSet(kSet, 50.0, {{4, 0.5, 0}});
  expectRefused({"one", 1, {1, 0}, 1e9, {1, 1, kSet}}, mk::kNPortNotConvertible);
}

TEST_F(NPortData, MissingDataAreRefused) {
  // A record running past the end of the compiled circuit, and a data index below 1.
  circuit().at(49999) = 1.0f;
  expectRefused({"one", 1, {1, 0}, 1e9, {1, 1, 49999}}, mk::kNPortDataMissing);
  expectRefused({"one", 1, {1, 0}, 1e9, {1, 1, 0}}, mk::kNPortDataMissing);
  // Header in, record out.
  expectRefused({"one", 1, {1, 0}, 1e9, {1, 1, 49996}}, mk::kNPortDataMissing);
  // Table mode without the table.
  writeNPortSet(kSet, 50.0, {{12345}});
  load({"npor", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1e9, {}});
  int32_t n = -5, k = kSet, w = 2, so = 0, ss = 0, shs = 0;
  NPdata(n, k, w, so, ss, shs);
  EXPECT_EQ(errorKey(), mk::kNPortDataMissing);
}

TEST_F(NPortData, NporBeyondFourPortsIsRefusedWithNothingStamped) {
  writeNPortSet(kSet, 50.0, {{1, 0.5, 0}});
  load({"npor", 1, {1, 2, 3, 4, 5, 6, 7, 8}, 1e9, {5, 1, 1, 1, kSet}});
  em().Y(1, 1) = 3.0;
  ElmLib();
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(em().Y(1, 1), Cplx(3.0));
  EXPECT_TRUE(capture.contains("Port number > 4 for NPOR")) << capture.texts();
}

TEST_F(NPortData, NporFloatsItsPorts) {
  Mat23 y;
  y(1, 1) = Cplx(0.02, 0.001);
  y(1, 2) = Cplx(-0.01, 0.0);
  y(2, 1) = Cplx(-0.01, 0.0);
  y(2, 2) = Cplx(0.03, -0.002);
  writeNPortSet(kSet, 50.0, {cartesian(-2, y, 2)}, {}, {0, 50});
  ASSERT_EQ(eval({"npor", 1, {1, 2, 3, 4}, 1e9, {2, 1, 1, 1, kSet}}), 0);
  EXPECT_EQ(em().nTerm, 4);
  EXPECT_EQ(em().kind, 0);
  const Mat23 r = rounded(y, 2);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      EXPECT_EQ(em().Y(i, j), r(i, j));
      EXPECT_EQ(em().Y(i + 2, j + 2), r(i, j));
      EXPECT_EQ(em().Y(i, j + 2), -r(i, j));
      EXPECT_EQ(em().Y(i + 2, j), -r(i, j));
      EXPECT_EQ(em().C(i + 2, j + 2), em().C(i, j));
      EXPECT_EQ(em().C(i, j + 2), -em().C(i, j));
    }
  // Passive data: Bosma's C = T (Y + Y^H)/2.
  EXPECT_NEAR(em().C(1, 1).real(), 298.0 * r(1, 1).real(), 1e-12);
}

TEST_F(NPortData, NporAtZeroFrequencyJoinsTerminals) {
  writeNPortSet(kSet, 50.0, {{1, 0, 0, 0, 0, 0, 0, 0, 0}});
  ASSERT_EQ(eval({"npor", 1, {1, 2, 3, 4}, 0.0, {2, 1, 2, 1, kSet}}), 0);
  ASSERT_EQ(pairCount(), 2);
  EXPECT_EQ(pivLog().first[0], 1);
  EXPECT_EQ(pivLog().second[0], 2);
  EXPECT_EQ(pivLog().first[1], 3);
  EXPECT_EQ(pivLog().second[1], 4);
  ASSERT_EQ(eval({"npor", 1, {1, 2, 3, 4}, 0.0, {2, 1, 1, 2, kSet}}), 0);
  ASSERT_EQ(pairCount(), 2);
  EXPECT_EQ(pivLog().first[0], 1);
  EXPECT_EQ(pivLog().second[0], 3);
  EXPECT_EQ(pivLog().first[1], 2);
  EXPECT_EQ(pivLog().second[1], 4);
}

TEST_F(NPortData, CommonTerminalMoves) {
  std::mt19937 rng(3);
  const Mat23 y = oracle::randomMatrix(rng, 2, 0.05);
  // The indefinite matrix of the two-port against its common terminal 3.
  Mat23 ind;
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      ind(i, j) = y(i, j);
      ind(i, 3) -= y(i, j);
      ind(3, j) -= y(i, j);
      ind(3, 3) += y(i, j);
    }
  // Configuration 2 keeps old terminals (3, 2), configuration 3 keeps (1, 3).
  const int keep[2][2] = {{3, 2}, {1, 3}};
  for (int config = 2; config <= 3; ++config) {
    load({"two", 1, {1, 2, 0}, 1e9, {}});
    em().Y = y;
    X1GX2G(config, 2);
    ASSERT_EQ(common::errorWords().ErrFlag, 0);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j)
        EXPECT_LT(std::abs(em().Y(i, j) - ind(keep[config - 2][i - 1], keep[config - 2][j - 1])), 1e-15);
  }
  struct Case {
    int32_t config, form, key;
  };
  for (const Case &c :
       {Case{1, 2, mk::kNPortConfig}, Case{2, 5, mk::kNPortMoveForm}, Case{2, 6, mk::kNPortChainPivot}}) {
    load({"two", 1, {1, 2, 0}, 1e9, {}});
    em().Y(1, 1) = 1.0;
    X1GX2G(c.config, c.form);
    EXPECT_EQ(errorKey(), c.key);
  }
}

// The two-port with measured noise: Fmin 2 dB, Gamma opt 0.5 at 90 degrees, Rn 15 ohms.
struct NoiseCase {
  double fmin = std::pow(10.0, 0.2);
  Cplx gamma{0.0, 0.5};
  double rn = 15.0;
};

Mat23 amplifierY() {
  Mat23 y;
  y(1, 1) = Cplx(0.01, 0.002);
  y(1, 2) = Cplx(-0.001, 0.0003);
  y(2, 1) = Cplx(0.05, -0.01);
  y(2, 2) = Cplx(0.002, 0.001);
  return rounded(y, 2);
}

void expectChainCorrelation(const NoiseCase &nc) {
  const Cplx yopt(0.012, -0.016);
  const double t = 298.0;
  const double cvv = t * nc.rn, cii = t * nc.rn * std::norm(yopt);
  const Cplx cvi = t * ((nc.fmin - 1.0) / 2.0 - nc.rn * std::conj(yopt));
  const Mat23 y = amplifierY();
  // C = T C_A T^H with T = [-Y11, 1; -Y21, 0].
  const Cplx t11 = -y(1, 1), t21 = -y(2, 1);
  const Cplx c11 = t11 * cvv * std::conj(t11) + t11 * cvi + std::conj(cvi) * std::conj(t11) + cii;
  const Cplx c12 = t11 * cvv * std::conj(t21) + std::conj(cvi) * std::conj(t21);
  const Cplx c22 = t21 * cvv * std::conj(t21);
  EXPECT_NEAR(std::abs(em().C(1, 1) - c11), 0.0, 1e-6 * std::abs(c11));
  EXPECT_NEAR(std::abs(em().C(1, 2) - c12), 0.0, 1e-6 * std::abs(c12));
  EXPECT_NEAR(std::abs(em().C(2, 2) - c22), 0.0, 1e-6 * std::abs(c22));
  // The noise parameters come back from (Y, C).
  float rn = 0, gopt = 0, bopt = 0, fmin = 0, f = 0;
  int32_t ind = 0;
  NoiPar(2, y(1, 1).real(), y(1, 1).imag(), y(2, 1).real(), y(2, 1).imag(), em().C(1, 1).real(),
         em().C(2, 2).real(), em().C(1, 2).real(), em().C(1, 2).imag(), rn, gopt, bopt, fmin, {50.0f, 0.0f},
         f, ind);
  EXPECT_NEAR(rn, nc.rn, 1e-4);
  EXPECT_NEAR(gopt, 0.012, 1e-6);
  EXPECT_NEAR(bopt, -0.016, 1e-6);
  EXPECT_NEAR(fmin, nc.fmin, 1e-5);
}

TEST_F(NPortData, MeasuredNoiseGivesTheChainCorrelation) {
  NoiseCase nc;
  nc.fmin = static_cast<float>(nc.fmin); // the prepared value is stored in single precision
  const std::vector<double> noise{1, 50, 0, 2, 0.5, 90, 0.3, nc.fmin, 0.0, 0.5, nc.rn};
  writeNPortSet(kSet, 50.0, {cartesian(-2, amplifierY(), 2)}, {}, noise);
  ASSERT_EQ(eval({"two", 1, {1, 2, 0}, 1e9, {1, 1, 1, 1, kSet}}), 0);
  expectChainCorrelation(nc);
  // Third row and column complete zero sums.
  for (int i = 1; i <= 3; ++i)
    EXPECT_LT(std::abs(em().C(i, 1) + em().C(i, 2) + em().C(i, 3)), 1e-9);
}

TEST_F(NPortData, NoiseFigureAtTheReferenceGivesTheNoiseResistance) {
  const NoiseCase nc;
  // F50 from the textbook relation; code -2 in a statistical run recovers Rn from it.
  const double f50 = nc.fmin + 4.0 * nc.rn * std::norm(nc.gamma) / (50.0 * std::norm(1.0 + nc.gamma));
  const std::vector<double> noise{-2, 50, 0, 2, 0.5, 90, 10.0 * std::log10(f50), 0, 0, 0, 0};
  writeNPortSet(kSet, 50.0, {cartesian(-2, amplifierY(), 2)}, {}, noise);
  statOpt().samplingFlag() = 1.0f;
  statOpt().noiseRecord = 0; // records below 1: no perturbation
  ASSERT_EQ(eval({"two", 1, {1, 2, 0}, 1e9, {1, 1, 1, 1, kSet}}), 0);
  NoiseCase want = nc;
  want.fmin = static_cast<float>(nc.fmin);
  expectChainCorrelation(want);
}

TEST_F(NPortData, ReferenceTerminalOfThreePortsCompletesZeroSums) {
  std::mt19937 rng(11);
  const Mat23 y = rounded(oracle::randomPassive(rng, 3), 3);
  writeNPortSet(kSet, 50.0, {cartesian(-2, y, 3)});
  ASSERT_EQ(eval({"thr", 1, {1, 2, 3, 7}, 1e9, {1, 1, 1, kSet}}), 0);
  EXPECT_EQ(em().nTerm, 4);
  for (int i = 1; i <= 4; ++i) {
    Cplx rowY, colY, rowC, colC;
    for (int j = 1; j <= 4; ++j) {
      rowY += em().Y(i, j);
      colY += em().Y(j, i);
      rowC += em().C(i, j);
      colC += em().C(j, i);
    }
    EXPECT_LT(std::abs(rowY) + std::abs(colY), 1e-15);
    EXPECT_LT(std::abs(rowC) + std::abs(colC), 1e-12);
  }
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(y, 3, 298.0), 3), 1e-5);
}

TEST_F(NPortData, StatisticalPerturbation) {
  statOpt().samplingFlag() = 1.0f;
  // A record from element 1 of the statistics store, which the readers hand out as index 2:
  // distribution code, reserved word, lower bound, scale, upper bound.
  auto setRecord = [](float d, float reserved, float lo, float s, float hi) {
    StatOpt &so = statOpt();
    for (int32_t k = 1; k <= 8; ++k)
      so.at(k) = 0.0f;
    so.at(1) = d;
    so.at(2) = reserved;
    so.at(4) = lo;
    so.at(5) = s;
    so.at(6) = hi;
  };
  // Uniform in the degenerate interval [0.5, 0.5], scale 0.1: a deviation of 0.05.
  for (int32_t d : {1, 2}) {
    setRecord(static_cast<float>(d), 0.0f, 0.5f, 0.1f, 0.5f);
    circuit().at(100) = 2.0f;
    circuit().at(101) = 1.0f;
    int32_t ref = 100, clamp = 0;
    double v = 2.0;
    ASSERT_TRUE(PerDat(ref, clamp, v));
    EXPECT_EQ(ref, 102);
    EXPECT_EQ(clamp, 1);
    EXPECT_NEAR(v, d == 1 ? 2.05 : 2.0 * 1.05, 1e-7);
  }
  // A normal draw that can never land in [1, -1] is bounded and fails the element.
  setRecord(3.0f, 0.0f, 1.0f, 0.1f, -1.0f);
  writeNPortSet(kSet, 50.0, {{1, 0.5, 0}}, {2, 0, 0, 0});
  expectRefused({"one", 1, {1, 0}, 1e9, {1, 1, kSet}}, mk::kNPortPerturbation);
  // The noise records: a distribution code above 10, a non-zero reserved word.
  setRecord(11.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  double v = 1.0;
  EXPECT_FALSE(PerNoi(2, v));
  EXPECT_EQ(errorKey(), mk::kNPortNoiseDistribution);
  setRecord(1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_FALSE(PerNoi(2, v));
  EXPECT_EQ(errorKey(), mk::kNPortNoiseTolRecord);
}

} // namespace
} // namespace qjeng::test
