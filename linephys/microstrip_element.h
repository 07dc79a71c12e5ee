// Single microstrip evaluations for the element and coupler code: static and dispersive
// impedance and permittivity with thickness and cover corrections, magnetic substrates and the
// dielectric, magnetic and conductor attenuations.
#pragma once

#include <cstdint>

namespace linephys {

// Z0 and ee at f hertz of a strip w on a substrate h with thickness t and cover height hc, all
// in millimetres.
void TS_Mstrip(double w, double h, double t, double hc, double er, double f, double &Z0, double &ee);

// Outputs of MsElm.
struct MsElmResult {
  double Z0static = 0.0;
  double Z0 = 0.0;
  double eeStatic = 0.0;
  double ee = 0.0;
  double alpha = 0.0;  // total attenuation, nepers per metre
  double alphaD = 0.0; // dielectric part, nepers per metre
};

// A microstrip (dimensions in metres) at f hertz, on a substrate with loss tangent tand and, when
// msat or mrem (gauss) are given, a ferrite with magnetic loss tangent tanm. metal != 0 adds the
// conductor loss of surface resistance Rs.
void MsElm(double f, double w, double h, double er, double hc, double t, double tand, double msat,
           double mrem, double tanm, int32_t metal, double Rs, MsElmResult &out);

} // namespace linephys
