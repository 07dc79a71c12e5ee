// Strips between two ground planes: the single stripline, edge-coupled, broadside-coupled and
// offset parallel-coupled strips, and the stripline element evaluations in millimetres.
//
// b is the ground-plane spacing, w the strip width, t the strip thickness, s the gap (edge
// coupled), the separation of the strips (broadside) or the offset (offset coupled), er the
// relative permittivity. Lengths may be in any one unit unless a routine says otherwise. Errors
// set ErrFlag, store the key in the error-code word and report under the routine name given.
#pragma once

#include <cstdint>

namespace linephys {

// Mode selector of the broadside routines.
inline constexpr int32_t kOddModeOnly = 1;
inline constexpr int32_t kEvenModeOnly = 2;

// Coupled-strip kinds of CopSyn.
inline constexpr int32_t kEdgeCoupled = 1;
inline constexpr int32_t kBroadsideCoupled = 2;

// Single stripline impedance (Wheeler for t > 0, the exact elliptic form at t = 0). Reports as
// "StpLs1".
void StpZ0(double w, double b, double t, double er, double &Z0);
// Width for an impedance: the inverse of StpZ0 by closed forms.
void StpW(double Z0, double b, double t, double er, double &w);
// Conductor attenuation in nepers per unit length of b (nepers per inch with b in inches).
void StpLs1(double w, double b, double t, double er, double Rs, double &alpha);

// Edge-coupled strips: conductor losses from the gap and thickness ratios s/b and t/b.
void CplStpLs(double b, double unused, double sb, double tb, double er, double R, double Z0e, double Z0o,
              double &alphaE, double &alphaO);
// Edge-coupled strips: even and odd impedances from w/b, s/b, t/b.
void CopLan(double wb, double sb, double tb, double er, double &Z0e, double &Z0o);
// Broadside-coupled strips: even and odd impedances; mode selects the modes computed.
void BdsdAn(double w, double s, double b, double t, double er, double &Z0e, double &Z0o, int32_t mode);
// Broadside-coupled strips: conductor losses; R is the surface resistance.
void BdsdLs(double w, double s, double b, double t, double er, double R, double &alphaE, double &alphaO,
            int32_t mode);
// The point of a coupled-strip search nearest its targets: the strips' width and gap (in the unit
// of b) and their impedances; impedances of 0 where it reached none.
struct CoupledNearest {
  double w = 0.0, s = 0.0, Z0e = 0.0, Z0o = 0.0;
};
// Synthesis of edge-coupled (kind 1) or broadside-coupled (kind 2) strips; s is also read for
// kind 2. Where it finds none, nearest (if given) receives the point nearest the targets.
void CopSyn(double Z0e, double Z0o, double b, double t, double er, double unused, int32_t kind, double &w,
            double &s, CoupledNearest *nearest = nullptr);

// Offset parallel-coupled strips, analysis: the impedances whose widths (by the tight-coupling
// formulas where wc/s >= 0.35, else the loose-coupling ones) are w and wc. w and wc come back
// corrected for the thickness. status is 0 when the impedances were found, 1 otherwise.
void OffAnl(double t, double er, double b, double s, double &w, double &wc, double &Z0e, double &Z0o,
            int32_t &status);
// Offset parallel-coupled strips, widths from Z0e and Z0o by the tight-coupling formulas where
// they give wc/s >= 0.35, else the loose-coupling ones. Tight coupling gives (w, w - d, d),
// loose coupling (w, d, w - d). A non-zero quiet word on entry suppresses the reports of
// unrealisable designs and receives the status: 1 when the impedance ratio is beyond the
// critical ratio, else 0.
void OCL_Offset(double Z0e, double Z0o, double er, double b, double s, double &w, double &second,
                double &third, int32_t &quiet);
// The pair of impedances nearest Z0e and Z0o (by the logarithms of both) for which OCL_Offset finds
// widths inside the range of the model that analyses them, within a factor of 20 of each, and
// those widths (w, wc); false when there is none.
bool OCL_Nearest(double Z0e, double Z0o, double er, double b, double s, double &nearE, double &nearO,
                 double &w, double &wc);

// Element evaluations in millimetres with fG in gigahertz; attenuation per millimetre. The loss
// tangent, metal flag and surface resistance come from the line-model block.
void StpZLoss(double w, double b, double t, double er, double fG, double &Z0, double &alpha);
void StpWLoss(double &w, double b, double t, double er, double fG, double Z0, double &alpha);
// Open-end length extension at the current element's frequency.
double StpOpen(double w, double b, double er);
// Normalised strip capacitance with a thickness term. Reports as "DELWSL".
double DELWSL(double wb, double tb);

} // namespace linephys
