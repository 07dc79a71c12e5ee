// The small-signal field-effect transistor of the linear analysis and the parasitic network it
// shares with the bipolar transistor: the intrinsic admittance with its correlated gate and drain
// noise, series impedances at a terminal, parasitic stages and terminal lines. The linearised
// analysis around a large-signal solution calls FetIntY with its own values.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace qjeng {

// The "fet" element (type 66): terminals gate 1, drain 2, source 3; kind 0.
void FET();

// n temperature coefficients from the record at index of the compiled circuit (count word, then
// the values); index 0 gives zeros. A record outside the compiled circuit is kTcRecordOutside, a
// count word other than n kTcRecordValues (nothing copied in either case).
void GetTC(int32_t index, int32_t n, std::span<double> values);

// p (1 + a (T - 300) + b (T - 300)^2).
double TcPoly300(double p, double a, double b, double t);

// The intrinsic 3-terminal admittance (and with noise 1 its correlation matrix) into the element
// matrix at angular frequency omega; A = Ygd + b and B = a of the intrinsic relations.
void FetIntY(double omega, double &gm, double &fT, double &tau, double &cgs, double &ggs, double &ri,
             double &cgd, double &gdg, double &cdc, double &gdc, double &cds, double &gds, double &r,
             double &p, double &cr, double &ci, double &t, double &fc, double &fcp, double &rg, double &rs,
             int32_t noise, std::complex<double> &a, std::complex<double> &b);

// One parasitic stage around the 3-terminal matrix: series R(k), shunt capacitances gate-source,
// drain-source and gate-drain, series inductances L(k).
void FetPar(std::span<const double, 3> r, std::span<const double, 3> l, double omega, double cgsX,
            double cdsX, double cgdX, double t, int32_t noise);

// The series impedance R + jX at terminal k of the n-terminal matrix, with the thermal noise T R of
// its resistance when noise is 1.
void ReduY_N(int32_t n, int32_t k, double r, double x, double t, int32_t noise);

// Lossless lines of impedance z(k) and length len(k) (m) in series at the three terminals.
void TermLines(std::span<const double, 3> z, std::span<const double, 3> len, double omega, double t,
               double kFactor);

} // namespace qjeng
