// Edge-coupled microstrip: Kirschning-Jansen even and odd modes of a symmetric pair (static,
// dispersive, thickness and cover corrections, losses), normal modes of a pair of unequal widths
// from its capacitance matrices, and the two-strip line models of the generic line driver.
//
// Normalised inputs as in microstrip.h (u = w/h, g = s/h, t, hc; hc of 39.999 or more means no
// cover). The entries CplMsMod and CplMsLos take lengths in centimetres and the frequency in
// hertz. Failures set ErrFlag, store the key in the error-code word and are posted with severity
// 8 under the routine's name. A routine that stops on an error leaves its outputs unchanged; the
// loss routines start theirs at 0.
#pragma once

#include <cstdint>

namespace linephys {

// ---- symmetric pair, even and odd modes --------------------------------------------------------

// Thickness terms of a coupled strip: dur (width increment on the dielectric), dt, the even and
// odd width increments due and duo, and dq (filling-factor decrement). All 0 for t = 0.
void DelCpl(double u, double g, double t, double er, double &dur, double &dt, double &due, double &duo,
            double &dq);
// Static even and odd effective permittivities. Keys 20438, 20372, 20350, 20473, 20472.
void EffDc2(double u, double g, double hc, double t, double er, double &eee0, double &eeo0);
// Static even and odd impedances; g is limited to [0.01, 10] first. Keys as EffDc2.
void ZCplDc(double u, double g, double hc, double t, double er, double &Ze0, double &Zo0);
// Even and odd permittivities at F (GHz); H in inches. Keys 20438, 20564.
void Eeff2N(double u, double g, double H, double ER, double eee0, double eeo0, double F, double &eeef,
            double &eeof);
// Even and odd impedances at F (GHz); W, S, T, H in inches (T is not used). Static values below a
// normalised frequency of 2 GHz*mm. Keys 20438, 20350, 20473, 20472 and those of EfFrq, Z0Fq.
void Z0FQ2N(double W, double S, double T, double H, double hc, double ER, double Ze0, double Zo0, double eeof,
            double eeo0, double F, double &Zef, double &Zof);
// The even and odd modes of a pair of equal strips W wide at a gap S (centimetres) at F (hertz):
// the static impedances at the cover hc (in units of H), the static permittivities at the cover
// hcPermittivity, and both at F. False when a model raised the error flag (it has been reported);
// what was not reached stays 0.
struct EvenOddModes {
  double Ze0 = 0.0, Zo0 = 0.0, eee0 = 0.0, eeo0 = 0.0; // static
  double Zef = 0.0, Zof = 0.0, eeef = 0.0, eeof = 0.0; // at F
};
bool EvenOddAtFrequency(double F, double W, double S, double T, double H, double hc, double hcPermittivity,
                        double er, EvenOddModes &m);
// Even and odd conductor attenuations by the incremental-inductance rule (nepers per 2.54 units of
// H). A gap below 0.1 is computed as 0.1. Zero for t = 0 or no skin depth.
void CLosCpl(double u, double g, double t, double hc, double H, double Rs, double d, double Ze, double Zo,
             double &alphaE, double &alphaO);
// Even and odd dielectric attenuations in nepers per inch (F in GHz).
void DLosCpl(double F, double er, double tand, double eee, double eeo, double &alphaE, double &alphaO);

// ---- normal modes ------------------------------------------------------------------------------

// Normal modes of a coupled pair: voltage ratios (line 2 over line 1) of the c and pi modes,
// X = -Rc*Rpi, the mode impedances on each line (ohms) and the mode permittivities. For equal
// widths the c mode is the even and the pi mode the odd mode (Rc = 1, Rpi = -1).
struct ModePair {
  double Rc = 0.0;
  double Rpi = 0.0;
  double X = 0.0;
  double Zc1 = 0.0;
  double Zc2 = 0.0;
  double Zpi1 = 0.0;
  double Zpi2 = 0.0;
  double eec = 0.0;
  double eepi = 0.0;
};

// c- and pi-mode conductor and dielectric attenuations, nepers per centimetre.
struct ModeLosses {
  double alphaCc = 0.0;
  double alphaCpi = 0.0;
  double alphaDc = 0.0;
  double alphaDpi = 0.0;
};

// Static capacitance matrices (pF/cm) of the last ZNSMsDc and the mode pair they give. The loss
// and dispersion steps of an unequal pair read them after the model has run for the same line.
struct NormalModeBlock {
  double C11 = 0.0, C22 = 0.0, C12 = 0.0;    // with the dielectric
  double Ca11 = 0.0, Ca22 = 0.0, Ca12 = 0.0; // in air
  ModePair statics;
};
NormalModeBlock &normalModeBlock();

// Capacitance matrix (pF/cm; C12 is the magnitude of the mutual term) of an unequal pair from the
// even and odd solutions of the two symmetric pairs. C12 = 1e-8 when the pairs give no coupling.
void CapNs(double Ze1, double Zo1, double eee1, double eeo1, double Ze2, double Zo2, double eee2, double eeo2,
           double &C11, double &C22, double &C12);
// Normal modes from the air and dielectric capacitance matrices. Key 20164 when there is no real
// pair of modes (out unchanged).
void NSPAR(double er, double Ca11, double Ca22, double Ca12, double C11, double C22, double C12,
           ModePair &out);
// Static normal modes of strips W1, W2 at gap S (any one length unit); fills normalModeBlock().
// Keys 20498 (low-cover model failed), 20164 and those of ZCplDc, EffDc2.
void ZNSMsDc(double W1, double W2, double T, double H, double HC, double S, double er, ModePair &out);

// Frequency of the transverse resonance of the parallel-plate model of an unequal pair: the root
// of 1/(w*C12) + Z2/tan(th2) + Z1/tan(th1) found by Newton's method from the start frequency.
struct TransverseResonance {
  double C12 = 0.0;            // mutual capacitance, pF/cm
  double d1 = 1.0, d2 = 1.0;   // parallel-plate permittivities
  double We1 = 0.0, We2 = 0.0; // parallel-plate widths, cm
  double Z1 = 0.0, Z2 = 0.0;   // 377 H / sqrt(d), ohm*cm
};
// Returns false when the iteration does not settle within its step limit, meets a zero
// derivative or leaves the positive finite frequencies; fp is then unchanged.
bool transverseResonance(const TransverseResonance &line, double &fp);

// ---- entries of the coupled-microstrip calculator (cm, Hz) ------------------------------------

// Modes of the pair at F: even/odd (Kirschning-Jansen) for W1 = W2, normal modes otherwise.
// Key 2010092 when the transverse resonance of an unequal pair cannot be found.
void CplMsMod(double F, double W1, double W2, double T, double H, double HC, double S, double er,
              ModePair &out);
// Mode attenuations of the pair for the surface resistance Rs and skin depth d (cm). For unequal
// widths CplMsMod must have run for the same line: its static matrices are used.
void CplMsLos(double W1, double W2, double T, double H, double HC, double S, double er, double Rs, double d,
              double Zc1, double Zpi1, double Rc, double Rpi, double eec, double eepi, double F, double tand,
              ModeLosses &out);

// ---- two-strip line models of the generic line driver (cm, Hz) --------------------------------

// Line made of two edge-coupled strips of width W at gap S: static Z0 and ee, and Zf, eef at F.
void CplSecZ1(double F, double W, double T, double H, double HC, double S, double er, double &Z0, double &ee,
              double &Zf, double &eef);
// The same for the pair at gap 2*S.
void CplSecZ2(double F, double W, double T, double H, double HC, double S, double er, double &Z0, double &ee,
              double &Zf, double &eef);
// Conductor and dielectric attenuation in nepers per metre of the line of CplSecZ1 (mode 1) or
// CplSecZ2 (mode 2). Z0 and ee are the line's values at F. No conductor loss for T = 0 or d = 0.
void CplSecLos(int32_t mode, double W, double H, double HC, double T, double S, double er, double Rs,
               double d, double Z0, double ee, double F, double tand, double &alphaC, double &alphaD);

} // namespace linephys
