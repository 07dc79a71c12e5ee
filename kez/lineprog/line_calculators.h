// The analysis and synthesis calculators of microstrip, stripline and offset stripline, coaxial
// cable and twin lead, their closed-form line models, and the entries that fill the line
// program's calculator table with them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kez/lineprog/line_program.h"

namespace kez {

// Calculator entries (see LineCalculator): header, parameter block, frequency argument, out
// status, out error flag. Each writes its report, the parameter block, resultBlock() and the
// session's effective permittivities; the synthesis calculators also store the found
// dimensions in the current design.
void MsAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
           bool &error);
void MsSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
           bool &error);
void SlAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
           bool &error);
void SlSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
           bool &error);
void CabAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
            bool &error);
void CabSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
            bool &error);
void TwinAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
             bool &error);
void TwinSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
             bool &error);

// Width (inches) of a strip at height BL above the lower of two ground planes B apart, of
// thickness T in a dielectric ER, for the impedance Z0. False when the search did not reach
// the impedance (its text line has been written) or a model failed (it has reported); W is
// then unchanged.
bool OslWidth(double Z0, double B, double BL, double T, double ER, double &W);

// Impedance and losses of a TEM line. Lengths in metres, f in hertz, rho in ohm metres;
// losses in nepers per metre.
struct TemLine {
  double Z0 = 0;
  double total = 0;
  double dielectric = 0;
  double conductor = 0;
};
// Coaxial cable: inner conductor diameter D, inner diameter Do of the outer conductor.
TemLine CabModel(double f, double D, double Do, double er, double tand, double rho);
// Twin lead: two wires of diameter D whose centres are S apart (S > D).
TemLine TwinModel(double f, double D, double S, double er, double tand, double rho);

// The calculators above by medium and mode (kAnalysis, kSynthesis).
struct CalculatorEntry {
  int32_t medium;
  int32_t mode;
  LineCalculator calc;
};
std::vector<CalculatorEntry> LineCalculatorEntries();
// Puts every entry of LineCalculatorEntries() into the calculator table.
void InstallLineCalculators();

} // namespace kez
