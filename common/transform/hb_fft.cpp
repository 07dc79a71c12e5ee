// Harmonic-balance transforms: a real transform along the tone-1 axis and complex transforms
// along the tone-2 and tone-3 axes of the sample grid, with the spectral lines read and written
// at positions the plan computes once.
#include "common/transform/hb_fft.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/transform/fft_store.h"

namespace common {

namespace {

using Cplx = std::complex<double>;

// One set of plans serves the planning call and the transforms. The map's row and the store's work
// buffer carry intermediate values, so one transform must finish before the next starts.
SpectrumPlan gSpectrumPlan;
ConversionPlan gConversionPlan;
HbFftMap gHbFftMap;

// The plan the map was built for; the transforms refuse to run on any other.
struct PlannedShape {
  int32_t T = 0, N = 0, N1 = 0, N2 = 0, N3 = 0, H = 0, G = 0;
};
// Holds sizes and line counts, not the mixing indices or harmonics. After a change to those alone
// ready() still answers true, so HbFftPlan must be run again to rebuild the positions.
PlannedShape gPlanned;

// The remainder takes the sign of v, so negative indices need the extra n: wrap(-2, 16) is 14, the
// bin where frequency -2 lies.
int32_t wrap(int32_t v, int32_t n) {
  const int32_t r = v % n;
  return r < 0 ? r + n : r;
}

bool factorable(int32_t n) {
  FactorRecord f;
  FftFactor(n, f);
  return f.top != 0;
}

// An even length runs as a complex transform of half the length, so the half must factor: 14 fails
// because of 7. Length 2 has a half of 1, which needs no complex transform.
bool realLengthPlannable(int32_t n) {
  if (n < 2)
    return false;
  if (n % 2 == 1)
    return factorable(n);
  return n / 2 == 1 || factorable(n / 2);
}

// The limits on H and G come first because the loops below use them to index harmonic and mix.
// Tone-1 indices must lie within half the length, the highest bin the real transform yields;
// tone-2 and tone-3 indices need no check, since linePosition wraps them.
bool valid(const SpectrumPlan &sp) {
  if (sp.T < 1 || sp.T > 3 || sp.H < 0 || sp.H > kHbMaxLines || sp.G < 0 || sp.G > kHbMaxGrid || sp.N < 1 ||
      sp.N > kHbMaxSamples)
    return false;
  if (sp.T == 1) {
    if (!realLengthPlannable(sp.N) || sp.N / 2 > kHbMaxHalf1)
      return false;
    for (int32_t j = 1; j <= sp.H; ++j)
      if (sp.harmonic[j] < 0 || sp.harmonic[j] > sp.N / 2)
        return false;
    for (int32_t j = 1; j <= sp.G; ++j)
      if (std::abs(sp.mix[j][0]) > sp.N / 2)
        return false;
    return true;
  }
  const int32_t n3 = sp.T == 2 ? 1 : sp.N3;
  // The product is formed in 64 bits so that large axis lengths cannot overflow and match N by
  // accident.
  if (sp.N1 < 1 || sp.N2 < 1 || n3 < 1 || static_cast<int64_t>(sp.N1) * sp.N2 * n3 != sp.N)
    return false;
  if (!realLengthPlannable(sp.N1) || sp.N1 / 2 > kHbMaxHalf1 || sp.N2 > kHbMaxTone23 || n3 > kHbMaxTone23 ||
      !factorable(sp.N2) || (sp.T == 3 && !factorable(n3)))
    return false;
  for (int32_t j = 1; j <= sp.G; ++j)
    if (std::abs(sp.mix[j][0]) > sp.N1 / 2)
      return false;
  return true;
}

bool ready() {
  const SpectrumPlan &sp = gSpectrumPlan;
  // Two-tone plans may arrive with any N3. Setting it to 1, as the planning did, lets the
  // comparison succeed and keeps the position arithmetic valid.
  if (sp.T == 2)
    gSpectrumPlan.N3 = 1;
  const PlannedShape &p = gPlanned;
  return gHbFftMap.planned && p.T == sp.T && p.N == sp.N && p.N1 == sp.N1 && p.N2 == sp.N2 && p.N3 == sp.N3 &&
         p.H == sp.H && p.G == sp.G;
}

// Positions start at 1, with tone 3 varying fastest and tone 1 slowest. With N2 = 16 and N3 = 1,
// line (1, -2, 0) lies at 16 + 14 + 0 + 1 = 31.
int32_t linePosition(const SpectrumPlan &sp, int32_t k1, int32_t k2, int32_t k3) {
  return k1 * sp.N2 * sp.N3 + wrap(k2, sp.N2) * sp.N3 + wrap(k3, sp.N3) + 1;
}

void buildMap(const SpectrumPlan &sp, HbFftMap &m) {
  m.L = sp.G;
  m.A = 0;
  m.B = 0;
  if (sp.T == 1)
    return;
  // The plane k1 = 0 holds both a line and its negative, so a real waveform needs the conjugate
  // written at the mirrored position too. For other k1 the real transform implies the mirror.
  // Lines are visited in rising order, so the first A entries are those with j <= H and all B
  // entries cover the lines up to G.
  for (int32_t j = 1; j <= m.L; ++j) {
    const auto &k = sp.mix[j];
    if (k[0] != 0)
      continue;
    ++m.B;
    m.zeroLine[m.B] = j;
    m.zeroMirror[m.B] = linePosition(sp, 0, -k[1], -k[2]);
    if (j <= sp.H)
      ++m.A;
  }
  for (int32_t j = 1; j <= m.L; ++j) {
    const auto &k = sp.mix[j];
    // The tone-1 axis stores no negative bins. A line with k1 < 0 is therefore found at the
    // negated index triple and conjugated: (-1, 2, 0) uses the position of (1, -2, 0).
    const int32_t s = k[0] >= 0 ? 1 : -1;
    m.conj[j] = k[0] >= 0 ? 0 : -1;
    m.position[j] = linePosition(sp, std::abs(k[0]), s * k[1], s * k[2]);
  }
}

std::span<Cplx> row() { return gHbFftMap.row; }

// Real forward transform of n samples through the tone-1 plan, into the work row.
void rowForward(const double *samples) {
  HbFftMap &m = gHbFftMap;
  std::copy_n(samples, m.tone1.N, reinterpret_cast<double *>(m.row.data()));
  RealFftForward(m.tone1, m.row);
}

// Unscaled: bins X give N x, so callers load bins already divided by N.
void rowInverse(double *samples) {
  HbFftMap &m = gHbFftMap;
  RealFftInverse(m.tone1, m.row);
  std::copy_n(reinterpret_cast<const double *>(m.row.data()), m.tone1.N, samples);
}

// Gathers `count` work-buffer values from position `first` at `stride`, transforms them along a
// tone axis and scatters them back.
void axisTransform(int32_t first, int32_t stride, int32_t count, bool forward, int32_t tone) {
  HbFftMap &m = gHbFftMap;
  const FftStoreOps &store = fftStore();
  const int32_t table = tone == 2 ? kTabHbTone2 : kTabHbTone3;
  const FactorRecord &f = fftState().tone[tone - 1];
  const std::vector<int32_t> &perm = tone == 2 ? m.perm2 : m.perm3;
  std::span<Cplx> r = row().first(static_cast<std::size_t>(count));
  for (int32_t q = 0; q < count; ++q)
    r[q] = store.workGet(first + q * stride);
  // The two halves of perm serve the two directions. Forward passes leave digit-reversed order and
  // are permuted afterwards; inverse passes need that order as input and are permuted before.
  if (forward) {
    CFftFwd(count, r, f, table);
    FftPerm(count, r, std::span<const int32_t>(perm.data(), count), m.scratch23);
  } else {
    FftPerm(count, r, std::span<const int32_t>(perm.data() + count, count), m.scratch23);
    CFftInv(count, r, f, table);
  }
  for (int32_t q = 0; q < count; ++q)
    store.workSet(first + q * stride, r[q]);
}

// Forward transform of a multi-tone waveform into the work buffer (every value 2 X).
void forwardMulti(std::span<const double> wave) {
  const SpectrumPlan &sp = gSpectrumPlan;
  const HbFftMap &m = gHbFftMap;
  const FftStoreOps &store = fftStore();
  const int32_t plane = sp.N2 * sp.N3;
  // The waveform has tone 1 varying fastest, then tone 2, then tone 3, while the work buffer has
  // tone 3 fastest. This loop transforms each tone-1 row and changes the layout on the way,
  // storing bin k1 of a row in plane k1.
  for (int32_t i3 = 1; i3 <= sp.N3; ++i3)
    for (int32_t i2 = 1; i2 <= sp.N2; ++i2) {
      rowForward(wave.data() + static_cast<std::size_t>(i2 - 1) * sp.N1 +
                 static_cast<std::size_t>(i3 - 1) * sp.N1 * sp.N2);
      for (int32_t k1 = 0; k1 <= m.M1; ++k1)
        store.workSet(i3 + (i2 - 1) * sp.N3 + k1 * plane, m.row[k1]);
    }
  // Along tone 2 neighbouring values are N3 apart; along tone 3 they are adjacent. Just the planes
  // 0 to M1 exist, as the remaining tone-1 bins are conjugates.
  for (int32_t k1 = 0; k1 <= m.M1; ++k1)
    for (int32_t i3 = 1; i3 <= sp.N3; ++i3)
      axisTransform(k1 * plane + i3, sp.N3, sp.N2, true, 2);
  if (sp.T == 3)
    for (int32_t i2 = 1; i2 <= sp.N2; ++i2)
      for (int32_t k1 = 0; k1 <= m.M1; ++k1)
        axisTransform(k1 * plane + (i2 - 1) * sp.N3 + 1, 1, sp.N3, true, 3);
}

// Undoes forwardMulti from the last axis to the first. The real transform has to come last: until
// the tone-2 and tone-3 axes are back in time, a row is not the half spectrum of a real signal.
void inverseMulti(std::span<double> wave) {
  const SpectrumPlan &sp = gSpectrumPlan;
  HbFftMap &m = gHbFftMap;
  const FftStoreOps &store = fftStore();
  const int32_t plane = sp.N2 * sp.N3;
  if (sp.T == 3)
    for (int32_t i2 = 1; i2 <= sp.N2; ++i2)
      for (int32_t k1 = 0; k1 <= m.M1; ++k1)
        axisTransform(k1 * plane + (i2 - 1) * sp.N3 + 1, 1, sp.N3, false, 3);
  for (int32_t k1 = 0; k1 <= m.M1; ++k1)
    for (int32_t i3 = 1; i3 <= sp.N3; ++i3)
      axisTransform(k1 * plane + i3, sp.N3, sp.N2, false, 2);
  for (int32_t i3 = 1; i3 <= sp.N3; ++i3)
    for (int32_t i2 = 1; i2 <= sp.N2; ++i2) {
      for (int32_t k1 = 0; k1 <= m.M1; ++k1)
        m.row[k1] = store.workGet(i3 + (i2 - 1) * sp.N3 + k1 * plane);
      rowInverse(wave.data() + static_cast<std::size_t>(i2 - 1) * sp.N1 +
                 static_cast<std::size_t>(i3 - 1) * sp.N1 * sp.N2);
    }
}

// The inverse reads all planes up to M1 but callers write just the planned lines, so values from
// an earlier transform would otherwise leak into the waveform.
void clearWork() {
  const FftStoreOps &store = fftStore();
  for (int32_t i = 1; i <= gSpectrumPlan.N; ++i)
    store.workSet(i, Cplx(0.0, 0.0));
}

// The value of one-tone bin |k1| for a line of mixing index k1 (conjugated when k1 < 0).
Cplx oneToneBin(int32_t k1) {
  const Cplx v = gHbFftMap.row[std::abs(k1)];
  return k1 < 0 ? std::conj(v) : v;
}

void setOneToneBin(int32_t k1, Cplx v) { gHbFftMap.row[std::abs(k1)] = k1 < 0 ? std::conj(v) : v; }

Cplx mapped(int32_t j) {
  const Cplx v = fftStore().workGet(gHbFftMap.position[j]);
  return gHbFftMap.conj[j] != 0 ? std::conj(v) : v;
}

// Applies the same conjugation as mapped(), so a value written here is read back unchanged.
void setMapped(int32_t j, Cplx v) {
  fftStore().workSet(gHbFftMap.position[j], gHbFftMap.conj[j] != 0 ? std::conj(v) : v);
}

bool waveFits(std::size_t size) { return size >= static_cast<std::size_t>(gSpectrumPlan.N); }

// Clearing planned makes later transforms return without writing output until a plan succeeds.
void failPlan(int32_t &status) {
  status = -1;
  gHbFftMap.planned = false;
  MsgRptD(msgkey::kWorkStorage, kSevError, kModeDeliver);
}

} // namespace

SpectrumPlan &spectrumPlan() { return gSpectrumPlan; }
ConversionPlan &conversionPlan() { return gConversionPlan; }
HbFftMap &hbFftMap() { return gHbFftMap; }

// status is written on failure and otherwise left alone, so the caller has to start it at 0. With
// N = 1 there is nothing to plan, and the transforms handle that case themselves.
void HbFftPlan(int32_t &status) {
  SpectrumPlan &sp = gSpectrumPlan;
  if (sp.N == 1)
    return;
  if (!valid(sp)) {
    failPlan(status);
    return;
  }
  HbFftMap &m = gHbFftMap;
  // Cleared before tables and buffers are changed and set again as the last step, so a plan that
  // fails halfway is never taken for a usable one.
  m.planned = false;
  int32_t st = 0;
  if (sp.T == 1) {
    m.bins = sp.N / 2 + 1;
    m.M1 = sp.N / 2;
    PlanRealFft(sp.N, kTabHbReal, kTabHbTone1, m.tone1, st);
  } else {
    if (sp.T == 2)
      sp.N3 = 1;
    m.bins = sp.N;
    m.M1 = sp.N1 / 2;
    if (fftStore().workResize(sp.N) != 0)
      st = -1;
    if (st == 0)
      PlanRealFft(sp.N1, kTabHbReal, kTabHbTone1, m.tone1, st);
    try {
      const std::size_t longest = static_cast<std::size_t>(std::max(sp.N2, sp.N3));
      m.perm2.assign(2 * static_cast<std::size_t>(sp.N2), 0);
      m.perm3.assign(2 * static_cast<std::size_t>(sp.N3), 0);
      // Both axes share this scratch, so it takes the longer of the two lengths.
      m.scratch23.assign(longest, 0);
    } catch (const std::bad_alloc &) {
      st = -1;
    }
    if (st == 0)
      FftPrep(sp.N2, fftState().tone[1], kTabHbTone2, m.perm2, m.scratch23, st);
    if (st == 0 && sp.T == 3)
      FftPrep(sp.N3, fftState().tone[2], kTabHbTone3, m.perm3, m.scratch23, st);
  }
  fftState().tone[0] = m.tone1.f;
  if (st == 0) {
    try {
      // The row serves the M1 + 1 bins of the real transform and also the gathered values of a
      // tone-2 or tone-3 axis, so it must fit the longest.
      m.row.assign(static_cast<std::size_t>(std::max({m.M1 + 1, sp.N2, sp.N3})), Cplx(0.0, 0.0));
    } catch (const std::bad_alloc &) {
      st = -1;
    }
  }
  if (st != 0) {
    failPlan(status);
    return;
  }
  buildMap(sp, m);
  gPlanned = {sp.T, sp.N, sp.N1, sp.N2, sp.N3, sp.H, sp.G};
  m.planned = true;
}

void WaveToSpec(std::span<const double> wave, double &dc, std::span<Cplx> lines) {
  const SpectrumPlan &sp = gSpectrumPlan;
  if (sp.N == 1) {
    if (!wave.empty())
      dc = wave[0];
    return;
  }
  if (!ready() || !waveFits(wave.size()) || lines.size() < static_cast<std::size_t>(sp.H))
    return;
  const double n = sp.N;
  // The bins are 2 X, so dividing by N gives the peak amplitude of a line and dc takes a further
  // half. With N = 64, a unit cosine gives X = 32, a bin of 64 and a line of 1; a constant 0.1
  // gives 12.8 / 128 = 0.1.
  if (sp.T == 1) {
    rowForward(wave.data());
    dc = gHbFftMap.row[0].real() / (2.0 * n);
    for (int32_t j = 1; j <= sp.H; ++j)
      lines[j - 1] = gHbFftMap.row[sp.harmonic[j]] / n;
    return;
  }
  forwardMulti(wave);
  dc = fftStore().workGet(1).real() / (2.0 * n);
  for (int32_t j = 1; j <= sp.H; ++j)
    lines[j - 1] = mapped(j) / n;
}

void SpecToWave(std::span<double> wave, double dc, std::span<const Cplx> lines) {
  const SpectrumPlan &sp = gSpectrumPlan;
  if (sp.N == 1) {
    if (!wave.empty())
      wave[0] = dc;
    return;
  }
  if (!ready() || !waveFits(wave.size()) || lines.size() < static_cast<std::size_t>(sp.H))
    return;
  HbFftMap &m = gHbFftMap;
  if (sp.T == 1) {
    std::fill(m.row.begin(), m.row.end(), Cplx(0.0, 0.0));
    m.row[0] = {dc, 0.0};
    // A line of amplitude 1 is half in its own bin and half in the conjugate bin the real inverse
    // implies, hence the factor 0.5. dc has no partner and goes in whole.
    for (int32_t j = 1; j <= sp.H; ++j)
      m.row[sp.harmonic[j]] = lines[j - 1] * 0.5;
    rowInverse(wave.data());
    return;
  }
  clearWork();
  fftStore().workSet(1, Cplx(dc, 0.0));
  // Mirrors are written before the lines, so where the two coincide the line's own value stands.
  // With N2 = 16, line (0, 8, 0) and its mirror both lie at position 9.
  for (int32_t e = 1; e <= m.A; ++e)
    fftStore().workSet(m.zeroMirror[e], std::conj(lines[m.zeroLine[e] - 1]) * 0.5);
  for (int32_t j = 1; j <= sp.H; ++j)
    setMapped(j, lines[j - 1] * 0.5);
  inverseMulti(wave);
}

void WaveToSpec2(std::span<const double> wave, TwoSidedSpectrum &spectrum) {
  const SpectrumPlan &sp = gSpectrumPlan;
  if (sp.N == 1) {
    if (!wave.empty())
      spectrum[kTwoSidedCentre] = {wave[0], 0.0};
    return;
  }
  if (!ready() || !waveFits(wave.size()))
    return;
  const double twoN = 2.0 * sp.N;
  Cplx centre;
  if (sp.T == 1) {
    rowForward(wave.data());
    centre = gHbFftMap.row[0];
  } else {
    forwardMulti(wave);
    centre = fftStore().workGet(1);
  }
  // Dividing by 2 N gives X / N, the two-sided coefficient, half the value WaveToSpec reports for
  // a line. The negative side is filled by conjugation, as the waveform is real.
  spectrum[kTwoSidedCentre] = {centre.real() / twoN, 0.0};
  for (int32_t j = 1; j <= sp.G; ++j) {
    const Cplx v = (sp.T == 1 ? oneToneBin(sp.mix[j][0]) : mapped(j)) / twoN;
    spectrum[kTwoSidedCentre + j] = v;
    spectrum[kTwoSidedCentre - j] = std::conj(v);
  }
}

// Goes from spectrum to waveform. The coefficients are two-sided and enter without a factor 0.5;
// just the centre and the positive side are read, so the negative side is taken to be its
// conjugate.
void WaveToSpec3(std::span<double> wave, const TwoSidedSpectrum &spectrum) {
  const SpectrumPlan &sp = gSpectrumPlan;
  if (sp.N == 1) {
    if (!wave.empty())
      wave[0] = spectrum[kTwoSidedCentre].real();
    return;
  }
  if (!ready() || !waveFits(wave.size()))
    return;
  HbFftMap &m = gHbFftMap;
  if (sp.T == 1) {
    std::fill(m.row.begin(), m.row.end(), Cplx(0.0, 0.0));
    m.row[0] = spectrum[kTwoSidedCentre];
    for (int32_t j = 1; j <= sp.G; ++j)
      setOneToneBin(sp.mix[j][0], spectrum[kTwoSidedCentre + j]);
    rowInverse(wave.data());
    return;
  }
  clearWork();
  fftStore().workSet(1, spectrum[kTwoSidedCentre]);
  for (int32_t e = 1; e <= m.B; ++e)
    fftStore().workSet(m.zeroMirror[e], std::conj(spectrum[kTwoSidedCentre + m.zeroLine[e]]));
  for (int32_t j = 1; j <= sp.G; ++j)
    setMapped(j, spectrum[kTwoSidedCentre + j]);
  inverseMulti(wave);
}

// Builds the waveform in place in transform with the stand-alone real transform, which must
// already be planned for length Nc. Arguments that do not fit return before transform is written.
void SpecToTime(std::span<const Cplx> lines, std::span<double> transform) {
  const ConversionPlan &cp = gConversionPlan;
  const int32_t G = gSpectrumPlan.G;
  const int32_t K = cp.K, Nc = cp.Nc;
  // The Jacobian set-up and the minimiser keep these within the conversion length.
  if (K < 0 || G < 0 || G > kHbMaxGrid || 2 * K + 2 > Nc ||
      transform.size() < static_cast<std::size_t>(Nc) + 2 || lines.size() < static_cast<std::size_t>(G) + 1)
    return;
  for (int32_t j = 0; j <= G; ++j)
    if (std::abs(cp.bins[j]) > Nc / 2)
      return;
  std::span<Cplx> bins = AsComplex(transform);
  // With K > G the G + 1 lines cannot cover bins 0 to K, so the gaps are zeroed first: K = 5 and G
  // = 3 put four lines into six bins.
  if (K > G)
    std::fill_n(bins.begin(), K + 1, Cplx(0.0, 0.0));
  for (int32_t j = 0; j <= G; ++j) {
    const int32_t b = cp.bins[j];
    // A negative bin number stands for the conjugate at the positive one, since the real inverse
    // takes no negative bins.
    bins[std::abs(b)] = b >= 0 ? lines[j] : std::conj(lines[j]);
  }
  // Clears from bin K + 1 up to the two doubles past Nc, which also drops a line placed above bin
  // K.
  std::fill(transform.begin() + 2 * K + 2, transform.begin() + Nc + 2, 0.0);
  int32_t status = 0;
  RFft(0, transform, status);
}

} // namespace common
