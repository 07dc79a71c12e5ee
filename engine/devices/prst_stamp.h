// The parasitic networks of the nonlinear devices stamped element by element into the nodal matrix
// of the block that holds the devices, and the terminations of the nonlinear circuit's ports
// (AddPrstYM and AddPortTerm).
// Every series element creates an internal node (numbered after the circuit's highest node) and
// moves the device's port node in the device-port pair list inwards, so that afterwards the list
// holds the nodes at which the models see their controlling voltages. Failure is the engine error
// flag; an exhausted node capacity hands ym.n back negated so that the solve is repeated larger.
#pragma once

#include <complex>
#include <cstdint>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/linear/nodal/nodal.h"

namespace qjeng {

// The speed of light of the lead lines' electrical length in the stamped form.
inline constexpr double kStampLightSpeed = 2.997925e8;
// A series element above this admittance magnitude is a short: no node, the port node stays.
inline constexpr double kShortAdmittance = 1e12;

// The family stampers: the device's record, the index p of its first entry in the device-port pair
// list, and the nodal matrix with the pair-form flag and added-node counter as FillYm takes them.
void PrstYmDiod(DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added);
void PrstYmDiod13(DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added);
void PrstYmDiod14(DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added);
// The FET families; 21 and 22 write their size factor into word 35.
void PrstYmFet(int32_t family, DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm,
               int32_t &added);
void PrstYmBip(int32_t family, DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm,
               int32_t &added);
void PrstYmMos(DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added);
void PrstYmJfet(DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added);
// The probes' connections, only in the oscillator analysis outside its search phase.
void PrstYmVprb(int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added);
void PrstYmIprb(int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added);

// The outer stage of the FET and bipolar networks: the lead lines (Z0, length) at the + node of
// port 1, the + node of port 2 and the common terminal, then the package capacitances across port 1,
// between the + nodes of ports 1 and 2 and across port 2.
void PrstYmLines(int32_t family, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added, double Z01,
                 double l1, double Z02, double l2, double Z03, double l3, double C1, double C12, double C2);
// The bond stage: series inductances at the + nodes of ports 1 and 2 and at the common terminal,
// then capacitances across port 1 and across port 2.
void PrstYmBond(int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added, double L1, double L2,
                double L3, double C1, double C2);
// The four-terminal matrix of a lead line from the 2 x 2 line matrix in the first two rows and
// columns of the element matrix; z is j theta Z0 on entry and the coupling y_s = 1e-6 / z on return
// (0 for z = 0).
void PrstLineBlock(std::complex<double> &z);
// One element [[y, -y], [-y, y]] with passive noise at T between the current element's nodes 1 and
// 2 (StampShuntY), with node 2 a new internal node (StampSeriesY); the element matrix the caller
// built, with node 2 a new internal node (StampNewNode).
void StampShuntY(std::complex<double> y, float T, NodalMatrix &ym, int32_t &pairForm, int32_t &added);
void StampSeriesY(std::complex<double> y, float T, NodalMatrix &ym, int32_t &pairForm, int32_t &added);
void StampNewNode(float T, NodalMatrix &ym, int32_t &pairForm, int32_t &added);

// The stamped networks of the nonlinear devices alone, their `ports` device-port entries on nodes
// 1..ports (+) against ground (-), at angular frequency w with noise at T: stamped with AddPrstYM
// into a nodal matrix of node capacity `capacity` (enlarged and repeated as the solve does when it
// is too small) and reduced to 2 x ports ports, the given ones and then the innermost ones the pair
// list holds afterwards. The admittance and noise come back in the element matrix; false, with the
// engine error flag set, when the stamping or the reduction failed.
bool PrstStampedPorts(int32_t ports, double w, float T, int32_t capacity);

// A marked block's port terminations and then its devices' parasitic networks, stamped into the
// nodal matrix of the block being walked (pairForm and added as the walk keeps them). Failure is
// the engine error flag.
void AddPortTerm(NodalMatrix &ym, int32_t pairForm, int32_t &added);
void AddPrstYM(NodalMatrix &ym, int32_t pairForm, int32_t &added);

} // namespace qjeng
