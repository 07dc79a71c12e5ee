// Single microstrip: Hammerstad-Jensen static model, Kirschning-Jansen / Kobayashi dispersion,
// Jansen-Kirschning impedance dispersion, cover and two-plane corrections, conductor, dielectric
// and magnetic losses, the open end, the section models of the engine's elements and width
// synthesis.
//
// Dimensions are normalised to the substrate height where a name says so (u = w/h, t, hc, g);
// a normalised cover height of 39.999 or more means "no cover". Failures are reported through
// common/msg/error_report.h: the key goes to errorWords().code, ErrFlag becomes 1 and the key is
// posted with severity 8, mode 11 under the routine's name. Callers test ErrFlag after each call.
#pragma once

#include <cstdint>

#include "linephys/single_constant.h"

namespace linephys {

// Normalised cover heights at or above this value mean an open line (single-precision 39.999,
// so that a cover at exactly 39.999 still counts, in every model alike).
inline constexpr double kNoCoverHc = sp(39.999);

// ---- static model --------------------------------------------------------------------------

// Filling factor q and static effective permittivity ee of a strip of normalised width u,
// thickness t and cover height hc. Precondition: u > 0 and hc > 0 (callers validate).
void EffMs(double u, double hc, double t, double er, double &q, double &ee);
// Impedance (ohms) of a strip of normalised width u in air. Precondition: u > 0.
double Z01Ms(double u);
// Width increment of a strip of thickness t in air; 0 and key 20637 outside its range.
double Delu1(double u, double t);
// Width increment of the strip on a dielectric of permittivity er from du1.
double DeluR(double t, double er, double du1);

// ---- dispersion (W, H, T in inches; F in GHz) ----------------------------------------------

// Effective permittivity at F. On an error EEF keeps its value (keys 20438, 20372, 20564).
void EfFrq(double W, double H, double F, double ER, double EE0, double &EEF);
// Impedance at F from the static impedance Z0S. On an error Z keeps its value (20372, 20438).
void Z0Fq(double W, double H, double T, double Z0S, double ER, double EE0, double F, double EEF, double &Z);

// ---- cover and two-plane corrections (normalised) --------------------------------------------

// Decrement of the air impedance of a single strip under a cover; 0 without a cover.
double DZCover(double u, double hc);
// Even/odd air-impedance decrements and filling-factor factors of an edge-coupled pair under a
// cover (gap g). Key 20330 when the fit leaves its range; outputs as set so far.
void Cover(double u, double g, double hc, double &dZe, double &dZo, double &qe, double &qo);
// Z and ee from two normalised partial capacitances. Returns a status: 0, 1 (air capacitance
// not positive) or 2 (dielectric capacitance not positive); nothing is reported.
int32_t CapZEf(double er, double K1, double K2, double &Z, double &ee);
// Strip between the ground plane and a low cover (hc <= 1 in practice). Returns CapZEf's status
// (a strip wide beyond the exponent range of sech); Z and ee are written only on status 0.
int32_t ZEfSech(double u, double hc, double er, double &Z, double &ee);
// Coupled strips (gap g) between the ground plane and a low cover. Returns CapZEf's status.
// For g >= 10 the pair is uncoupled: Ze = Zo and eee = eeo, equal to ZEfSech(u, hc, er).
int32_t CplConf(double u, double g, double hc, double er, double &Ze, double &Zo, double &eee, double &eeo);

// ---- section block of the engine's microstrip elements ---------------------------------------

// Filled by the engine's microstrip elements before MsSecZ, MsSecSyn and MsSecLos. Lengths are
// in the element's length unit (millimetres: widths are divided by 25.4 for EfFrq).
struct MsSectionBlock {
  double H = 0;        // substrate height
  double HC = 0;       // cover height above the substrate surface
  double T = 0;        // strip thickness
  double F = 0;        // frequency, GHz
  double er = 1;       // substrate permittivity
  double tand = 0;     // dielectric loss tangent
  double Rs = 0;       // surface resistance, ohms per square
  int32_t metal = 0;   // 0: no conductor loss
  int32_t magKind = 0; // 0 none, 1 demagnetised, 2 latched
  double Ms = 0;       // saturation magnetisation
  double Mr = 0;       // remanent magnetisation
  double Fs = 0;       // saturation-frequency value, MHz
  double tanm = 0;     // magnetic loss tangent
  double mu = 1;       // relative permeability; written by MsSecZ, read by MsSecLos
};
// The engine's one section block.
MsSectionBlock &msSectionBlock();

// Impedance, static and dispersive permittivity and effective permeability of a section of
// width W. Key 20221 when the two-plane model fails (outputs unchanged).
void MsSecZ(MsSectionBlock &sec, double W, double &Z0, double &ee, double &eef, double &mueff);
// Width W for the target impedance Z0t (within 0.01 ohm), with eef and mueff of the last width
// evaluated. Stops on the first error of MsSecZ; key 2010091 when the target is not reached.
void MsSecSyn(MsSectionBlock &sec, double Z0t, double &W, double &eef, double &mueff);
// Total attenuation alpha_c + alpha_d + alpha_m of a section of width W. May lower sec.HC to
// 40*H (the cover limit of the conductor-loss factor). No conductor loss when T <= 0.
double MsSecLos(MsSectionBlock &sec, double Z0, double ee, double mueff, double W);
// Conductor-loss geometry factor of a microstrip (incremental inductance). Lowers the caller's
// hc to 40 when above. A strip without thickness (t <= 0) gives 0: the factor has no limit there.
double DZ0dU(double u, double t, double &hc);

// ---- open end and effective width ------------------------------------------------------------

// Length extension of an open end in the unit of H; key 20372 when W/H is outside [0.01, 100].
double DLMSOPEN(double W, double H, double er, double ee);
// ee, Z0 and frequency-dependent effective width Wf (c in the caller's speed unit, f in the unit
// c/length gives). Keys 20294 (W <= 0), 20265 (er < 1).
void Weff1(double W, double H, double T, double HC, double er, double c, double f, double &ee, double &Z0,
           double &Wf);
// Weff1 and EfFrq with W, H in metres and f in hertz; fail = 1 when the error flag is set.
void Weff1Frq(double W, double H, double T, double HC, double er, double f, double c, double &ee, double &Z0,
              double &Wf, double &eef, int32_t &fail);

} // namespace linephys
