// The voltage-gain table (VG): source-to-load, insertion and input-to-output voltage ratios of a
// two-port between ZS and ZL, in dB with their phase or their group delay.
#include <cmath>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/transform/timedomain.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/network/matrix_kind.h"
#include "engine/report/linear/lin_common.h"

namespace qjeng {

namespace {

using Cd = std::complex<double>;

constexpr double kOpenZin = 1e10; // input impedance when its denominator vanishes
// Floor handed to dB20 in place of a zero magnitude: 20 log10(1e-38) = -760, so a two-port with no
// transmission prints -760.00 dB.
constexpr double kTinyRatio = 1e-38;
constexpr int32_t kRatios = 3;

void fail(int32_t detail) {
  linout::setStatus(712, detail);
  linout::reportStatus(common::msgkey::kLinOutTable);
}

// The three ratios of the point into elements 1..3; false (712/6) for a form that has none.
bool ratios(const OutReq &req, common::TwoPortWork &w, int32_t form) {
  const Cd zs(req.term[0]), zl(req.term[1]);
  // A load of exactly zero stands for an open one, not a short: its admittance is taken as 0 and
  // no division by zero takes place.
  const Cd yl = std::norm(zl) > 0.0 ? 1.0 / zl : Cd(0.0);
  Cd v21, zin, vs;
  if (form == 1 || form == -1) {
    const Cd a(w.m[0]), b(w.m[1]), c(w.m[2]), d(w.m[3]);
    // With I2 set by the load, V1 = t V2 and I1 = den V2, which gives the input impedance as t /
    // den and V2/V1 as 1 / t.
    const Cd t = a + b * yl, den = c + d * yl;
    zin = den == Cd(0.0) ? Cd(kOpenZin) : t / den;
    v21 = 1.0 / t;
  } else if (form == kKindY) {
    const Cd y11(w.m[0]), y12(w.m[1]), y21(w.m[2]), y22(w.m[3]);
    // The load adds to Y22. The output node equation Y21 V1 + u V2 = 0 yields V2/V1, and
    // eliminating V2 from the input equation yields Zin = u / q.
    const Cd u = y22 + yl, q = y11 * u - y12 * y21;
    zin = q == Cd(0.0) ? Cd(kOpenZin) : u / q;
    v21 = -y21 / u;
  } else if (form == kKindPortReduced || form == kKindPortReduced + 1) {
    // One shunt admittance: V2 = V1, and the source divides across it.
    vs = 1.0 / (1.0 + zs * Cd(w.m[0]));
    w.m[0] = CplxF(vs);
    // Insertion ratio: the load voltage over what the source would give the load directly, ZL /
    // (ZS + ZL). For 50 ohms on both sides the factor is 2, so V2/VS = 0.5 becomes 1, or 0 dB.
    w.m[1] = CplxF((1.0 + zs * yl) * vs);
    w.m[2] = CplxF(1.0f, 0.0f);
    return true;
  } else {
    return false;
  }
  vs = v21 * zin / (zs + zin);
  w.m[0] = CplxF(vs);
  w.m[1] = CplxF((1.0 + zs * yl) * vs);
  w.m[2] = CplxF(v21);
  return true;
}

} // namespace

void PrVGain() {
  linout::setStatus(0, 0);
  OutReq &req = outReq();
  common::TwoPortWork &w = linout::work();
  const linout::Units u = linout::units();
  if (!linout::loadPortRecords())
    return fail(1);
  w.N = 2;
  w.z = req.term;
  if (req.form > kPortReducedLast && !ConvWork(2, w.z, req.form, kKindY)) {
    // A status that the conversion has already set is kept; 712/6 is raised only when it left
    // none.
    if (linout::status() == 0)
      fail(6);
    return;
  }
  if (!ratios(req, w, req.form))
    return fail(6);

  const int32_t m = linout::gdCount();
  const LinPoint &pt = linPoint();
  float fShown = pt.frequency;
  std::array<float, kRatios> delays{};
  if (m != 0) {
    const int32_t mode = circuit().GroupDelayPairs;
    if (mode != 1 && mode != -1)
      return fail(3);
    if (pt.toggle != 1 && pt.toggle != -1)
      return fail(4);
    // Words used from the base p: delays at p+2, p+4 and p+6, the first frequency at p+7, and the
    // three complex ratios at p+8 to p+13.
    const int32_t p = linout::gdBase();
    if (!linout::wordOk(p) || p + 13 >= circuit().downFill || !linout::wordOk(p + 13))
      return fail(2);
    auto stored = [&](int32_t i) { return CplxF(linout::word(p + 8 + 2 * i), linout::word(p + 9 + 2 * i)); };
    // First point of a pair: its frequency and ratios are only saved, and nothing prints until the
    // second point arrives.
    if (pt.toggle == -mode) {
      linout::setWord(p + 7, pt.frequency);
      for (int32_t i = 0; i < kRatios; ++i) {
        linout::setWord(p + 8 + 2 * i, w.m[static_cast<size_t>(i)].real());
        linout::setWord(p + 9 + 2 * i, w.m[static_cast<size_t>(i)].imag());
      }
      return;
    }
    const float f1 = linout::word(p + 7), f2 = pt.frequency;
    for (int32_t i = 0; i < kRatios; ++i) {
      const CplxF z1 = stored(i), z2 = w.m[static_cast<size_t>(i)];
      const float sum = std::abs(z1) + std::abs(z2);
      // The numerator below is |z1||z2| sin(phase1 - phase2). For close points sum squared is
      // about 4|z|^2, so with the half-pi factor the quotient approaches -dPhase / (2 pi df).
      const float den = sum * sum * (f2 - f1);
      if (den == 0.0f)
        return fail(5);
      delays[static_cast<size_t>(i)] =
          (z2.real() * z1.imag() - z2.imag() * z1.real()) / (den * common::kHalfPiSingle);
      linout::setWord(p + 2 + 2 * i, delays[static_cast<size_t>(i)]);
    }
    // Mode -1 prints the pair at its first point, so the saved frequency and ratios replace the
    // current ones.
    if (mode == -1) {
      fShown = f1;
      for (int32_t i = 0; i < kRatios; ++i)
        w.m[static_cast<size_t>(i)] = stored(i);
    }
  } else if (pt.toggle != 1) {
    return;
  }
  if (req.display != kDispScreen)
    return;
  std::array<float, kRatios> db{}, second{};
  for (size_t i = 0; i < kRatios; ++i) {
    float mag = 0.0f, ang = 0.0f;
    common::CPolar(w.m[i], mag, ang);
    db[i] = linout::dB20(mag, kTinyRatio);
    second[i] = m != 0 ? delays[i] * u.scale : ang;
  }
  const float f = fShown / u.scale;
  const std::string fd(linout::freqDesc(f));
  const std::string format =
      m != 0 ? "(" + fd + ",1X,3(5X,F8.2,F8.3))" : "(" + fd + ",1X,3(5X,F8.2,2X,F6.1))";
  linout::putScreen(
      linout::fmtRow("VG row", format, {f, db[0], second[0], db[1], second[1], db[2], second[2]}));
}

} // namespace qjeng
