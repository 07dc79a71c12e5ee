// The block-diagonal preconditioner of the Newton-Krylov path: one block per spectral line and one
// for DC, each the part of the harmonic-balance Jacobian that couples the unknowns of a line with
// the equations of the same line when every device is represented by its averaged derivative
// coefficients (the first device work array, 60 per device). A built-in device's port voltages U
// and currents W are linear in its states and their time derivatives; line k's block is
// Yk(k) U(j w_k) + W(j w_k) in real form.
//
// Block order: device after device; in a line block device d owns 2 nv(d) rows and columns, the
// real parts of its states then their imaginary parts; in the DC block nv(d), where the state's DC
// unknown carries the width hi - lo of its range. LU holds the H line blocks ((2S)^2 doubles each,
// leading dimension 2S) and then the DC block (S^2), each factored by DGETRF; piv 2S per line,
// then S.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace qjeng {

// One device of the preconditioner.
struct PrecondDevice {
  int32_t nv = 0;                 // states
  bool user = false;              // a plug-in model: its columns come from its derivative block
  std::array<int32_t, 4> state{}; // state number of each state (1..S)
  std::array<int32_t, 4> port{};  // its port of the linear subnetwork (1..P)
  std::array<double, 4> range{};  // hi - lo of each state's DC range
  double tau = 0.0;               // the delay of the first state
};

struct PrecondPlan {
  int32_t H = 0, S = 0, P = 0;
  std::vector<double> omega; // angular frequency of lines 1..H
  std::vector<PrecondDevice> devices;
  bool firstPoint = true; // a singular block fails with a message (else silently)
};

int64_t PrecondLength(int32_t H, int32_t S);
int64_t PrecondPivots(int32_t H, int32_t S);

// The plan of the present problem from the solver's tables. False (status -1, reported) when the
// devices' states do not fill the S states of the unknowns or a port or state lies outside its
// table.
bool MakePrecondPlan(PrecondPlan &plan, int32_t &status);

// Forms and factors the blocks. Y0 the real P x P matrix at DC, Yk the complex P x P matrices of
// lines 1..H (column-major, line after line). status 0; 1501 on a stop; -1 with the singular-block
// message at the first point, -101 silently later (the remaining blocks are not factored); -1
// (reported) for a plan whose states do not fill S or whose ports lie outside 1..P; -2 (reported)
// for arrays shorter than the blocks need. Nothing is written on a refused plan.
void BlockPrecond(const PrecondPlan &plan, std::span<const double> Y0,
                  std::span<const std::complex<double>> Yk, std::span<double> LU, std::span<int32_t> piv,
                  std::span<const double> DW, int32_t &status);
// The same with the plan of the present problem.
void BlockPrecond(std::span<const double> Y0, std::span<const std::complex<double>> Yk, std::span<double> LU,
                  std::span<int32_t> piv, std::span<const double> DW, int32_t &status);

} // namespace qjeng
