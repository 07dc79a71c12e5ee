// The noise responses of the data manager: the noise parameters of a two-port at its source
// termination, the gain at the minimum-noise source, and the noise circles.
#include <algorithm>
#include <cmath>
#include <optional>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/figures/twoport_figures.h"
#include "engine/linear/figures/twoport_merit.h"
#include "engine/linear/responses/dm_evaluation.h"
#include "engine/network/noise.h"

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
  const float rn = static_cast<float>(p.rn), fmin = static_cast<float>(p.fmin), f = static_cast<float>(p.f);
  const Cplx yopt(p.gopt, p.bopt);
  // The optimum source in the power waves of port 1, as GMS and the S-parameters are:
  // (Zopt - Z1) / (Zopt + conj(Z1)), written over Yopt so that an open optimum gives 1.
  const Cplx gammaDen = 1.0 + std::conj(z1) * yopt;
  const bool hasOpt = gammaDen != 0.0;
  const Cplx gammaOpt = hasOpt ? (1.0 - z1 * yopt) / gammaDen : Cplx(0.0);
  const float rnRel = rn / std::max(terms_[0].real(), kMinRe);
  // A source without conductance sees no finite noise factor.
  if (p.unbounded && (code_ == kCodeNf || code_ == kCodeNt))
    return absent(NoValue::kValue);
  switch (code_) {
  case kCodeFmin:
    return put(0, CplxF(fmin, 0.0f));
  case kCodeNf:
    return put(0, CplxF(f, 0.0f));
  case kCodeNt:
    // The noise temperature at the reference temperature that F refers to.
    return put(0, CplxF((f - 1.0f) * static_cast<float>(kNoiseRefTemp), 0.0f));
  case kCodeRn:
    return put(0, CplxF(rnRel, 0.0f));
  case kCodeRnu:
    return put(0, CplxF(rn, 0.0f));
  case kCodeGopt:
    return hasOpt ? put(0, gammaOpt) : absent(NoValue::kValue);
  case kCodeYopt:
    return put(0, yopt);
  case kCodeZopt:
    return yopt == 0.0 ? absent(NoValue::kValue) : put(0, 1.0 / yopt);
  case kCodeGfmn: {
    if (!form_.all() || !hasOpt)
      return absent(NoValue::kEntry);
    const TwoPortS s{form_.m(1, 1), form_.m(1, 2), form_.m(2, 1), form_.m(2, 2)};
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
    const float rnWave = static_cast<float>(p.rn * std::norm(1.0 - Cplx(0.0, z1.imag()) * yopt)) /
                         std::max(terms_[0].real(), kMinRe);
    float cx = 0.0f, cy = 0.0f, radius = 0.0f;
    NoiseCir(request_.param1[static_cast<size_t>(responseIndex_)], fmin, CplxF(gammaOpt), rnWave, cx, cy,
             radius);
    return circle(kCodeNc, CplxF(cx, cy), radius);
  }
  }
}

} // namespace qjeng::dm
