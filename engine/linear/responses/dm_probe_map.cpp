// The probe-map responses of the data manager: the one-port is solved again with the probe
// element at three values, and the bilinear map those solutions give is reported as its
// coefficients or as the circle (and arc) that a termination family maps to.
#include <algorithm>
#include <cmath>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/figures/twoport_figures.h"
#include "engine/linear/responses/dm_evaluation.h"
#include "engine/linear/solve/solve.h"

namespace qjeng::dm {

namespace {

// Divisors of the circle formulas whose magnitude is at or below this are replaced by it, so
// centre and radius are never divided by zero.
constexpr float kMinMapDen = 1e-4f;

} // namespace

// Each pass leaves one converted entry in probeValues_, and evaluate() runs only when all three
// are there; a failed solve or load returns before it.
void Evaluation::probeResponse(const ResponseCodeRow &row) {
  auto &ew = common::errorWords();
  // The probe element stands for j, 1 and -j times the source termination's resistance.
  twoPortWork().z[0] = terms_[0];
  common::CurrentElement &e = common::currentElement();
  for (int32_t sub = 1; sub <= 3; ++sub) {
    e.ElmTermSel = sub;
    const float f = request_.freq[static_cast<size_t>(freqIndex_ - 1)];
    common::SetElementFrequency(f, common::AngularPrecision::kDouble);
    SolveFreq(walk_);
    if (ew.ErrFlag != 0 || ew.status != 0) {
      failed_ = true; // the solve reported why
      return;
    }
    if (!loadAndConvert(row))
      return;
    probeValues_[static_cast<size_t>(sub - 1)] = at(portI_, portJ_);
  }
  evaluate(row);
}

void Evaluation::probeMap() {
  CplxF a, b, c, bp, cp;
  MapCoef(probeValues_, a, b, c, bp, cp);
  const auto s = static_cast<size_t>(responseIndex_);
  // Rounds the option word and bounds it before the cast, which a huge float would overflow. Its
  // digits are then peeled off from the top: 1112 means full circle, impedance, reciprocal map and
  // p = 2.
  const double word = std::clamp(static_cast<double>(request_.param3[s]) + 0.5, -1e6, 1e6);
  auto p = static_cast<int32_t>(word);
  const bool full = p >= 1000;
  if (full)
    p -= 1000;
  const bool impedance = p >= 100;
  if (impedance)
    p -= 100;
  // Done ahead of the coefficient returns, so A, B and C are those of the reciprocal map when it
  // is asked for.
  if (p >= 10) {
    p -= 10;
    MapRecip(a, b, c, bp, cp);
  }
  if (code_ == kCodeMapC)
    return put(0, c);
  if (code_ == kCodeMapA)
    return put(0, a);
  if (code_ == kCodeMapB)
    return put(0, b);
  const CplxF z1 = terms_[0];
  CplxF y0 = z1;
  if (!impedance) {
    b = bp;
    c = cp;
    y0 = inverse(z1);
  }
  CplxF centre;
  float radius = 0.0f, arc0 = 0.0f, arc1 = common::kTwoPiSingle;
  if (p == 2) {
    // The replacement is written back to the request, so later evaluations of this response read
    // it too.
    if (std::fabs(request_.param1[s]) < kSmall)
      request_.param1[s] = kSmall;
    const float t = quotient(CplxF(request_.param1[s]), y0).real();
    float d = c.real() + t;
    if (std::fabs(d) <= kMinMapDen)
      d = kMinMapDen;
    // Image of the line of constant real part t: with t = 1 and Re c = 1 the centre is a + b / 2
    // and the radius |b| / 2.
    centre = a + b * t / d;
    radius = std::fabs(c.real() / d) * std::abs(b);
  } else if (p == 1) {
    if (std::fabs(request_.param2[s]) < kSmall)
      request_.param2[s] = kSmall;
    const float re = y0.real() == 0.0f ? kTiny : y0.real();
    const float t = request_.param2[s] / re;
    float d = c.imag() + t;
    if (std::fabs(d) <= kMinMapDen)
      d = kMinMapDen;
    const CplxF v = c.real() * b / d;
    radius = std::abs(v);
    centre = a + b + CplxF(0.0f, 1.0f) * v;
    if (!full) {
      // a + b is the image of an infinite termination. The arc's other end mirrors it about the
      // direction from the centre to a: angles th1 = 0 and a2 = pi / 2 give th2 = pi.
      const CplxF toEnd = a + b - centre, toStart = a - centre;
      const float a1 = SafeAtan2(toEnd.imag(), toEnd.real()), a2 = SafeAtan2(toStart.imag(), toStart.real());
      float th1 = std::fmod(a1 + common::kTwoPiSingle, common::kTwoPiSingle);
      const float th2 = std::fmod(2.0f * (a2 - th1 + common::kTwoPiSingle) + th1, common::kTwoPiSingle);
      bool forward = std::sin(th1 - a2) >= 0.0f;
      if (c.real() < 0.0f) {
        th1 = common::kTwoPiSingle - th1;
        forward = !forward;
      }
      arc0 = forward ? th2 : th1;
      arc1 = forward ? th1 : th2;
    }
  } else {
    // Both parts given: a single point, reported as a circle of radius 0.
    const CplxF t = quotient(CplxF(request_.param1[s], request_.param2[s]), y0);
    centre = a + b * quotient(t - std::conj(c), t + c);
  }
  switch (code_) {
  case kCodeMaps:
    put(0, centre);
    put(1, CplxF(radius, 0.0f));
    put(2, CplxF(arc0, arc1));
    // This code fills three slots, so the two after the first are marked to be skipped.
    slotsToSkip_ = 2;
    break;
  case kCodeMapsCentre:
    put(0, centre);
    break;
  case kCodeMapsRadius:
    put(0, CplxF(radius, 0.0f));
    break;
  default:
    put(0, CplxF(arc0, arc1));
    break;
  }
}

} // namespace qjeng::dm
