// The noise responses of the data manager: the noise parameters of a two-port at its source
// termination, the gain at the minimum-noise source, and the noise circles.
#include <algorithm>
#include <cmath>
#include <optional>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/figures/twoport_circles.h"
#include "engine/linear/figures/twoport_figures.h"
#include "engine/linear/figures/twoport_merit.h"
#include "engine/linear/responses/dm_evaluation.h"
#include "engine/network/noise.h"
#include "engine/network/port_relation.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;

constexpr double kGainFloor = 1e-60; // a power gain of 0 in dB: the tables' floor, -600 dB
constexpr float kMinRe = 1e-10f;

} // namespace

void Evaluation::noise() {
  auto &ew = common::errorWords();
  const auto &sw = noiseSwitches();
  if (instrument_ || sw.first == 0 || sw.second == 0)
    return fail(mk::kRespNoEvaluation);
  // Noise figures refer the output's noise to the input through the forward transmission: a
  // two-port without one has none of them.
  if (!transmitsForward())
    return absent(NoValue::kNoForward);
  const Cplx z1(terms_[0]);
  const auto pos = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(circuitIndex_ - 1)]);
  const NoiseParameters p = ClcNoiOf(z1, pos);
  if (ew.ErrFlag != 0 || ew.status != 0 || p.ind != 0) {
    // ClcNoi has said why; the response is left out.
    ew.ErrFlag = 0;
    ew.status = 0;
    ew.detail = 0;
    return;
  }
  // A two-port that adds no noise (Rn and F - 1 at the source 0 to the precision of the block) has
  // F = 1 from every source: no source is its optimum, and the figures of one do not exist.
  const double ref = std::max(static_cast<double>(terms_[0].real()), static_cast<double>(kMinRe));
  const bool noiseless = !p.unbounded && WithinRounding(p.rn / ref, 1.0, tolerance()) &&
                         WithinRounding(p.f - 1.0, 1.0, tolerance());
  const bool optimumFigure = code_ == kCodeGopt || code_ == kCodeYopt || code_ == kCodeZopt ||
                             code_ == kCodeGfmn || (code_ >= kCodeNc && code_ <= kCodeNcRadius);
  if (noiseless && optimumFigure)
    return absent(NoValue::kNoiseless);
  const Cplx yopt(p.gopt, p.bopt);
  // The optimum source in the power waves of port 1, as GMS and the S-parameters are:
  // (Zopt - Z1) / (Zopt + conj(Z1)), written over Yopt so that an open optimum gives 1.
  const Cplx gammaDen = 1.0 + std::conj(z1) * yopt;
  const bool hasOpt = gammaDen != 0.0;
  const Cplx gammaOpt = hasOpt ? (1.0 - z1 * yopt) / gammaDen : Cplx(0.0);
  const double rnRel = p.rn / std::max(static_cast<double>(terms_[0].real()), static_cast<double>(kMinRe));
  // A source without conductance sees no finite noise factor.
  if (p.unbounded && (code_ == kCodeNf || code_ == kCodeNt))
    return absent(NoValue::kValue);
  switch (code_) {
  case kCodeFmin:
    return put(0, Cplx(p.fmin, 0.0));
  case kCodeNf:
    return put(0, Cplx(p.f, 0.0));
  case kCodeNt:
    // The noise temperature at the reference temperature that F refers to, from F - 1 in double
    // precision (F near 1 keeps its digits).
    return put(0, Cplx((p.f - 1.0) * kNoiseRefTemp, 0.0));
  case kCodeRn:
    return put(0, Cplx(rnRel, 0.0));
  case kCodeRnu:
    return put(0, Cplx(p.rn, 0.0));
  case kCodeGopt:
    return hasOpt ? put(0, gammaOpt) : absent(NoValue::kValue);
  case kCodeYopt:
    return put(0, yopt);
  case kCodeZopt:
    return yopt == 0.0 ? absent(NoValue::kValue) : put(0, 1.0 / yopt);
  case kCodeGfmn: {
    if (!form_.all() || !hasOpt)
      return absent(NoValue::kEntry);
    const TwoPortS s = twoPortS();
    const std::optional<double> ga = AvailableGainFrom(s, gammaOpt);
    if (!ga)
      return absent(NoValue::kGain);
    return put(0, Cplx(10.0 * std::log10(std::max(*ga, kGainFloor)), 0.0));
  }
  default: {
    if (!hasOpt)
      return absent(NoValue::kValue);
    // The circle in the power-wave plane of port 1 is the familiar one at the resistance R1 of a
    // two-port behind the series reactance X1, whose noise resistance is Rn |1 - j X1 Yopt|^2.
    const double rnWave = p.rn * std::norm(1.0 - Cplx(0.0, z1.imag()) * yopt) /
                          std::max(static_cast<double>(terms_[0].real()), static_cast<double>(kMinRe));
    const std::optional<Circle> c =
        NoiseCircle(request_.param1[static_cast<size_t>(responseIndex_)], p.fmin, gammaOpt, rnWave);
    if (!c)
      return absent(NoValue::kValue);
    return circle(kCodeNc, CplxF(c->centre), static_cast<float>(c->radius));
  }
  }
}

} // namespace qjeng::dm
