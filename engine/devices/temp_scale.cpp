// The temperature formulas of the device models.
#include "engine/devices/temp_scale.h"

#include <algorithm>
#include <cmath>

#include "common/numeric/constants.h"

namespace qjeng {

namespace {

// Scalar formulas that share only constants. Those with a nominal test return before any
// arithmetic could round the parameter; junction potential and saturation current build on BandGap
// and ThermalVoltage, and the potential at T must be computed before the capacitance that takes it
// as PBT.
constexpr double kGapSlope = 7.02e-4;      // eV/K
constexpr double kGapOffset = 1108.0;      // K
constexpr double kExpCoefBase = 1.01;      // one per cent per degree and unit of TC
constexpr double kCapSlope = 4e-4;         // 1/K
constexpr double kSatExpLimit = 50.0;      // exponent above which e^x continues along its tangent
constexpr double kJuncPotThermalTerms = 3; // the factor of Vt ln r

// The tangent at 50 is e^50 (1 + x - 50), so x = 60 gives 11 e^50; a large exponent grows linearly
// instead of overflowing.
double LimitedExp(double x) {
  return x <= kSatExpLimit ? std::exp(x) : std::exp(kSatExpLimit) * (1.0 + (x - kSatExpLimit));
}

} // namespace

double ThermalVoltage(double T) { return T * common::kBoltzmannDevice / common::kChargeDevice; }

double BandGap(double x, double Eg0) { return Eg0 - kGapSlope * x * x / (x + kGapOffset); }

double TempExpCoef(double T, double Tnom, double P, double TC) {
  const double d = T - Tnom;
  if (d == 0.0)
    return P;
  return P * std::pow(kExpCoefBase, d * TC);
}

double TempQuadCoef(double T, double Tnom, double P, double TC1, double TC2) {
  const double d = T - Tnom;
  if (d == 0.0)
    return P;
  return P * (1.0 + TC1 * d + TC2 * d * d);
}

double TempQuadCoef2(double T, double Tnom, double P, double TC1, double TC2) {
  return TempQuadCoef(T, Tnom, P, TC1, TC2);
}

double TempPowFactor(double T, double Tnom, double A, double B) {
  const double d = T - Tnom;
  if (d == 0.0)
    return 1.0;
  // A negative base with a fractional B would give NaN. With d = 100 and A = -0.02 the base -1
  // becomes 0, and the result is 0 for B > 0 but infinite for B < 0.
  return std::pow(std::max(0.0, 1.0 + A * d), B);
}

double TempJuncPot(double T, double Tnom, double PB, double Eg0) {
  const double r = T / Tnom;
  if (r == 1.0)
    return PB;
  return r * PB - kJuncPotThermalTerms * ThermalVoltage(T) * std::log(r) + BandGap(T, Eg0) -
         r * BandGap(Tnom, Eg0);
}

double TempJuncCap(double T, double Tnom, double C, double M, double PBT, double PB) {
  const double d = T - Tnom;
  if (d == 0.0)
    return C;
  // With PBT equal to PB only the linear term remains: M = 0.5 and d = 50 give 1.01 C.
  return C * (1.0 + M * (kCapSlope * d + 1.0 - PBT / PB));
}

double TempSatCur(double T, double Tnom, double IS, double Eg0, double XTI, double N) {
  const double r = T / Tnom;
  if (r == 1.0)
    return IS;
  // Below Tnom r - 1 is negative, so x lowers the current.
  const double x = (r - 1.0) * BandGap(T, Eg0) / (N * ThermalVoltage(T));
  return IS * LimitedExp(x) * std::pow(r, XTI / N);
}

double TempPoly(double X, double A, double B) { return 1.0 + X * (A + B * X); }

double TempLin(double P, double A, double B) { return P * (1.0 + A * B); }

} // namespace qjeng
