// Network model of an interdigitated (Lange) coupler on microstrip: the N strips are one pair of
// coupled lines whose conductors are the two interleaved groups of strips. The static mode
// capacitances come from a moment method over a grounded dielectric sheet, then dispersion and
// losses, the bond wires at the crossovers, the even- and odd-mode ABCD matrices and the
// four-port response.
//
// Lengths are in inches unless a name says otherwise, bond-wire sizes in mils, frequencies in
// GHz. Model failures set ErrFlag and report their message (routine name of the failing model);
// callers test the flag after each step.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

namespace linephys {

using LngCplx = std::complex<double>;
// A 2 x 2 mode matrix: A, B, C, D.
using LngAbcd = std::array<LngCplx, 4>;

// Largest static system (strips times substrips of one pass).
inline constexpr int32_t kLngMaxOrder = 48;
// Inches per metre: the scale between the model's inches and the static solver's metres.
inline constexpr double kLngInchPerMetre = 39.37007904;

struct LngModel {
  // geometry
  double W = 0, S = 0, H = 0, T = 0;
  int32_t N = 0;
  int32_t substrips = 10;
  double cover = 0; // 40 H (no cover)
  // substrate
  double ER = 1, tand = 0;
  // operating point
  double F0 = 0;    // GHz
  double F0MHz = 0; // for the report
  double L = 0;     // coupling length
  double Zl = 50;   // system impedance, ohms
  double feedWidth = 0;
  // static results
  double EFFKE = 0, EFFKO = 0, ZOE = 0, ZOO = 0, dW = 0;
  // results at F0
  double EFFEf = 0, EFFOf = 0, ZOEf = 0, ZOOf = 0;
  double AE = 0, AO = 0;   // nepers per inch, dielectric plus conductor
  double Rs = 0, skin = 0; // ohms per square, centimetres
  bool metalRs = false;    // Rs and skin come from the element's metal (no gold default)
  // bond wires
  int32_t wires = 0;
  double D = 0, SEP = 0; // mils
  double span = 0;       // mils
  double LX = 0, RX = 0; // nH, ohms per crossover location
  // mode matrices, normalised to Zl
  LngAbcd even{}, odd{};
  // response
  float REFL = 0, VSWR = 0, RL = 0, COUPL = 0, PHC = 0, THRU = 0, PHT = 0, ISOL = 0;
};

// The one model block of the program (the coupler dialogue and the circuit element share it).
LngModel &lngModel();

// Static even- and odd-mode characteristics (EFFKE, EFFKO, ZOE, ZOO, dW). Substrip counts above 6
// make three passes of 6, 4 and 2 substrips and extrapolate. A system above kLngMaxOrder is
// refused (2010104) and a singular one reported (155 under "LngStatic"); both set ErrFlag and leave
// the static results as they were.
void LngStatic(LngModel &m);
// Dispersion, losses and the estimates of F0 (when F0 <= 0) and L (when L <= 0).
void LngDisp(LngModel &m);
// Both mode matrices and the crossover parasitics of the even mode.
void LngXover(LngModel &m);
// Four-port response from the mode matrices.
void LngResp(LngModel &m);

// ---- pieces, public for the element and for tests ---------------------------------------------

// Potential at xo of a line charge at xs over a grounded sheet of permittivity eps, height H.
double SubstripG(double eps0, double eps, double pi, double xs, double xo, double H);
// Excitation of the n = N x substrips: mode 0 even (all 1), 1 odd (+1 on odd strips, -1 on even).
void SubstripV(int32_t mode, int32_t N, int32_t substrips, std::span<double> v);
// Gaussian elimination with complete pivoting; a (n x n, by columns) is destroyed, the nrhs columns
// of b (leading dimension n) are replaced by the solutions. Status 0; k - 1 when the pivot of step k
// was not above tol times the first pivot; -1 for a zero pivot or n < 1.
int32_t GaussElim(std::span<double> b, std::span<double> a, int32_t n, int32_t nrhs, double tol);
// Impedance at f of the 4- and 6-strip couplers from the static impedance Zs.
double ZDispN(double W, double S, double T, double H, double Zs, double f, double &er, double Ks, double Kf,
              double x);
// Crossover inductance and resistance of the bond wires (LX, RX).
void BondWire(LngModel &m);
// Inductance of count parallel wires of single inductance L1 (nH), separation sep and diameter d
// (mils), over the substrate height H (inches), wire length l (mils).
double WireMutual(double L1, int32_t count, double sep, double H, double l, double d);
// Normalised ABCD matrix of one mode: impedance Z, effective permittivity K, attenuation A
// (nepers per inch), length L, frequency f (GHz), system impedance Zl.
LngAbcd LineAbcd(double Z, double K, double A, double L, double f, double Zl);
// First trial of the centre-frequency estimate: a tenth of a GHz below the quarter-wave frequency
// of length L at the mean static phase velocity.
double LngFirstTrial(double L, double EFFKE, double EFFKO);
// Product of two mode matrices.
LngAbcd LngMul(const LngAbcd &x, const LngAbcd &y);

// Times LngStatic solved a system (tests count the static solutions of the element's cache).
int64_t lngStaticCount();

} // namespace linephys
