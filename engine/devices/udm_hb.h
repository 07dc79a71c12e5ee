// The nonlinear user-defined devices as the harmonic-balance side sees them: the derivative and
// noise spectra each evaluation with derivatives leaves (UdmSpecRec, kept in the spectra list until
// it is freed), the bridge that evaluates one device on the sampling plan or on its DC sweep, and
// the noise sources and conversion matrices built from the spectra.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/core/nonlinear/dev_lines.h"

namespace qjeng {

// The most ports of a nonlinear user model (five terminals) and the devices per row of the device
// port table.
inline constexpr int32_t kUdmMaxPorts = 4;
inline constexpr int32_t kUdmPortTableRow = 240;

// One device's spectra. Each spectrum is two-sided over the grid lines -L..L (line -L first, 2L + 1
// values).
struct UdmSpecRec {
  using Spectrum = std::vector<std::complex<double>>;
  int32_t device = 0;
  int32_t P = 0;
  int32_t L = 0;
  std::vector<Spectrum> Y;       // P x P: d I(a)/d V(b) + j w(l) d Q(a)/d V(b), at (a - 1) P + (b - 1)
  std::vector<Spectrum> C;       // P x P: d Q(a)/d V(b)
  std::vector<Spectrum> noise;   // Pm x Pm, Pm = max(P, 2); zero until the model sets them
  std::vector<Spectrum> flicker; // Pm
  int32_t Pm() const { return P < 2 ? 2 : P; }
  // Line l of a spectrum; 0 beyond -L..L.
  std::complex<double> line(const Spectrum &s, int32_t l) const {
    return l < -L || l > L ? std::complex<double>() : s[static_cast<size_t>(l + L)];
  }
};

// The latest record of device d in the spectra list; null when there is none (or no list).
const UdmSpecRec *UdmFindSpecRec(int32_t d);

// The spectra list and the DC list: created empty (status 1 when memory runs out), freed with all
// their records (status 1 when there is no list).
void UdmNewSpecList(int32_t &status);
void UdmFreeSpecList(int32_t &status);
void UdmNewDCList(int32_t &status);
void UdmFreeDCList(int32_t &status);
// A record joins the spectra list as an evaluation with derivatives leaves it (the list is made
// when there is none).
void UdmKeepSpecRec(UdmSpecRec rec);

// Evaluates user-model device `device` of P ports on the sampling plan: the voltage of device port
// i is harmonic-balance port h(i) = portTable[(i - 1) 240 + device - 1], read from `voltages` (DC and
// lines 1..K); its current (DC and lines 1..K, out of the device) goes to `currents`. omega[k] is
// the angular frequency of line k (k up to max(K, L)). With derivatives wanted the device's
// UdmSpecRec over the grid lines -L..L joins the spectra list. status 0, or -1 when the model could
// not be selected or failed (no message here) or memory ran out (key 8032002).
void UdmEvalHB(int32_t device, int32_t P, std::span<const int32_t> portTable, int32_t K, int32_t L,
               const PortSpectrumSet &voltages, PortSpectrumSet &currents, std::span<const double> omega,
               int32_t &status);
// The point where a bench puts its own plug-in devices in place of the models: while one is set,
// UdmEvalHB calls it in place of its own work, and it leaves the device's currents and, with
// derivatives wanted, its record (UdmKeepSpecRec) as the model would. A test sets it for its
// lifetime; an empty one puts the models back.
using PluginEvalStandIn = std::function<void(int32_t device, int32_t &status)>;
void SetPluginEvalStandIn(PluginEvalStandIn standIn);
// The guarded call of the current model for a nonlinear evaluation; refusals left by an earlier
// call are cleared first. status 0, 2011 (no model), 2012, 2013 or 2018 (it set linear entries).
void UdmCallModelNL(int32_t &status);
// The forward transform of the plan's n samples, lines -L..L into spectrum (2L + 1 values).
void UdmSpecOf(std::span<const double> samples, std::span<std::complex<double>> spectrum);

// The DC sweep the device declares, evaluated point by point into its device state block and
// written to the display unit (or the shared block written again). status 0 or -1.
void UdmEvalDC(int32_t unit, int32_t device, int32_t family, int32_t P, int32_t &status);
// The selected device state block written to the unit: header, then every row.
void UdmDCRestart(int32_t unit, int32_t &status);

// Device `device`'s noise source matrix over S sidebands: R holds the line number of each sideband
// pair (R(x, y) at x + S y), f the sideband frequencies; lines beyond -L..L (L the plan's grid) count
// as 0. The matrix of device k starts at (k - 1) 16 S^2 in `out`, column-major, leading dimension 4S.
void UdmNoiseSrc(int32_t device, std::span<const int32_t> R, int32_t S, int32_t L, std::span<const double> f,
                 std::span<std::complex<double>> out);
// The same from a given record (null: nothing is written) into that device's own block, which
// starts at out[0].
void UdmNoiseSrc(const UdmSpecRec *rec, std::span<const int32_t> R, int32_t S, int32_t L,
                 std::span<const double> f, std::span<std::complex<double>> out);
// The device's conversion matrix Y(R(m, n)) + j f(m) C(R(m, n)) and its unit pattern (1 where i = j
// and R(m, n) = 0), column-major with leading dimension 4S. status 0, or -1 when the device has no
// record or the arrays are too short.
void UdmNoiseConv(int32_t device, std::span<const double> f, std::span<std::complex<double>> unit,
                  std::span<std::complex<double>> conv, std::span<const int32_t> R, int32_t S, int32_t L,
                  int32_t &status);
// The same from a given record (null: status -1).
void UdmNoiseConv(const UdmSpecRec *rec, std::span<const double> f, std::span<std::complex<double>> unit,
                  std::span<std::complex<double>> conv, std::span<const int32_t> R, int32_t S, int32_t L,
                  int32_t &status);

void CplxNeg(std::complex<double> &result, std::complex<double> z);
// (a + jb) / (c + jd), with no test for a zero divisor.
void CplxDiv(std::complex<double> &result, double a, double b, double c, double d);

} // namespace qjeng
