// The evaluation frame shared by the FETs whose states are their two port voltages (the Statz and
// TOM FETs, the physics-based MESFET and the JFET): the input columns, the passes of a noise
// evaluation, the two port currents, the eight derivative columns with their fixed companions, the
// DC operating point through the series resistances and the small-signal values. A family gives
// the frame one sample at a time.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "engine/devices/dev_models.h"
#include "engine/devices/fet/fet_arrays.h"

namespace qjeng {

// The inputs of one sample: vgs, vds, vgs delayed by the port delay and the two time derivatives.
struct FetInputs {
  double vgs = 0.0, vds = 0.0, vgsDelayed = 0.0, dvgs = 0.0, dvds = 0.0;
};

// The derivative columns: d ig / d vgs, d ig / d vds, d id / d vgs (undelayed), d id / d vds,
// d ig / d vgs', d ig / d vds', d id / d vgs', d id / d vgs(t - tau).
enum FetDeriv : int32_t { kDIgVg, kDIgVd, kDIdVg, kDIdVd, kCIgVg, kCIgVd, kCIdVg, kGmDelayed, kFetDerivs };

// One sample, currents in the circuit's frame.
struct FetSample {
  double ig = 0.0, id = 0.0;       // port currents, displacement currents included
  double igDc = 0.0, idDc = 0.0;   // the same without them (Igs + Igd, Ids - Igd)
  double ids = 0.0;                // drain current
  double norm = 0.0;               // |Ids / I0| when asked for
  double opVgs = 0.0, opVds = 0.0; // the voltages a noise point keeps
  // The small-signal values: |gm|, Cgs, dIgs/dvgs, Cgd, dIgd/dvgs, |output conductance|.
  double gm = 0.0, cgs = 0.0, ggs = 0.0, cgd = 0.0, gdg = 0.0, gds = 0.0;
  std::array<double, kFetDerivs> d{};
};

// The currents of sample s from the DC gate-source and gate-drain currents igs and igd, the drain
// current ids, the gate capacitances with the time derivatives of vgs and vgd across them, and
// the voltages a noise point keeps.
inline void SetFetCurrents(FetSample &s, double igs, double igd, double ids, double cgs, double dvgs,
                           double cgd, double dvgd, double vgs, double vds) {
  s.igDc = igs + igd;
  s.idDc = ids - igd;
  s.ig = s.igDc + cgs * dvgs + cgd * dvgd;
  s.id = s.idDc - cgd * dvgd;
  s.ids = ids;
  s.opVgs = vgs;
  s.opVds = vds;
}

// The small-signal values of sample s: |gm|, Cgs, dIgs/dvgs, Cgd, dIgd/dvgs and |gds|.
inline void SetFetSmallSignal(FetSample &s, double gm, double cgs, double ggs, double cgd, double gdg,
                              double gds) {
  s.gm = std::abs(gm);
  s.cgs = cgs;
  s.ggs = ggs;
  s.cgd = cgd;
  s.gdg = gdg;
  s.gds = std::abs(gds);
}

// The columns of the gate capacitances (Cgs and Cgd at the sample) and the delayed
// transconductance gm.
inline void SetFetCapacitanceColumns(std::array<double, kFetDerivs> &d, double cgs, double cgd, double gm) {
  d[kCIgVg] = cgs + cgd;
  d[kCIgVd] = -cgd;
  d[kCIdVg] = -cgd;
  d[kGmDelayed] = gm;
}

// A family's sample: derivative columns filled when `derivatives`, the normalised current when
// `norm`.
class FetModel {
public:
  virtual ~FetModel() = default;
  virtual FetSample Sample(const FetInputs &in, bool derivatives, bool norm) const = 0;
};

// The series resistances of the DC operating point, ohm.
struct FetSeries {
  double rg = 0.0, rd = 0.0, rs = 0.0;
};

// W1 holds 13 columns of n samples, W2 8 (when derivatives are wanted).
inline constexpr int32_t kFetWaveColumns = 13;

// Runs the evaluation of one device: ports v1 (gate-source, delayed), v2 (drain-source), currents
// i1 (gate), i2 (drain). Nothing happens when the arrays are too small or a port is out of range.
void RunFetFrame(const FetModel &model, const FetSeries &series, const EvalWork &work, int32_t v1, int32_t v2,
                 int32_t i1, int32_t i2, DevStateColumn state);

// Limits shared by the families' samples.
inline constexpr double kFetExpMax = 60.0;     // exponent clamp of the MESFETs
inline constexpr double kFetNormFloor = 1e-12; // |I0| floor of the normalised current

// I0 floored at 1e-12 in magnitude, 0 counting as positive.
double FloorNorm(double i0);

// The passes of an evaluation mode (GetEvalMode) in their order, the plain pass always last.
std::span<const int32_t> FetPasses(int32_t mode);
// Derivative array a := -array b over the grid lines.
void NegatedDeriv(int32_t a, int32_t b);

// The small-signal values of a FET's operating point.
struct FetOpValues {
  double gm = 0.0, cgs = 0.0, ggs = 0.0, ri = 0.0, cgd = 0.0, gdg = 0.0, gds = 0.0;
};
// Whether an evaluation forms the operating point's small-signal values for the linearised analysis:
// when the large-signal state has lines, and in a noise pass also at a state of DC alone (a stage
// without drive), whose noise reads them.
bool FetLinearisedOpValues(bool noisePass);
// The values into DevOut and, with toState, into the device's column of the second device work
// array (the noise analysis reads them there).
void StoreFetOpValues(const FetOpValues &v, DevStateColumn state, bool toState);

} // namespace qjeng
