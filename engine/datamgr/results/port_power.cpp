/*
 * Computes port powers from the results tables, which must already hold the current point, and
 * waves from the values passed in. A port's voltage and current are read from groups A and B at
 * its number offset by the state count. A source enters a port's power through the pair that
 * matches both port and line.
 */
#include "engine/datamgr/results/port_power.h"

#include <algorithm>
#include <cmath>

#include "engine/datamgr/results/query_values.h"
#include "engine/datamgr/results/results_access.h"

namespace qjeng::dm {

namespace {

using cplx = std::complex<double>;
constexpr int32_t kAdmittancePort = -1;
constexpr double kAdmittanceFloor = 1e-25;

int32_t count(CountItem item) { return resultsTables().count(item); }
int32_t waveOfPort(int32_t p) { return count(CountItem::stateCount) + p; }

// The source pair (from 1) at port p and line k; 0 when none.
int32_t pairAt(int32_t p, int32_t k) {
  // The first match wins; pairs count from 1 here, but their values are read from 0, so callers
  // pass s - 1.
  for (int32_t i = 1; i <= count(CountItem::sourceEntryCount); ++i)
    if (resPairWord(1, i) == p && resPairWord(2, i) == k)
      return i;
  return 0;
}

} // namespace

cplx portTermination(int32_t p) {
  const cplx z = resWaveComplex(p);
  if (resKindWord2(p) != kAdmittancePort)
    return z;
  // A stored 0.02 gives 50 ohms; a stored 0 gives 1e25 instead of a division by zero.
  return 1.0 / (std::abs(z) < kAdmittanceFloor ? cplx(kAdmittanceFloor, 0.0) : z);
}

double portPower(int32_t p, int32_t k) {
  const int32_t w = waveOfPort(p);
  if (k == 0)
    return -(resGroupADc(w) * resGroupBDc(w));
  const int32_t kind = resKindWord2(p);
  // This is the stored word, still an admittance at a kind -1 port: 0.02 with |v| = 10 gives 0.5 *
  // 100 * 0.02 = 1.
  const cplx z = resWaveComplex(p);
  const cplx v = resGroupAValue(w, k), i = resGroupBValue(w, k);
  double power = kind == kAdmittancePort ? 0.5 * std::norm(v) * z.real() : 0.5 * std::norm(i) * z.real();
  if (const int32_t s = pairAt(p, k); s > 0) {
    // A port of kind 0 drives like one of kind 1: its power is the same expression.
    const cplx u = kind == kAdmittancePort ? -std::conj(v) : std::conj(i);
    power += resPairReal(s - 1) - 0.5 * (resPairComplex(s - 1) * u).real();
  }
  return power;
}

double sourceAvailable(int32_t p, int32_t k) {
  const int32_t s = pairAt(p, k);
  return s > 0 ? resPairReal(s - 1) : 0.0;
}

double dcPower() {
  double sum = 0.0;
  for (int32_t k = 1; k <= count(CountItem::dcSourcePortCount); ++k) {
    const int32_t e = resPickEntry(k);
    const int32_t kind = resKindWord2(e);
    if (kind == kAdmittancePort)
      sum -= resPickedValue(e) * resGroupADc(waveOfPort(e));
    else if (kind == 1)
      sum += resPickedValue(e) * resGroupBDc(waveOfPort(e));
  }
  return sum;
}

cplx waveOf(cplx v, cplx i, cplx z, bool incident) {
  // Must precede the test below, which would turn Z = 0 into no value.
  if (z == cplx())
    return v;
  if (z.real() <= 0.0)
    return {kNoValue, 0.0};
  const double scale = 2.0 * std::sqrt(z.real());
  return (incident ? v + z * i : v - z * i) / scale;
}

} // namespace qjeng::dm
