// The port matrix each response of the data manager starts from: the port terminations it is
// referred to (given, or taken from a one-port or reference-termination circuit), the matrix read
// from the stored point or from the measured instrument data, and its conversion to the kind the
// response needs, kept for the next response that asks the same.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/core/blocks/precise_blocks.h"
#include "engine/core/services/small_services.h"
#include "engine/linear/responses/dm_evaluation.h"
#include "engine/network/matconv.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;

constexpr float kGdZeroTerm = 1e-16f;  // a zero termination of a group-delay response
constexpr int32_t kStoredOnePortS = 3; // a one-port block of kind 3 is read as Z
constexpr int32_t kTagTabulated = -4;  // tag of a tabulated reference-termination record
constexpr int32_t kOnePortKind = 201, kRefTermKind = 8;

// The blocks compared and copied here are a few elements (every response of every point passes
// through them), so they go element by element with fixed-size moves that the compiler expands in
// place, rather than a library call per column; equality stays bit for bit.
bool sameBits(const CplxF *a, const CplxF *b, int32_t count) {
  for (int32_t k = 0; k < count; ++k)
    if (std::memcmp(a + k, b + k, sizeof(CplxF)) != 0)
      return false;
  return true;
}

void copyBits(const CplxF *from, CplxF *to, int32_t count) {
  for (int32_t k = 0; k < count; ++k)
    std::memcpy(to + k, from + k, sizeof(CplxF));
}

// Copies the leading ports x ports block, column by column, between matrices of leading dimension 23.
void copyBlock(const CplxF *from, CplxF *to, int32_t ports) {
  const auto copy = [from, to](int32_t size) {
    for (int32_t c = 0; c < size; ++c)
      copyBits(from + c * kMatDim, to + c * kMatDim, size);
  };
  // Two-ports, the common case, with loops of known length.
  if (ports == 2)
    copy(2);
  else
    copy(ports);
}

// The leading ports x ports entries of a solved form and their existence.
void copyForm(const SolvedForm &from, SolvedForm &to, int32_t ports) {
  to.outs = from.outs;
  to.ins = from.ins;
  for (int32_t c = 1; c <= ports; ++c)
    for (int32_t r = 1; r <= ports; ++r) {
      const auto k = static_cast<size_t>((r - 1) + (c - 1) * kMatDim);
      to.m(r, c) = from.m(r, c);
      to.defined[k] = from.defined[k];
    }
}

} // namespace

// The default termination on every port. Every response that is referred to its terminations
// starts from it. The slots already hold it, bit for bit, but for the leading ones a response's
// own terminations have set since (termsSet_), so only those are stored again while the default
// is the one last stored. A full fill stores from a register: copying the slots just written (in
// doubling blocks) would read stores that have not yet reached the cache.
void Evaluation::defaultTerminations() {
  float re = 0.0f, im = 0.0f;
  GetDefTerm(re, im);
  const CplxF z(re, im);
  const auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
  if (termsHoldDefault_ && same(termsDefault_.real(), re) && same(termsDefault_.imag(), im)) {
    std::fill_n(terms_.begin(), termsSet_, z);
    termsSet_ = 0;
    return;
  }
  static_assert(kMatDim == 23);
  const std::array<CplxF, 2> two = {z, z};
  for (size_t k = 0; k + 1 < kMatDim; k += 2)
    std::memcpy(&terms_[k], two.data(), sizeof two);
  terms_[kMatDim - 1] = z;
  termsDefault_ = z;
  termsHoldDefault_ = true;
  termsSet_ = 0;
}

bool Evaluation::terminations() {
  defaultTerminations();
  const auto s = static_cast<size_t>(responseIndex_);
  const int32_t count = request_.termRef[2 * s], first = request_.termRef[2 * s + 1];
  if (count < 0) {
    fail(mk::kRespRequestIndex, common::kAbsentText, responseIndex_ + 1, count);
    return false;
  }
  for (int64_t r = first; r < static_cast<int64_t>(first) + count; ++r)
    if (!termination(static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX))))
      return false;
  return true;
}

bool Evaluation::termination(int32_t record) {
  const int32_t records =
      std::min(request_.recordCount,
               static_cast<int32_t>(std::min<size_t>(request_.termRecords.size() / 3, INT32_MAX)));
  if (record < 1 || record > records) {
    fail(mk::kRespRequestIndex, common::kAbsentText, responseIndex_ + 1, record);
    return false;
  }
  const auto base = static_cast<size_t>(3 * (record - 1));
  const int32_t port = request_.termRecords[base], kind = request_.termRecords[base + 1],
                v = request_.termRecords[base + 2];
  const int32_t values = std::min(
      request_.valueCount, static_cast<int32_t>(std::min<size_t>(request_.termValues.size(), INT32_MAX)));
  if (kind != 1 && kind != 2) {
    fail(mk::kRespTermRecordKind, common::kAbsentText, kind);
    return false;
  }
  if (port < 1 || port > portCount_) {
    fail(mk::kRespRequestIndex, common::kAbsentText, responseIndex_ + 1, port);
    return false;
  }
  const int32_t last = kind == 1 ? v + 1 : v;
  if (v < 1 || last > values) {
    fail(mk::kRespRequestIndex, common::kAbsentText, responseIndex_ + 1, v);
    return false;
  }
  if (kind == 2)
    return circuitTermination(port, v);
  CplxF z(request_.termValues[static_cast<size_t>(v - 1)], request_.termValues[static_cast<size_t>(v)]);
  if (std::abs(z) == 0.0f) {
    if (code_ != kCodeGd) {
      fail(mk::kRespZeroTermination);
      return false;
    }
    z = kGdZeroTerm;
  }
  setTermination(port, z);
  return true;
}

bool Evaluation::circuitTermination(int32_t port, int32_t index) {
  const float word = request_.termValues[static_cast<size_t>(index - 1)];
  const auto &table = circuitTable();
  const int32_t count = std::min(table.count, kMaxCircuits);
  const int32_t c = std::fabs(word) < static_cast<float>(kMaxCircuits + 1) ? static_cast<int32_t>(word) : 0;
  if (c < 1 || c > count) {
    fail(mk::kRespRequestIndex, common::kAbsentText, responseIndex_ + 1, c);
    return false;
  }
  const auto kind = static_cast<int32_t>(table.kinds[static_cast<size_t>(c - 1)]);
  const auto pos = static_cast<int32_t>(table.results[static_cast<size_t>(c - 1)]);
  const auto &cc = circuit();
  auto inside = [&](int32_t from) {
    if (from >= 1 && from + 2 <= kCompiledCircuitWords)
      return true;
    fail(mk::kCircuitPosition, common::kAbsentText, from, 3);
    return false;
  };
  CplxF z;
  if (kind == kOnePortKind) {
    if (!inside(pos))
      return false;
    z = CplxF(cc.at(pos + 1), cc.at(pos + 2));
    if (static_cast<int32_t>(cc.at(pos)) == kKindY && std::abs(z) != 0.0f)
      z = 1.0f / z;
  } else if (kind == kRefTermKind) {
    const int64_t rec = pos + 3 * static_cast<int64_t>(point_ - 1);
    if (!inside(static_cast<int32_t>(std::clamp<int64_t>(rec, INT32_MIN, kCompiledCircuitWords + 1))))
      return false;
    const auto r = static_cast<int32_t>(rec);
    if (static_cast<int32_t>(cc.at(r)) != kTagTabulated)
      return true; // no tabulated value at this point: the default stays
    z = CplxF(cc.at(r + 1), cc.at(r + 2));
  } else {
    fail(mk::kRespTermCircuitKind);
    return false;
  }
  if (std::abs(z) == 0.0f) {
    fail(mk::kRespZeroTermination);
    return false;
  }
  setTermination(port, z);
  return true;
}

bool Evaluation::readStored() {
  const int32_t pos = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(circuitIndex_ - 1)]);
  const int32_t words = 2 * portCount_ * portCount_ + 1;
  if (pos < 1 || pos + words - 1 > kCompiledCircuitWords) {
    fail(mk::kCircuitPosition, common::kAbsentText, pos, words);
    return false;
  }
  const auto &cc = circuit();
  storedKind_ = static_cast<int32_t>(cc.at(pos));
  if (portCount_ == 1 && storedKind_ == kStoredOnePortS)
    storedKind_ = kKindZ;
  // The block's doubles where the solve kept them beside its words, else the words.
  const double *precise = PreciseBlockAt(pos, static_cast<size_t>(words));
  precise_ = precise != nullptr;
  const auto read = [&](int32_t size) {
    for (int32_t r = 1; r <= size; ++r)
      for (int32_t c = 1; c <= size; ++c) {
        const int32_t k = 2 * ((r - 1) * size + (c - 1)) + 1;
        at(r, c) = CplxF(cc.at(pos + k), cc.at(pos + k + 1));
        stored_(r, c) = precise_ ? Cplx(precise[static_cast<size_t>(k)], precise[static_cast<size_t>(k + 1)])
                                 : Cplx(at(r, c));
      }
  };
  // Two-ports, the common case, with loops of known length.
  if (portCount_ == 2)
    read(2);
  else
    read(portCount_);
  return true;
}

void Evaluation::readInstrument() {
  for (int32_t r = 1; r <= portCount_; ++r)
    for (int32_t c = 1; c <= portCount_; ++c) {
      const int64_t flat = static_cast<int64_t>((r - 1) * portCount_ + (c - 1)) * pointCount_ + point_;
      float a = 0.0f, b = 0.0f;
      VNAPoint(static_cast<int32_t>(std::min<int64_t>(flat, INT32_MAX)), a, b);
      at(r, c) = CplxF(a, b);
      stored_(r, c) = Cplx(at(r, c));
    }
  precise_ = false;
  std::array<CplxF, kMatDim> refs{};
  refs.fill(CplxF(vnaRefZ_));
  int32_t from = kKindS, to = kKindY;
  MatConv(from, to, portCount_, kMatDim, matrix_, refs);
  storedKind_ = to;
}

// The group delay differences the two points of its pair: their conversion keeps every part of
// the determinant (where a lossless two-port's phase lies on the wrap, the cleaned part is the
// whole phase step).
DetForm Evaluation::determinantForm() const { return code_ == kCodeGd ? DetForm::kPlain : DetForm::kCleaned; }

// Before a conversion, the matrix and terminations it starts from; after a clean one, its result.
void Evaluation::keepConversion(bool done, int32_t kind) {
  Converted &kept = converted_;
  if (!done) {
    kept.valid = false;
    kept.ports = portCount_;
    kept.asked = kind;
    kept.det = determinantForm();
    kept.from = storedKind_;
    kept.circuit = instrument_ ? 0 : circuitIndex_;
    kept.point = point_;
    copyBlock(matrix_.data(), kept.in.data(), portCount_);
    std::copy_n(terms_.begin(), portCount_, kept.refs.begin());
    return;
  }
  kept.delivered = kind;
  copyBlock(matrix_.data(), kept.out.data(), portCount_);
  copyForm(form_, kept.form, portCount_);
  kept.valid = true;
}

// The kept result when it was made from this response's stored block at this point, asked the
// same way, and the block is as it found it: neither read again nor compared.
bool Evaluation::takeKeptForBlock(int32_t asked) {
  const Converted &kept = converted_;
  // The responses that read the relation again (immittances, voltage gains, K) need it to be
  // this block's too.
  if (!kept.valid || kept.circuit == 0 || kept.circuit != circuitIndex_ || kept.point != point_ ||
      kept.ports != portCount_ || kept.asked != asked || kept.det != determinantForm() ||
      !sameBits(kept.refs.data(), terms_.data(), portCount_) || relationCircuit_ != circuitIndex_ ||
      relationPoint_ != point_)
    return false;
  storedKind_ = kept.from;
  copyBlock(kept.out.data(), matrix_.data(), portCount_);
  copyForm(kept.form, form_, portCount_);
  deliveredKind_ = kept.delivered;
  reduced_ = zFromY_ = false;
  return true;
}

// The relation the block read states, kept for the responses that read the same block.
bool Evaluation::relate() {
  if (!instrument_ && relationCircuit_ == circuitIndex_ && relationPoint_ == point_ && probeCount_ == 0)
    return related_;
  if (instrument_) {
    std::array<Cplx, kMatDim> refs{};
    refs.fill(Cplx(vnaRefZ_));
    related_ =
        RelationOfS(portCount_, stored_, std::span<const Cplx>(refs.data(), static_cast<size_t>(portCount_)),
                    tolerance(), relation_);
  } else {
    related_ = RelationOfBlock(storedKind_, portCount_, stored_, tolerance(), relation_);
  }
  relationCircuit_ = instrument_ ? 0 : circuitIndex_;
  relationPoint_ = point_;
  return related_;
}

// A stored kind the relations do not cover: the single-precision conversion, every entry present.
void Evaluation::legacyConvert(int32_t asked) {
  const std::span<const CplxF> refs(terms_.data(), static_cast<size_t>(portCount_));
  int32_t from = storedKind_, to = asked;
  MatConv(from, to, portCount_, kMatDim, matrix_, refs, determinantForm());
  deliveredKind_ = to;
  form_.outs = form_.ins = portCount_;
  for (int32_t c = 1; c <= portCount_; ++c)
    for (int32_t r = 1; r <= portCount_; ++r) {
      form_.m(r, c) = Cplx(at(r, c));
      form_.defined[static_cast<size_t>((r - 1) + (c - 1) * kMatDim)] = true;
    }
}

bool Evaluation::loadAndConvert(const ResponseCodeRow &row) {
  auto &ew = common::errorWords();
  // The probe responses solve the point again in between: their requests read every block anew.
  if (!instrument_ && probeCount_ == 0 && takeKeptForBlock(row.kind))
    return true;
  if (instrument_)
    readInstrument();
  else if (!readStored())
    return false;
  reduced_ = zFromY_ = false;
  const bool clean = ew.ErrFlag == 0;
  keepConversion(false, row.kind);
  std::array<Cplx, kMatDim> refs{};
  for (int32_t k = 0; k < portCount_; ++k)
    refs[static_cast<size_t>(k)] = Cplx(terms_[static_cast<size_t>(k)]);
  if (relate() &&
      FormOfRelation(relation_, row.kind, std::span<const Cplx>(refs.data(), static_cast<size_t>(portCount_)),
                     tolerance(), form_)) {
    for (int32_t c = 1; c <= portCount_; ++c)
      for (int32_t r = 1; r <= portCount_; ++r)
        at(r, c) = form_.has(r, c) ? CplxF(form_.m(r, c)) : CplxF(0.0f);
    deliveredKind_ = row.kind;
  } else {
    legacyConvert(row.kind);
  }
  if (clean && ew.ErrFlag == 0)
    keepConversion(true, deliveredKind_);
  return true;
}

} // namespace qjeng::dm
