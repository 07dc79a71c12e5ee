// The small-signal analysis around a solved large-signal state: the nonlinear noise analysis and the
// small-signal mixer analysis. Small signals on the 2H + 1 sidebands F(j) = fn - m(j) f1 of an offset
// frequency fn (m = 0, 1, -1, 2, -2, ...) couple through the devices' conversion matrices and the
// linear subnetwork at each sideband. The conversion matrix (order M = N nsb, sideband-major: row
// (j - 1) N + p is device port p at sideband j) gives the conversion gains, the transfer rows from
// every noise source to an output line and, in the determinant mode, its determinant.
//
// The pure pieces (sideband plan, device conversion, gain and transfer rows, noise sources) are
// usable on their own; HbNoise runs the whole pass at an analysis point with the neighbours that
// NoisePassOps names.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/devices/contract/dev_conv_lines.h"
#include "engine/hb/noise/noise_combine.h"
#include "engine/hb/noise/noise_store.h"

namespace qjeng {

// The most large-signal lines the sideband plan takes, and its sideband count.
inline constexpr int32_t kMaxNoiseLines = 10;
inline constexpr int32_t kMaxNoiseSidebands = 2 * kMaxNoiseLines + 1;
// Terminations and gains are raised to this before an inversion or a logarithm.
inline constexpr double kNoiseTiny = 1e-25;
// The lowest offset frequency analysed, hertz.
inline constexpr double kMinOffsetFreq = 1e-9;

// --- the sideband plan

// m(j): 0 for j = 1, k for j = 2k, -k for j = 2k + 1.
constexpr int32_t SidebandHarmonic(int32_t j) { return j <= 1 ? 0 : (j % 2 == 0 ? j / 2 : -(j / 2)); }
// F(j) = fn - m(j) f1, hertz.
inline double SidebandFreq(int32_t j, double fn, double f1) { return fn - SidebandHarmonic(j) * f1; }
// E(i, k) = m(i) - m(k) over nsb = 2H + 1 sidebands into table (column-major, nsb x nsb); false (nothing
// written) when H is outside 0..10 or the table is shorter.
bool BuildSidebandTable(int32_t H, std::span<double> table);
// The sideband of a frequency f >= 0: n = f / f1 truncated, r = f - n f1; 2n + 1 when r <= f1 / 2, else
// 2n + 2. 0 for a negative or non-finite f or f1 <= 0.
int32_t SidebandIndex(double f, double f1);
// The offset of a mixer: x = k f1 - f2 for the first k = 0..10 with |x| <= f1 / 2, the frequency
// definition (k1, k2) = (k, -1) for x >= 0, else (-k, 1). found false when no k fits.
struct MixerOffset {
  double x = 0.0;
  int32_t k1 = 0, k2 = 0;
  bool found = false;
};
MixerOffset MixerOffsetOf(double f1, double f2);
// The second tone lies within (H + 1/2) f1.
inline bool SecondToneCovered(int32_t H, double f1, double f2) { return !((H + 0.5) * f1 < f2); }

// --- device conversion

// The device ports of a family's conversion form: 1, 2 or 3; 0 for a family without one.
int32_t ConversionPorts(int32_t family);
// The form of a family's noise sources (kNone for a family without a row).
FamilyNoiseForm NoiseFormOf(int32_t family);

// The arrays of the conversion: the conversion matrix (M x M), the device's left and right matrices
// (order P nsb, leading dimension q) with their pivots, row scale and a scratch column (q each).
struct ConversionWork {
  int32_t N = 0;   // device ports
  int32_t nsb = 0; // sidebands
  int32_t q = 0;   // leading dimension of left and right
  std::span<NoiseCplx> conv, left, right, scratch;
  std::span<int32_t> pivots;
  std::span<double> scale;
  // Device ports (from 1) whose unknown is the current through them, not the voltage across.
  std::vector<bool> currentPort = {};
  int32_t M() const { return N * nsb; }
  bool CurrentPort(int32_t p) const {
    return p >= 1 && static_cast<size_t>(p) <= currentPort.size() && currentPort[static_cast<size_t>(p - 1)];
  }
};

// Where the conversion spectra of a device come from (the device evaluated last).
using ConvSpectraFn = DevConvValues (*)(int32_t device, int32_t a, int32_t b, int32_t h, ConvSide side);

// The left (network side) and right (device side) matrices of device d of family `family` at the
// sideband angular frequencies omega (nsb values), entry (P(i-1)+a, P(k-1)+b) from harmonic E(k, i).
// status -1 with 1230 for a family without a conversion form.
void FormDeviceMatrices(int32_t device, int32_t family, std::span<const double> omega,
                        const SidebandHarmonicTable &E, ConvSpectraFn spectra, ConversionWork &w,
                        int32_t &status);
// right := (left^T)^-1 right (order P nsb), then added into the conversion matrix at device-port offset
// `offset`. status -1 with 2010198 when left is singular.
void AddDeviceConversion(int32_t P, int32_t offset, ConversionWork &w, int32_t &status);
// Device port `port` (from 1) is a short whose unknown is the current through it (a current
// probe's state): at every sideband its column of the conversion matrix is the unit column (that
// current enters its own row alone), and the transfer rows read no voltage there.
void ShortedPortConversion(int32_t port, ConversionWork &w);
// Both for device d at the sideband frequencies of fn (DevConvMatrices) or of zero offset.
void DevConvMatrices(int32_t device, int32_t family, int32_t offset, double fn, double f1,
                     const SidebandHarmonicTable &E, ConvSpectraFn spectra, ConversionWork &w,
                     int32_t &status);
void DevConvMatricesZeroOffset(int32_t device, int32_t family, int32_t offset, double f1,
                               const SidebandHarmonicTable &E, ConvSpectraFn spectra, ConversionWork &w,
                               int32_t &status);

// --- the conversion matrix and what it gives

// The linear subnetwork's device-port block of YK (order n, nsb planes) on the diagonal blocks.
void LoadLinearBlocks(std::span<const NoiseCplx> YK, int32_t n, ConversionWork &w);
// Factors the conversion matrix in place; a pivot that had to be raised gives 2010198 and status -1.
void FactorConversion(ConversionWork &w, int32_t &status);
// Factored matrix: the transfer row b (M values) from the device-port currents to the current of
// port o (1..n) at sideband j: b = YK(o, 1..N, j) M^-1 placed at sideband j.
void TransferRow(const ConversionWork &w, std::span<const NoiseCplx> YK, int32_t n, int32_t o, int32_t j,
                 std::span<NoiseCplx> b);
// Factored matrix: the current of port o at sideband io per source voltage of port p at sideband ii,
// with the direct linear path when io = ii; rhs is M values of work. With it the size of the terms
// it sums, which its rounding is relative to.
struct Transfer {
  NoiseCplx value;
  double scale = 0.0;
  // Whether nothing of port p's line reaches port o's between the terminations zin (at p) and zout
  // (at o): the transfer is within the rounding of its terms, or the conversion's power-wave
  // transmission sqrt(ConversionGain) is 0 to the precision of S (relative to 1, the size of a
  // passive network's S), as S21 of a linear two-port is.
  bool none(NoiseCplx zin, NoiseCplx zout) const;
};
Transfer ConversionTransfer(const ConversionWork &w, std::span<const NoiseCplx> YK, int32_t n, int32_t o,
                            int32_t p, int32_t io, int32_t ii, std::span<NoiseCplx> rhs);
// The transducer gain 4 |Z|^2 Re(Zin) Re(Zout) of a transfer Z between two terminations.
double ConversionGain(NoiseCplx Z, NoiseCplx zin, NoiseCplx zout);

// --- the noise sources

// The correlation of every noise source of the pass: the device-port noise currents (M entries,
// sideband-major) and port o's own noise at each sideband (nsb entries after them), A^2/Hz.
class NoiseSources {
public:
  NoiseSources(int32_t N, int32_t nsb);
  int32_t size() const { return size_; }
  std::span<const NoiseCplx> C() const { return C_; }
  // 4k YKn(., ., j) over the device ports and port o (YKn of order m, one plane per sideband),
  // conjugated at the sidebands whose frequency is negative (negative[j - 1]).
  void AddLinear(std::span<const NoiseCplx> YKn, int32_t m, int32_t o, std::span<const bool> negative);
  // Device d's block of the store (its rows as `layout` says, times `scale` to A^2/Hz) at device-port
  // offset `offset`, as the Norton currents of the device's P ports: a series noise voltage enters
  // through the device's conversion block Yd (order P nsb, leading dimension ld).
  void AddDevice(DevNoiseCorrStore &store, int32_t d, int32_t P, const NoiseRowLayout &layout, int32_t offset,
                 std::span<const NoiseCplx> Yd, int32_t ld, double scale);
  // Takes out the thermal noise of port o's own termination (impedance zt in series with the port, at
  // temperature T) that AddLinear brought in: at every sideband j its noise voltage drives the
  // currents YK(., o, j) into the device ports and port o.
  void RemoveTermination(std::span<const NoiseCplx> YK, int32_t n, int32_t o, NoiseCplx zt, double T);
  // The source row of the output current at sideband j: -b over the device ports, 1 at o's own noise.
  std::vector<NoiseCplx> OutputRow(std::span<const NoiseCplx> b, int32_t j) const;

private:
  NoiseCplx &at(int32_t r, int32_t c) { return C_[static_cast<size_t>(r - 1 + size_ * (c - 1))]; }
  int32_t N_, nsb_, size_;
  std::vector<NoiseCplx> C_;
};

// --- the pass

// The neighbours of the pass; tests and benches put their own in place (null: the engine's).
struct NoisePassOps {
  // Re-evaluation of the large-signal state (the error evaluation with YK).
  void (*reevaluate)(std::span<NoiseCplx> YK, int32_t &status) = nullptr;
  // The linear subnetwork at the present line plan.
  void (*linCalc)(std::span<double> Y0, std::span<NoiseCplx> YK, std::span<NoiseCplx> YKn,
                  int32_t &status) = nullptr;
  // The line plan (sideband or large-signal, as hbSpectrum().SidebandOff says).
  void (*buildSpectrum)(int32_t &status) = nullptr;
  // One device at the large-signal state with its noise block into the store.
  void (*evalDevice)(int32_t d, std::span<double> store, std::span<double> table, int32_t &status) = nullptr;
  ConvSpectraFn spectra = nullptr;
  // The host's stop request (1: stop).
  int32_t (*poll)() = nullptr;
};
void SetNoisePassOps(const NoisePassOps &ops);
// A new run: the first-point mark, the sideband-reuse mode and the determinant reference forgotten.
void ResetNoisePass();

// Temporary arrays of the nonlinear noise analysis.
struct HbNoiseTemps {
  std::span<std::complex<double>> pp1, pp2, nn, n1, n2, n3, n4, n5, q1, q2;
  std::span<double> nd;
  std::span<int32_t> ni;
};
// Nonlinear noise analysis with the temporaries and six arrays of the caller.
void HbNoise(const HbNoiseTemps &temps, std::span<const std::span<double>, 6> caller, int32_t &status);
// HbNoise with its temporaries made for the call: n x n and p x p complex matrices, vectors of
// max(n, p) and q entries; status -2 when one cannot be obtained (the analysis is not run).
void hb_noise_with_temps(std::span<const std::span<double>, 6> caller, int32_t n, int32_t p, int32_t q,
                         int32_t &status);
// A point whose harmonic-balance solution did not converge has no noise or conversion outputs: their
// values become the undefined marker; with `tell` (the point is reported) a warning names each
// output, the circuit, the point and the output's frequency.
void NoiseOutputsOfUnsolvedPoint(bool tell, std::string_view circuit);
// The rows the pass of the point left without a value because nothing reached their output or their
// carrier is 0: a warning names each output, the circuit, the point and the output's frequency, once
// a run.
void TellNoiseOutputsWithoutValue(std::string_view circuit);

} // namespace qjeng
