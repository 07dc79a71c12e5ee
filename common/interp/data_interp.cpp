// Tabulated-data interpolation: the DATA block's data lines or a stored record, one column at a
// time, onto the analysis frequencies of the compiled circuit.
#include "common/interp/data_interp.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "common/files/units.h"
#include "common/interp/interp_target.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/numeric/numeric_hooks.h"
#include "common/reader/line_reader.h"

namespace common {

namespace {

constexpr float kAngleZeroSine = 1e-6f;               // |sine| at or below this: 0 or 180 degrees
constexpr float kOutsideTolerance = 1e-7f;            // further outside the table: extrapolated
constexpr float kDataItemFreqMin = 1e-6f;             // no warning below this for a data item
constexpr int32_t kExtrapolatedStatus = 100;          // added to SplVal's status outside the table
constexpr int64_t kMaxTableValues = int64_t{1} << 26; // values of one table's work arrays

// What DataInterp keeps between calls.
struct InterpMemory {
  int32_t vpp = 0;
  int32_t npts = 0;
  InterpTarget *target = nullptr;
};
InterpMemory gMemory;

// Values per point by kind: kinds with a rule of their own.
struct KindRule {
  int32_t kind;
  int32_t vpp; // 0: 2 m^2
};
constexpr KindRule kKindRules[] = {{1, 0},  {2, 0},   {3, 0},  {-1, 0},  {-2, 0},  {-3, 0},  {31, 0},
                                   {5, 4},  {-5, 4},  {-4, 2}, {11, 1},  {-11, 1}, {12, 2},  {-12, 2},
                                   {14, 4}, {-14, 4}, {19, 9}, {-19, 9}, {26, 16}, {-26, 16}};

// The code word of each point block: the kind with the sign of an all-angle goal table dropped (its
// values are angles whatever the sign), a two-value goal table's kept (-12 magnitude and angle, 12
// real and imaginary part: the goal reads its pair by it).
int32_t typeCode(int32_t kind) {
  switch (kind) {
  case -11:
  case -14:
  case -19:
  case -26:
    return -kind;
  case 31:
    return 1;
  default:
    return kind;
  }
}

int32_t linesPerPoint(int32_t n) {
  if (n > kKeyedPortBase)
    return n - kKeyedPortBase;
  switch (n) {
  case 1:
  case 2:
  case 6:
  case 7:
  case 8:
    return 1;
  case 3:
    return 3;
  case 4:
    return 4;
  default:
    return 0;
  }
}

void badDataLines(InterpTarget &t) {
  msg_report_key_args(kSevError, msgkey::kDataValuesTooMany, MsgArgs());
  t.setReaderErrors(t.readerErrors() + 1);
}

// Angle in degrees of a (cos, sin) pair.
float pairAngle(float c, float s) {
  if (std::abs(s) <= kAngleZeroSine)
    return c < 0.0f ? 180.0f : 0.0f;
  return std::atan2(s, c) * kDegPerRadSingle;
}

void toPair(float degrees, float &c, float &s) {
  const float r = degrees * kTwoPiSingle / 360.0f;
  c = (degrees == 90.0f || degrees == -90.0f) ? 0.0f : std::cos(r);
  s = (degrees == 0.0f || degrees == 180.0f) ? 0.0f : std::sin(r);
}

struct Work {
  std::vector<float> x, pairs, b, c, d, table;
};

// The compiled circuit's block words or the keyed table's entries.
struct Output {
  InterpTarget &t;
  bool keyed;
  int32_t key;
  int32_t base;  // position of block 1
  int32_t block; // words per block
  void header(int32_t k, float code) const {
    if (keyed)
      t.dtabSetHeader(key, k, code);
    else
      t.setWord(base + (k - 1) * block, code);
  }
  void value(int32_t k, int32_t j, float v) const {
    if (keyed)
      t.dtabSet(key, k, j, v);
    else
      t.setWord(base + (k - 1) * block + j, v);
  }
};

void warnExtrapolated(InterpTarget &t, float f) {
  errorWords().code = msgkey::kExtrapolated;
  SetErrFlag(1);
  MsgRptR(msgkey::kExtrapolated, kSevWarning, kModeDeliver, kAbsentText, kAbsentInt, f);
  t.setExtrapWarned();
}

void reportAbsentRecord(InterpTarget &t, int32_t record) {
  t.setReaderErrors(-1);
  SetRtn("DataInterp");
  MsgRptI(msgkey::kDataRecordAbsent, kSevError, kModeDeliverNamed, kAbsentText, record);
}

void Interpa(int32_t npts, int32_t count, int32_t source, int32_t &kind, int32_t n, int32_t mode, int32_t vpp,
             int32_t &key, Work &w) {
  InterpTarget &t = *gMemory.target;
  const bool recordMode = count < 0;
  const int32_t extra = (kind == 5 || kind == -5) ? 4 : 0;
  const int32_t block = vpp + extra + 1;
  const int32_t nf = t.frequencyCount();
  const bool keyed = n > kKeyedPortBase;
  int64_t need = 0;
  double scale = 1.0;
  int32_t base = t.upward();

  if (recordMode) {
    // Every column is fetched before anything is written: an absent record writes nothing.
    for (int32_t j = 1; j <= vpp; ++j) {
      int32_t points = 0;
      TdataWords words;
      const int32_t status =
          t.tdataGetColumn(source, j, points, w.x, words,
                           std::span<float>(w.table).subspan(static_cast<std::size_t>(j - 1) * npts, npts));
      if (status != 0 || points != npts) {
        reportAbsentRecord(t, source);
        return;
      }
      scale = words.scale;
      base = words.fill;
    }
    if (keyed)
      key = static_cast<int32_t>(t.word(base));
  } else {
    need = keyed ? 1 : static_cast<int64_t>(block) * nf;
    if (keyed)
      ++key;
    if (!RdDataPts(npts, w.x, w.table, vpp, source, n))
      return;
    scale = 1.0;
    for (int32_t i = 0; i < npts; ++i)
      if (w.x[i] != 0.0f) {
        scale = w.x[i];
        break;
      }
    for (int32_t i = 0; i < npts; ++i)
      w.x[i] = static_cast<float>(w.x[i] / scale);
    if (static_cast<int64_t>(t.downward()) - t.upward() < need) {
      errorWords().code = msgkey::kCircuitNoRoom;
      SetErrFlag(1);
      SetRtn("Interpa");
      MsgRptI(msgkey::kCircuitNoRoom, kSevError, kModeDeliverNamed);
      t.setReaderErrors(-1);
      return;
    }
    if (keyed) {
      t.setWord(base, static_cast<float>(key));
      if (t.dtabCreate(key, vpp, nf) != 0) {
        msg_report_key_plain(kSevError, msgkey::kInterpNoMemory);
        return;
      }
    }
  }

  const Output out{t, keyed, key, keyed ? 0 : base, block};
  const bool nonlinear = t.nonlinearAnalysis();
  const bool warnable = !nonlinear || !recordMode;
  const int32_t code = typeCode(kind);
  for (int32_t j = 1; j <= vpp; ++j) {
    const std::span<const float> column(w.table.data() + static_cast<std::size_t>(j - 1) * npts, npts);
    if (!recordMode && nonlinear) {
      const TdataWords words{kind, n, base, mode, scale};
      t.tdataAdd(j, vpp, words, npts, w.x, column);
    }
    const bool angle = IsAngleColumn(kind, j);
    for (int32_t i = 0; i < npts; ++i) {
      float v = column[i];
      if (angle) {
        toPair(v, w.pairs[2 * i], w.pairs[2 * i + 1]);
        continue;
      }
      if (kind == 31)
        v = std::pow(10.0f, 0.05f * v);
      w.pairs[2 * i] = v;
      w.pairs[2 * i + 1] = 0.0f;
    }
    const int32_t components = angle ? 2 : 1;
    if (mode != 1)
      for (int32_t comp = 1; comp <= components; ++comp) {
        if (StopRequested()) {
          t.setReaderErrors(-1);
          return;
        }
        SplCof(npts, comp, w.x, w.pairs, w.b, w.c, w.d);
      }
    const bool startEligible = !(t.gdStep() > 0.0f);
    for (int32_t k = 1; k <= nf; ++k) {
      if (j == 1)
        out.header(k, static_cast<float>(code));
      const float f = t.frequency(k);
      const float u = static_cast<float>(f / scale);
      int32_t status = 0;
      float v = SplVal(npts, 1, u, w.x, w.pairs, w.b, w.c, w.d, components, status, mode);
      if (status >= kExtrapolatedStatus) {
        status -= kExtrapolatedStatus;
        const bool eligible = !t.groupDelayPairs() || (startEligible == ((k - 1) % 2 == 0));
        if (j == 1 && eligible && warnable && !t.extrapWarned() &&
            !(u < kDataItemFreqMin && t.dataItemFlag()))
          warnExtrapolated(t, f);
      }
      if (angle && status != 1) {
        int32_t status2 = 0;
        const float s = SplVal(npts, 2, u, w.x, w.pairs, w.b, w.c, w.d, components, status2, mode);
        v = pairAngle(v, s);
      }
      out.value(k, j, v);
    }
  }
  if (kind == 31)
    kind = 1;
  if (!recordMode)
    t.setUpward(static_cast<int32_t>(t.upward() + need));
  else if (extra > 0 && !keyed)
    t.noiseRowsRewritten(base + 1, nf);
}

} // namespace

bool IsAngleColumn(int32_t kind, int32_t j) {
  switch (kind) {
  case -11:
  case -14:
  case -19:
  case -26:
    return true;
  case 1:
  case 31:
    return j % 2 == 0;
  case -12:
    return j == 2;
  case 5:
  case -5:
    return j == 3;
  default:
    return false;
  }
}

void SetInterpTarget(InterpTarget *target) { gMemory.target = target; }
InterpTarget *interpTarget() { return gMemory.target; }

int32_t ValuesPerPoint(int32_t kind, int32_t n) {
  const int32_t m = n > kKeyedPortBase ? n - kKeyedPortBase : n;
  for (const KindRule &r : kKindRules)
    if (r.kind == kind)
      return r.vpp != 0 ? r.vpp : 2 * m * m;
  return gMemory.vpp;
}

void DataInterp(int32_t count, int32_t source, int32_t &kind, int32_t n, int32_t mode, int32_t &key) {
  InterpTarget *t = gMemory.target;
  if (t == nullptr)
    return;
  const int32_t vpp = ValuesPerPoint(kind, n);
  int32_t npts = count;
  if (count < 0) {
    int32_t stored = 0;
    t->tdataGetSize(source, npts, stored);
    if (npts < 1) {
      reportAbsentRecord(*t, source);
      return;
    }
    mode = stored;
  }
  gMemory.vpp = vpp;
  gMemory.npts = npts;
  CallInterpa(npts, count, source, kind, n, mode, vpp, key);
}

void CallInterpa(int32_t npts, int32_t count, int32_t source, int32_t &kind, int32_t n, int32_t mode,
                 int32_t vpp, int32_t &key) {
  if (gMemory.target == nullptr || npts < 0 || vpp < 0)
    return;
  // A table beyond any the reader can hold is refused as an allocation failure before anything
  // is asked of the heap.
  if (static_cast<int64_t>(npts) * std::max<int64_t>(vpp, 2) > kMaxTableValues) {
    msg_report_key_plain(kSevError, msgkey::kInterpNoMemory);
    return;
  }
  Work w;
  try {
    const std::size_t points = static_cast<std::size_t>(npts);
    w.x.assign(points, 0.0f);
    w.pairs.assign(2 * points, 0.0f);
    w.b.assign(2 * points, 0.0f);
    w.c.assign(2 * points, 0.0f);
    w.d.assign(2 * points, 0.0f);
    w.table.assign(points * static_cast<std::size_t>(vpp), 0.0f);
  } catch (const std::bad_alloc &) {
    msg_report_key_plain(kSevError, msgkey::kInterpNoMemory);
    return;
  } catch (const std::length_error &) {
    msg_report_key_plain(kSevError, msgkey::kInterpNoMemory);
    return;
  }
  Interpa(npts, count, source, kind, n, mode, vpp, key, w);
}

void RdDataLine(int32_t &lines, int32_t &fields) {
  const int32_t unit = gMemory.target != nullptr ? gMemory.target->dataUnit() : -1;
  for (;;) {
    fields = 0;
    RdLine(unit, fields);
    if (fields < 0)
      return;
    const InputLine &in = inputLine();
    const char first = in.length > 0 ? in.at(in.start) : ' ';
    if (fields == 0 || first == '*' || first == ';')
      continue;
    ++lines;
    return;
  }
}

bool RdDataPts(int32_t npts, std::span<float> x, std::span<float> table, int32_t vpp, int32_t skip,
               int32_t n) {
  InterpTarget &t = *gMemory.target;
  const int32_t perPoint = linesPerPoint(n);
  if (perPoint == 0) {
    badDataLines(t);
    return false;
  }
  UnitRewind(t.dataUnit());
  int32_t reset = 0;
  RdLine(kRdResetUnit, reset);
  int32_t lines = 0;
  for (int32_t i = 0; i < npts; ++i) {
    int32_t filled = 0;
    for (int32_t l = 0; l < perPoint; ++l) {
      int32_t fields = 0;
      RdDataLine(lines, fields);
      if (fields < 0)
        return true;
      const FieldTable &ft = fieldTable();
      int32_t first = 1;
      if (l == 0) {
        x[i] = ft.value(skip + 1);
        first = skip + 2;
      }
      for (int32_t f = first; f <= fields; ++f) {
        if (filled >= vpp) {
          badDataLines(t);
          return false;
        }
        table[static_cast<std::size_t>(filled) * npts + i] = ft.value(f);
        ++filled;
      }
    }
  }
  return true;
}

void SplCof(int32_t n, int32_t component, std::span<const float> x, std::span<const float> values,
            std::span<float> b, std::span<float> c, std::span<float> d) {
  if (n < 2)
    return;
  const int32_t o = component - 1;
  auto Y = [&](int32_t i) { return values[2 * (i - 1) + o]; }; // 1-based
  auto X = [&](int32_t i) { return x[i - 1]; };
  auto B = [&](int32_t i) -> float & { return b[2 * (i - 1) + o]; };
  auto C = [&](int32_t i) -> float & { return c[2 * (i - 1) + o]; };
  auto D = [&](int32_t i) -> float & { return d[2 * (i - 1) + o]; };
  if (n == 2) {
    B(1) = (Y(2) - Y(1)) / (X(2) - X(1));
    C(1) = D(1) = 0.0f;
    B(2) = B(1);
    C(2) = D(2) = 0.0f;
    return;
  }
  const int32_t nm1 = n - 1;
  D(1) = X(2) - X(1);
  C(2) = (Y(2) - Y(1)) / D(1);
  for (int32_t i = 2; i <= nm1; ++i) {
    D(i) = X(i + 1) - X(i);
    B(i) = 2.0f * (D(i - 1) + D(i));
    C(i + 1) = (Y(i + 1) - Y(i)) / D(i);
    C(i) = C(i + 1) - C(i);
  }
  // End conditions: the third derivatives at the ends match the cubics through the end points.
  B(1) = -D(1);
  B(n) = -D(n - 1);
  C(1) = 0.0f;
  C(n) = 0.0f;
  if (n > 3) {
    C(1) = C(3) / (X(4) - X(2)) - C(2) / (X(3) - X(1));
    C(n) = C(n - 1) / (X(n) - X(n - 2)) - C(n - 2) / (X(n - 1) - X(n - 3));
    C(1) = C(1) * D(1) * D(1) / (X(4) - X(1));
    C(n) = -C(n) * D(n - 1) * D(n - 1) / (X(n) - X(n - 3));
  }
  for (int32_t i = 2; i <= n; ++i) {
    const float t = D(i - 1) / B(i - 1);
    B(i) = B(i) - t * D(i - 1);
    C(i) = C(i) - t * C(i - 1);
  }
  C(n) = C(n) / B(n);
  for (int32_t i = nm1; i >= 1; --i)
    C(i) = (C(i) - D(i) * C(i + 1)) / B(i);
  B(n) = (Y(n) - Y(nm1)) / D(nm1) + D(nm1) * (C(nm1) + 2.0f * C(n));
  for (int32_t i = 1; i <= nm1; ++i) {
    B(i) = (Y(i + 1) - Y(i)) / D(i) - D(i) * (C(i + 1) + 2.0f * C(i));
    D(i) = (C(i + 1) - C(i)) / D(i);
    C(i) = 3.0f * C(i);
  }
  C(n) = 3.0f * C(n);
  D(n) = D(n - 1);
}

float SplVal(int32_t n, int32_t component, float u, std::span<const float> x, std::span<const float> values,
             std::span<const float> b, std::span<const float> c, std::span<const float> d, int32_t components,
             int32_t &status, int32_t mode) {
  status = 0;
  if (n < 1)
    return 0.0f;
  const int32_t o = component - 1;
  auto Y = [&](int32_t i) { return values[2 * (i - 1) + o]; };
  auto X = [&](int32_t i) { return x[i - 1]; };
  if (n == 1) {
    // The one point stands for every frequency; away from its own that is an extrapolation.
    if (std::abs(u - X(1)) > kOutsideTolerance)
      status = kExtrapolatedStatus;
    return Y(1);
  }
  auto endAngle = [&](int32_t i) { return pairAngle(values[2 * (i - 1)], values[2 * (i - 1) + 1]); };
  // Straight line through points a and b, anchored at the end point so that u at the end gives
  // the end value exactly.
  auto extrapolate = [&](int32_t a, int32_t b, int32_t end) {
    const float ya = components == 2 ? endAngle(a) : Y(a);
    const float yb = components == 2 ? endAngle(b) : Y(b);
    const float yEnd = end == a ? ya : yb;
    status = components == 2 ? 1 : 0;
    if (std::abs(u - X(end)) > kOutsideTolerance)
      status += kExtrapolatedStatus;
    return yEnd + (u - X(end)) * (yb - ya) / (X(b) - X(a));
  };
  if (u <= X(1))
    return extrapolate(1, 2, 1);
  if (u >= X(n))
    return extrapolate(n - 1, n, n);
  int32_t i = 2;
  while (i < n && !(u <= X(i)))
    ++i;
  // A frequency of the table gives the table's own value, not the end of the segment before it
  // (that would be the value rounded through the whole segment's polynomial).
  if (u == X(i))
    return Y(i);
  const int32_t lo = i - 1;
  const float t = u - X(lo);
  if (mode == 0)
    return Y(lo) + t * (b[2 * (lo - 1) + o] + t * (c[2 * (lo - 1) + o] + t * d[2 * (lo - 1) + o]));
  return Y(lo) + t * (Y(i) - Y(lo)) / (X(i) - X(lo));
}

} // namespace common
