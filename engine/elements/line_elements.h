// The uniform transmission line and the routines the other line-like elements share: the line's
// impedance and propagation term, its chain matrix, and the chain matrix turned into the two- or
// four-terminal admittance block with its passive noise.
#pragma once

#include <complex>

namespace qjeng {

// The kez element.
void LineElm();

// Z0 and gamma*l of the current element's line set (kez variants 1..5; the stubs use 1..3). On a
// refusal both stay unwritten and ErrFlag is set.
void KezImp(std::complex<double> &z0, std::complex<double> &gl);

// The chain matrix of a uniform line into Y(1..2, 1..2) of the element matrix; gl comes back as
// sinh(gamma*l). The attenuation over the line is limited to 43.74912 nepers.
void LineChain(std::complex<double> z0, std::complex<double> &gl);

// The chain matrix in Y(1..2, 1..2) becomes the element's admittance matrix: two terminals, or four
// when node 3 or 4 is not ground (coupled through w = 1e-6/v in common mode), with its passive
// noise at the ambient temperature. A chain matrix without admittance form (B = 0) shorts (1, 2)
// and (3, 4). v is overwritten.
void LineChainToY(std::complex<double> &v);

// The chain matrix in Y(1..2, 1..2) becomes a two-terminal element: its admittances, or S at 50
// ohms where they grow past 1000/(50 ohms) near a pole, with the passive noise at `temperature`;
// a chain matrix without admittance form (B = 0) keeps its S, the identity is a short. For every two-port
// given by its chain matrix between two nodes and ground, whatever its node slots hold (phase shifters,
// delays, bends, ladder filters).
void ChainToTwoPort(float temperature);

// Largest attenuation of a line in nepers: beyond it cosh and sinh overflow in single precision.
inline constexpr double kMaxLineNepers = 43.74912;

} // namespace qjeng
