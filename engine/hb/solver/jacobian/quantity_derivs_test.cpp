// The one-quantity kernel against a direct linearisation: coefficient waveforms g, c, c2, gd with
// content at every position of a product grid define df = g dx + c dx' + c2 dx'' + gd dx(t - tau);
// the line-Y phasor and the mean of df, for a unit step of the real or imaginary part of the
// line-k phasor of x (or of its DC value), come from a direct transform of sampled waveforms in
// long double, independent of the kernel's closed forms.
#include "common/numeric/constants.h"
#include "engine/hb/solver/jacobian/quantity_derivs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qjeng {
namespace {

using C = std::complex<double>;
using LC = std::complex<long double>;
using Mix = std::array<int32_t, 2>;

constexpr double kW1 = 0.7, kW2 = 1.3; // rad/s of the two tones
constexpr int32_t kSamples = 32;       // per tone

struct Plan {
  std::string name;
  int32_t tones = 1;
  std::vector<Mix> lines;
  int32_t limit = 0; // one tone: the largest product kept; two tones: the largest order
  double tau = 0.0;
  bool secondDerivative = true;
};

class Oracle {
public:
  explicit Oracle(const Plan &p) : plan_(p), dw_(std::make_unique<DevWave>()) {
    grid_.push_back({0, 0});
    for (const Mix &m : p.lines)
      grid_.push_back(m);
    const int32_t reach = p.limit;
    for (int32_t s1 = -reach; s1 <= reach; ++s1)
      for (int32_t s2 = -reach; s2 <= reach; ++s2)
        if (Kept({s1, s2}) && Find({s1, s2}) == kAbsent && Frequency({s1, s2}) > 0.0)
          grid_.push_back({s1, s2});
    // content on every grid position of the four spectra (DC real)
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int32_t s = 0; s < 4; ++s)
      for (size_t m = 0; m < grid_.size(); ++m)
        dw_->at(s, static_cast<int32_t>(m)) = m == 0 ? C(u(rng), 0.0) : C(u(rng), u(rng));
    const int32_t n2 = p.tones == 2 ? kSamples : 1;
    for (int32_t s = 0; s < 4; ++s)
      for (int32_t i1 = 0; i1 < kSamples; ++i1)
        for (int32_t i2 = 0; i2 < n2; ++i2)
          samples_[static_cast<size_t>(s)].push_back(Wave(s, Phase(i1, kSamples), Phase(i2, n2)));
  }
  const DevWave &wave() const { return *dw_; }
  QuantitySlots slots() const { return {0, 1, plan_.secondDerivative ? 2 : kNoDevWave, 3}; }
  int32_t lines() const { return static_cast<int32_t>(plan_.lines.size()); }
  double Omega(int32_t line) const { return Frequency(plan_.lines[static_cast<size_t>(line - 1)]); }
  // The signed grid position of line Y minus line k (diff) or of their sum; 0 when not kept.
  int32_t Position(int32_t k, int32_t Y, bool sum) const {
    const Mix &a = plan_.lines[static_cast<size_t>(k - 1)], &b = plan_.lines[static_cast<size_t>(Y - 1)];
    Mix m = sum ? Mix{a[0] + b[0], a[1] + b[1]} : Mix{b[0] - a[0], b[1] - a[1]};
    if (m == Mix{0, 0} || !Kept(m))
      return 0;
    const int32_t sign = Frequency(m) < 0.0 ? -1 : 1;
    const int32_t at = Find({sign * m[0], sign * m[1]});
    return at == kAbsent ? 0 : sign * at;
  }

  // The line-Y phasor (Y >= 1) or the mean (Y = 0) of df for a unit step of part `part` of the
  // line-k phasor (0 real, 1 imaginary) or, with k = 0, of the DC value.
  LC Response(int32_t k, int32_t part, int32_t Y) const {
    const int32_t n2 = plan_.tones == 2 ? kSamples : 1;
    const Mix kMix = k > 0 ? plan_.lines[static_cast<size_t>(k - 1)] : Mix{0, 0};
    const Mix yMix = Y > 0 ? plan_.lines[static_cast<size_t>(Y - 1)] : Mix{0, 0};
    const long double wk = k > 0 ? Frequency(kMix) : 0.0L, tau = plan_.tau;
    LC acc = 0.0L;
    for (int32_t i1 = 0; i1 < kSamples; ++i1)
      for (int32_t i2 = 0; i2 < n2; ++i2) {
        const long double t1 = Phase(i1, kSamples), t2 = Phase(i2, n2);
        const size_t at = static_cast<size_t>(i1 * n2 + i2);
        auto coefficient = [&](int32_t s) { return samples_[static_cast<size_t>(s)][at]; };
        auto phase = [&](const Mix &m) { return m[0] * t1 + m[1] * t2; };
        long double dx = 1.0L, dx1 = 0.0L, dx2 = 0.0L, dxd = 1.0L;
        if (k > 0) {
          const long double ph = phase(kMix), pd = ph - wk * tau;
          // Re(P e^{j ph}) for P = 1 or j
          auto wave = [&](long double a) { return part == 0 ? std::cos(a) : -std::sin(a); };
          auto slope = [&](long double a) { return part == 0 ? -std::sin(a) : -std::cos(a); };
          dx = wave(ph);
          dx1 = wk * slope(ph);
          dx2 = -wk * wk * wave(ph);
          dxd = wave(pd);
        }
        const long double df = coefficient(0) * dx + coefficient(1) * dx1 +
                               (plan_.secondDerivative ? coefficient(2) * dx2 : 0.0L) + coefficient(3) * dxd;
        const long double py = phase(yMix);
        acc += df * LC(std::cos(py), -std::sin(py));
      }
    acc /= static_cast<long double>(kSamples * n2);
    return Y > 0 ? 2.0L * acc : acc;
  }

private:
  static constexpr int32_t kAbsent = -1;
  static long double Phase(int32_t i, int32_t n) { return 2.0L * common::kPiLongDouble * i / n; }
  double Frequency(const Mix &m) const { return m[0] * kW1 + m[1] * kW2; }
  bool Kept(const Mix &m) const {
    return plan_.tones == 1 ? std::abs(m[0]) <= plan_.limit && m[1] == 0
                            : std::abs(m[0]) + std::abs(m[1]) <= plan_.limit;
  }
  int32_t Find(const Mix &m) const {
    for (size_t i = 0; i < grid_.size(); ++i)
      if (grid_[i] == m)
        return static_cast<int32_t>(i);
    return kAbsent;
  }
  // Spectrum s sampled at the phases (t1, t2).
  long double Wave(int32_t s, long double t1, long double t2) const {
    long double v = dw_->at(s, 0).real();
    for (size_t m = 1; m < grid_.size(); ++m) {
      const C x = dw_->at(s, static_cast<int32_t>(m));
      const long double a = grid_[m][0] * t1 + grid_[m][1] * t2;
      v += 2.0L * (x.real() * std::cos(a) - x.imag() * std::sin(a));
    }
    return v;
  }

  Plan plan_;
  std::unique_ptr<DevWave> dw_;
  std::vector<Mix> grid_;
  std::array<std::vector<long double>, 4> samples_; // g, c, c2, gd at every sample
};

double Gap(C got, LC want) { return std::abs(LC(got.real(), got.imag()) - want); }

const std::vector<Plan> &Plans() {
  static const std::vector<Plan> plans = {
      {"one tone", 1, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, 8, 0.4, true},
      {"one tone, no delay, no C2", 1, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, 8, 0.0, false},
      {"one tone, sums above 5 dropped", 1, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, 5, 0.4, true},
      {"two tones of order 3",
       2,
       {{1, 0}, {0, 1}, {-1, 1}, {2, 0}, {1, 1}, {0, 2}, {2, -1}, {-1, 2}},
       3,
       0.4,
       true},
      {"two tones of order 2", 2, {{1, 0}, {0, 1}, {-1, 1}, {2, 0}, {1, 1}, {0, 2}}, 2, 0.25, true},
  };
  return plans;
}

TEST(QuantityDerivs, LinesAndDcRowsFollowTheLinearisation) {
  for (const Plan &p : Plans()) {
    const Oracle o(p);
    int32_t neither = 0, differenceOnly = 0;
    for (int32_t k = 1; k <= o.lines(); ++k) {
      const ColumnLine line = MakeColumnLine(o.Omega(k), p.tau);
      for (int32_t Y = 1; Y <= o.lines(); ++Y) {
        const int32_t a = o.Position(k, Y, false), b = o.Position(k, Y, true);
        LineDeriv d{C(7.0, 7.0), C(7.0, 7.0)};
        const bool written = QuantityLineDeriv(o.wave(), o.slots(), line, a, b, Y == k, d);
        const LC re = o.Response(k, 0, Y), im = o.Response(k, 1, Y);
        if (!written) {
          ++neither;
          EXPECT_EQ(d.R, C(7.0, 7.0)) << p.name; // left as it was
          EXPECT_LT(std::abs(re) + std::abs(im), 1e-13) << p.name << " k " << k << " Y " << Y;
          continue;
        }
        differenceOnly += b == 0 ? 1 : 0;
        EXPECT_LT(Gap(d.R, re), 1e-13) << p.name << " k " << k << " Y " << Y;
        EXPECT_LT(Gap(d.I, im), 1e-13) << p.name << " k " << k << " Y " << Y;
      }
      double dcRe = 0.0, dcIm = 0.0;
      QuantityDcRowDeriv(o.wave(), o.slots(), line, k, dcRe, dcIm);
      EXPECT_LT(std::abs(dcRe - o.Response(k, 0, 0).real()), 1e-13) << p.name << " k " << k;
      EXPECT_LT(std::abs(dcIm - o.Response(k, 1, 0).real()), 1e-13) << p.name << " k " << k;
    }
    if (p.name == "one tone, sums above 5 dropped") {
      EXPECT_GT(differenceOnly, 0);
    }
    if (p.name == "two tones of order 2") {
      EXPECT_GT(neither, 0);
    }
  }
}

TEST(QuantityDerivs, DcStepMovesLinesByTwiceItsCoefficient) {
  constexpr double kDelta = 2.5;
  for (const Plan &p : Plans()) {
    const Oracle o(p);
    for (int32_t Y = 1; Y <= o.lines(); ++Y)
      EXPECT_LT(Gap(QuantityDcColLine(o.wave(), o.slots(), Y, kDelta),
                    static_cast<long double>(kDelta) * o.Response(0, 0, Y)),
                1e-13)
          << p.name << " Y " << Y;
    EXPECT_LT(std::abs(QuantityDcColMean(o.wave(), o.slots(), kDelta) - kDelta * o.Response(0, 0, 0).real()),
              1e-13)
        << p.name;
  }
}

TEST(QuantityDerivs, ReadsConjugatesAndStaysOnTheGrid) {
  auto dw = std::make_unique<DevWave>();
  dw->at(5, 3) = C(1.0, 2.0);
  dw->at(5, kDevWaveHalf) = C(4.0, 0.0);
  EXPECT_EQ(WaveAt(*dw, 5, -3), C(1.0, -2.0));
  EXPECT_EQ(WaveAt(*dw, 5, kDevWaveHalf), C(4.0, 0.0));
  EXPECT_EQ(WaveAt(*dw, 5, kDevWaveHalf + 1), C{});
  EXPECT_EQ(WaveAt(*dw, 5, -kDevWaveHalf - 7), C{});
  EXPECT_EQ(WaveAt(*dw, kNoDevWave, 3), C{});
  EXPECT_EQ(WaveAt(*dw, kDevWaveCount, 3), C{});
  // tau = 0: the delayed spectrum acts as G
  dw->at(6, 0) = C(0.5, 0.0);
  dw->at(6, 2) = C(0.25, -0.5);
  const ColumnLine line = MakeColumnLine(3.0, 0.0);
  LineDeriv withG, withGd;
  ASSERT_TRUE(QuantityLineDeriv(*dw, {6, kNoDevWave, kNoDevWave, kNoDevWave}, line, 0, 2, true, withG));
  ASSERT_TRUE(QuantityLineDeriv(*dw, {kNoDevWave, kNoDevWave, kNoDevWave, 6}, line, 0, 2, true, withGd));
  EXPECT_EQ(withG.R, withGd.R);
  EXPECT_EQ(withG.I, withGd.I);
  // NaN passes through without harm
  dw->at(7, 1) = C(std::nan(""), 0.0);
  LineDeriv nan;
  EXPECT_TRUE(QuantityLineDeriv(*dw, {7, kNoDevWave, kNoDevWave, kNoDevWave}, line, 1, 0, false, nan));
  EXPECT_TRUE(std::isnan(nan.R.real()));
}

} // namespace
} // namespace qjeng
