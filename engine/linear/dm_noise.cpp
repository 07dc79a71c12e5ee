// The noise responses of the data manager: the noise parameters of a two-port at its source
// termination, the gain at the minimum-noise source, and the noise circles.
#include <algorithm>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/dm_evaluation.h"
#include "engine/linear/twoport_figures.h"
#include "engine/network/noise.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;

constexpr float kTinyYopt = 3.1622776e-19f; // below this the optimum source is an open
constexpr float kMinRe = 1e-10f;

} // namespace

void Evaluation::noise() {
  auto &ew = common::errorWords();
  const auto &sw = noiseSwitches();
  if (instrument_ || sw.first == 0 || sw.second == 0)
    return fail(mk::kRespNoEvaluation);
  const CplxF z1 = terms_[0];
  float rn = 0.0f, gopt = 0.0f, bopt = 0.0f, fmin = 0.0f, f = 0.0f;
  const auto pos = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(circuitIndex_ - 1)]);
  ClcNoi(rn, gopt, bopt, fmin, z1, f, pos);
  if (ew.ErrFlag != 0 || ew.status != 0) {
    // ClcNoi has said why; the response is left out.
    ew.ErrFlag = 0;
    ew.status = 0;
    ew.detail = 0;
    return;
  }
  const CplxF yopt(gopt, bopt);
  const float rnRel = rn / std::max(z1.real(), kMinRe);
  const CplxF gammaOpt =
      std::abs(yopt) <= kTinyYopt ? CplxF(1.0f, 0.0f) : quotient(1.0f / yopt - z1, 1.0f / yopt + z1);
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
    return put(0, gammaOpt);
  case kCodeYopt:
    return put(0, yopt);
  case kCodeZopt:
    return put(0, std::abs(yopt) <= 0.0f ? CplxF(kHuge, kHuge) : 1.0f / yopt);
  case kCodeGfmn: {
    // Combined with the power-wave S of the work matrix, the optimum source is the power-wave
    // reflection of Zopt at port 1 (GOPT's pseudo-wave form is the same only for a real Z1).
    const auto &w = twoPortWork();
    const CplxF r = std::abs(yopt) <= kTinyYopt ? CplxF(1.0f, 0.0f)
                                                : quotient(1.0f / yopt - z1, 1.0f / yopt + std::conj(z1));
    CplxF a = 1.0f - r * w.m[0];
    if (a != CplxF(0.0f))
      a = 1.0f / a;
    const CplxF g2 = w.m[3] + a * r * w.m[1] * w.m[2];
    const float den = 1.0f - std::norm(g2);
    const float ga = den == 0.0f ? 0.0f : (1.0f - std::norm(r)) * std::norm(a) * std::norm(w.m[2]) / den;
    return put(0, CplxF(ga > 0.0f ? 10.0f * std::log10(ga) : ga, 0.0f));
  }
  default: {
    float cx = 0.0f, cy = 0.0f, radius = 0.0f;
    NoiseCir(request_.param1[static_cast<size_t>(responseIndex_)], fmin, gammaOpt, rnRel, cx, cy, radius);
    return circle(kCodeNc, CplxF(cx, cy), radius);
  }
  }
}

} // namespace qjeng::dm
