// The excess phase of the bipolar collector current: its delay and its second-order Bessel
// response. Apart from the evaluator, so that the linearised analysis reaches it alone.
#include <complex>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/devices/bipolar/bip_model.h"

namespace qjeng {

namespace {
constexpr double kDegreesHalfTurn = 180.0;
} // namespace

double BipExcessDelay(double tf, double ptf) {
  return tf * ptf * static_cast<double>(common::kPiSingle) / kDegreesHalfTurn;
}

// The harmonic-balance run turns each collector line by the same lag (BesselLag); one formula
// keeps the small-signal block and the large-signal lines in step.
std::complex<double> ExcessPhase(double omega, double td) { return BesselLag(omega, td); }

} // namespace qjeng
