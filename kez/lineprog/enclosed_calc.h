// Pieces shared by the calculators of the enclosed and planar media (suspended-substrate
// stripline, slotline, coplanar waveguide and the fin lines): their entries in the calculator
// table, the dimension reads they have in common and the fin-line models.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "kez/lineprog/calc_support.h"
#include "kez/lineprog/line_calculators.h"
#include "linephys/mcpl/mcpl.h"

namespace kez {

void SsAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
           bool &error);
void SsSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
           bool &error);
void SlotAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
             bool &error);
void SlotSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
             bool &error);
void CpwAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
            bool &error);
void CpwSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
            bool &error);
void FinAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
            bool &error);
void FinSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
            bool &error);

// The entries of the calculators above (media 3 to 9).
std::vector<CalculatorEntry> EnclosedLineCalculatorEntries();

namespace calc {

// A dimension read in metres with the unit it is shown in. ok is false when the read ended
// the calculation (a missing required value has been reported, or a console escape).
struct Dimension {
  float value = 0; // metres
  SlotUnit unit;
  bool ok = false;
  float shown() const { return value / unit.factor; }
};
Dimension readDimension(DesignHeader &header, int slot, std::string_view name, bool required, int32_t &status,
                        bool &error);
// Required dimensions read in the order listed; false as soon as a read ends the calculation.
struct DimensionRead {
  int slot;
  std::string_view name;
  Dimension *into;
};
bool readDimensions(DesignHeader &header, std::initializer_list<DimensionRead> reads, int32_t &status,
                    bool &error);

// A dimension with its list of values; false when the calculation must stop. A first value not
// above 0 is refused with its name.
bool readSweep(DesignHeader &header, int slot, std::string_view name, float count, Dimension &dim,
               Sweep &sweep, int32_t &status, bool &error);

// The first reads of the lines on a sheet in a box: the metal, then the sheet H (which must be
// above 0) and the air HU above (slot 8) and HL below it (slot 9). False when the calculation
// must stop.
bool readBoxedSheet(DesignHeader &header, Conductors &cnd, Dimension &H, Dimension &HU, Dimension &HL,
                    int32_t &status, bool &error);

// The suspended and slot lines in the coupled-line solver's terms: K strips (N basis functions)
// or one slot on the sheet H between air HL below and HU above, with the calculators' fixed
// settings; the caller adds widths, box, frequency and surface resistances.
linephys::McplProblem boxProblem(int K, int N, int problem, int kind, float HL, float H, float HU, float ER,
                                 float tand);
// Runs the solver; false after a failure (the solver has reported it).
bool runSolver(const linephys::McplProblem &p, linephys::McplResult &out);

// The lowest frequency the solver is given (hertz).
inline constexpr double kMinSolverFrequency = 1e8;
// The solver's attenuation (nepers per metre) in dB per report length unit.
float solverLossDb(double alpha);

// The next frequency of a solver sweep whose points may have been raised to the solver's floor:
// false when the sweep is over (step not above 0, f at its stop, or no progress).
bool nextSolverFrequency(double &f, const FreqList &fl);
// Calls point(listed, f) for each frequency of a solver sweep, listed as the sweep gives it and f
// raised to the solver's floor (the next point follows on from f); a point that returns false
// ends the sweep and the result is false.
template <class Point> bool forEachSolverFrequency(const FreqList &fl, Point point) {
  double listed = fl.start;
  while (true) {
    double f = listed < kMinSolverFrequency ? kMinSolverFrequency : listed;
    if (!point(listed, f))
      return false;
    if (!nextSolverFrequency(f, fl))
      return true;
    listed = f;
  }
}

// The surface resistance of the design's metal at fG GHz with the roughness factor.
SurfaceResistance roughResistance(const Conductors &cnd, double fG);

// Stores a found dimension in the design: metres, one value, the report length word.
void storeFoundDimension(int slot, float metres);

} // namespace calc

// ---- fin-line models, single precision, centimetres and hertz

// One fin line: the fitted closed forms of its medium. error is set after a range error (the
// message has been reported); warnings about B1/lambda0 let the computation go on.
struct FinLine {
  float Keff = 0;
  // The permittivity of the line's dielectric filling: Keff before the waveguide's cut-off term
  // takes (lambda0/lambdac)^2 off it.
  float filling = 0;
  float lambdaRatio = 0; // lambda/lambda0
  float Z0 = 0;
  bool error = false;
};
using FinModel = FinLine (*)(float f, float W, float H, float A, float B1, float ER);
// A new calculation: the models' B1/lambda0 warnings are given once in each.
void FinNewCalculation();
FinLine FinIsf(float f, float W, float H, float A, float B1, float ER);
FinLine FinUnf(float f, float W, float H, float A, float B1, float ER);
FinLine FinBif(float f, float W, float H, float A, float B1, float ER);
// Conductor loss in dB per centimetre; bilateral doubles the edge currents.
float FinCondLoss(float W, float B1, float t, float Keff, float Rs, bool bilateral);
// Dielectric loss in dB per centimetre of a line with the given filling permittivity and
// effective permittivity; never negative (0 when ER is not above 1).
float FinDielLoss(float f, float ER, float filling, float Keff, float tand);

} // namespace kez
