// The Jacobian blocks of the plug-in model devices: their small-signal behaviour comes as the
// spectra of their spectra record (conductance dI/dV with the charge's time variation folded in,
// and capacitance dQ/dV, two-sided over the product grid) rather than as derivative waveforms.
// The routines here turn them into the device's Jacobian columns, its derivative by the tone
// frequency and its linearised block.
//
// The columns follow the built-in families' pairing (block_stamps.h): a column is the derivative
// by the real or imaginary part of one port's line phasor (or by one state's DC unknown), its rows
// those the built-in column walk gives a device of the same ports, the real part of a complex
// derivative in the real-part row. The network side of a plug-in port is its state itself. Every
// element is written through the store's checked writer (SetJacob, CheckRowCol); a refusal ends
// the routine with the store's status. DC columns carry the width hi - lo of their state's DC range.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/hb/solver/jacobian/jacobian_store.h"
#include "engine/hb/solver/jacobian/state_columns.h"

namespace qjeng {

struct UdmSpecRec;

// The spectra record of plug-in device d with N ports (through the solver's services). Null with
// status -1 after the size key when N is outside 1..4 or is not the record's port count, after the
// plug-in key when the device has no record.
const UdmSpecRec *PluginRecord(int32_t d, int32_t N, int32_t &status);

// What the column routines share: the subnetwork's matrices, the entry map and column offsets.
struct PluginStamp {
  const PortMatrices &m;
  std::span<const int32_t> EntryPositionMap;
  const JacColumnOffsets &offsets;
};

// H > 0: for every line k the 2N spectral columns of the device (from `counter`, advanced by 2N
// per line) with their spectral and DC rows, then the N DC columns (from `dcCounter`, advanced by
// N). status 0, -1 (record or size refused), or the store's status (1 or -1) of the first refused
// write.
void UdmJacobLines(int32_t d, int32_t N, const PluginStamp &s, int32_t &counter, int32_t &dcCounter,
                   int32_t &status);
// H = 0: the DC rows only, through StampDcBlock with the device's DC conductance (Re of line 0 of
// each conductance spectrum, unscaled); counter advances by N.
// Y0 is the DC admittance over the np device ports (column-major).
void UdmJacobDc(int32_t d, int32_t N, std::span<const double> Y0, int32_t np, const JacColumnOffsets &offsets,
                int32_t &counter, int32_t &status);

// One spectral column of the device (port b, line k, its real and imaginary column positions): the
// rows of its own ports at every line the line test passes (UdmSelfRows), and those of every item
// coupled to it (UdmCouplingRows). The store's status.
struct PluginColumn {
  int32_t device = 0;
  int32_t port = 0; // b, 1..N
  int32_t line = 0; // k
  int32_t colRe = 0;
  int32_t colIm = 0;
};
int32_t UdmSelfRows(const UdmSpecRec &rec, const PluginStamp &s, const PluginColumn &c);
int32_t UdmCouplingRows(const UdmSpecRec &rec, const PluginStamp &s, const PluginColumn &c);

// The derivative of the device's charge current by the angular frequency of tone `tone` (1..3)
// at the present port voltages: per port, DC 0 and line k the sum over the lines l of the
// capacitance spectra at the difference and sum positions times j h_k V(l) (and -j h_k conj V(l)),
// h_k line k's harmonic index of that tone. out holds N spectra. status as PluginRecord.
void UdmParamRows(int32_t d, int32_t N, int32_t tone, std::span<PortSpectrum> out, int32_t &status);

// The device's linearised block in the layout of the device work block: the N x N identity (G1),
// Re line 0 of the conductance spectra (G2) and of the capacitance spectra (C), column-major; at
// least 3 N^2 doubles. status as PluginRecord.
void UdmLinBlock(int32_t d, int32_t N, std::span<double> block, int32_t &status);
// From that block and s (j omega of the analysis): Y1(i, j) = G1(i, j) and Yd(i, j) = G2(i, j) +
// s C(i, j), each 4 x 4 complex (row i at 4 (i - 1)). status 0, or -1 with the size key for N
// outside 1..4 or short arrays.
void UdmLinAdmit(std::span<const double> block, int32_t N, std::complex<double> s,
                 std::span<std::complex<double>> Y1, std::span<std::complex<double>> Yd, int32_t &status);

} // namespace qjeng
