// Coupled lines: the four-terminal admittance of a symmetric coupled pair from its modal quantities
// and the modal quantities of an edge-coupled pair on a microstrip or stripline substrate. Line 1
// runs from terminal 1 to 4, line 2 from terminal 2 to 3.
#pragma once

#include <complex>

namespace qjeng {

// The cpl element.
void Cpl();

// Y(1..4, 1..4) of a coupled pair: mode admittances, electrical lengths (radians) and per mode
// sinh and cosh of its loss over the line.
void CplFill(double ye, double yo, double the, double tho, double she, double sho, double che, double cho);

// Modal quantities of cpl variants 3 and 4 from the current element (note the loss-pair order).
void CplMed(double &ye, double &yo, double &the, double &tho, double &she, double &che, double &sho,
            double &cho);

// Even- and odd-mode permittivities, impedances and attenuations (nepers per metre) of coupled
// microstrip at the current frequency. w, s, h, hu in metres; t in inches; len in metres, or the
// electrical length in degrees at f0 when f0 is not 0 (then replaced by the physical length).
struct CplModes {
  double ee = 0, eo = 0, ze = 0, zo = 0, ace = 0, aco = 0, ade = 0, ado = 0;
};
void MsCpl(double w, double s, double h, double hu, double &len, double f0, double t, double er, double tand,
           double rs, double delta, CplModes &out);

// The open-ended coupled section and its modal quantities with the open-end admittance.
void OCpl();
struct OpenSectionModes {
  double ye = 0, yo = 0, the = 0, tho = 0, she = 0, che = 0, sho = 0, cho = 0;
  double yendRe = 0, yendIm = 0;
};
void MSLCOPEN(int kind, double w, double s, double p, double t, double h, double hu, double b, double er,
              double rs, double delta, double tand, OpenSectionModes &out);

// The 4 x 4 pair in the element matrix reduced to terminals 1 and 3 (into Y(1..2, 1..2)) with
// terminals 2 and 4 open and loaded by yend; false, the matrix as it was, when it cannot be.
bool reduceOpenEnds(std::complex<double> yend);

// The open end of a strip or a coaxial inner conductor.
void Openn();

// End conductance of a microstrip open end (siemens): space wave gs, surface wave gsw, total g,
// capped at 1/z0. Lengths in metres.
void MsOpenG(double w, double h, double t, double er, double z0, double eeff, double &gs, double &gsw,
             double &g);

} // namespace qjeng
