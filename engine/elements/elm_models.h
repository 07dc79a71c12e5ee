// The element models that the dispatcher reaches by type code, and the small helpers they share
// for reading the current element. Each model fills elementMatrix() from common::currentElement()
// or refuses the element through reportElementError with the matrix as it was.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/current_element.h"
#include "engine/network/mat23.h"

namespace qjeng {

// Parameter k (from 1) of the element's list: ElmPar(ElmFirstPar + k), 0 outside the store.
inline double par(int32_t k) {
  const auto &e = common::currentElement();
  const int64_t i = static_cast<int64_t>(e.ElmFirstPar) + k - 1;
  if (i < 0 || i >= static_cast<int64_t>(e.ElmPar.size()))
    return 0.0;
  return static_cast<double>(e.ElmPar[static_cast<size_t>(i)]);
}

// The element temperature: its own parameter when that is 0 or more, else the ambient.
inline double elementTemp(double own) {
  return own >= 0.0 ? own : static_cast<double>(common::currentElement().ElmTemp);
}

// The ambient temperature of the analysis point.
inline double ambientTemp() { return static_cast<double>(common::currentElement().ElmTemp); }

// Length of one turn of a toroid winding of rectangular core section: the two radial runs
// (do - di)/2 each and the two axial runs t each.
inline double toroidTurnLength(double outer, double inner, double height) {
  return (outer - inner) + 2.0 * height;
}

// The delay of a source reduced to the fraction of a period that counts.
inline double reducedDelay(double f, double t) {
  const double ft = f * t;
  if (ft > 1.0)
    return (ft - std::trunc(ft)) / f;
  return t;
}

// Lumped elements.
void RLC();
// RLC, true when it stamped a passive branch (kind 1) whose values are all finite: the
// dispatcher's finiteness guard then has nothing to find.
bool RLCFinite();
void CAPQ();
void INDQ();
void chipResistor();
void choke();
void Circ();

// The n x n scattering matrix s at the references refs (each terminal against ground) becomes the
// element's admittance matrix (kind 0, or the port-reduced kind where a two-port's Y does not
// exist); at and near a pole of the admittances (|50 Y| above 1000, n up to 3) the element is
// given as its S at 50 ohms instead (kind 100, noiseless). False, with the element matrix as it
// was, when the conversion fails.
bool portFormFromS(Mat23 &s, int32_t n, std::span<const Cplx> refs);
// The same for a two-port at the real reference ref on both ports.
bool twoPortFromS(Mat23 &s, double ref);

// The ideal two-port of ports (1, 3) and (2, 4) in the form with one internal variable (kind 50):
// V2 - V4 = voltageRatio (V1 - V3), and the input current is currentRatio times the output current.
void idealTwoPort(double currentRatio, double voltageRatio);

// Sources, amplifiers and probes.
void CSource();
void OPA();
void gainBlock();
void negImpConverter();
void biasResistor();
void refTermImpedance();
void currentProbe();
void voltageProbe();

// Distributed elements (the uniform line itself is in line_elements.h).
void Stubs();
void Bend();
void Cab();
void CoaxLine(double di, double dOut, double er, double tand, double rho, double &z0, double &alpha,
              double &alphaD, double &alphaC, double &beta);
void Tap();
// Chain matrix of the multi-section taper (variants 3 to 10 of the tapered line) in the 2 x 2
// corner; hands back the substrate height, permittivity, metal thickness (mm), the cover height
// and the mean end impedance.
void Taper(int32_t &mode, double &h, double &er, double &t, double &extra, double &zMean);

// Magnetic and ideal multi-terminal elements.
void MUI();
void Indt();
void Trf();
// The planar transformer of trf variant 3.
void PlanarTrf();

// Diode, delay and phase shifter.
void Diod();
void DlyElm();
void PshElm();

// Filter elements: ladders by family code 1..8 and the Bessel-Thomson filters.
void BCF(int32_t code);
// The n prototype values g(1..n) (into g[0..n-1]): maximally flat with the edge attenuation, or
// equal ripple with the ripple, both in dB.
void ladderPrototype(bool chebyshev, int32_t n, double edge, std::span<double> g);
void BTLPF();
void BTHPF();
void BTBPF();
void BTBRF();
// The ideal matched filter's S at 50 ohms (S21 = t at phi, S11 = sqrt(reflected) a quarter turn on,
// kind 3) into the element matrix.
void idealFilterOut(double t, double phi, double reflected);

} // namespace qjeng
