// Responses for the data manager from the stored points of a linear sweep (or from measured
// instrument data): the point loop with its frequency matching and group-delay pairs, the
// port terminations of each response, the conversion of the port matrix and the evaluation of
// every response code.
#include "engine/linear/dm_get_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/timedomain.h"
#include "engine/core/circuit_blocks.h"
#include "engine/core/instrument_data.h"
#include "engine/core/linear_blocks.h"
#include "engine/core/scratch_store.h"
#include "engine/core/small_services.h"
#include "engine/linear/response_lists.h"
#include "engine/linear/solve.h"
#include "engine/linear/twoport_figures.h"
#include "engine/network/mat23.h"
#include "engine/network/matconv.h"
#include "engine/network/noise.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using CplxF = std::complex<float>;

constexpr float kTwoPiF = 6.2831855f;
constexpr float kFreqMatch = 1e-6f;   // relative distance of a matching frequency
constexpr float kGdZeroTerm = 1e-16f; // a zero termination of a group-delay response
constexpr float kTiny = 1e-37f, kHuge = 1e38f;
constexpr float kSmall = 1e-18f, kLarge = 1e18f;
constexpr float kTinyYopt = 3.1622776e-19f; // below this the optimum source is an open
constexpr float kMinRe = 1e-10f;
constexpr float kMinMapDen = 1e-4f;
constexpr float kRoomTemp = 290.0f;
constexpr float kVSWRInfinite = 1e38f;
constexpr float kTinyU = 1e-7f;
constexpr int32_t kStoredOnePortS = 3; // a one-port block of kind 3 is read as Z
constexpr int32_t kTagTabulated = -4;  // tag of a tabulated reference-termination record
constexpr int32_t kOnePortKind = 201, kRefTermKind = 8;
constexpr std::string_view kMixedText = "VNA response can not mixed with response for other circuit.";

constexpr int32_t kGroupDelay = 1020;

// The point-selection toggle: 1 while the current point is the reported one of its pair. It
// keeps its value between calls, as the data manager's successive requests expect.
int32_t gToggle = 1;

bool isProbe(int32_t c) { return c == 1150 || c == 1151 || c == 1152 || (c >= 1155 && c <= 1158); }
bool isNoise(int32_t c) {
  return c == 1025 || (c >= 1210 && c <= 1250 && c % 5 == 0) || (c >= 1400 && c <= 1402);
}
bool isStability(int32_t c) {
  return (c >= 1015 && c <= 1018) || (c >= 1021 && c <= 1024) || c == 1110 || c == 1115 || c == 1120 ||
         c == 1125 || c == 1130 || c == 1135 || c == 1140 || c == 1145 || (c >= 1405 && c <= 1442);
}
bool plainElement(int32_t c) { return c == 10 || c == 1010 || c == 20 || c == 30 || c == 40 || c == 50; }

CplxF inverse(CplxF z) { return 1.0f / (z == CplxF(0.0f) ? CplxF(kTiny) : z); }
// num / den with a zero denominator read as a tiny one: a finite value in every slot.
CplxF quotient(CplxF num, CplxF den) { return num / (den == CplxF(0.0f) ? CplxF(kTiny) : den); }

struct Request {
  int32_t n = 0, m = 0, valueCount = 0, recordCount = 0;
  std::span<const int32_t> code, portI, portJ, circuit, termRef, termRecords;
  std::span<const float> termValues, param3, param4;
  std::span<float> param1, param2, freq, out1, out2;
};

class Evaluation {
public:
  Evaluation(const Request &r, CircuitWalk &walk) : q_(r), walk_(walk) {}
  void run();

private:
  const Request &q_;
  CircuitWalk &walk_;
  bool failed_ = false, stop_ = false, instrument_ = false, covers_ = false;
  int32_t h_ = 0, points_ = 0, vnaPorts_ = 0, probes_ = 0, skip_ = 0;
  float vnaRef_ = 50.0f;
  // Per response: the port matrix (column-major, leading dimension 23), its kind as read and as
  // converted, and the port terminations.
  std::array<CplxF, kMatDim * kMatDim> w_{};
  std::array<CplxF, kMatDim> term_{};
  int32_t stored_ = 0, delivered_ = 0;
  bool reduced_ = false, zFailed_ = false;
  // The responses of one circuit at one point convert the same port matrix: the last conversion
  // is kept with what it was made from and taken again when that matches bit for bit.
  struct Converted {
    bool valid = false;
    int32_t ports = 0, from = 0, asked = 0, delivered = 0;
    std::array<CplxF, kMatDim * kMatDim> in{}, out{};
    std::array<CplxF, kMatDim> refs{};
  } converted_;
  std::array<CplxF, 3> probe_{};
  // The response being evaluated.
  int32_t i_ = 0, k_ = 0, j_ = 0, phase_ = 0, code_ = 0, pi_ = 0, pj_ = 0, ports_ = 0, circuit_ = 0;

  CplxF &at(int32_t r, int32_t c) { return w_[static_cast<size_t>((r - 1) + (c - 1) * kMatDim)]; }
  void fail(int32_t key, std::string_view text = common::kAbsentText, int32_t i1 = common::kAbsentInt,
            int32_t i2 = common::kAbsentInt) {
    common::MsgRptI(key, common::kSevWarning, common::kModeHold, text, i1, i2);
    failed_ = true;
  }
  bool shapeOk();
  bool setUp();
  float analysisFreq(int32_t j) const;
  float pointFreq(int32_t j) const;
  bool matchFrequency(int32_t k, float f);
  void response(int32_t i);
  bool terminations();
  bool termination(int32_t record);
  bool circuitTermination(int32_t port, int32_t index);
  bool loadAndConvert(const ResponseCodeRow &row);
  void keepConversion(bool done, int32_t kind);
  bool convertAgain(int32_t asked);
  bool readStored();
  void readInstrument();
  // Output slot offset of the current response at the current point.
  void put(int32_t offset, CplxF v);
  CplxF get() const;
  void circle(int32_t first, CplxF centre, float radius, float flag = 0.0f);
  void evaluate(const ResponseCodeRow &row);
  void groupDelay();
  void sameSide();
  void probeMap();
  void twoPort();
  void portImmittance();
  void noise();
  void voltageGain();
  void stability();
  void polar();
};

bool Evaluation::shapeOk() {
  const auto n = static_cast<size_t>(std::max(q_.n, 0)), m = static_cast<size_t>(std::max(q_.m, 0));
  const bool perResponse = q_.code.size() >= n && q_.portI.size() >= n && q_.portJ.size() >= n &&
                           q_.circuit.size() >= n && q_.termRef.size() >= 2 * n && q_.param1.size() >= n &&
                           q_.param2.size() >= n && q_.param3.size() >= n && q_.param4.size() >= n;
  const bool perPoint = q_.freq.size() >= m && q_.out1.size() >= n * m && q_.out2.size() >= n * m;
  if (q_.n >= 0 && q_.m >= 0 && perResponse && perPoint)
    return true;
  fail(mk::kRespRequestIndex, common::kAbsentText, q_.n, q_.m);
  return false;
}

float Evaluation::analysisFreq(int32_t j) const {
  const auto &cc = circuit();
  if (j < 1 || j > cc.nFreq)
    return 0.0f;
  const int32_t pos = cc.freqListPos + j - 1;
  return pos >= 1 && pos <= kCompiledCircuitWords ? cc.at(pos) : 0.0f;
}

bool Evaluation::setUp() {
  const int32_t first = q_.circuit[0];
  instrument_ = first == kInstrumentCircuit;
  for (int32_t i = 1; i < q_.n; ++i)
    if ((q_.circuit[static_cast<size_t>(i)] == kInstrumentCircuit) != instrument_) {
      common::MsgRptD(mk::kRespMixedVna, common::kSevError, common::kModeDeliver, kMixedText);
      return false;
    }
  if (instrument_) {
    int32_t count = -1;
    float unused = 0.0f;
    VNAFreq(count, unused);
    points_ = std::max(count, 0);
    VNANPorts(vnaPorts_);
    VNARefZ(vnaRef_);
    covers_ = q_.m == points_;
    h_ = 0; // measured points come singly: group delay has no pairs to work on
  } else {
    const auto &cc = circuit();
    h_ = cc.GroupDelayPairs;
    points_ = std::max(cc.nFreq, 0);
    const int64_t need = static_cast<int64_t>(std::abs(h_) + 1) * q_.m;
    if (need > points_) {
      common::MsgRptI(mk::kRespTooManyPoints, common::kSevError, common::kModeDeliver, common::kAbsentText,
                      static_cast<int32_t>(std::min<int64_t>(need, INT32_MAX)), points_);
      return false;
    }
    covers_ = need == points_;
  }
  if (h_ == 0 || h_ == 1 || instrument_)
    gToggle = 1;
  else if (h_ == -1)
    gToggle = 0;
  probes_ = static_cast<int32_t>(
      std::count_if(q_.code.begin(), q_.code.begin() + q_.n, [](int32_t c) { return isProbe(c); }));
  float re = 0.0f, im = 0.0f;
  GetDefTerm(re, im);
  term_.fill(CplxF(re, im));
  return true;
}

// The frequency of point j that the request's frequency is compared with: the reported point
// of its pair.
float Evaluation::pointFreq(int32_t j) const {
  if (instrument_) {
    int32_t index = j;
    float f = 0.0f;
    VNAFreq(index, f);
    return f;
  }
  return analysisFreq(covers_ || gToggle == 1 ? j : j + h_);
}

// False when point j, of frequency f, does not belong to the request's frequency k.
bool Evaluation::matchFrequency(int32_t k, float f) {
  float &wanted = q_.freq[static_cast<size_t>(k - 1)];
  if (covers_) {
    if (instrument_ || gToggle == 1)
      wanted = f;
    return true;
  }
  return std::fabs(wanted - f) <= kFreqMatch * std::fabs(f);
}

void Evaluation::run() {
  if (!shapeOk() || q_.n == 0 || !setUp()) {
    if (failed_) {
      common::SetRtn("DMGetData");
      common::MsgRptI(mk::kRespFailed, common::kSevError, common::kModeDeliver);
    }
    return;
  }
  auto &ew = common::errorWords();
  int32_t k = 0, phase = 0;
  for (int32_t j = 1; j <= points_ && !stop_; ++j) {
    if (h_ == 0) {
      ++k;
    } else {
      if (phase != 1) {
        phase = 0;
        ++k;
      }
      gToggle = 1 - gToggle;
    }
    if (k > q_.m) // every requested frequency has had its point
      break;
    const float f = pointFreq(j);
    bool matched = matchFrequency(k, f);
    // A requested frequency that the rising sweep has passed without meeting it is given up: its
    // slots stay as they were and the point is offered to the next requested frequency.
    while (!matched && (h_ == 0 || phase != 1) && k < q_.m && q_.freq[static_cast<size_t>(k - 1)] < f) {
      ++k;
      matched = matchFrequency(k, f);
    }
    if (!matched) {
      if (h_ == 0 || phase != 1)
        --k;
      continue;
    }
    if (!instrument_) {
      ew.status = 0;
      ScrGetPt(j);
      if (ew.status != 0)
        break;
    }
    j_ = j;
    k_ = k;
    phase_ = phase;
    skip_ = 0; // slots of a multi-slot code never reach into the next point
    for (int32_t i = 0; i < q_.n && !stop_; ++i)
      response(i);
    if (h_ != 0)
      ++phase;
  }
  // The probe solutions leave the reference-termination selector set; an analysis run after this
  // one must see its elements as they are.
  common::currentElement().ElmTermSel = 0;
  if (failed_) {
    common::SetRtn("DMGetData");
    common::MsgRptI(mk::kRespFailed, common::kSevError, common::kModeDeliver);
  }
}

void Evaluation::response(int32_t i) {
  if (skip_ > 0) {
    --skip_;
    return;
  }
  auto &ew = common::errorWords();
  ew.ErrFlag = 0;
  const auto s = static_cast<size_t>(i);
  i_ = i;
  code_ = q_.code[s];
  pi_ = q_.portI[s];
  pj_ = q_.portJ[s];
  circuit_ = q_.circuit[s];
  const bool probe = isProbe(code_);
  std::string_view name = "VNA";
  if (instrument_) {
    ports_ = vnaPorts_;
  } else {
    if (probes_ > 0 && !probe) {
      // The probe solutions overwrote the point: read it again.
      common::currentElement().ElmTermSel = 0;
      ew.status = 0;
      ScrGetPt(j_);
      if (ew.status != 0) {
        stop_ = true;
        return;
      }
    }
    const auto &table = circuitTable();
    if (circuit_ < 1 || circuit_ > std::min(table.count, kMaxCircuits))
      return fail(mk::kRespNoPorts, common::kAbsentText, circuit_);
    const float kind = table.kinds[static_cast<size_t>(circuit_ - 1)];
    if (kind <= 200.0f || kind >= 223.0f)
      return fail(mk::kRespNoPorts, common::kAbsentText, circuit_);
    ports_ = static_cast<int32_t>(kind - 200.0f);
    const auto &raw = table.names[static_cast<size_t>(circuit_ - 1)];
    name = std::string_view(raw.data(), raw.size()); // trimmed only for the message below
  }
  if (ports_ > kMatDim)
    return fail(mk::kRespRequestIndex, common::kAbsentText, i + 1, ports_);
  if (pi_ < 1 || pi_ > ports_ || pj_ < 1 || pj_ > ports_) {
    // Reported once, at the request's first point; later points skip the response silently.
    if (k_ == 1) {
      while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
        name.remove_suffix(1);
      fail(mk::kRespPortOutside, name, pi_, pj_);
    }
    return;
  }
  if (gToggle != 1 && code_ != kGroupDelay)
    return;
  if ((ports_ == 1 || code_ > 1000) && !terminations())
    return;
  const ResponseCodeRow *row = findResponseCode(code_);
  if (row == nullptr || (row->mark == PortMark::kTwoPortOnly && ports_ != 2))
    return fail(mk::kRespNoEvaluation);
  if (!probe) {
    if (loadAndConvert(*row))
      evaluate(*row);
    return;
  }
  // The probe element stands for j, 1 and -j times the source termination's resistance.
  twoPortWork().z[0] = term_[0];
  common::CurrentElement &e = common::currentElement();
  for (int32_t sub = 1; sub <= 3; ++sub) {
    e.ElmTermSel = sub;
    const float f = q_.freq[static_cast<size_t>(k_ - 1)];
    e.ElmFreq = f;
    e.ElmFreqD = f;
    e.ElmOmega = static_cast<double>(kTwoPiF * f);
    SolveFreq(walk_);
    if (ew.ErrFlag != 0 || ew.status != 0) {
      failed_ = true; // the solve reported why
      return;
    }
    if (!loadAndConvert(*row))
      return;
    probe_[static_cast<size_t>(sub - 1)] = at(pi_, pj_);
  }
  evaluate(*row);
}

bool Evaluation::terminations() {
  float re = 0.0f, im = 0.0f;
  GetDefTerm(re, im);
  term_.fill(CplxF(re, im));
  const auto s = static_cast<size_t>(i_);
  const int32_t count = q_.termRef[2 * s], first = q_.termRef[2 * s + 1];
  if (count < 0) {
    fail(mk::kRespRequestIndex, common::kAbsentText, i_ + 1, count);
    return false;
  }
  for (int64_t r = first; r < static_cast<int64_t>(first) + count; ++r)
    if (!termination(static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX))))
      return false;
  return true;
}

bool Evaluation::termination(int32_t record) {
  const int32_t records =
      std::min(q_.recordCount, static_cast<int32_t>(std::min<size_t>(q_.termRecords.size() / 3, INT32_MAX)));
  if (record < 1 || record > records) {
    fail(mk::kRespRequestIndex, common::kAbsentText, i_ + 1, record);
    return false;
  }
  const auto base = static_cast<size_t>(3 * (record - 1));
  const int32_t port = q_.termRecords[base], kind = q_.termRecords[base + 1], v = q_.termRecords[base + 2];
  const int32_t values =
      std::min(q_.valueCount, static_cast<int32_t>(std::min<size_t>(q_.termValues.size(), INT32_MAX)));
  if (kind != 1 && kind != 2) {
    fail(mk::kRespTermRecordKind, common::kAbsentText, kind);
    return false;
  }
  if (port < 1 || port > ports_) {
    fail(mk::kRespRequestIndex, common::kAbsentText, i_ + 1, port);
    return false;
  }
  const int32_t last = kind == 1 ? v + 1 : v;
  if (v < 1 || last > values) {
    fail(mk::kRespRequestIndex, common::kAbsentText, i_ + 1, v);
    return false;
  }
  if (kind == 2)
    return circuitTermination(port, v);
  CplxF z(q_.termValues[static_cast<size_t>(v - 1)], q_.termValues[static_cast<size_t>(v)]);
  if (std::abs(z) == 0.0f) {
    if (code_ != kGroupDelay) {
      fail(mk::kRespZeroTermination);
      return false;
    }
    z = kGdZeroTerm;
  }
  term_[static_cast<size_t>(port - 1)] = z;
  return true;
}

bool Evaluation::circuitTermination(int32_t port, int32_t index) {
  const float word = q_.termValues[static_cast<size_t>(index - 1)];
  const auto &table = circuitTable();
  const int32_t count = std::min(table.count, kMaxCircuits);
  const int32_t c = std::fabs(word) < static_cast<float>(kMaxCircuits + 1) ? static_cast<int32_t>(word) : 0;
  if (c < 1 || c > count) {
    fail(mk::kRespRequestIndex, common::kAbsentText, i_ + 1, c);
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
    const int64_t rec = pos + 3 * static_cast<int64_t>(j_ - 1);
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
  term_[static_cast<size_t>(port - 1)] = z;
  return true;
}

bool Evaluation::readStored() {
  const int32_t pos = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(circuit_ - 1)]);
  const int32_t words = 2 * ports_ * ports_ + 1;
  if (pos < 1 || pos + words - 1 > kCompiledCircuitWords) {
    fail(mk::kCircuitPosition, common::kAbsentText, pos, words);
    return false;
  }
  const auto &cc = circuit();
  stored_ = static_cast<int32_t>(cc.at(pos));
  if (ports_ == 1 && stored_ == kStoredOnePortS)
    stored_ = kKindZ;
  for (int32_t r = 1; r <= ports_; ++r)
    for (int32_t c = 1; c <= ports_; ++c) {
      const int32_t wpos = pos + 2 * ((r - 1) * ports_ + (c - 1)) + 1;
      at(r, c) = CplxF(cc.at(wpos), cc.at(wpos + 1));
    }
  return true;
}

void Evaluation::readInstrument() {
  for (int32_t r = 1; r <= ports_; ++r)
    for (int32_t c = 1; c <= ports_; ++c) {
      const int64_t flat = static_cast<int64_t>((r - 1) * ports_ + (c - 1)) * points_ + j_;
      float a = 0.0f, b = 0.0f;
      VNAPoint(static_cast<int32_t>(std::min<int64_t>(flat, INT32_MAX)), a, b);
      at(r, c) = CplxF(a, b);
    }
  std::array<CplxF, kMatDim> refs{};
  refs.fill(CplxF(vnaRef_));
  int32_t from = kKindS, to = kKindY;
  MatConv(from, to, ports_, kMatDim, w_, refs);
  stored_ = to;
}

// Copies the leading ports x ports block, column by column, between matrices of leading dimension 23.
void copyBlock(const CplxF *from, CplxF *to, int32_t ports) {
  for (int32_t c = 0; c < ports; ++c)
    std::memcpy(to + c * kMatDim, from + c * kMatDim, sizeof(CplxF) * static_cast<size_t>(ports));
}

bool sameBlock(const CplxF *a, const CplxF *b, int32_t ports) {
  for (int32_t c = 0; c < ports; ++c)
    if (std::memcmp(a + c * kMatDim, b + c * kMatDim, sizeof(CplxF) * static_cast<size_t>(ports)) != 0)
      return false;
  return true;
}

// Before a conversion, the matrix and terminations it starts from; after a clean one, its result.
void Evaluation::keepConversion(bool done, int32_t kind) {
  Converted &k = converted_;
  if (!done) {
    k.valid = false;
    k.ports = ports_;
    k.asked = kind;
    k.from = stored_;
    copyBlock(w_.data(), k.in.data(), ports_);
    std::copy_n(term_.begin(), ports_, k.refs.begin());
    return;
  }
  k.delivered = kind;
  copyBlock(w_.data(), k.out.data(), ports_);
  k.valid = true;
}

// The kept result when the same matrix, kind and terminations are asked again.
bool Evaluation::convertAgain(int32_t asked) {
  const Converted &k = converted_;
  if (!k.valid || k.ports != ports_ || k.from != stored_ || k.asked != asked ||
      std::memcmp(k.refs.data(), term_.data(), sizeof(CplxF) * static_cast<size_t>(ports_)) != 0 ||
      !sameBlock(k.in.data(), w_.data(), ports_))
    return false;
  copyBlock(k.out.data(), w_.data(), ports_);
  delivered_ = k.delivered;
  return true;
}

bool Evaluation::loadAndConvert(const ResponseCodeRow &row) {
  auto &ew = common::errorWords();
  if (instrument_)
    readInstrument();
  else if (!readStored())
    return false;
  reduced_ = zFailed_ = false;
  const std::span<const CplxF> refs(term_.data(), static_cast<size_t>(ports_));
  if (code_ >= 1011 && code_ <= 1014 && stored_ >= kKindPortReduced) {
    int32_t kind = stored_;
    PortImp(code_, kind, ports_, kMatDim, w_, refs);
    delivered_ = kind;
    reduced_ = true;
  } else if (!convertAgain(row.kind)) {
    int32_t from = stored_, to = row.kind;
    const bool clean = ew.ErrFlag == 0;
    keepConversion(false, to);
    MatConv(from, to, ports_, kMatDim, w_, refs);
    delivered_ = to;
    if (clean && ew.ErrFlag == 0)
      keepConversion(true, to);
  }
  // An impedance that cannot be formed is taken from the admittance matrix instead; a port
  // without admittance reads as reduced (element (1, 1) is then 0 for either port).
  if ((code_ == 1011 || code_ == 1012) && ew.ErrFlag == 1) {
    const int32_t p = code_ == 1011 ? 1 : 2;
    if (at(p, p) != CplxF(0.0f)) {
      ew.ErrFlag = 0;
      zFailed_ = true;
    } else {
      reduced_ = true;
      at(1, 1) = 0.0f;
    }
  }
  return true;
}

void Evaluation::put(int32_t offset, CplxF v) {
  if (i_ + offset >= q_.n) // a slot past the response list would belong to the next point
    return;
  const size_t slot =
      static_cast<size_t>(k_ - 1) * static_cast<size_t>(q_.n) + static_cast<size_t>(i_ + offset);
  q_.out1[slot] = v.real();
  q_.out2[slot] = v.imag();
}

CplxF Evaluation::get() const {
  const size_t slot = static_cast<size_t>(k_ - 1) * static_cast<size_t>(q_.n) + static_cast<size_t>(i_);
  return {q_.out1[slot], q_.out2[slot]};
}

void Evaluation::circle(int32_t first, CplxF centre, float radius, float flag) {
  switch (code_ - first) {
  case 0:
    put(0, centre);
    put(1, CplxF(radius, flag));
    skip_ = 1;
    break;
  case 1:
    put(0, centre);
    break;
  default:
    put(0, CplxF(radius, flag));
    break;
  }
}

void Evaluation::evaluate(const ResponseCodeRow &row) {
  const int32_t flag = common::errorWords().ErrFlag;
  if (code_ == kGroupDelay) {
    if (h_ == 0)
      return fail(mk::kRespNoPairs);
    if (flag != 0)
      return fail(mk::kRespConversion);
    return groupDelay();
  }
  if (code_ == 1160 || code_ == 1165 || code_ == 1170) {
    if (pi_ != pj_)
      return fail(mk::kRespSamePort, common::kAbsentText, pi_, pj_);
    if (flag != 0)
      return fail(mk::kRespConversion);
    return sameSide();
  }
  if (isProbe(code_))
    return probeMap();
  if (ports_ == 2 && !plainElement(code_)) {
    // A failed conversion would hand on a matrix of no kind; the reduced and impedance paths
    // have already cleared the flag where they can go on.
    if (flag != 0)
      return fail(mk::kRespConversion);
    return twoPort();
  }
  if (flag != 0 || delivered_ != row.kind)
    return fail(mk::kRespConversion);
  put(0, at(pi_, pj_));
}

void Evaluation::groupDelay() {
  const CplxF current = at(pi_, pj_);
  if (phase_ == 0)
    return put(0, current);
  const CplxF kept = get();
  const float fNow = analysisFreq(j_), fBefore = analysisFreq(j_ - 1);
  const float delay =
      gToggle == 1 ? GrpDelay(fNow, current, fBefore, kept) : GrpDelay(fBefore, kept, fNow, current);
  put(0, CplxF(delay, 0.0f));
}

void Evaluation::sameSide() {
  const CplxF v = at(pi_, pi_);
  const float mag = std::abs(v);
  if (code_ == 1165)
    return put(0, v);
  if (code_ == 1170)
    return put(0, CplxF(mag, 0.0f));
  put(0, CplxF(mag == 1.0f ? kVSWRInfinite : std::fabs((1.0f + mag) / (1.0f - mag)), 0.0f));
}

void Evaluation::probeMap() {
  CplxF a, b, c, bp, cp;
  MapCoef(probe_, a, b, c, bp, cp);
  const auto s = static_cast<size_t>(i_);
  const double word = std::clamp(static_cast<double>(q_.param3[s]) + 0.5, -1e6, 1e6);
  auto p = static_cast<int32_t>(word);
  const bool full = p >= 1000;
  if (full)
    p -= 1000;
  const bool impedance = p >= 100;
  if (impedance)
    p -= 100;
  if (p >= 10) {
    p -= 10;
    MapRecip(a, b, c, bp, cp);
  }
  if (code_ == 1150)
    return put(0, c);
  if (code_ == 1151)
    return put(0, a);
  if (code_ == 1152)
    return put(0, b);
  const CplxF z1 = term_[0];
  CplxF y0 = z1;
  if (!impedance) {
    b = bp;
    c = cp;
    y0 = inverse(z1);
  }
  CplxF centre;
  float radius = 0.0f, arc0 = 0.0f, arc1 = kTwoPiF;
  if (p == 2) {
    if (std::fabs(q_.param1[s]) < kSmall)
      q_.param1[s] = kSmall;
    const float t = quotient(CplxF(q_.param1[s]), y0).real();
    float d = c.real() + t;
    if (std::fabs(d) <= kMinMapDen)
      d = kMinMapDen;
    centre = a + b * t / d;
    radius = std::fabs(c.real() / d) * std::abs(b);
  } else if (p == 1) {
    if (std::fabs(q_.param2[s]) < kSmall)
      q_.param2[s] = kSmall;
    const float re = y0.real() == 0.0f ? kTiny : y0.real();
    const float t = q_.param2[s] / re;
    float d = c.imag() + t;
    if (std::fabs(d) <= kMinMapDen)
      d = kMinMapDen;
    const CplxF v = c.real() * b / d;
    radius = std::abs(v);
    centre = a + b + CplxF(0.0f, 1.0f) * v;
    if (!full) {
      const CplxF toEnd = a + b - centre, toStart = a - centre;
      const float a1 = SafeAtan2(toEnd.imag(), toEnd.real()), a2 = SafeAtan2(toStart.imag(), toStart.real());
      float th1 = std::fmod(a1 + kTwoPiF, kTwoPiF);
      const float th2 = std::fmod(2.0f * (a2 - th1 + kTwoPiF) + th1, kTwoPiF);
      bool forward = std::sin(th1 - a2) >= 0.0f;
      if (c.real() < 0.0f) {
        th1 = kTwoPiF - th1;
        forward = !forward;
      }
      arc0 = forward ? th2 : th1;
      arc1 = forward ? th1 : th2;
    }
  } else {
    const CplxF t = quotient(CplxF(q_.param1[s], q_.param2[s]), y0);
    centre = a + b * quotient(t - std::conj(c), t + c);
  }
  switch (code_) {
  case 1155:
    put(0, centre);
    put(1, CplxF(radius, 0.0f));
    put(2, CplxF(arc0, arc1));
    skip_ = 2;
    break;
  case 1156:
    put(0, centre);
    break;
  case 1157:
    put(0, CplxF(radius, 0.0f));
    break;
  default:
    put(0, CplxF(arc0, arc1));
    break;
  }
}

void Evaluation::twoPort() {
  if (code_ >= 1011 && code_ <= 1014)
    return portImmittance();
  auto &work = twoPortWork();
  work.N = 2;
  work.z[0] = term_[0];
  work.z[1] = term_[1];
  work.m[0] = at(1, 1);
  work.m[1] = at(1, 2);
  work.m[2] = at(2, 1);
  work.m[3] = at(2, 2);
  if (isNoise(code_))
    return noise();
  if (code_ >= 1450 && code_ <= 1457) {
    polar();
    const int32_t side = code_ < 1455 ? 1 : -1;
    CplxF centre;
    float radius = 0.0f;
    RhoCir(side, q_.param1[static_cast<size_t>(i_)], centre, radius);
    return circle(side > 0 ? 1450 : 1455, centre, radius);
  }
  if (code_ == 1310 || code_ == 1315 || code_ == 1320)
    return voltageGain();
  if (isStability(code_))
    return stability();
  fail(mk::kRespNoEvaluation);
}

void Evaluation::portImmittance() {
  const CplxF m11 = at(1, 1), m12 = at(1, 2), m21 = at(2, 1), m22 = at(2, 2);
  if (reduced_) {
    if (code_ <= 1012)
      return put(0, std::abs(m11) <= kSmall ? CplxF(kLarge, 0.0f) : 1.0f / m11);
    return put(0, m11);
  }
  const bool input = code_ == 1011 || code_ == 1013;
  const CplxF zt = input ? term_[1] : term_[0];
  const CplxF t = code_ <= 1012 ? zt : inverse(zt);
  const CplxF det = m11 * m22 - m12 * m21;
  if (input)
    return put(0, code_ == 1011 && zFailed_ ? quotient(1.0f + t * m22, m11 + t * det)
                                            : m11 - quotient(m12 * m21, m22 + t));
  put(0, code_ == 1012 && zFailed_ ? quotient(1.0f + t * m11, m22 + t * det)
                                   : m22 - quotient(m12 * m21, m11 + t));
}

void Evaluation::noise() {
  auto &ew = common::errorWords();
  const auto &sw = noiseSwitches();
  if (instrument_ || sw.first == 0 || sw.second == 0)
    return fail(mk::kRespNoEvaluation);
  const CplxF z1 = term_[0];
  float rn = 0.0f, gopt = 0.0f, bopt = 0.0f, fmin = 0.0f, f = 0.0f;
  const auto pos = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(circuit_ - 1)]);
  ClcNoi(rn, gopt, bopt, fmin, z1, f, pos);
  if (ew.ErrFlag != 0 || ew.status != 0) {
    // ClcNoi has said why; the response is left out.
    ew.ErrFlag = 0;
    ew.status = 0;
    ew.detail = 0;
    return;
  }
  const CplxF yopt(gopt, bopt);
  const float rnRel = rn / std::max(z1.real(), kMinRe);
  const CplxF gammaOpt =
      std::abs(yopt) <= kTinyYopt ? CplxF(1.0f, 0.0f) : quotient(1.0f / yopt - z1, 1.0f / yopt + z1);
  switch (code_) {
  case 1210:
    return put(0, CplxF(fmin, 0.0f));
  case 1220:
    return put(0, CplxF(f, 0.0f));
  case 1225:
    return put(0, CplxF((f - 1.0f) * kRoomTemp, 0.0f));
  case 1230:
    return put(0, CplxF(rnRel, 0.0f));
  case 1235:
    return put(0, CplxF(rn, 0.0f));
  case 1240:
    return put(0, gammaOpt);
  case 1245:
    return put(0, yopt);
  case 1250:
    return put(0, std::abs(yopt) <= 0.0f ? CplxF(kHuge, kHuge) : 1.0f / yopt);
  case 1025: {
    const auto &w = twoPortWork();
    const CplxF r = gammaOpt;
    CplxF a = 1.0f - r * w.m[0];
    if (a != CplxF(0.0f))
      a = 1.0f / a;
    const CplxF g2 = w.m[3] + a * r * w.m[1] * w.m[2];
    const float den = 1.0f - std::norm(g2);
    const float ga = den == 0.0f ? 0.0f : (1.0f - std::norm(r)) * std::norm(a) * std::norm(w.m[2]) / den;
    return put(0, CplxF(ga > 0.0f ? 10.0f * std::log10(ga) : ga, 0.0f));
  }
  default: {
    float cx = 0.0f, cy = 0.0f, radius = 0.0f;
    NoiseCir(q_.param1[static_cast<size_t>(i_)], fmin, gammaOpt, rnRel, cx, cy, radius);
    return circle(1400, CplxF(cx, cy), radius);
  }
  }
}

void Evaluation::voltageGain() {
  const CplxF z1 = term_[0], z2 = term_[1];
  const CplxF m11 = at(1, 1), m12 = at(1, 2), m21 = at(2, 1), m22 = at(2, 2);
  const CplxF yl = z2 == CplxF(0.0f) ? CplxF(kLarge, 0.0f) : 1.0f / z2;
  CplxF vgio, vgsl;
  if (delivered_ == kKindY) {
    CplxF a = yl + m22;
    const CplxF d = m11 * a - m12 * m21;
    const CplxF zin = d == CplxF(0.0f) ? CplxF(kSmall, 0.0f) : a / d;
    if (a == CplxF(0.0f))
      a = kSmall;
    vgio = -m21 / a;
    CplxF b = z1 + zin;
    if (b == CplxF(0.0f))
      b = kSmall;
    vgsl = zin * vgio / b;
  } else if (delivered_ == kKindPortReduced || delivered_ == kKindPortReduced + 1) {
    // Input and output are one node: the load voltage is the input voltage.
    vgio = 1.0f;
    vgsl = quotient(1.0f, z1 * m11 + 1.0f);
  } else {
    return fail(mk::kRespConversion);
  }
  if (code_ == 1310)
    return put(0, vgio);
  if (code_ == 1315)
    return put(0, vgsl);
  put(0, (1.0f + z1 * yl) * vgsl);
}

void Evaluation::polar() {
  const auto *values = reinterpret_cast<const float *>(twoPortWork().m.data());
  int32_t position = 1;
  common::CPolarList(std::span<const float, 8>(values, 8), position, 4);
}

void Evaluation::stability() {
  polar();
  float k = 0.0f, d2 = 0.0f, b1 = 0.0f, b2 = 0.0f, mag = 0.0f, msg = 0.0f;
  CplxF delta, c1, c2, gms, gml;
  int32_t caseCode = 0;
  StabGain(k, delta, d2, b1, b2, c1, c2, mag, msg, gms, gml, caseCode);
  const auto &w = twoPortWork();
  const CplxF s11 = w.m[0], s12 = w.m[1], s21 = w.m[2], s22 = w.m[3];
  const CplxF z1 = term_[0], z2 = term_[1];
  const auto s = static_cast<size_t>(i_);
  const float g = q_.param1[s];
  const CplxF point(q_.param2[s], q_.param3[s]);
  auto match = [](CplxF zt, CplxF gm, bool impedance) {
    CplxF wv = zt * (1.0f + gm);
    if (std::abs(wv) < kTiny)
      wv = kTiny;
    CplxF y = (1.0f - gm) / wv;
    if (!impedance)
      return y;
    if (std::abs(y) < kTiny)
      y = kTiny;
    return 1.0f / y;
  };
  switch (code_) {
  case 1110:
    return put(0, CplxF(k, 0.0f));
  case 1135:
    return put(0, CplxF(b1, 0.0f));
  case 1115:
    return put(0, CplxF(msg, 0.0f));
  case 1120:
    return put(0, CplxF(caseCode == 2 || caseCode == 5 || caseCode == 6 ? mag : msg, 0.0f));
  case 1130:
    return put(0, gms);
  case 1125:
    return put(0, gml);
  case 1015: {
    if (s12 == CplxF(0.0f))
      return put(0, CplxF(mag, 0.0f));
    const CplxF u = s21 / s12;
    float d = std::abs(u) * k - u.real();
    if (d == 0.0f)
      d = kTinyU;
    return put(0, CplxF(std::norm(u - 1.0f) / (2.0f * d), 0.0f));
  }
  case 1016:
    return put(0, CplxF(GainGA(), 0.0f));
  case 1017:
    return put(0, CplxF(GainGP(), 0.0f));
  case 1018:
    return put(0, CplxF(GainGT(), 0.0f));
  case 1021:
  case 1023:
    return put(0, match(z1, gms, code_ == 1023));
  case 1022:
  case 1024:
    return put(0, match(z2, gml, code_ == 1024));
  default:
    break;
  }
  if (code_ >= 1405 && code_ <= 1412) {
    const bool source = code_ < 1410;
    const float m2 = std::norm(source ? s11 : s22);
    const float d = m2 - d2;
    const float r = std::fabs(d) < kTiny ? kHuge : 1.0f / d;
    const CplxF rc = r * (source ? c1 : c2);
    const float radius = std::fabs(r) * std::abs(s12) * std::abs(s21);
    return circle(source ? 1405 : 1410, std::conj(rc), radius, m2 < d2 ? 1.0f : -1.0f);
  }
  // Gain circles: side -1 the operating gain in the load plane, +1 the available gain in the
  // source plane; the other families map them or a point of them through the two-port.
  const int32_t side =
      (code_ == 1140 || (code_ >= 1415 && code_ <= 1422) || (code_ >= 1435 && code_ <= 1437)) ? -1 : 1;
  float cx = 0.0f, cy = 0.0f, radius = 0.0f;
  GainCir(side, k, d2, c1, c2, g, cx, cy, radius);
  const CplxF centre(cx, cy);
  if ((code_ >= 1420 && code_ <= 1422) || (code_ >= 1425 && code_ <= 1427))
    return circle(code_ >= 1425 ? 1425 : 1420, centre, radius);
  if ((code_ >= 1415 && code_ <= 1417) || (code_ >= 1430 && code_ <= 1432)) {
    CplxF image;
    float imageRadius = 0.0f;
    MapCir(side, centre, radius, delta, image, imageRadius);
    return circle(code_ >= 1430 ? 1430 : 1415, image, imageRadius);
  }
  float px = 0.0f, py = 0.0f, mx = 0.0f, my = 0.0f, mr = 0.0f;
  CirPtRfl(delta, side, cx, cy, radius, point.real(), point.imag(), q_.param4[s], px, py, mx, my, mr);
  if (code_ == 1140 || code_ == 1145)
    return put(0, CplxF(px, py));
  circle(code_ >= 1440 ? 1440 : 1435, CplxF(mx, my), mr);
}

} // namespace

int32_t DMGetData(int32_t n, int32_t m, int32_t termValueCount, int32_t termRecordCount,
                  std::span<const int32_t> code, std::span<const int32_t> portI,
                  std::span<const int32_t> portJ, std::span<const int32_t> circuitIndex,
                  std::span<const int32_t> termRef, std::span<const int32_t> termRecords,
                  std::span<const float> termValues, std::span<float> param1, std::span<float> param2,
                  std::span<const float> param3, std::span<const float> param4, std::span<float> freq,
                  std::span<float> out1, std::span<float> out2, int32_t &status, CircuitWalk &walk) {
  (void)status;
  Request r;
  r.n = n;
  r.m = m;
  r.valueCount = termValueCount;
  r.recordCount = termRecordCount;
  r.code = code;
  r.portI = portI;
  r.portJ = portJ;
  r.circuit = circuitIndex;
  r.termRef = termRef;
  r.termRecords = termRecords;
  r.termValues = termValues;
  r.param1 = param1;
  r.param2 = param2;
  r.param3 = param3;
  r.param4 = param4;
  r.freq = freq;
  r.out1 = out1;
  r.out2 = out2;
  Evaluation(r, walk).run();
  return 0;
}

int32_t DMGetData(int32_t n, int32_t m, int32_t termValueCount, int32_t termRecordCount,
                  std::span<const int32_t> code, std::span<const int32_t> portI,
                  std::span<const int32_t> portJ, std::span<const int32_t> circuitIndex,
                  std::span<const int32_t> termRef, std::span<const int32_t> termRecords,
                  std::span<const float> termValues, std::span<float> param1, std::span<float> param2,
                  std::span<const float> param3, std::span<const float> param4, std::span<float> freq,
                  std::span<float> out1, std::span<float> out2, int32_t &status) {
  return DMGetData(n, m, termValueCount, termRecordCount, code, portI, portJ, circuitIndex, termRef,
                   termRecords, termValues, param1, param2, param3, param4, freq, out1, out2, status,
                   productionWalk());
}

} // namespace qjeng
