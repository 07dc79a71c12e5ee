// The DIST block reader and the factorisation of its correlation matrix.
#include "engine/input/blocks/dist_block.h"

#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr float kSmallestPivot = 1e-8f;

DistTable gDist;

enum class Section { kNone, kSamples, kMatrix };

struct DistState {
  Section section = Section::kNone;
  bool samplesOpened = false;
  int32_t samplesRead = 0;
};

bool IsPlain(int32_t k) {
  const common::FieldTable &ft = common::fieldTable();
  return k >= 1 && k <= ft.count && ft.kind(k) == common::kKindNumber;
}

// Counted reader error: the block ends, the main loop stops after it.
void Fail(int32_t code, int32_t field) { ReadErr(code, field, ErrAction::kCount); }

// A code for a refusal that has been reported at its field already.
constexpr int32_t kReported = -1;

// The largest dimension whose packed triangle the matrix holds: n (n + 1) / 2 <= kDistMatrixWords.
constexpr int32_t kMaxDimension = 19;
static_assert(kMaxDimension * (kMaxDimension + 1) / 2 <= kDistMatrixWords &&
              (kMaxDimension + 1) * (kMaxDimension + 2) / 2 > kDistMatrixWords);

// The count at field k as written: a whole number from 1 to the limit, or refused at the field.
bool Count(int32_t k, int32_t limit, int32_t &count, NumField field) {
  if (!CheckNumField(k, field, ErrAction::kCount))
    return false;
  if (!IsWholeField(k)) {
    Fail(kRdErrNotWhole, k);
    return false;
  }
  const double v = WrittenValue(k);
  if (v < 1.0 || v > static_cast<double>(limit)) {
    const common::MessageArg args[] = {common::MessageArg::Text(common::fieldTable().text(k)),
                                       common::MessageArg::Int(limit)};
    ReportAtField(k, mk::kCountRange, args, ErrAction::kCount);
    return false;
  }
  count = static_cast<int32_t>(v);
  return true;
}

// "b5d" "nk" k ["isz" s] or "b5d" "isz" s "nk" k; 0 or the reader error.
int32_t SampleHeader(int32_t count, int32_t &badField) {
  DistTable &d = gDist;
  badField = 1;
  if (count < 3)
    return 521;
  if (FieldIs(2, "nk")) {
    badField = 3;
    if (!IsPlain(3))
      return 521;
    if (!Count(3, kDistSamples, d.DistNk, NumField::kDistSamples))
      return kReported;
    if (count == 3)
      return 0;
    badField = 4;
    if (count != 5)
      return 173;
    if (!FieldIs(4, "isz") || !IsPlain(5)) {
      badField = FieldIs(4, "isz") ? 5 : 4;
      return 522;
    }
    return Count(5, kDistSamples, d.DistSize, NumField::kDistSize) ? 0 : kReported;
  }
  if (count != 5)
    return 173;
  badField = 4;
  if (!FieldIs(4, "nk") || !IsPlain(5))
    return 521;
  badField = 2;
  if (!FieldIs(2, "isz") || !IsPlain(3))
    return 522;
  return Count(3, kDistSamples, d.DistSize, NumField::kDistSize) &&
                 Count(5, kDistSamples, d.DistNk, NumField::kDistSamples)
             ? 0
             : kReported;
}

// A line of numbers; 0 or the reader error with its field.
int32_t NumberLine(DistState &s, int32_t count, int32_t &badField) {
  DistTable &d = gDist;
  for (int32_t k = 1; k <= count; ++k) {
    badField = k;
    if (!IsPlain(k))
      return 165;
    if (!CheckNumField(k, NumField::kDistValue, ErrAction::kCount))
      return kReported;
    const float v = common::fieldTable().value(k);
    if (s.section == Section::kSamples) {
      if (s.samplesRead >= kDistSamples)
        return 524;
      d.samples[static_cast<size_t>(s.samplesRead++)] = v;
    } else {
      if (d.matrixCount >= kDistMatrixWords)
        return 173;
      d.matrix[static_cast<size_t>(d.matrixCount++)] = v;
    }
  }
  return 0;
}

// The checks and the factorisation at "end"; 0 or the reader error.
int32_t Finish(const DistState &s) {
  DistTable &d = gDist;
  if (!s.samplesOpened && d.correlated == 0)
    return 18;
  if (s.samplesOpened) {
    if (s.samplesRead == 0)
      return 18;
    if (d.DistSize == 0)
      d.DistSize = s.samplesRead;
    else if (d.DistSize != s.samplesRead)
      return 523;
  }
  if (d.correlated != 0) {
    // The triangle must be complete: a short list would leave entries unset.
    const int64_t n = d.dimension;
    const int64_t need = n * (n + 1) / 2;
    if (n < 1 || need > kDistMatrixWords || need != d.matrixCount)
      return 173;
    d.positiveDefinite = FactorLdl(d.dimension, d.matrix);
  }
  return 0;
}

} // namespace

DistTable &distTable() { return gDist; }

void ResetDistTable() { gDist = DistTable{}; }

bool FactorLdl(int32_t n, std::span<float> packed) {
  bool definite = true;
  if (n < 1 || static_cast<size_t>(n) * static_cast<size_t>(n + 1) / 2 > packed.size())
    return false;
  auto at = [&](int32_t i, int32_t j) -> float & {
    return packed[static_cast<size_t>(PackedIndex(n, i, j))];
  };
  for (int32_t k = 1; k < n; ++k) {
    float p = at(k, k);
    if (p >= 0.0f && p <= kSmallestPivot) {
      p = kSmallestPivot;
      at(k, k) = p;
    } else if (p < 0.0f) {
      definite = false;
      common::MsgRptR(mk::kNegativePivot, common::kSevWarning, common::kModeDeliver, common::kAbsentText,
                      common::kAbsentInt, p);
    }
    for (int32_t j = k + 1; j <= n; ++j) {
      const float f = at(k, j);
      at(k, j) = f / p;
      for (int32_t i = k + 1; i <= j; ++i)
        at(i, j) -= f * at(k, i);
    }
  }
  if (at(n, n) < 0.0f)
    definite = false;
  return definite;
}

void RdDistBlk() {
  DistTable &d = gDist;
  if (d.DistSize != 0) {
    Fail(520, 1);
    return;
  }
  d.samples.fill(0.0f);
  d.correlated = 0;
  d.dimension = 0;
  d.matrix.fill(0.0f);
  d.matrixCount = 0;
  d.positiveDefinite = true;
  DistState s;
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count < 0) {
      Fail(kRdErrNoEnd, 0);
      return;
    }
    if (count == 0)
      continue;
    int32_t bad = 1;
    int32_t code = 0;
    if (IsPlain(1)) {
      code = s.section == Section::kNone ? 12 : NumberLine(s, count, bad);
    } else if (FieldIs(1, "b5d")) {
      code = s.samplesOpened ? 140 : SampleHeader(count, bad);
      s.samplesOpened = true;
      s.section = Section::kSamples;
    } else if (FieldIs(1, "cor")) {
      d.correlated = 1;
      s.section = Section::kMatrix;
      bad = 2;
      if (count != 3 || !FieldIs(2, "nd") || !IsPlain(3))
        code = 173;
      else if (!Count(3, kMaxDimension, d.dimension, NumField::kDistDimension))
        return;
    } else if (FieldIs(1, "end")) {
      code = Finish(s);
      if (code != 0)
        Fail(code, 1);
      return;
    } else {
      const int32_t before = cktState().errCount;
      const common::MessageArg word = common::MessageArg::Text(common::fieldTable().text(1));
      ReportAtField(1, mk::kUnknownBlockWord, std::span(&word, 1));
      cktState().errCount = before >= 0 ? before + 1 : before;
      return;
    }
    if (code == kReported)
      return;
    if (code != 0) {
      Fail(code, bad);
      return;
    }
  }
}

} // namespace qjeng
