// The two arrays the nonlinear noise pass hands to every device evaluation: the store of the devices'
// noise-correlation blocks and the table of the large-signal harmonic that links two sidebands. The
// device evaluation carries them as its two work arrays of doubles; these views read them.
//
// Store: device k's block is q x q complex (q = 4 nsb, column-major, leading dimension q) and starts
// at complex element (k - 1) q^2. Noise port a (1-based) of sideband i is row Pm (i - 1) + a, Pm rows
// per sideband as NoiseRowLayout says; plug-in models keep max(P, 2), the layout UdmNoiseSrc writes.
// A built-in family's block is in A^2/Hz; a plug-in model's in kelvin (its values times 4k).
// Table: E(i, k) = m(i) - m(k) at (i - 1) + nsb (k - 1), whole numbers held in doubles.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <span>

#include "common/transform/hb_words.h"
#include "engine/devices/family_noise.h"

namespace qjeng {

// A work array of doubles seen as complex values (real and imaginary parts in turn); a complex array
// and a double array of twice the length share one layout.
inline std::span<std::complex<double>> ComplexView(std::span<double> words) {
  return {reinterpret_cast<std::complex<double> *>(words.data()), words.size() / 2};
}

// Noise ports per sideband of a built-in family whose sources are its port currents, or its one port's
// series voltage and current.
inline constexpr int32_t kBuiltinNoisePorts = 2;
// Rows of a device's block per sideband.
inline constexpr int32_t kNoiseRowsPerSideband = 4;

// What the rows of a device's block per sideband stand for: a noise current in parallel with each
// device port (row a: port a), or per port a noise voltage in series with it and a noise current in
// parallel with it (row 2a - 1: the voltage at port a, row 2a: the current). The series voltage is
// where a resistance inside the device's equations (a diode's RS, a transistor's base resistance)
// puts its own noise and the noise of the current through it.
enum class NoiseRows { kCurrents, kSeriesAndCurrents };
struct NoiseRowLayout {
  NoiseRows rows = NoiseRows::kCurrents;
  int32_t perSideband = kBuiltinNoisePorts; // Pm
  // The device port of row r (1..Pm) and whether the row is a series voltage.
  int32_t port(int32_t r) const { return rows == NoiseRows::kCurrents ? r : (r + 1) / 2; }
  bool series(int32_t r) const { return rows == NoiseRows::kSeriesAndCurrents && r % 2 == 1; }
};
// The rows of a built-in family's block: a junction diode's series voltage and current; a bipolar
// transistor's and a FET's two ports in that form (base resistance and base current, or the gate
// noise voltage, at port 1; the collector or drain current at port 2); the port currents of the
// MOSFET and JFET families (their channel at port 2).
inline NoiseRowLayout BuiltinNoiseRows(FamilyNoiseForm form) {
  switch (form) {
  case FamilyNoiseForm::kDiode:
    return {NoiseRows::kSeriesAndCurrents, 2};
  case FamilyNoiseForm::kBipolar:
  case FamilyNoiseForm::kFet:
    return {NoiseRows::kSeriesAndCurrents, 4};
  default:
    return {NoiseRows::kCurrents, kBuiltinNoisePorts};
  }
}
// The rows of a plug-in model of P ports: a one-port keeps its noise current in row 2 (row 1, its
// series voltage, is not written); more ports keep their currents.
inline NoiseRowLayout PluginNoiseRows(int32_t P) {
  if (P <= 1)
    return {NoiseRows::kSeriesAndCurrents, 2};
  return {NoiseRows::kCurrents, P > kBuiltinNoisePorts ? P : kBuiltinNoisePorts};
}

class DevNoiseCorrStore {
public:
  using Cplx = std::complex<double>;
  DevNoiseCorrStore(std::span<Cplx> data, int32_t nsb) : data_(data), nsb_(nsb) {}
  // The store over a work array of doubles (real and imaginary parts in turn).
  static DevNoiseCorrStore OverDoubles(std::span<double> words, int32_t nsb) {
    return {ComplexView(words), nsb};
  }
  // Device k's whole block (the caller checks holds(k)).
  std::span<Cplx> block(int32_t k) {
    return data_.subspan(static_cast<size_t>((k - 1) * blockSize()), static_cast<size_t>(blockSize()));
  }

  int32_t order() const { return kNoiseRowsPerSideband * nsb_; }
  int64_t blockSize() const { return static_cast<int64_t>(order()) * order(); }
  // Whether device k's whole block lies in the store.
  bool holds(int32_t k) const {
    return nsb_ >= 1 && k >= 1 && static_cast<int64_t>(k) * blockSize() <= static_cast<int64_t>(data_.size());
  }
  // Entry (r, c), 1-based, of device k's block; the caller checks holds(k) and 1 <= r, c <= order().
  Cplx &at(int32_t k, int32_t r, int32_t c) {
    const int64_t q = order();
    return data_[static_cast<size_t>((k - 1) * blockSize() + (r - 1) + q * (c - 1))];
  }
  // Entry (Pm (i - 1) + a, Pm (k - 1) + b) of device d's block: ports a, b of sidebands i, k.
  Cplx &port(int32_t d, int32_t i, int32_t a, int32_t k, int32_t b, int32_t Pm = kBuiltinNoisePorts) {
    return at(d, Pm * (i - 1) + a, Pm * (k - 1) + b);
  }
  void clearBlock(int32_t k) {
    for (int32_t c = 1; c <= order(); ++c)
      for (int32_t r = 1; r <= order(); ++r)
        at(k, r, c) = 0.0;
  }

private:
  std::span<Cplx> data_;
  int32_t nsb_;
};

// The sideband harmonic table over a work array of doubles.
class SidebandHarmonicTable {
public:
  // A harmonic outside the two-sided spectra.
  static constexpr int32_t kOutside = common::kHbMaxGrid + 1;
  SidebandHarmonicTable(std::span<const double> words, int32_t nsb) : words_(words), nsb_(nsb) {}
  bool valid() const {
    return nsb_ >= 1 && static_cast<int64_t>(words_.size()) >= static_cast<int64_t>(nsb_) * nsb_;
  }
  // E(i, k); kOutside when the entry is not a whole number within -240..240.
  int32_t E(int32_t i, int32_t k) const {
    const double e = words_[static_cast<size_t>((i - 1) + nsb_ * (k - 1))];
    if (!(std::abs(e) <= common::kHbMaxGrid) || e != std::trunc(e))
      return kOutside;
    return static_cast<int32_t>(e);
  }

private:
  std::span<const double> words_;
  int32_t nsb_;
};

} // namespace qjeng
