// Sampled-data block conversion. Sample indices are compared in floating point against their
// limits before they become integers, so that no time or step, however wild, overflows one.
#include "engine/core/services/sampled_block.h"

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/fmt/edit_format.h"
#include "common/numeric/constants.h"
#include "common/reader/line_reader.h"
#include "common/transform/timedomain.h"

namespace qjeng {

namespace {

constexpr int32_t kUnit = common::CnstBlk::kScratchTextUnit;
constexpr int32_t kMaxValueColumns = 4;

// Record layouts by value-column count (1, 2, 4) and offset (0, 1).
struct RecordFormat {
  int32_t columns;
  const char *plain;
  const char *withOffset;
};
// Constants pad the records of one and two columns to the same length: nine numbers plain (1+2+2+4
// and 1+4+4), ten with the leading 00001.
constexpr RecordFormat kFormats[] = {
    {1, "(1X,E15.9,' 0 0 ',E12.6,' ',F7.2,' 1 0 0 0')",
     "(1X,'00001 ',E15.9,' 0 0 ',E12.6,' ',F7.2,' 1 0 0 0')"},
    {2, "(1X,E15.9,2(' ',E12.6,' ',F7.2),' 1 0 0 0')",
     "(1X,'00001 ',E15.9,2(' ',E12.6,' ',F7.2),'  1 0 0 0')"},
    {4, "(1X,E15.9,' 0 0 ',4(' ',E12.6,' ',F7.2))", "(1X,'00001 ',E15.9,4(' ',E12.6,' ',F7.2))"},
};

// The uniform time grid. Index i stands for time t0 + (i - 1) * step, and last is the highest
// index filled so far; it starts at 1 because the first line fills index 1.
struct Grid {
  std::array<std::array<float, kSampMaxSamples + 1>, kMaxValueColumns> v{}; // index 1..512
  int32_t columns = 0;                                                      // fields after the offset
  int32_t valueColumns = 0;                                                 // columns - 1
  int32_t last = 1;
  int32_t lines = 0;
  float t0 = 0.0f;
};

// Reads the next non-blank line; false at the end of the unit.
bool nextLine(int32_t &fields) {
  for (;;) {
    int32_t count = 0;
    common::RdLine(kUnit, count);
    if (count < 0)
      return false;
    fields = common::fieldTable().count;
    if (fields > 0)
      return true;
  }
}

// Leaves the unit at its start, as a successful conversion does, and passes the code through.
int32_t fail(int32_t code) {
  common::UnitRewind(kUnit);
  return code;
}

// Repeats the last value of each column up to index to. The callers make sure that to lies above
// last, which would otherwise move backwards.
void holdTo(Grid &g, int32_t to) {
  for (int32_t c = 0; c < g.valueColumns; ++c)
    for (int32_t i = g.last + 1; i <= to; ++i)
      g.v[c][i] = g.v[c][g.last];
  g.last = to;
}

// Reads the sample lines into the grid; an error code or 0.
int32_t readSamples(Grid &g, int32_t expected, bool fromData, float &step, int32_t offset, int32_t points) {
  const common::FieldTable &ft = common::fieldTable();
  int32_t fields = 0;
  while (nextLine(fields)) {
    for (int32_t k = 1; k <= fields; ++k)
      if (!ft.isNumber(k))
        return kSampNotNumeric;
    const float t = ft.value(offset + 1);
    if (g.lines == 0) {
      g.columns = fields - offset;
      if (offset < 0 || offset > 1 || (g.columns != 2 && g.columns != 3 && g.columns != 5))
        return kSampColumns;
      g.valueColumns = g.columns - 1;
      g.t0 = t;
      // Written as a negated comparison so that a NaN time is refused as well; the index checks
      // below do the same.
      if (!(g.t0 <= 0.0f))
        return kSampFirstTimeLate;
      for (int32_t c = 0; c < g.valueColumns; ++c)
        g.v[c][1] = ft.value(offset + 2 + c);
      g.lines = 1;
      if (!fromData && g.lines == expected && g.last < points)
        holdTo(g, points);
      continue;
    }
    if (fields - offset != g.columns)
      return kSampColumnsChanged;
    if (g.lines == 1 && fromData) {
      step = t - g.t0;
      if (step < 0.0f)
        return kSampStepNegative;
      if (step == 0.0f)
        return kSampStepZero;
    }
    // The added 0.5 turns truncation into rounding: with t0 = 0 and step 0.01, time 0.03 gives
    // 3.5, hence index 4.
    const double q = (static_cast<double>(t) - g.t0) / step + 0.5; // index - 1, before truncation
    if (!(q < kSampMaxSamples))
      return kSampTooMany;
    if (!fromData && !(q < points))
      return kSampBeyondPoints;
    // With q at least last, the new index is at least last + 1, so the divisor k - last below
    // cannot be zero. A time that rounds to an index already filled is refused.
    if (!(q >= g.last))
      return kSampNotIncreasing;
    const int32_t k = static_cast<int32_t>(q) + 1;
    for (int32_t c = 0; c < g.valueColumns; ++c) {
      const float a = g.v[c][g.last], b = ft.value(offset + 2 + c);
      g.v[c][k] = b;
      // Fills the gap linearly: from 1 at index 1 to 2.5 at index 4, indices 2 and 3 get 1.5 and
      // 2.
      for (int32_t i = g.last + 1; i < k; ++i)
        g.v[c][i] = a + (b - a) * static_cast<float>(i - g.last) / static_cast<float>(k - g.last);
    }
    g.last = k;
    ++g.lines;
    if (!fromData && g.lines == expected && g.last < points)
      holdTo(g, points);
  }
  if (g.lines == 0)
    return kSampTooFew;
  return kSampOk;
}

} // namespace

void RdNumBlk(int32_t &count, int32_t differentiate, int32_t stepFromData, float &step, int32_t offset,
              int32_t pointCount, int32_t &error) {
  common::UnitRewind(kUnit);
  int32_t reset = 0;
  common::RdLine(common::kRdResetUnit, reset);
  const bool fromData = stepFromData != 0;
  Grid g;
  error = readSamples(g, count, fromData, step, offset, pointCount);
  if (error != kSampOk) {
    error = fail(error);
    return;
  }
  const int32_t N = g.last;
  if (N < kSampMinSamples)
    error = kSampTooFew;
  else if (!fromData && g.lines < 2)
    error = kSampFewLines;
  else if (!fromData && g.lines != count)
    error = kSampLineCount;
  else if (!fromData && N != pointCount)
    error = kSampPointCount;
  else if (fromData && g.lines < 3)
    error = kSampFewLines;
  else if (fromData && common::Radix2Exponent(N) < 0)
    error = kSampNotPowerOfTwo;
  if (error != kSampOk) {
    error = fail(error);
    return;
  }
  // Samples before time 0, compared before they become an integer.
  const double before = -static_cast<double>(g.t0) / step + 0.5;
  if (!(before < N + 1.0)) {
    error = fail(kSampTooEarly);
    return;
  }
  const int32_t s = static_cast<int32_t>(before);
  const int32_t half = N / 2;
  // N is a power of two here; SampFft needs N / 2 at least 1 (N >= 32).
  std::array<std::vector<float>, kMaxValueColumns> magnitude, phase;
  std::vector<float> samples(N);
  std::vector<std::complex<float>> x(half + 1);
  for (int32_t c = 0; c < g.valueColumns; ++c) {
    for (int32_t i = 0; i < N; ++i)
      samples[i] = g.v[c][i + 1];
    // Must come before the rotation below, while samples adjacent in time are still adjacent in
    // the array.
    if (differentiate != 0)
      common::SampDiff(samples, N, step);
    // Packs even samples as real and odd ones as imaginary parts, starting at time 0. The s early
    // samples wrap round to the end: with s = 2, x[0] holds samples 2 and 3, the last pair samples
    // 0 and 1.
    for (int32_t i = 0; i < half; ++i)
      x[i] = {samples[(2 * i + s) % N], samples[(2 * i + 1 + s) % N]};
    // x is reused for the next column, so the extra element is cleared before each transform.
    x[half] = {0.0f, 0.0f};
    common::SampFft(x, half, step);
    magnitude[c].resize(half);
    phase[c].resize(half);
    for (int32_t i = 0; i < half; ++i) {
      magnitude[c][i] = std::abs(x[i]);
      // atan2 of two zeros can give 180 degrees depending on their signs; a zero magnitude gets
      // phase 0 instead.
      phase[c][i] =
          magnitude[c][i] > 0.0f ? std::atan2(x[i].imag(), x[i].real()) * common::kDegPerRadSingle : 0.0f;
    }
  }
  const RecordFormat *format = nullptr;
  for (const RecordFormat &f : kFormats)
    if (f.columns == g.valueColumns)
      format = &f;
  if (format == nullptr) {
    error = fail(kSampNoFormat);
    return;
  }
  // The input is overwritten from here on. The spectra are complete in memory and the error exits
  // lie behind, so a refused block keeps its text.
  common::UnitRewind(kUnit);
  std::vector<common::FmtArg> args;
  for (int32_t i = 0; i < half; ++i) {
    args.clear();
    // The arguments follow the order of the format: frequency, then magnitude and phase per
    // column. Step 0.001 and N = 64 space the frequencies 15.625 apart.
    args.emplace_back(static_cast<double>(i) / (static_cast<double>(step) * N));
    for (int32_t c = 0; c < g.valueColumns; ++c) {
      args.emplace_back(static_cast<double>(magnitude[c][i]));
      args.emplace_back(static_cast<double>(phase[c][i]));
    }
    common::UnitWriteText(kUnit,
                          common::formatRecord(offset == 1 ? format->withOffset : format->plain, args));
  }
  // Until here count held the expected number of lines; from now on it is the number of records
  // written.
  count = half;
  common::UnitRewind(kUnit);
  error = kSampOk;
}

} // namespace qjeng
