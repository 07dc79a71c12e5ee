// The excess phase of the bipolar collector current: its delay and its second-order Bessel
// response. Apart from the evaluator, so that the linearised analysis reaches it alone.
#include <complex>

#include "common/numeric/constants.h"
#include "engine/devices/bipolar/bip_model.h"

namespace qjeng {

namespace {
constexpr double kDegreesHalfTurn = 180.0;
} // namespace

double BipExcessDelay(double tf, double ptf) {
  return tf * ptf * static_cast<double>(common::kPiSingle) / kDegreesHalfTurn;
}

std::complex<double> ExcessPhase(double omega, double td) {
  const double a = 1.0 / td, b = 3.0 * a, cc = a * b;
  return cc / std::complex<double>(cc - omega * omega, b * omega);
}

} // namespace qjeng
