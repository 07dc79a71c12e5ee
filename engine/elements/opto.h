// Opto-electronic elements of the dispatcher: laser diode, LED, photodiode, fibre and optical
// attenuator. The circuit reader does not accept their keywords; the dispatcher evaluates them.
#pragma once

#include <complex>

namespace qjeng {

void LaserDiode();
void LED();
void PIN();
void FbrElm();
void OattElm();

// The optical output form: kind 50 over 4 terminals, the output port (2, 4) an ideal voltage source
// y1 (V1 - V3) with its current as the extra unknown in row and column 4, the input (1, 3) loaded
// by y2.
void OptoOut(const std::complex<double> &y1, const std::complex<double> &y2);

} // namespace qjeng
