// Admittance matrix of an asymmetric coupled-line four-port from its normal modes, and the
// bounded node-pair log of network assembly.
#include "linephys/coupled_line_admittance.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/model_error.h"

namespace linephys {

namespace {

using Cplx = std::complex<double>;

constexpr double kLightCm = common::kLightSpeedCm;

// coth and csch of one mode's propagation constant times length. Written over exp(-2*th) so that
// a long lossy line gives coth -> 1 and csch -> 0 rather than inf/inf.
struct ModeFunctions {
  Cplx coth;
  Cplx csch;
};

ModeFunctions modeFunctions(Cplx th) {
  if (th.real() >= 0.0) {
    const Cplx em = std::exp(-th);
    const Cplx em2 = em * em;
    return {(1.0 + em2) / (1.0 - em2), 2.0 * em / (1.0 - em2)};
  }
  const Cplx ep = std::exp(th);
  const Cplx em = std::exp(-th);
  return {(ep + em) / (ep - em), 2.0 / (ep - em)};
}

bool finite(Cplx z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

} // namespace

CoupledLineTargets &coupledLineTargets() {
  static CoupledLineTargets targets;
  return targets;
}

void CplLineY(MatrixTarget target, double Zc1, double Zpi1, double Rc, double Rpi, double eec, double eepi,
              double alphaC, double alphaPi, double L, double f) {
  // The callers stop at a model error, so these never fail in use; a violation must still not
  // divide by zero into the network matrix.
  const bool modesOk = Rc != Rpi && Rc != 0.0 && Rpi != 0.0 && Zc1 != 0.0 && Zpi1 != 0.0 && L != 0.0;
  const size_t lastIndex = 3 + 3 * static_cast<size_t>(target.ld);
  if (!modesOk || target.ld < 4 || target.data.size() <= lastIndex) {
    reportModelError("CplLineY", common::msgkey::kCplLineYModes);
    return;
  }
  const Cplx thc = Cplx(alphaC, common::kTwoPiNineDigits * f * std::sqrt(eec) / kLightCm) * L;
  const Cplx thpi = Cplx(alphaPi, common::kTwoPiNineDigits * f * std::sqrt(eepi) / kLightCm) * L;
  const ModeFunctions c = modeFunctions(thc);
  const ModeFunctions p = modeFunctions(thpi);

  const double Pc = Zc1 * (1.0 - Rc / Rpi);
  const double Ppi = Zpi1 * (1.0 - Rpi / Rc);
  const double Qc = Zc1 * (Rpi - Rc);
  const double Qpi = Zpi1 * (Rc - Rpi);
  const Cplx y11 = c.coth / Pc + p.coth / Ppi;
  const Cplx y12 = -c.coth / Qc - p.coth / Qpi;
  const Cplx y22 = c.coth / (Rpi * Qc) + p.coth / (Rc * Qpi);
  const Cplx y13 = c.csch / Qc + p.csch / Qpi;
  const Cplx y14 = -c.csch / Pc - p.csch / Ppi;
  const Cplx y23 = -c.csch / (Rpi * Qc) - p.csch / (Rc * Qpi);
  if (!finite(y11) || !finite(y12) || !finite(y22) || !finite(y13) || !finite(y14) || !finite(y23)) {
    reportModelError("CplLineY", common::msgkey::kCplLineYModes);
    return;
  }
  const std::array<std::array<Cplx, 4>, 4> y{{
      {y11, y12, y13, y14},
      {y12, y22, y23, y13},
      {y13, y23, y22, y12},
      {y14, y13, y12, y11},
  }};
  for (size_t j = 0; j < 4; ++j)
    for (size_t i = 0; i < 4; ++i)
      target.data[i + j * static_cast<size_t>(target.ld)] = y[i][j];
}

void CplLineY(double Zc1, double Zpi1, double Rc, double Rpi, double eec, double eepi, double alphaC,
              double alphaPi, double L, double f) {
  CplLineY(coupledLineTargets().matrix, Zc1, Zpi1, Rc, Rpi, eec, eepi, alphaC, alphaPi, L, f);
}

int32_t AddNodePair(NodePairLog &log, int32_t a, int32_t b) {
  const auto mapSize = static_cast<int32_t>(log.nodeMap.size());
  if (log.count == nullptr || a < 1 || b < 1 || a > mapSize || b > mapSize)
    return kPairBadIndex;
  int32_t capacity = log.capacity;
  capacity = std::min(capacity, static_cast<int32_t>(log.first.size()));
  capacity = std::min(capacity, static_cast<int32_t>(log.second.size()));
  // A full log keeps its count at the capacity, so that a reader of the count never walks past
  // the arrays.
  if (*log.count >= capacity) {
    *log.count = capacity;
    common::SetErrFlag(kPairLogFull);
    return kPairLogFull;
  }
  const auto slot = static_cast<size_t>(*log.count);
  log.first[slot] = log.nodeMap[static_cast<size_t>(a - 1)];
  log.second[slot] = log.nodeMap[static_cast<size_t>(b - 1)];
  ++*log.count;
  return kPairStored;
}

int32_t AddNodePair(int32_t a, int32_t b) { return AddNodePair(coupledLineTargets().pairs, a, b); }

} // namespace linephys
