// The excitation values of the RF sources and their spectral entries.
#include "engine/hb/setup/source_values.h"

#include <algorithm>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/hb/setup/tone_lines.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// The engine's pi and two pi, to fifteen digits.
using common::kPiFifteenDigits;
using common::kTwoPiFifteenDigits;
constexpr double kDegree = common::kRadPerDegSeventeenDigits;
constexpr int32_t kIntermodulationDigit = 1; // type codes ending in 1 are intermodulation plans

RfEntryBook gBook;

// The resistance of port p's termination (0 outside the ports).
double PortResistance(int32_t p) {
  // A port outside the table reads as resistance 0, which the power conversions below turn into
  // level 0 instead of dividing by it.
  return p >= 1 && p <= kMaxHbPorts ? hbPorts()[static_cast<size_t>(p - 1)].value.real() : 0.0;
}

int32_t EntryCount() { return rfSourceValues().count(); }

// Grows the list with zeros up to source i (1-based), where 0 means no entries taken yet. A later
// call with a larger i may reallocate the list, so the reference must not be held across calls.
int32_t &FirstEntry(int32_t i) {
  std::vector<int32_t> &first = rfSourceTable().sourceFirst;
  if (first.size() < static_cast<size_t>(i))
    first.resize(static_cast<size_t>(i), 0);
  return first[static_cast<size_t>(i - 1)];
}

// Entry e (1-based) of the spectral entries and of the step reports' view of them.
void PutEntry(int32_t e, int32_t port, int32_t line, std::complex<double> E, double R) {
  // The power is worked out again with each amplitude, so the two stay consistent within an entry.
  rfSourceValues().at(e) = RfSourceValue{port, line, E, PowerOfAmplitude(std::abs(E), R)};
}

// Takes `need` entries for RF source i at port p: false after 1013 when they do not fit.
bool TakeEntries(int32_t i, int32_t p, int32_t need) {
  const int32_t E = EntryCount();
  // Tested before anything is written, so a refusal leaves the table, the source list and the port
  // counts as they were. With 93 entries held, even a sinusoid needing one more is refused.
  if (E + need > kMaxRfEntries) {
    common::MsgRptI(mk::kRfEntriesFull, common::kSevError, common::kModeDeliver, common::kAbsentText,
                    kMaxRfEntries);
    return false;
  }
  FirstEntry(i) = E + 1;
  const size_t total = static_cast<size_t>(E + need);
  rfSourceValues().sources.resize(total);
  if (p >= 1 && p <= kMaxHbPorts) {
    int32_t &state = hbPorts()[static_cast<size_t>(p - 1)].state;
    // A negative state counts as zero entries, so the port's count starts from `need`.
    state = std::max(state, 0) + need;
  }
  return true;
}

int32_t EntriesNeeded(int32_t kind, int32_t m) {
  switch (kind) {
  case kSourceSinusoid:
    return 1;
  case kSourceTriangle:
    // m = 5 gives 3 entries (harmonics 1, 3, 5) and m = 4 gives 2 (harmonics 1, 3).
    return (m + 1) / 2; // odd harmonics only
  default:
    return m;
  }
}

// The generator's fundamental amplitude per volt of level, 0 where the waveform has none.
double FundamentalPerVolt(const NexcSource &src) {
  // These factors must match the n = 1 coefficients in EnterSourceValue, because SourceValue
  // divides by them to recover the level. Only the magnitude matters there.
  switch (src.kind) {
  case kSourceSquare:
    return 2.0 * std::sin(kPiFifteenDigits * src.duty) / kPiFifteenDigits;
  case kSourceTriangle:
    return 4.0 / (kPiFifteenDigits * kPiFifteenDigits);
  case kSourceSawtooth:
    return 1.0 / kPiFifteenDigits;
  default:
    return 1.0;
  }
}

} // namespace

RfEntryBook &rfEntryBook() { return gBook; }

void ClearRfEntries() {
  rfSourceValues().sources.clear();
  rfSourceTable() = RfSourceTable{};
}

double DbmToWatts(double dbm) { return std::pow(10.0, dbm / 10.0) * 0.001; }
double AmplitudeOfPower(double watts, double R) {
  // Inverse of PowerOfAmplitude for a peak amplitude: 0.01 W at 50 ohms gives sqrt(8 * 50 * 0.01)
  // = 2 V. The guard also keeps a negative power out of the square root.
  return R > 0.0 && watts >= 0.0 ? std::sqrt(8.0 * R * watts) : 0.0;
}
double PowerOfAmplitude(double amplitude, double R) {
  return R > 0.0 ? amplitude * amplitude / (8.0 * R) : 0.0;
}

bool FindSource(int32_t i, NexcSource &src, int32_t &status) {
  status = 0;
  int32_t n = 0;
  GetNumSrc(n);
  const AnalysisFlags &af = analysisFlags();
  const bool tonesOneOnly =
      (IsOn(af.OSCDESIGN) && hbCtl().IMD == 15) || IsOn(af.NOISEFLAG) || IsOn(af.SSMIXER);
  const HbSpectrum &sp = hbSpectrum();
  int32_t counted = 0;
  for (int32_t j = 1; j <= n; ++j) {
    GetNexcSrc(j, src, status);
    if (status != 0)
      return false;
    if (src.kind == kSourceNoLevel)
      continue;
    // The pre-solve does not consult the line map, so a source counts here even when its line is
    // not in the present spectrum.
    if (IsOn(gBook.loPreSolve)) {
      if (src.k == LineIndices{0, 0, 0})
        continue;
    } else {
      const int32_t line = HrmIndex(src.k[0], src.k[1], src.k[2]);
      if (line < 0 || line > kMaxSpectralLines || sp.LineMap[static_cast<size_t>(line)] == 0)
        continue;
    }
    if ((src.k[1] != 0 || src.k[2] != 0) && tonesOneOnly)
      continue;
    // Only entries that passed every filter are counted, so i is a position among the accepted
    // sources and not a record number. The same i indexes sourceFirst.
    if (++counted == i)
      return true;
  }
  return false;
}

void GetSrcTab(int32_t i, int32_t &kind, int32_t &port, LineIndices &k) {
  NexcSource src;
  int32_t status = 0;
  // An unreadable record and a missing source look alike here: the status is dropped and kind 0 is
  // returned.
  if (!FindSource(i, src, status)) {
    kind = port = 0;
    k = {};
    return;
  }
  kind = src.kind;
  port = src.port;
  k = src.k;
}

int32_t GeneratorHarmonics(int32_t k1) {
  const HbState &s = hbState();
  if (hbCtl().tones <= 1)
    return s.NH;
  if (hbCtl().IMD % 10 == kIntermodulationDigit)
    return s.MAXOR;
  return k1 != 0 ? s.NO : std::min(s.NO, s.NB);
}

int32_t EnterSourceValue(double value, int32_t form, double phase, int32_t phaseUnit, int32_t i) {
  NexcSource src;
  int32_t status = 0;
  // An absent source returns status 0 and changes nothing; -1 comes only from an unreadable
  // record.
  if (!FindSource(i, src, status) || src.kind == kSourceNoLevel)
    return status;
  const int32_t p = src.port;
  const double R = PortResistance(p);

  // The level as an amplitude.
  int32_t unit = form;
  double a = value;
  // The own form replaces both value and unit, so the `value` argument is ignored. Volts and
  // amperes then pass through as amplitudes, while watts and dBm go through the port resistance.
  if (form == kLevelOwn) {
    unit = src.unitKind;
    a = src.value;
  }
  double V = a;
  if (unit == kLevelWatts)
    V = AmplitudeOfPower(a, R);
  else if (unit == kLevelDbm)
    V = AmplitudeOfPower(DbmToWatts(a), R);

  double phi = phase;
  if (phaseUnit == kPhaseOwn)
    phi = src.phase * kDegree;
  else if (phaseUnit == kPhaseDegrees)
    phi = phase * kDegree;

  const int32_t m = src.kind == kSourceSinusoid ? 1 : std::max(GeneratorHarmonics(src.k[0]), 0);
  // Entries are taken once, at the first call; later calls overwrite the same slots, so changing a
  // level leaves the entry count alone.
  if (FirstEntry(i) == 0 && !TakeEntries(i, p, EntriesNeeded(src.kind, m)))
    return -1;
  const int32_t first = FirstEntry(i);
  const int32_t last = EntryCount();
  // Harmonic n of a generator lies on the line whose indices are n times those of its fundamental.
  const auto line = [&](int32_t n) { return HrmIndex(n * src.k[0], n * src.k[1], n * src.k[2]); };
  const auto put = [&](int32_t e, int32_t n, std::complex<double> E) {
    if (e >= 1 && e <= last)
      PutEntry(e, p, line(n), E, R);
  };
  const std::complex<double> j{0.0, 1.0};
  const double delay = src.phase; // a generator's delay as a fraction of the period
  switch (src.kind) {
  case kSourceSinusoid:
    put(first, 1, std::polar(V, phi));
    break;
  case kSourceSquare:
    // Pulse of height V centred at the delay. With V = 1 and duty 0.5, harmonic 1 is 2/pi, about
    // 0.637, and harmonic 2 vanishes. Harmonics start at 1, so the pulse's mean value is not
    // entered.
    for (int32_t n = 1; n <= m; ++n) {
      const double c = 2.0 * V * std::sin(n * kPiFifteenDigits * src.duty) / (n * kPiFifteenDigits);
      put(first + n - 1, n, c * std::exp(-j * (kTwoPiFifteenDigits * n * delay)));
    }
    break;
  case kSourceTriangle:
    // Odd harmonics 1, 3, 5 go to consecutive slots 0, 1, 2 with alternating sign. The exponent is
    // positive, so the delay advances this waveform, whereas it retards the square and the
    // sawtooth.
    for (int32_t n = 1; n <= m; n += 2) {
      const double sign = ((n - 1) / 2) % 2 == 0 ? 1.0 : -1.0;
      const double c = -4.0 * V / (n * n * kPiFifteenDigits * kPiFifteenDigits) * sign;
      put(first + (n - 1) / 2, n, j * c * std::exp(j * (kTwoPiFifteenDigits * n * delay)));
    }
    break;
  case kSourceSawtooth:
    for (int32_t n = 1; n <= m; ++n)
      put(first + n - 1, n,
          j * (V / (n * kPiFifteenDigits)) * std::exp(-j * (kTwoPiFifteenDigits * n * delay)));
    break;
  default:
    break;
  }
  return 0;
}

void SourceValue(int32_t mode, int32_t form, int32_t i, std::complex<double> &out) {
  NexcSource src;
  int32_t status = 0;
  if (!FindSource(i, src, status) || src.kind == kSourceNoLevel)
    return;
  const std::vector<int32_t> &firsts = rfSourceTable().sourceFirst;
  // Read directly and not through FirstEntry, so that asking for a level never grows the list.
  const int32_t e = static_cast<size_t>(i) <= firsts.size() ? firsts[static_cast<size_t>(i - 1)] : 0;
  if (e < 1 || e > EntryCount())
    return;
  const RfSourceValue &entry = rfSourceValues().at(e);
  double A = std::abs(entry.E);
  if (src.kind == kSourceSinusoid) {
    if (form == kLevelWatts || form == kLevelDbm)
      A = PowerOfAmplitude(A, PortResistance(entry.port));
    // Relies on the step above having already turned A into watts: 0.01 W gives -20 + 30 = 10 dBm.
    // Zero power takes the floor value because its logarithm is not finite.
    if (form == kLevelDbm)
      A = A > 0.0 ? 10.0 * std::log10(A) + 30.0 : kMinusInfinityDb;
  } else {
    // Generators ignore `form` and return the level in the amplitude unit, as the fundamental over
    // its size per volt. A square of duty 0 has no fundamental, so its level reads 0.
    const double k = FundamentalPerVolt(src);
    A = k != 0.0 ? A / std::abs(k) : 0.0;
  }
  // The phase is the one in the source record, not the argument of the stored entry; for a
  // generator it is the delay as a fraction of the period.
  out = mode == 2 ? std::complex<double>{A, src.phase} : std::complex<double>{A, 0.0};
}

} // namespace qjeng
