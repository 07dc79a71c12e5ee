// The parasitic network of a device family as a chain matrix at one angular frequency. With V the
// port voltages, I_c the currents entering the network from the circuit and I_d the currents
// leaving it into the intrinsic device, [V_c; I_c] = [[A, B], [C, D]] [V_d; I_d]. Every routine
// hands the chain matrix back as the positional quadruple (P1, P2, P3, P4) = (D, C, B, A) of 2 x 2
// blocks (cmat2.h), the order the port combination and the results file read; ChainFromQuadruple
// names the blocks. One-port families write entry (1, 1) only; the optical families also write
// the (2, 2) entries of their second port and leave the others as they were.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/cmat2.h"

namespace qjeng {

// The speed of light of the lead lines' electrical length (the single-precision value).
inline constexpr double kLeadLightSpeed = 299792512.0;

struct ChainBlocks {
  Blk2 A, B, C, D;
};
ChainBlocks ChainFromQuadruple(const Blk2 &P1, const Blk2 &P2, const Blk2 &P3, const Blk2 &P4);
// The 2n-port admittance of an n-port network (n = 1 or 2), circuit-side ports first, then the
// device-side ports (currents into the network on both sides): [[D B^-1, C - D B^-1 A], [-B^-1,
// B^-1 A]], column-major with leading dimension 2n. False, and Y untouched, when B is singular.
bool ChainAdmittance(const ChainBlocks &m, int32_t n, std::array<std::complex<double>, 16> &Y);

// Diodes: family 1 and families 13 and 14.
void PrstAbcdDiod(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4);
void PrstAbcdDiod13(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4);
void PrstAbcdDiod14(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4);
// The FET families (ports gate-source, drain-source); families 21 and 22 write word 35.
void PrstAbcdFet(int32_t family, DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4);
// The bipolar families (ports base-emitter, collector-emitter; the third port of 11 and 12 has no
// chain form).
void PrstAbcdBip(int32_t family, const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4);
// The JFET: a pure series network, the same at every frequency.
void PrstAbcdJfet(const DevParamRec &rec, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4);
// The optical families: laser diode (6), LED (7), PIN photodetector (8).
void PrstAbcdLd(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4);
void PrstAbcdLed(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4);
void PrstAbcdPin(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4);
// The package stage outside a FET or bipolar network given as (P1..P4): the package capacitances
// (wCa gate-drain or base-collector, wCb across port 1, wCc across port 2, as susceptances), then
// the three lead lines (characteristic impedance, length) of port 1, port 2 and the common
// terminal. A lead with |Z0| <= kParasiticFloor is left out.
void PrstAbcdLines(Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4, double wCa, double wCb, double wCc, double Z01,
                   double l1, double Z02, double l2, double Z03, double l3, double w);
// The MOSFET has no chain form: its four series resistances are added to the device's linearised
// three-port admittance and noise in the element matrix, which becomes the four-terminal
// (gate, drain, bulk, source) circuit-side matrix. Nothing happens when every |R| <= 1e-15.
void PrstAbcdMos(const DevParamRec &rec);
// The MOSFET's resistances for the report: Rg, Rd, Rb, Rs.
void PrstAbcdMosRep(const DevParamRec &rec, std::complex<double> &R1, std::complex<double> &R2,
                    std::complex<double> &R3, std::complex<double> &R4);

// The chain quadruple of a family by the routines above (the diodes, FETs, bipolar transistors,
// the JFET and the optical devices); false and nothing written for a family without one.
bool PrstAbcdOfFamily(int32_t family, DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4);

} // namespace qjeng
