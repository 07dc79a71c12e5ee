// The noise sources of one nonlinear device: the derived noise waveforms, the noise column of the
// linearised analysis and the noise-correlation block over the sidebands of the noise pass.
#include "engine/hb/noise/dev_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/transform/hb_fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dev_families.h"
#include "engine/devices/prst_abcd.h"
#include "engine/devices/records/dev_records.h"
#include "engine/hb/noise/noise_store.h"
#include "engine/hb/noise/noise_tables.h"
#include "engine/input/elements/element_loader.h"

namespace qjeng {

namespace {

using Cplx = std::complex<double>;
using common::TwoSidedSpectrum;
namespace mk = common::msgkey;

constexpr int32_t kFailed = -1;
// Below this a FET noise parameter at the operating point counts as absent in the sideband form.
constexpr double kFetParamFloor = 1e-15;
// The fixed coordinate of a diode's one-coordinate lookup in its two-coordinate table.
constexpr double kDiodeFixedCoordinate = 1.0;
// The logarithmic current coordinate: 1 + kLogScale (log10|I| - offset).
constexpr double kLogScale = 0.15;
constexpr double kDiodeLogOffset = 2.0;
// The scale of the bipolar families' further table coordinates.
constexpr double kCoordinateScale = 0.2;
// The channel-noise factor of the MOSFET and JFET families.
constexpr double kChannelFactor = 2.0 / 3.0;
// The FET noise terms' floors: a transconductance or root, and the drain noise factor.
constexpr double kFetFloor = 1e-18;
constexpr double kFetMinDrainFactor = 1e-6;

// Noise column entries.
enum NoiseColumnEntry : int32_t {
  kNq4T = 1,
  kNqExponent = 2,
  kNqFlicker = 3,
  kNq4 = 4,
  kNq5 = 5,
  kNq6 = 6,
  kNq7 = 7,
  kNqFetNoise = 10,
};

// Fixed sections of the diode families.
enum DiodeSection : int32_t {
  kDiodeWI = 0,
  kDiodeW2I = 1,
  kDiodePhi = 2,
  kDiodeTableI = 3,
  kDiodeI = 4,
  kDiodeW = 5,
  kDiodeAbsI = 6,
};

// Layout positions (1-based) of the waveforms each family routine reads or writes.
enum LayoutPosition : int32_t {
  kPosA = 1,       // first amplitude (FET: the correlated part)
  kPosB = 2,       // second amplitude
  kPosUncorr = 3,  // FET: the uncorrelated part
  kPosPhi = 4,     // flicker amplitude
  kPosCurrent = 5, // MOSFET and JFET current; FET u
  kPosV = 6,       // FET v
  kPosCoord1 = 7,  // family 9 x, family 12 logarithmic, FET kind-3 x
  kPosCoord2 = 8,  // second coordinate (FET kind-3 y)
  kPosCoord3 = 9,  // family 4 logarithmic, 9 and 12 third; FET: first of four bias waveforms
  kPosI1 = 11,     // bipolar first current; family 17 x
  kPosI2 = 12,     // bipolar second current
};
constexpr int32_t kFetBiasWaves = 4;

// What one device's noise evaluation works with.
struct NoiseCall {
  int32_t family = 0;
  const FamilyNoise *noise = nullptr; // the family's row
  int32_t device = 0;
  DevParamRec *rec = nullptr;
  std::span<const double> data;
  std::span<double> wave;
  size_t ns = 1;
  int32_t mode = 0;
  bool shot = false;
  bool table = false;
  bool flicker = false;
  bool linear = false;
  double X = 0.0;
  double fourKT = 0.0;
  std::span<double> column;
  std::span<double> store;
  std::span<const double> sidebands;
  NoiseSections layout;

  std::span<double> sec(int32_t s) const { return wave.subspan(static_cast<size_t>(s) * ns, ns); }
  std::span<double> at(int32_t position) const { return sec(layout.at(position)); }
  void put(int32_t n, double v) const {
    if (n >= 1 && static_cast<size_t>(n) <= column.size())
      column[static_cast<size_t>(n - 1)] = v;
  }
  // The common head of the noise column: 4kT, X and the first sample's flicker value.
  void head(double flickerValue) const {
    put(kNq4T, fourKT);
    put(kNqExponent, X);
    put(kNqFlicker, flicker ? flickerValue : 0.0);
  }
};

// K' and A of the model parameters.
void ModelFlicker(const NoiseCall &c, double &Kp, double &A) {
  Kp = 0.0;
  A = 0.0;
  if (c.noise->flickerK < 0)
    return;
  Kp = c.fourKT > 0.0 ? c.rec->slot(c.noise->flickerK) / c.fourKT : 0.0;
  A = c.rec->slot(c.noise->flickerA);
}

double TableAt(const NoiseTable &t, NoiseItem item, double x, double y, double z = 0.0) {
  return t.value(item, t.x.clamp(x), t.y.clamp(y), t.z.clamp(z));
}

// The logarithmic current coordinate: the lower bound of the y range below the floor.
double LogCoordinate(const NoiseTable &t, double I, double offset, double floor) {
  const double m = std::abs(I);
  return m < floor ? t.y.lo : 1.0 + kLogScale * (std::log10(m) - offset);
}

// ---- the sideband form

// The spectra and the store of the sideband form of one device.
class SidebandBlock {
public:
  // The devices are evaluated under the large-signal plan of H lines; the pass's 2H + 1 sidebands
  // stay in the sideband words of the spectrum.
  explicit SidebandBlock(const NoiseCall &c)
      : c_(c), nsb_(2 * hbSpectrum().lines + 1), store_(DevNoiseCorrStore::OverDoubles(c.store, nsb_)),
        table_(c.sidebands, nsb_) {}

  // Checks the store and the table; false after the report.
  bool open(int32_t &status) {
    if (hbSpectrum().lines < 0 || nsb_ > kMaxSidebands || !store_.holds(c_.device) || !table_.valid()) {
      common::MsgRptI(mk::kNoiseStoreShort, common::kSevError, common::kModeDeliver,
                      DeviceFullName(c_.device));
      status = kFailed;
      return false;
    }
    return true;
  }

  static std::unique_ptr<TwoSidedSpectrum> Spectrum(std::span<const double> w) {
    auto s = std::make_unique<TwoSidedSpectrum>();
    common::WaveToSpec2(w, *s);
    return s;
  }
  // The spectrum of the squared samples.
  static std::unique_ptr<TwoSidedSpectrum> SquareSpectrum(std::span<const double> w) {
    std::vector<double> sq(w.size());
    std::transform(w.begin(), w.end(), sq.begin(), [](double v) { return v * v; });
    return Spectrum(sq);
  }
  static Cplx At(const TwoSidedSpectrum &s, int32_t h) {
    return s[static_cast<size_t>(h + common::kTwoSidedCentre)];
  }

  // Zeroes the device's block, then writes entry(a, b, h, f) at rows a, b (1..Pm) of every sideband
  // pair (i, k), h = E(k, i) and f = sqrt(c(i) c(k)) the flicker factor (0 without flicker).
  void write(bool flicker, const std::function<Cplx(int32_t, int32_t, int32_t, double)> &entry,
             int32_t Pm = kBuiltinNoisePorts) {
    store_.clearBlock(c_.device);
    std::array<double, kMaxSidebands + 1> cf{};
    const HbSpectrum &sp = hbSpectrum();
    for (int32_t j = 1; j <= nsb_; ++j) {
      const double f = std::max(std::abs(sp.SideFreq[static_cast<size_t>(j)]), kMinFlickerFreq);
      cf[static_cast<size_t>(j)] = flicker ? c_.fourKT / std::pow(f, c_.X) : 0.0;
    }
    for (int32_t i = 1; i <= nsb_; ++i)
      for (int32_t k = 1; k <= nsb_; ++k) {
        const int32_t h = table_.E(k, i);
        if (h == SidebandHarmonicTable::kOutside)
          continue;
        const double fl = std::sqrt(cf[static_cast<size_t>(i)] * cf[static_cast<size_t>(k)]);
        for (int32_t a = 1; a <= Pm; ++a)
          for (int32_t b = 1; b <= Pm; ++b)
            store_.port(c_.device, i, a, k, b, Pm) = entry(a, b, h, fl);
      }
  }

  // The block B of Pm rows per sideband with a capacitance C(t) between the device's ports 1 and 2
  // outside the series resistance of port 1: the series voltage v of row `series` does not drive
  // it, so the current rows (`into` of port 1, `outOf` of port 2) take on what it would have
  // driven, j w_s sum_t C[E(t, s)] v(t) at sideband s, into port 1 and out of port 2: B := T B T^H.
  void outerCapacitance(std::span<const double> cap, int32_t Pm, int32_t series, int32_t into,
                        int32_t outOf) {
    const auto C = Spectrum(cap);
    const int32_t R = Pm * nsb_;
    const auto at = [R](std::vector<Cplx> &m, int32_t r, int32_t c) -> Cplx & {
      return m[static_cast<size_t>((r - 1) + R * (c - 1))];
    };
    std::vector<Cplx> T(static_cast<size_t>(R) * static_cast<size_t>(R)), B(T.size()), TB(T.size());
    for (int32_t r = 1; r <= R; ++r)
      at(T, r, r) = 1.0;
    const HbSpectrum &sp = hbSpectrum();
    for (int32_t s = 1; s <= nsb_; ++s)
      for (int32_t t = 1; t <= nsb_; ++t) {
        const int32_t h = table_.E(t, s);
        if (h == SidebandHarmonicTable::kOutside)
          continue;
        const Cplx y =
            Cplx(0.0, common::kTwoPiFifteenDigits * sp.SideFreq[static_cast<size_t>(s)]) * At(*C, h);
        at(T, Pm * (s - 1) + into, Pm * (t - 1) + series) += y;
        at(T, Pm * (s - 1) + outOf, Pm * (t - 1) + series) -= y;
      }
    for (int32_t c = 1; c <= R; ++c)
      for (int32_t r = 1; r <= R; ++r)
        at(B, r, c) = store_.at(c_.device, r, c);
    for (int32_t c = 1; c <= R; ++c)
      for (int32_t l = 1; l <= R; ++l) {
        const Cplx b = at(B, l, c);
        if (b != Cplx())
          for (int32_t r = 1; r <= R; ++r)
            at(TB, r, c) += at(T, r, l) * b;
      }
    for (int32_t c = 1; c <= R; ++c)
      for (int32_t r = 1; r <= R; ++r) {
        Cplx v = 0.0;
        for (int32_t l = 1; l <= R; ++l)
          v += at(TB, r, l) * std::conj(at(T, c, l));
        store_.at(c_.device, r, c) = v;
      }
  }

private:
  const NoiseCall &c_;
  int32_t nsb_;
  DevNoiseCorrStore store_;
  SidebandHarmonicTable table_;
};

// The two-port block of the bipolar, MOSFET and JFET families: port 1 carries shot1·S[a^2] and the
// flicker term of S[phi^2] when flickerOn1, port 2 shot2·S[b^2] and the flicker term when
// flickerOn2; no cross terms.
void PowerBlock(const NoiseCall &c, double shot1, double shot2, bool flickerOn1, bool flickerOn2,
                int32_t &status) {
  SidebandBlock blk(c);
  if (!blk.open(status))
    return;
  const auto Sa = SidebandBlock::SquareSpectrum(c.at(kPosA));
  const auto Sb = SidebandBlock::SquareSpectrum(c.at(kPosB));
  const auto Sp = SidebandBlock::SquareSpectrum(c.at(kPosPhi));
  blk.write(c.flicker, [&](int32_t a, int32_t b, int32_t h, double fl) -> Cplx {
    if (a != b)
      return 0.0;
    const bool first = a == 1;
    Cplx v = (first ? shot1 : shot2) * SidebandBlock::At(first ? *Sa : *Sb, h);
    if (first ? flickerOn1 : flickerOn2)
      v += fl * SidebandBlock::At(*Sp, h);
    return v;
  });
}

// The noise of one port in the series-and-current rows: a noise current of density 2q |I| (shot)
// and F (flicker, with the sideband factor) at the port's junction, which flows through the series
// resistance w inside the device's equations; w adds its thermal noise 4kT w.
struct SeriesPort {
  std::vector<double> shotCurrent, flicker, series; // samples; empty: none
};

// The block of ports that each have a SeriesPort: rows 2p - 1 (the series voltage of port p) and 2p
// (its current), no correlation between ports; with outerCap (samples, farads; empty: none) a
// capacitance between the two ports outside port 1's series resistance.
void SeriesBlock(const NoiseCall &c, const std::array<SeriesPort, 2> &ports, bool thermal,
                 const std::vector<double> &outerCap, int32_t &status) {
  SidebandBlock blk(c);
  if (!blk.open(status))
    return;
  using Spec = std::unique_ptr<TwoSidedSpectrum>;
  // The spectrum of w^k x, or none.
  const auto weighted = [&](const std::vector<double> &x, const std::vector<double> &w, int32_t k) -> Spec {
    if (x.empty())
      return nullptr;
    std::vector<double> y(x);
    for (size_t t = 0; t < y.size() && k > 0; ++t)
      y[t] *= w.empty() ? 0.0 : std::pow(w[t], k);
    return SidebandBlock::Spectrum(y);
  };
  struct Spectra {
    std::array<Spec, 3> shot, flicker; // w^0, w^1, w^2 times the density
    Spec series;
  };
  std::array<Spectra, 2> sp;
  for (size_t p = 0; p < ports.size(); ++p)
    for (int32_t k = 0; k < 3; ++k) {
      sp[p].shot[static_cast<size_t>(k)] = weighted(ports[p].shotCurrent, ports[p].series, k);
      sp[p].flicker[static_cast<size_t>(k)] = weighted(ports[p].flicker, ports[p].series, k);
      if (thermal && !ports[p].series.empty())
        sp[p].series = SidebandBlock::Spectrum(ports[p].series);
    }
  const auto at = [](const Spec &s, int32_t h) { return s ? SidebandBlock::At(*s, h) : Cplx(); };
  constexpr int32_t kRows = 2 * 2;
  blk.write(
      c.flicker,
      [&](int32_t a, int32_t b, int32_t h, double fl) -> Cplx {
        const int32_t p = (a + 1) / 2;
        if (p != (b + 1) / 2)
          return 0.0;
        const Spectra &s = sp[static_cast<size_t>(p - 1)];
        // The power of w in the entry: one per series row.
        const auto k = static_cast<size_t>((a % 2) + (b % 2));
        Cplx v = kTwoQ * at(s.shot[k], h) + fl * at(s.flicker[k], h);
        if (k == 2)
          v += c.fourKT * at(s.series, h);
        return v;
      },
      kRows);
  constexpr int32_t kSeriesRow1 = 1, kCurrentRow1 = 2, kCurrentRow2 = 4;
  if (!outerCap.empty())
    blk.outerCapacitance(outerCap, kRows, kSeriesRow1, kCurrentRow1, kCurrentRow2);
}

// The FET's block: the gate noise voltage in series with port 1, the drain noise current and the
// flicker noise at port 2, in the series-and-current rows.
void FetBlock(const NoiseCall &c, std::span<const FetIntrinsicNoise> sources, std::span<const double> phi,
              int32_t &status) {
  SidebandBlock blk(c);
  if (!blk.open(status))
    return;
  const auto spectrumOf = [&](auto part) {
    std::vector<double> x(c.ns);
    for (size_t t = 0; t < c.ns; ++t)
      x[t] = part(t);
    return SidebandBlock::Spectrum(x);
  };
  const auto gate = spectrumOf([&](size_t t) { return sources[t].gate; });
  const auto drain = spectrumOf([&](size_t t) { return sources[t].drain; });
  const auto crossRe = spectrumOf([&](size_t t) { return sources[t].cross.real(); });
  const auto crossIm = spectrumOf([&](size_t t) { return sources[t].cross.imag(); });
  const auto flicker = spectrumOf([&](size_t t) { return phi[t] * phi[t]; });
  // Flicker mode 1 reaches the linearised form only through its corner frequency.
  const bool flickerTerm = c.flicker && devFlicker().mode != 1;
  constexpr int32_t kGateRow = 1, kDrainRow = 4, kRows = 4;
  blk.write(
      c.flicker,
      [&](int32_t a, int32_t b, int32_t h, double fl) -> Cplx {
        const auto at = [h](const auto &sp) { return SidebandBlock::At(*sp, h); };
        if (a == kGateRow && b == kGateRow)
          return at(gate);
        if (a == kDrainRow && b == kDrainRow)
          return at(drain) + (flickerTerm ? fl * at(flicker) : 0.0);
        if (a == kGateRow && b == kDrainRow)
          return at(crossRe) + Cplx(0.0, 1.0) * at(crossIm);
        if (a == kDrainRow && b == kGateRow)
          return at(crossRe) - Cplx(0.0, 1.0) * at(crossIm);
        return 0.0;
      },
      kRows);
}

// ---- families

bool OpenTable(const NoiseCall &c, NoiseTable &t, int32_t &status) {
  NoiseTableSetup(c.family, c.device, c.data, t, status);
  return status == 0;
}

void DiodeNoise(NoiseCall &c, int32_t &status) {
  NoiseTable table;
  const bool fromTable = c.table && c.flicker;
  if (fromTable && !OpenTable(c, table, status))
    return;
  double Kp = 0.0, A = 0.0;
  if (!fromTable)
    ModelFlicker(c, Kp, A);
  const auto I = c.sec(kDiodeI), w = c.sec(kDiodeW), It = c.sec(kDiodeTableI);
  const auto absI = c.sec(kDiodeAbsI), wI = c.sec(kDiodeWI), w2I = c.sec(kDiodeW2I), phi = c.sec(kDiodePhi);
  for (size_t t = 0; t < c.ns; ++t) {
    const double m = std::abs(I[t]);
    absI[t] = c.shot ? m : 0.0;
    wI[t] = c.shot ? w[t] * m : 0.0;
    w2I[t] = c.shot ? w[t] * w[t] * m : 0.0;
    phi[t] = 0.0;
    if (c.flicker) {
      if (fromTable) {
        const double y = LogCoordinate(table, It[t], kDiodeLogOffset, kDiodeFlickerFloor);
        Kp = TableAt(table, NoiseItem::kK, kDiodeFixedCoordinate, y);
        A = TableAt(table, NoiseItem::kA, kDiodeFixedCoordinate, y);
      }
      FlickerWave(phi[t], Kp, A, I[t]);
    }
  }
  if (c.linear) {
    c.head(phi[0]);
    c.put(kNq4, absI[0]);
    c.put(kNq5, w[0]);
    return;
  }
  SidebandBlock blk(c);
  if (!blk.open(status))
    return;
  const auto S6 = SidebandBlock::Spectrum(absI), S5 = SidebandBlock::Spectrum(w);
  const auto S0 = SidebandBlock::Spectrum(wI), S1 = SidebandBlock::Spectrum(w2I);
  const auto Phi = SidebandBlock::Spectrum(phi);
  const double shot = c.shot ? 1.0 : 0.0;
  blk.write(c.flicker, [&](int32_t a, int32_t b, int32_t h, double fl) -> Cplx {
    auto S = [h](const auto &s) { return SidebandBlock::At(*s, h); };
    if (a == 1 && b == 1)
      return shot * (c.fourKT * S(S5) + kTwoQ * S(S1));
    if (a != b)
      return shot * kTwoQ * S(S0); // both cross entries: the block stays Hermitian
    return shot * kTwoQ * S(S6) + fl * S(Phi);
  });
}

void BipolarNoise(NoiseCall &c, int32_t &status) {
  // The transistor with a substrate port: three table coordinates and the ambient temperature.
  const bool hf = c.noise->table == NoiseTableForm::kScatter;
  if (hf) {
    int32_t st = 0;
    GetTAmbient(st);
    if (st != 0) {
      status = st;
      return;
    }
  }
  NoiseTable table;
  const bool fromTable = c.table && c.flicker;
  if (fromTable && !OpenTable(c, table, status))
    return;
  double Kp = 0.0, A = 0.0;
  if (!fromTable)
    ModelFlicker(c, Kp, A);
  const auto I1 = c.at(kPosI1), I2 = c.at(kPosI2), a = c.at(kPosA), b = c.at(kPosB), phi = c.at(kPosPhi);
  const auto logWave = c.at(hf ? kPosCoord1 : kPosCoord3);
  const auto second = c.at(kPosCoord2);
  for (size_t t = 0; t < c.ns; ++t) {
    if (fromTable) {
      const double y = LogCoordinate(table, logWave[t], 0.0, kBipFlickerFloor);
      const double x = kCoordinateScale * second[t];
      const double z = hf ? kCoordinateScale * c.at(kPosCoord3)[t] : 0.0;
      Kp = TableAt(table, NoiseItem::kK, x, y, z);
      A = TableAt(table, NoiseItem::kA, x, y, z);
    }
    NoiseAmplitudes(a[t], b[t], phi[t], Kp, A, I1[t], I2[t], c.shot, c.flicker);
  }
  const bool series = c.noise->seriesSection != kNoSection, outer = c.noise->outerCapSection != kNoSection;
  if (c.linear) {
    c.head(phi[0] * phi[0]);
    c.put(kNqBipBase, I1[0]);
    c.put(kNqBipCollector, I2[0]);
    c.put(kNqBipBaseRes, series ? std::abs(c.sec(c.noise->seriesSection)[0]) : 0.0);
    c.put(kNqBipOuterCap, outer ? c.sec(c.noise->outerCapSection)[0] : 0.0);
    return;
  }
  // Port 1: the base current's shot and flicker noise at the inner base, through the base
  // resistance; port 2: the collector current's shot noise. The outer part of the base-collector
  // capacitance joins the outer base, outside the base resistance.
  const auto samples = [](std::span<const double> x, auto f) {
    std::vector<double> y(x.size());
    std::transform(x.begin(), x.end(), y.begin(), f);
    return y;
  };
  const auto square = [](double v) { return v * v; };
  std::array<SeriesPort, 2> ports;
  ports[0].shotCurrent = samples(a, square);
  ports[0].flicker = samples(phi, square);
  if (series)
    ports[0].series = samples(c.sec(c.noise->seriesSection), [](double v) { return std::abs(v); });
  ports[1].shotCurrent = samples(b, square);
  const auto unchanged = [](double v) { return v; };
  SeriesBlock(c, ports, true,
              outer ? samples(c.sec(c.noise->outerCapSection), unchanged) : std::vector<double>{}, status);
}

void MosNoise(NoiseCall &c, int32_t &status) {
  // The MOSFET's table has three coordinates; the JFET's two.
  const bool mos = c.noise->table == NoiseTableForm::kScatter;
  NoiseTable table;
  const bool fromTable = c.table && c.flicker;
  if (fromTable && !OpenTable(c, table, status))
    return;
  double Kp = 0.0, A = 0.0;
  if (!fromTable)
    ModelFlicker(c, Kp, A);
  const auto I = c.at(kPosCurrent), a = c.at(kPosA), b = c.at(kPosB), phi = c.at(kPosPhi);
  for (size_t t = 0; t < c.ns; ++t) {
    if (fromTable) {
      const double x = mos ? c.at(kPosCoord1)[t] : c.at(kPosI1)[t];
      const double y = c.at(kPosCoord2)[t];
      const double z = mos ? c.at(kPosCoord3)[t] : 0.0;
      Kp = TableAt(table, NoiseItem::kK, x, y, z);
      A = TableAt(table, NoiseItem::kA, x, y, z);
    }
    NoiseAmplitudesMos(a[t], b[t], phi[t], Kp, A, I[t], c.shot, c.flicker);
  }
  if (c.linear) {
    c.head(phi[0] * phi[0]);
    c.put(kNq4, I[0]);
    return;
  }
  PowerBlock(c, 0.0, kChannelFactor * c.fourKT, false, true, status);
}

// The bias coordinates of FET data of kinds 1 and 2: the circuit-side port voltages A V + B I of
// the parasitic network's DC chain matrix, from the intrinsic port voltages and currents.
struct FetBias {
  std::array<std::array<double, 2>, 2> A{}, B{};
  void point(const std::array<double, kFetBiasWaves> &w, double &x, double &y) const {
    x = A[0][0] * w[0] + A[0][1] * w[1] + B[0][0] * w[2] + B[0][1] * w[3];
    y = A[1][0] * w[0] + A[1][1] * w[1] + B[1][0] * w[2] + B[1][1] * w[3];
  }
};

FetBias FetDcChain(const NoiseCall &c) {
  Blk2 P1{}, P2{}, P3{}, P4{};
  PrstAbcdFet(c.family, *c.rec, 0.0, P1, P2, P3, P4);
  const ChainBlocks m = ChainFromQuadruple(P1, P2, P3, P4);
  FetBias b;
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 1; j <= 2; ++j) {
      b.A[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)] = At(m.A, i, j).real();
      b.B[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)] = At(m.B, i, j).real();
    }
  // A network without a finite DC chain matrix leaves the intrinsic voltages as they are.
  for (const auto &row : {b.A[0], b.A[1], b.B[0], b.B[1]})
    for (double v : row)
      if (!std::isfinite(v))
        return FetBias{{{{1.0, 0.0}, {0.0, 1.0}}}, {}};
  return b;
}

void FetNoise(NoiseCall &c, int32_t &status) {
  NoiseTable table;
  if (c.table) {
    if (!OpenTable(c, table, status))
      return;
    if (table.kind == kTableKindPoly) {
      // Flicker coefficients in the record give a flicker mode that forms no waveform.
      DevFlicker &fl = devFlicker();
      fl.mode = table.poly.F;
      fl.exponent = table.poly.X;
      c.flicker = FlickerFormed(fl.mode);
      c.X = fl.exponent;
    }
  }
  const bool flickerFromTable = c.table && c.flicker;
  double Kp = 0.0, A = 0.0;
  if (!flickerFromTable)
    ModelFlicker(c, Kp, A);
  const bool direct = table.kind == kTableKindFlicker;
  FetBias bias;
  if (c.table && !direct)
    bias = FetDcChain(c);

  const auto u = c.at(kPosCurrent), v = c.at(kPosV), phi = c.at(kPosPhi);
  const auto corr = c.at(kPosA), second = c.at(kPosB), uncorr = c.at(kPosUncorr);
  std::array<double, 4> N{}; // N1, N2, Re N3, Im N3 at the present sample
  std::array<bool, 4> has{};
  for (size_t k = 0; k < N.size(); ++k)
    has[k] = c.table && table.has(static_cast<NoiseItem>(k));
  // The intrinsic sources of each sample for the sideband form.
  std::vector<FetIntrinsicNoise> sources(c.linear ? 0 : c.ns);
  for (size_t t = 0; t < c.ns; ++t) {
    double x = 0.0, y = 0.0;
    if (c.table) {
      if (direct) {
        x = c.at(kPosCoord1)[t];
        y = c.at(kPosCoord2)[t];
      } else {
        std::array<double, kFetBiasWaves> w{};
        for (int32_t k = 0; k < kFetBiasWaves; ++k)
          w[static_cast<size_t>(k)] = c.at(kPosCoord3 + k)[t];
        bias.point(w, x, y);
      }
      for (size_t k = 0; k < N.size(); ++k)
        N[k] = has[k] ? TableAt(table, static_cast<NoiseItem>(k), x, y) : 0.0;
    }
    if (flickerFromTable) {
      Kp = TableAt(table, NoiseItem::kK, x, y);
      A = TableAt(table, NoiseItem::kA, x, y);
    }
    phi[t] = 0.0;
    if (c.flicker) {
      FlickerWave(phi[t], Kp, A, v[t]);
      phi[t] = std::sqrt(phi[t]);
    }
    if (!c.linear) {
      const double n3 = std::hypot(N[2], N[3]);
      FetNoiseParams p{c.table,
                       has[0] && N[0] >= kFetParamFloor,
                       has[1] && N[1] >= kFetParamFloor,
                       has[2] && n3 >= kFetParamFloor,
                       N[0],
                       N[1],
                       n3};
      FetNoiseWaves(corr[t], uncorr[t], second[t], p, u[t], v[t]);
      // Below the floor a parameter of the operating point counts as absent.
      std::array<double, 4> Nt = N;
      for (size_t k = 0; k < 2; ++k)
        if (!(has[k] && N[k] >= kFetParamFloor))
          Nt[k] = 0.0;
      if (!p.hasN3)
        Nt[2] = Nt[3] = 0.0;
      sources[t] = FetIntrinsicNoiseOf(c.mode, Nt, u[t], c.fourKT);
    }
  }
  if (c.linear) {
    c.head(phi[0] * phi[0]);
    if (c.table)
      for (size_t k = 0; k < N.size(); ++k)
        c.put(kNq4 + static_cast<int32_t>(k), N[k]);
    c.put(kNqFetNoise, c.rec->slot(c.noise->fetNoiseSlot));
    return;
  }
  FetBlock(c, sources, phi, status);
}

using NoiseRoutine = void (*)(NoiseCall &, int32_t &);
// The routine of each noise form, in the order of FamilyNoiseForm.
constexpr std::array<NoiseRoutine, 5> kNoiseRoutines = {nullptr, DiodeNoise, BipolarNoise, FetNoise,
                                                        MosNoise};

// The highest section the family's routine touches.
int32_t LastSection(FamilyNoiseForm form, const NoiseSections &layout) {
  if (form == FamilyNoiseForm::kDiode)
    return kDiodeAbsI;
  return *std::max_element(layout.section.begin(), layout.section.end());
}

} // namespace

FetIntrinsicNoise FetIntrinsicNoiseOf(int32_t mode, const std::array<double, 4> &N, double gm,
                                      double fourKT) {
  FetIntrinsicNoise s;
  const double g = std::abs(gm);
  if (mode < static_cast<int32_t>(NoiseKind::kShot))
    return s;
  if (mode < static_cast<int32_t>(NoiseKind::kTable)) {
    s.drain = kChannelFactor * fourKT * g;
    return s;
  }
  // The terms of the tabulated parameters N1 (drain), N2 (gate) and N3 (their correlation).
  const double a = N[1] * std::max(g, kFetFloor);
  const double root = std::sqrt(std::abs(N[0] * a));
  const double b = N[0] + a - 2.0 * N[2] * root;
  const double r = std::max(std::sqrt(std::abs(a * b)), kFetFloor);
  const Cplx rho((root * N[2] - a) / r, -root * N[3] / r);
  s.gate = fourKT * N[1];
  s.drain = fourKT * std::max(b, kFetMinDrainFactor) * g;
  // E[e i*] of the gate voltage e and the drain current i (the sign that drives the drain current
  // the way the gate voltage does).
  s.cross = std::conj(rho) * std::sqrt(Cplx(s.gate * s.drain));
  return s;
}

void FlickerWave(double &phi, double Kp, double A, double I) { phi = Kp * std::pow(std::abs(I), A); }

void NoiseAmplitudes(double &a, double &b, double &phia, double Kp, double A, double I1, double I2, bool shot,
                     bool flicker) {
  a = shot ? std::sqrt(std::abs(I1)) : 0.0;
  b = shot ? std::sqrt(std::abs(I2)) : 0.0;
  phia = 0.0;
  if (flicker) {
    FlickerWave(phia, Kp, A, I1);
    phia = std::sqrt(std::max(phia, 0.0));
  }
}

void NoiseAmplitudesMos(double &a, double &b, double &phia, double Kp, double A, double I, bool shot,
                        bool flicker) {
  double unused = 0.0;
  NoiseAmplitudes(unused, b, phia, Kp, A, I, I, shot, flicker);
  a = 0.0;
}

void FetNoiseWaves(double &correlated, double &uncorrelated, double &second, const FetNoiseParams &p,
                   double u, double v) {
  correlated = uncorrelated = second = 0.0;
  if (p.table && p.hasN2 && p.hasN3 && p.N2 > 0.0) {
    const double rho = std::min(p.N3, 1.0);
    const double a = std::sqrt(p.N2) * u;
    correlated = rho * a;
    uncorrelated = std::sqrt(1.0 - rho * rho) * a;
  }
  if (p.table) {
    if (p.hasN1 && p.N1 > 0.0)
      second = std::sqrt(std::abs(v) * p.N1);
  } else {
    second = std::sqrt(std::abs(v));
  }
}

void DevNoiseSrc(int32_t family, int32_t, DevParamRec &rec, std::span<double> scratchColumn,
                 std::span<double> wave, int32_t device, std::span<double> x, std::span<double> y,
                 std::span<double> stateColumn, int32_t &status) {
  status = 0;
  const DevFamilySpec *row = DeviceFamily(family);
  const FamilyNoiseForm form = row != nullptr ? row->noise.form : FamilyNoiseForm::kNone;
  // A device whose noise mode is off has no noise request: nothing to form.
  if (form == FamilyNoiseForm::kNone || device < 1 || device > kMaxDevRecords ||
      NoiseKindOf(device) == NoiseKind::kNone)
    return;
  NoiseCall c;
  c.family = family;
  c.noise = &row->noise;
  c.device = device;
  c.rec = &rec;
  c.data = scratchColumn;
  c.wave = wave;
  c.ns = static_cast<size_t>(std::max(common::spectrumPlan().N, 1));
  c.mode = static_cast<int32_t>(NoiseKindOf(device));
  c.shot = c.mode >= static_cast<int32_t>(NoiseKind::kShot);
  c.table = c.mode >= static_cast<int32_t>(NoiseKind::kTable);
  const DevFlicker &fl = devFlicker();
  c.flicker = FlickerFormed(fl.mode);
  c.X = fl.exponent;
  c.linear = IsOn(analysisFlags().LinSSAna);
  c.fourKT = kFourK * rec.slot(row->noise.tempSlot);
  c.column = stateColumn;
  c.store = x;
  c.sidebands = y;
  if (form != FamilyNoiseForm::kDiode)
    NoiseSectionLayout(family, c.layout);
  const auto last = static_cast<size_t>(LastSection(form, c.layout));
  if (wave.size() / c.ns < last + 1) {
    common::MsgRptI(mk::kDevTableRef, common::kSevError, common::kModeDeliver, "noise section",
                    static_cast<int32_t>(last));
    status = kFailed;
    return;
  }
  kNoiseRoutines[static_cast<size_t>(form)](c, status);
}

} // namespace qjeng
