// Coplanar waveguide: a centre strip of width w between two slots of width s in a ground plane,
// on a substrate of height h and permittivity er, metal thickness t. Quasi-static permittivity
// and impedance with shields, thickness corrections, dispersion and radiation, conductor and
// dielectric losses. A modulus w/(w + 2s) not below 1 is reported under the routine's name.
#pragma once

namespace linephys {

// Shielded line by conformal mapping; hu is the distance to the upper shield, hl that of the
// lower shield below the substrate.
void CPW(double t, double s, double w, double h, double hu, double hl, double er, double &ee, double &Z0);
// Quasi-static permittivity on a finite substrate.
void CPW1(double s, double w, double h, double er, double &ee);
// Strip-thickness correction of permittivity and impedance.
void CPW2(double s, double w, double t, double ee, double &eeT, double &Z0);
// Dispersion and radiation at f hertz; ee and Z0 go in quasi-static and come out at f.
void CPW3(double s, double w, double h, double t, double er, double f, double &ee, double &Z0,
          double &alphaR);
// Conductor loss, closed form.
void CPWLOS(double w, double s, double t, double Rs, double Z0, double ee, double &alphaC);
// Conductor loss from the half-widths a = w/2 and b = w/2 + s.
void CpwLossAB(double a, double b, double t, double ee, double Rs, double &alphaC);
// Widths corrected for the strip thickness on the substrate side (w1, s1) and the upper side.
void THICKW(double w, double s, double t, double h, double hu, double er, double &w1, double &s1, double &w2,
            double &s2);
// Impedance and permittivity with the thickness corrections.
void CpwZEf(double w, double s, double t, double h, double hu, double er, double &ee, double &Z0);
// Conductor loss by the incremental-inductance rule; delta is the skin depth.
void LOSSW(double w, double s, double h, double hu, double t, double Z0, double delta, double Rs,
           double &alphaC);
// Dielectric loss in decibels per metre (f in hertz) and per centimetre (fG in gigahertz).
void DLosM(float er, float ee, float tand, float f, float &alphaD);
float DLosCm(float ee, float er, float tand, float fG);

} // namespace linephys
