// Responses for the data manager from the stored points of a linear sweep (or from measured
// instrument data): the entry, the point loop with its frequency matching and group-delay pairs,
// the dispatch of each response by its code, and the output slots. The port matrix and the
// response families are in the files dm_evaluation.h names.
#include "engine/linear/responses/dm_get_data.h"

#include <algorithm>
#include <cmath>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/core/services/scratch_store.h"
#include "engine/core/services/small_services.h"
#include "engine/linear/responses/dm_evaluation.h"
#include "engine/linear/solve/solve.h"

namespace qjeng {

namespace dm {

namespace {

namespace mk = common::msgkey;

constexpr float kFreqMatch = 1e-6f; // relative distance of a matching frequency
constexpr std::string_view kMixedText = "VNA response can not mixed with response for other circuit.";
// Codes above this one are formed with the port terminations; those below are matrix elements.
constexpr ResponseCode kTerminatedAbove = 1000;

bool isProbe(int32_t c) {
  return c == kCodeMapC || c == kCodeMapA || c == kCodeMapB || (c >= kCodeMaps && c <= kCodeMapsArc);
}
bool plainElement(int32_t c) {
  return c == kCodeY || c == kCodeS || c == kCodeZ || c == kCodeAbcd || c == kCodeH || c == kCodeG;
}

} // namespace

int32_t Evaluation::pairToggle_ = 1;

bool Evaluation::shapeOk() {
  const auto n = static_cast<size_t>(std::max(request_.n, 0)),
             m = static_cast<size_t>(std::max(request_.m, 0));
  const bool perResponse =
      request_.code.size() >= n && request_.portI.size() >= n && request_.portJ.size() >= n &&
      request_.circuit.size() >= n && request_.termRef.size() >= 2 * n && request_.param1.size() >= n &&
      request_.param2.size() >= n && request_.param3.size() >= n && request_.param4.size() >= n;
  const bool perPoint =
      request_.freq.size() >= m && request_.out1.size() >= n * m && request_.out2.size() >= n * m;
  if (request_.n >= 0 && request_.m >= 0 && perResponse && perPoint)
    return true;
  fail(mk::kRespRequestIndex, common::kAbsentText, request_.n, request_.m);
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
  const int32_t first = request_.circuit[0];
  instrument_ = first == kInstrumentCircuit;
  for (int32_t i = 1; i < request_.n; ++i)
    if ((request_.circuit[static_cast<size_t>(i)] == kInstrumentCircuit) != instrument_) {
      common::MsgRptD(mk::kDmText, common::kSevError, common::kModeDeliver, kMixedText);
      return false;
    }
  if (instrument_) {
    int32_t count = -1;
    float unused = 0.0f;
    VNAFreq(count, unused);
    pointCount_ = std::max(count, 0);
    VNANPorts(vnaPorts_);
    VNARefZ(vnaRefZ_);
    coversAll_ = request_.m == pointCount_;
    pairOffset_ = 0; // measured points come singly: group delay has no pairs to work on
  } else {
    const auto &cc = circuit();
    pairOffset_ = cc.GroupDelayPairs;
    pointCount_ = std::max(cc.nFreq, 0);
    // A sweep that stopped or failed before its last point holds the rest from an earlier run:
    // none of its points is answered, so no earlier value passes for this circuit's.
    if (const int32_t held = scratchStore().points; held < pointCount_) {
      common::MsgRptI(mk::kRespRunIncomplete, common::kSevError, common::kModeDeliver, common::kAbsentText,
                      held, pointCount_);
      return false;
    }
    const int64_t need = static_cast<int64_t>(std::abs(pairOffset_) + 1) * request_.m;
    if (need > pointCount_) {
      common::MsgRptI(mk::kRespTooManyPoints, common::kSevError, common::kModeDeliver, common::kAbsentText,
                      static_cast<int32_t>(std::min<int64_t>(need, INT32_MAX)), pointCount_);
      return false;
    }
    coversAll_ = need == pointCount_;
  }
  if (pairOffset_ == 0 || pairOffset_ == 1 || instrument_)
    pairToggle_ = 1;
  else if (pairOffset_ == -1)
    pairToggle_ = 0;
  probeCount_ = static_cast<int32_t>(std::count_if(request_.code.begin(), request_.code.begin() + request_.n,
                                                   [](int32_t c) { return isProbe(c); }));
  // The port immittances are left out: their conversion may be mended after a failure, whose
  // message each of them gives again.
  likeLast_.assign(static_cast<size_t>(request_.n), 0);
  for (size_t i = 1; probeCount_ == 0 && i < likeLast_.size(); ++i) {
    const int32_t c = request_.code[i];
    likeLast_[i] = c == request_.code[i - 1] && request_.circuit[i] == request_.circuit[i - 1] &&
                   request_.termRef[2 * i] == 0 && request_.termRef[2 * i - 2] == 0 &&
                   !(c >= kCodeZin && c <= kCodeYout);
  }
  defaultTerminations();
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
  return analysisFreq(coversAll_ || pairToggle_ == 1 ? j : j + pairOffset_);
}

// False when point j, of frequency f, does not belong to the request's frequency k.
bool Evaluation::matchFrequency(int32_t k, float f) {
  float &wanted = request_.freq[static_cast<size_t>(k - 1)];
  if (coversAll_) {
    if (instrument_ || pairToggle_ == 1)
      wanted = f;
    return true;
  }
  return std::fabs(wanted - f) <= kFreqMatch * std::fabs(f);
}

bool Evaluation::run() {
  if (request_.n == 0)
    return shapeOk();
  if (!shapeOk() || !setUp()) {
    if (failed_) {
      common::SetRtn("DMGetData");
      common::MsgRptI(mk::kRespFailed, common::kSevError, common::kModeDeliver);
    }
    return false;
  }
  auto &ew = common::errorWords();
  int32_t k = 0, phase = 0;
  for (int32_t j = 1; j <= pointCount_ && !stop_; ++j) {
    if (pairOffset_ == 0) {
      ++k;
    } else {
      if (phase != 1) {
        phase = 0;
        ++k;
      }
      pairToggle_ = 1 - pairToggle_;
    }
    if (k > request_.m) // every requested frequency has had its point
      break;
    const float f = pointFreq(j);
    bool matched = matchFrequency(k, f);
    // A requested frequency that the rising sweep has passed without meeting it is given up: its
    // slots stay as they were and the point is offered to the next requested frequency.
    while (!matched && (pairOffset_ == 0 || phase != 1) && k < request_.m &&
           request_.freq[static_cast<size_t>(k - 1)] < f) {
      ++k;
      matched = matchFrequency(k, f);
    }
    if (!matched) {
      if (pairOffset_ == 0 || phase != 1)
        --k;
      continue;
    }
    if (!instrument_) {
      ew.status = 0;
      ScrGetPt(j);
      if (ew.status != 0)
        break;
    }
    converted_.circuit = 0; // the point was read again
    relationCircuit_ = 0;
    point_ = j;
    freqIndex_ = k;
    pairPhase_ = phase;
    slotsToSkip_ = 0; // slots of a multi-slot code never reach into the next point
    for (int32_t i = 0; i < request_.n && !stop_; ++i)
      if (!sameMatrixAgain(i))
        response(i);
    if (pairOffset_ != 0)
      ++phase;
  }
  // The probe solutions leave the reference-termination selector set; an analysis run after this
  // one must see its elements as they are.
  common::currentElement().ElmTermSel = 0;
  reportMissing();
  if (failed_) {
    common::SetRtn("DMGetData");
    common::MsgRptI(mk::kRespFailed, common::kSevError, common::kModeDeliver);
  }
  return true;
}

void Evaluation::response(int32_t i) {
  if (slotsToSkip_ > 0) {
    --slotsToSkip_;
    return;
  }
  if (!lastOnlyRead_) { // the last response may have changed the stored point
    converted_.circuit = 0;
    relationCircuit_ = 0;
  }
  lastOnlyRead_ = false;
  auto &ew = common::errorWords();
  ew.ErrFlag = 0;
  const auto s = static_cast<size_t>(i);
  responseIndex_ = i;
  code_ = request_.code[s];
  portI_ = request_.portI[s];
  portJ_ = request_.portJ[s];
  circuitIndex_ = request_.circuit[s];
  const bool probe = isProbe(code_);
  std::string_view name = "VNA";
  if (instrument_) {
    portCount_ = vnaPorts_;
  } else {
    if (probeCount_ > 0 && !probe) {
      // The probe solutions overwrote the point: read it again.
      common::currentElement().ElmTermSel = 0;
      ew.status = 0;
      ScrGetPt(point_);
      if (ew.status != 0) {
        stop_ = true;
        return;
      }
    }
    const auto &table = circuitTable();
    if (circuitIndex_ < 1 || circuitIndex_ > std::min(table.count, kMaxCircuits))
      return fail(mk::kRespNoPorts, common::kAbsentText, circuitIndex_);
    const float kind = table.kinds[static_cast<size_t>(circuitIndex_ - 1)];
    if (kind < static_cast<float>(kBlockRecordFirst) || kind > static_cast<float>(kBlockRecordLast))
      return fail(mk::kRespNoPorts, common::kAbsentText, circuitIndex_);
    portCount_ = static_cast<int32_t>(kind - 200.0f);
    const auto &raw = table.names[static_cast<size_t>(circuitIndex_ - 1)];
    name = std::string_view(raw.data(), raw.size()); // trimmed only for the message below
  }
  if (portCount_ > kMatDim)
    return fail(mk::kRespRequestIndex, common::kAbsentText, i + 1, portCount_);
  if (portI_ < 1 || portI_ > portCount_ || portJ_ < 1 || portJ_ > portCount_) {
    // Reported once, at the request's first point; later points skip the response silently.
    if (freqIndex_ == 1) {
      while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
        name.remove_suffix(1);
      fail(mk::kRespPortOutside, name, portI_, portJ_);
    }
    return;
  }
  if (pairToggle_ != 1 && code_ != kCodeGd)
    return;
  if ((portCount_ == 1 || code_ > kTerminatedAbove) && !terminations())
    return;
  const ResponseCodeRow *row = findResponseCode(code_);
  if (row == nullptr || (row->mark == PortMark::kTwoPortOnly && portCount_ != 2))
    return fail(mk::kRespNoEvaluation);
  if (!probe) {
    if (loadAndConvert(*row))
      evaluate(*row);
    return;
  }
  probeResponse(*row);
}

// Response i's element taken from the matrix the last response handed its element on from, when
// it asks the same matrix (likeLast_): what response(i) would read and convert again is there.
// False, and nothing done, where response(i) has more to do (a port outside the matrix).
bool Evaluation::sameMatrixAgain(int32_t i) {
  const auto s = static_cast<size_t>(i);
  if (!lastOnlyRead_ || likeLast_[s] == 0 || slotsToSkip_ > 0)
    return false;
  const int32_t r = request_.portI[s], c = request_.portJ[s];
  if (r < 1 || r > portCount_ || c < 1 || c > portCount_)
    return false;
  common::errorWords().ErrFlag = 0;
  responseIndex_ = i;
  code_ = request_.code[s];
  portI_ = r;
  portJ_ = c;
  if (!form_.has(r, c))
    absent(NoValue::kEntry);
  else
    put(0, form_.m(r, c));
  return true;
}

void Evaluation::evaluate(const ResponseCodeRow &row) {
  const int32_t flag = common::errorWords().ErrFlag;
  if (code_ == kCodeGd) {
    if (pairOffset_ == 0)
      return fail(mk::kRespNoPairs);
    if (flag != 0)
      return fail(mk::kRespConversion);
    return groupDelay();
  }
  if (code_ == kCodeVswr || code_ == kCodeRho || code_ == kCodeRtl) {
    if (portI_ != portJ_)
      return fail(mk::kRespSamePort, common::kAbsentText, portI_, portJ_);
    if (flag != 0)
      return fail(mk::kRespConversion);
    return sameSide();
  }
  if (isProbe(code_))
    return probeMap();
  if (portCount_ == 2 && !plainElement(code_)) {
    // A failed conversion would hand on a matrix of no kind; the reduced and impedance paths
    // have already cleared the flag where they can go on.
    if (flag != 0)
      return fail(mk::kRespConversion);
    return twoPort();
  }
  if (flag != 0 || deliveredKind_ != row.kind)
    return fail(mk::kRespConversion);
  if (!form_.has(portI_, portJ_))
    absent(NoValue::kEntry);
  else
    put(0, form_.m(portI_, portJ_));
  lastOnlyRead_ = !instrument_;
}

void Evaluation::put(int32_t offset, CplxF v) {
  if (responseIndex_ + offset >= request_.n) // a slot past the response list would belong to the next point
    return;
  const size_t slot = static_cast<size_t>(freqIndex_ - 1) * static_cast<size_t>(request_.n) +
                      static_cast<size_t>(responseIndex_ + offset);
  // + 0: a value of -0 (a product of zeros) is shown as 0.
  request_.out1[slot] = v.real() + 0.0f;
  request_.out2[slot] = v.imag() + 0.0f;
}

void Evaluation::absent(NoValue reason, int32_t slots) {
  const ResponseCodeRow *row = findResponseCode(code_);
  if (row != nullptr)
    slots = std::max(slots, row->slots);
  for (int32_t k = 0; k < slots; ++k)
    put(k, CplxF(kResponseNoValue, kResponseNoValue));
  slotsToSkip_ = std::max(slots - 1, 0);
  auto it = std::find_if(missing_.begin(), missing_.end(), [&](const Missing &m) {
    return m.code == code_ && m.circuit == circuitIndex_ && m.reason == reason;
  });
  if (it == missing_.end()) {
    Missing m;
    m.code = code_;
    m.circuit = circuitIndex_;
    m.reason = reason;
    m.firstFreq = request_.freq[static_cast<size_t>(freqIndex_ - 1)];
    missing_.push_back(m);
    it = missing_.end() - 1;
  }
  const std::pair<int32_t, int32_t> ports(portI_, portJ_);
  if (plainElement(code_) && std::find(it->ports.begin(), it->ports.end(), ports) == it->ports.end())
    it->ports.push_back(ports);
  if (it->points.empty() || it->points.back() != freqIndex_)
    it->points.push_back(freqIndex_);
}

// One warning per response, circuit and reason: the response (with the matrix entries that have
// no value), the circuit, the first frequency without one and how many of the request's
// frequencies have none.
void Evaluation::reportMissing() {
  static constexpr std::pair<NoValue, int32_t> kKeys[] = {
      {NoValue::kEntry, mk::kRespNoEntry},       {NoValue::kNoTransmission, mk::kRespNoTransmission},
      {NoValue::kGain, mk::kRespNoGain},         {NoValue::kMatch, mk::kRespNoMatch},
      {NoValue::kValue, mk::kRespNoFiniteValue}, {NoValue::kNoForward, mk::kRespNoForward},
      {NoValue::kNoPhase, mk::kRespNoPhase},     {NoValue::kNoiseless, mk::kRespNoiseless},
  };
  for (const Missing &m : missing_) {
    const ResponseCodeRow *row = findResponseCode(m.code);
    const std::string code(row != nullptr ? row->keyword : std::string_view("?"));
    std::string name;
    for (const auto &[i, j] : m.ports)
      name += (name.empty() ? "" : ", ") + code + std::to_string(i) + (i > 9 || j > 9 ? "," : "") +
              std::to_string(j);
    if (name.empty())
      name = code;
    std::string circuitName = "VNA";
    if (m.circuit != kInstrumentCircuit) {
      const auto &raw = circuitTable().names[static_cast<size_t>(m.circuit - 1)];
      circuitName.assign(raw.data(), raw.size());
      while (!circuitName.empty() && (circuitName.back() == ' ' || circuitName.back() == '\0'))
        circuitName.pop_back();
    }
    int32_t key = mk::kRespNoEntry;
    for (const auto &[reason, k] : kKeys)
      if (reason == m.reason)
        key = k;
    common::msg_report_key_plain(common::kSevWarning, key, name, circuitName,
                                 static_cast<double>(m.firstFreq), static_cast<int32_t>(m.points.size()),
                                 request_.m);
  }
  missing_.clear();
}

CplxF Evaluation::get() const {
  const size_t slot = static_cast<size_t>(freqIndex_ - 1) * static_cast<size_t>(request_.n) +
                      static_cast<size_t>(responseIndex_);
  return {request_.out1[slot], request_.out2[slot]};
}

void Evaluation::circle(int32_t first, CplxF centre, float radius, float flag) {
  switch (code_ - first) {
  case 0:
    put(0, centre);
    put(1, CplxF(radius, flag));
    slotsToSkip_ = 1;
    break;
  case 1:
    put(0, centre);
    break;
  default:
    put(0, CplxF(radius, flag));
    break;
  }
}

} // namespace dm

int32_t DMGetData(int32_t n, int32_t m, int32_t termValueCount, int32_t termRecordCount,
                  std::span<const int32_t> code, std::span<const int32_t> portI,
                  std::span<const int32_t> portJ, std::span<const int32_t> circuitIndex,
                  std::span<const int32_t> termRef, std::span<const int32_t> termRecords,
                  std::span<const float> termValues, std::span<float> param1, std::span<float> param2,
                  std::span<const float> param3, std::span<const float> param4, std::span<float> freq,
                  std::span<float> out1, std::span<float> out2, int32_t &status, CircuitWalk &walk) {
  dm::Request r;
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
  status = dm::Evaluation(r, walk).run() ? 0 : 1;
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
