// The diodes' characteristic routines: currents from -IMAX (with breakdown) to IMAX (with a forward
// junction), each point's state found in closed form from its current and evaluated directly; the
// points are stored voltage first.
#include <algorithm>
#include <cmath>

#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/diode/diode.h"
#include "engine/devices/diode/diode_model.h"

namespace qjeng {

namespace {

constexpr double kDamping = 0.25;
constexpr double kStepLimit = 0.5;
// The start state of a reverse current above the breakdown knee of family 1.
constexpr double kReverseStart = -0.5;
// Breakdown of family 1 needs VB above this (as its evaluator).
constexpr double kBreakdownFloor = -1e20;

// The common frame: one swept port of maxncvpnts points, direct evaluation, voltage stored first.
void DirectSweep(DcSweep &s) {
  s.noCurve = false;
  s.axisCount = 1;
  s.level[0] = 1;
  s.count[0] = CurvePoints();
  s.mode = SweepMode::kDirect;
  s.damping = kDamping;
  s.stepLimit[0] = kStepLimit;
  s.swap = true;
}

// The grid of currents and their start states; nothing past the grid's room.
template <typename StartOf> void FillCurrents(DcSweep &s, double lo, double hi, StartOf startOf) {
  const int32_t n = std::clamp(s.count[0], 0, kMaxCurvePoints);
  for (int32_t k = 0; k < n; ++k) {
    const double I = DiodeCurveCurrent(lo, hi, k, s.count[0]);
    s.grid[0][static_cast<size_t>(k)] = I;
    s.start[0][static_cast<size_t>(k)] = startOf(I);
  }
}

void Iv13(int32_t device, DcSweep &s, int32_t &status, bool family14) {
  using namespace diode13;
  const DevParamRec *rec = DeviceRecord(device, status);
  if (rec == nullptr)
    return;
  const DevParamRec &r = *rec;
  const bool breakdownGiven = r.slot(kBv) < kBreakdownBelow && r.slot(kIbv) > 0.0;
  if (!((r.slot(kIs) > 0.0 || breakdownGiven) && r.slot(kImax) > 0.0)) {
    s.noCurve = true;
    return;
  }
  DirectSweep(s);
  const Diode13Constants d = Diode13SetUp(r, family14);
  const double hi = r.slot(kIs) > 0.0 ? r.slot(kImax) : 0.0;
  const double lo = d.breakdown ? -r.slot(kImax) : 0.0;
  FillCurrents(s, lo, hi, [&](double I) {
    if (I < -d.ISa)
      return -(d.VT * std::log((d.ISa - I) / d.IBVa) + d.BV);
    // A zero current starts at 0 V, also without a saturation current.
    if (I == 0.0 || d.ISa <= 0.0)
      return 0.0;
    return d.N * d.VT * std::log1p(I / d.ISa);
  });
}

} // namespace

void IvDiod(int32_t device, DcSweep &s, int32_t &status) {
  using namespace diode1;
  const DevParamRec *rec = DeviceRecord(device, status);
  if (rec == nullptr)
    return;
  const DevParamRec &r = *rec;
  const bool breakdownGiven = r.slot(kJb) > 0.0 && r.slot(kVb) > kBreakdownFloor;
  if (!((r.slot(kJs) > 0.0 || breakdownGiven) && r.slot(kImax) > 0.0)) {
    s.noCurve = true;
    return;
  }
  DirectSweep(s);
  const Diode1Constants d = Diode1SetUp(r);
  const bool forward = r.slot(kJs) > 0.0;
  const double V1 = forward ? d.V1 : 0.0;
  const double I1 = forward ? d.invA - r.slot(kJs) : 0.0;
  const double V2 = d.breakdown ? d.V2 : 0.0;
  const double K = d.breakdown ? d.K : 0.0;
  const double hi = forward ? r.slot(kImax) : 0.0;
  const double lo = d.breakdown ? -r.slot(kImax) : 0.0;
  FillCurrents(s, lo, hi, [&](double I) {
    if (I < K)
      return (I - K) + V2;
    if (I < -d.JBa)
      return d.VBt + 1.0 - std::pow(-I / d.JBa, 1.0 / d.E);
    if (I < 0.0)
      return kReverseStart;
    // A zero current starts at 0 V, also without a forward junction.
    if (I == 0.0)
      return 0.0;
    if (I < I1)
      return std::log1p(I / d.JSa) / r.slot(kAlfa);
    return (I - I1) + V1;
  });
}

void IvDiod13(int32_t device, DcSweep &sweep, int32_t &status) { Iv13(device, sweep, status, false); }
void IvDiod14(int32_t device, DcSweep &sweep, int32_t &status) { Iv13(device, sweep, status, true); }

} // namespace qjeng
