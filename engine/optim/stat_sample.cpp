// The statistical sampler and the sensitivity stepper. Both read the store's layout once and check
// it (ReadStatLayout) before they write a value, and a sample or step that fails part-way leaves
// the values already written in place: the caller puts the nominal values back with k = 0.
#include "engine/optim/stat_sample.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/services/urand.h"
#include "engine/input/blocks/dist_block.h"
#include "engine/optim/opt_state.h"
#include "engine/optim/stat_draw.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kMaxCorrelated = 20;         // correlated normal parameters of one sample
constexpr double kSmallVariance = 1e-4;        // at most this: the conditional mean is taken
constexpr double kTruncationLimit = 2.0;       // truncation points beyond 2 deviations pin the draw
constexpr double kStepDeviations = 3.0;        // the sensitivity step of a normal parameter
constexpr double kFurtherStep = 0.05;          // the sensitivity step of a further parameter
constexpr int64_t kMaxDiscards = 2147483647LL; // the generator's period bounds the discards

bool IsRelative(int32_t kind) { return kind % 2 == 0; }

// A value below 0 is raised to 0, but only for a parameter whose nominal is not negative.
float Clipped(double nominal, double value) {
  return static_cast<float>(nominal >= 0.0 && value < 0.0 ? 0.0 : value);
}

float &CircuitWord(int32_t position) { return circuit().at(position); }

// The normal parameters of one sample with correlation on: the draws of the parameters before
// the current one and the L D L^T factors of the DIST block (A(t, s), s < t, is entry (s, t) of
// the packed upper triangle; A(t, t) the conditional variance of parameter t).
struct Correlated {
  std::array<double, kMaxCorrelated> y{};
  int32_t count = 0;

  bool draw(int32_t &seed, double a, double b, double &d) {
    const DistTable &dist = distTable();
    const int32_t n = dist.dimension;
    const int32_t t = count + 1;
    if (t > n || t > kMaxCorrelated) {
      common::msg_report_key_plain(common::kSevError, mk::kStatCorrelatedRow, t, std::min(n, kMaxCorrelated));
      return false;
    }
    auto entry = [&](int32_t i, int32_t j) {
      const int32_t k = PackedIndex(n, i, j);
      return k >= 0 && k < kDistMatrixWords ? static_cast<double>(dist.matrix[static_cast<size_t>(k)]) : 0.0;
    };
    double mu = 0.0;
    for (int32_t s = 1; s < t; ++s)
      mu += entry(s, t) * y[static_cast<size_t>(s - 1)];
    const double v = entry(t, t);
    if (v < 0.0)
      return false;
    ++count;
    double &yt = y[static_cast<size_t>(t - 1)];
    if (v <= kSmallVariance) {
      yt = 0.0;
      d = mu;
      return true;
    }
    const double sigma = std::sqrt(v);
    double x = 0.0;
    if (!TruncNormal(seed, (a - mu) / sigma, (b - mu) / sigma, x))
      return false;
    yt = x * sigma;
    d = mu + yt;
    return true;
  }
};

// Puts the nominal values of the placed records back into the circuit.
void RestoreRecords(const StatLayout &l) {
  StatOpt &so = statOpt();
  for (int32_t t = 1; t <= l.records; ++t) {
    TolRecord rec = so.record(l.recordAt(t));
    if (rec.position() > 0)
      CircuitWord(rec.position()) = rec.nominal();
  }
}

// Saves the circuit's values as the nominals: the records' and the first part of the nominal area,
// then the further parameters after them; with `sample` the sample area receives the same.
void SaveNominals(const StatLayout &l, bool sample) {
  StatOpt &so = statOpt();
  int32_t k = 0;
  for (int32_t t = 1; t <= l.records; ++t) {
    TolRecord rec = so.record(l.recordAt(t));
    if (rec.position() <= 0)
      continue;
    rec.nominal() = CircuitWord(rec.position());
    so.at(l.nominalArea + k) = rec.nominal();
    if (sample)
      so.at(l.sampleArea + k) = rec.nominal();
    ++k;
  }
  for (int32_t f = 0; f < l.further; ++f) {
    const float v = CircuitWord(FurtherPosition(l, f));
    so.at(l.nominalArea + l.placed + f) = v;
    if (sample)
      so.at(l.sampleArea + l.placed + f) = v;
  }
}

// The draw d of one record of sample k, in the record's own units (deviations or tolerances).
bool Draw(TolRecord rec, int32_t first, int32_t k, bool correlated, Correlated &corr, double &d) {
  int32_t &seed = statOpt().statSeed;
  const double a = rec.a();
  const double b = rec.b();
  switch (rec.kind()) {
  case 1:
  case 2:
    d = a + (b - a) * static_cast<double>(Urand(seed));
    return true;
  case 3:
  case 4:
    return correlated ? corr.draw(seed, a, b, d) : TruncNormal(seed, a, b, d);
  case 5:
  case 6:
  case 7:
  case 8:
  case 9:
  case 10: {
    int32_t status = 0;
    StatDraw(first, k, d, status);
    return status == 0;
  }
  default:
    return false;
  }
}

} // namespace

bool TruncNormal(int32_t &seed, double a, double b, double &d) {
  if (a >= b) {
    d = b;
    return true;
  }
  if (a > kTruncationLimit) {
    d = kTruncationLimit;
    return true;
  }
  if (b < -kTruncationLimit) {
    d = -kTruncationLimit;
    return true;
  }
  for (int32_t i = 0; i < kMaxNormalPairs; ++i) {
    double z1 = 0.0, z2 = 0.0;
    NormalPair(seed, z1, z2);
    if (z1 >= a && z1 <= b) {
      d = z1;
      return true;
    }
    if (z2 >= a && z2 <= b) {
      d = z2;
      return true;
    }
  }
  common::msg_report_key_plain(common::kSevError, mk::kStatNormalNoDraw, a, b, kMaxNormalPairs);
  return false;
}

void StatSample(int32_t k, int32_t &status) {
  status = 1;
  StatOpt &so = statOpt();
  StatLayout l;
  const bool laidOut = ReadStatLayout(l);
  if (k == 0) {
    if (laidOut)
      RestoreRecords(l);
    so.lastSample() = 0.0f;
    status = laidOut ? 0 : 1;
    return;
  }
  if (!laidOut || k != so.count(43) + 1)
    return;
  if (k == 1) {
    double unused = 0.0;
    int32_t drawStatus = 0;
    StatDraw(0, 1, unused, drawStatus);
    if (drawStatus != 0)
      return;
    SaveNominals(l, true);
    so.statSeed = kStatSeedStart;
    const auto discards = static_cast<int64_t>(
        std::clamp(static_cast<double>(so.discards()), 0.0, static_cast<double>(kMaxDiscards)));
    for (int64_t i = 0; i < discards; ++i)
      Urand(so.statSeed);
    so.lastSample() = 1.0f;
    status = 0;
    return;
  }
  const bool correlated = distTable().correlated == 1;
  Correlated corr;
  int32_t v = 0;
  for (int32_t t = 1; t <= l.records; ++t) {
    const int32_t first = l.recordAt(t);
    TolRecord rec = so.record(first);
    if (rec.position() <= 0)
      continue;
    double d = 0.0;
    if (!Draw(rec, first, k, correlated, corr, d))
      return;
    const double nominal = rec.nominal();
    double delta = d * static_cast<double>(rec.scale());
    if (IsRelative(rec.kind()))
      delta *= nominal;
    const float value = Clipped(nominal, nominal + delta);
    so.at(l.sampleArea + v) = value;
    CircuitWord(rec.position()) = value;
    ++v;
  }
  for (int32_t f = 0; f < l.further; ++f)
    so.at(l.sampleArea + l.placed + f) = so.at(l.nominalArea + l.placed + f);
  so.lastSample() = static_cast<float>(k);
  status = 0;
}

void SensStep(int32_t k, int32_t &status) {
  status = 1;
  StatOpt &so = statOpt();
  const int32_t mm = so.count(50);
  if (mm < 1) {
    so.lastStep() = static_cast<float>(k);
    status = 0;
    return;
  }
  StatLayout l;
  if (!ReadStatLayout(l))
    return;
  if (k == 0) {
    RestoreRecords(l);
    for (int32_t f = 0; f < l.further; ++f)
      CircuitWord(FurtherPosition(l, f)) = so.at(l.nominalArea + l.placed + f);
    so.lastStep() = 0.0f;
    status = 0;
    return;
  }
  if (k != so.count(44) + 1)
    return;
  if (k == 1)
    SaveNominals(l, false);
  int32_t j = k - 1;
  double sign = 1.0;
  if (j > mm) {
    j -= mm;
    sign = -1.0;
  }
  const double h = so.stepMultiplier();
  // The model's parameters are numbered as the reader mapped them: the placed records first, then
  // the further parameters.
  int32_t number = 0;
  for (int32_t t = 1; t <= l.records; ++t) {
    TolRecord rec = so.record(l.recordAt(t));
    if (rec.position() <= 0)
      continue;
    ++number;
    const double nominal = rec.nominal();
    double value = nominal;
    if (number == j) {
      double delta = rec.scale();
      if (rec.kind() > 2)
        delta *= kStepDeviations;
      if (rec.kind() == 2 || rec.kind() == 4)
        delta *= nominal;
      value = nominal + std::fabs(delta) * h * sign;
    }
    const float placed = Clipped(nominal, value);
    so.at(l.sampleArea + number - 1) = placed;
    CircuitWord(rec.position()) = placed;
  }
  for (int32_t f = 0; f < l.further; ++f) {
    const double nominal = so.at(l.nominalArea + l.placed + f);
    const double value = l.placed + f + 1 == j ? nominal * (1.0 + kFurtherStep * sign) : nominal;
    const float placed = Clipped(nominal, value);
    so.at(l.sampleArea + l.placed + f) = placed;
    CircuitWord(FurtherPosition(l, f)) = placed;
  }
  so.lastStep() = static_cast<float>(k);
  status = 0;
}

} // namespace qjeng
