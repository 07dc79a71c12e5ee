// Temperature scaling of device parameters: the formulas by which the device models move a
// parameter from the nominal temperature Tnom, at which it was measured, to the device temperature
// T (kelvin; energies in electron-volts). Each returns its value and changes no argument. The
// nominal tests are exact comparisons and return the parameter unchanged, bit for bit.
#pragma once

namespace qjeng {

// The thermal voltage T k / q (T times k, then divided by q).
double ThermalVoltage(double T);
// The band gap at temperature x: Eg0 - 7.02e-4 x^2 / (x + 1108).
double BandGap(double x, double Eg0);

// P when T - Tnom = 0; else P 1.01^((T - Tnom) TC).
double TempExpCoef(double T, double Tnom, double P, double TC);
// P when T - Tnom = 0; else P (1 + TC1 d + TC2 d^2), d = T - Tnom.
double TempQuadCoef(double T, double Tnom, double P, double TC1, double TC2);
// The same formula under the name the family-2 FET evaluator calls.
double TempQuadCoef2(double T, double Tnom, double P, double TC1, double TC2);
// 1 when T - Tnom = 0; else max(0, 1 + A (T - Tnom))^B.
double TempPowFactor(double T, double Tnom, double A, double B);
// PB when T / Tnom = 1; else r PB - 3 Vt(T) ln r + Eg(T) - r Eg(Tnom), r = T / Tnom.
double TempJuncPot(double T, double Tnom, double PB, double Eg0);
// C when T - Tnom = 0; else C (1 + M (4e-4 (T - Tnom) + 1 - PBT / PB)); PBT the junction potential
// at T, PB the nominal one, M the grading coefficient.
double TempJuncCap(double T, double Tnom, double C, double M, double PBT, double PB);
// IS when T / Tnom = 1; else IS E(x) r^(XTI / N), r = T / Tnom, x = (r - 1) Eg(T) / (N Vt(T)),
// E(x) = e^x up to x = 50 and continued along its tangent above.
double TempSatCur(double T, double Tnom, double IS, double Eg0, double XTI, double N);
// 1 + X (A + B X).
double TempPoly(double X, double A, double B);
// P (1 + A B).
double TempLin(double P, double A, double B);

} // namespace qjeng
