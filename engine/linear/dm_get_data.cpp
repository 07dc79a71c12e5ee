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
// Relative, so the allowance grows with frequency: at 1e9 a distance of up to 1000 still matches,
// while at an analysed frequency of 0 only an exact 0 does.
constexpr float kFreqMatch = 1e-6f;   // relative distance of a matching frequency
constexpr float kGdZeroTerm = 1e-16f; // a zero termination of a group-delay response
constexpr float kTiny = 1e-37f, kHuge = 1e38f;
constexpr float kSmall = 1e-18f, kLarge = 1e18f;
constexpr float kTinyYopt = 3.1622776e-19f; // below this the optimum source is an open
constexpr float kMinRe = 1e-10f;
// Map denominators of this magnitude or less are replaced by it, which bounds the centre and
// radius formed in probeMap().
constexpr float kMinMapDen = 1e-4f;
constexpr float kRoomTemp = 290.0f;
constexpr float kVSWRInfinite = 1e38f;
constexpr float kTinyU = 1e-7f;
constexpr int32_t kStoredOnePortS = 3; // a one-port block of kind 3 is read as Z
constexpr int32_t kTagTabulated = -4;  // tag of a tabulated reference-termination record
// Kinds in the circuit table above 200 encode 200 plus the port count, so 201 is a one-port.
constexpr int32_t kOnePortKind = 201, kRefTermKind = 8;
constexpr std::string_view kMixedText = "VNA response can not mixed with response for other circuit.";
// Codes above this one are formed with the port terminations; those below are matrix elements.
constexpr ResponseCode kTerminatedAbove = 1000;

// The point-selection toggle: 1 while the current point is the reported one of its pair. It
// keeps its value between calls, as the data manager's successive requests expect.
int32_t gToggle = 1;

// Codes whose value comes from three extra solutions of the circuit at the requested frequency.
// Their presence in a request also makes response() reload the stored point for the other codes.
bool isProbe(int32_t c) {
  return c == kCodeMapC || c == kCodeMapA || c == kCodeMapB || (c >= kCodeMaps && c <= kCodeMapsArc);
}
// Within the first range only multiples of five are noise codes; a code between them is not taken
// here and has to be claimed by another family.
bool isNoise(int32_t c) {
  return c == kCodeGfmn || (c >= kCodeFmin && c <= kCodeZopt && c % 5 == 0) ||
         (c >= kCodeNc && c <= kCodeNcRadius);
}
bool isStability(int32_t c) {
  return (c >= kCodeUpg && c <= kCodeGt) || (c >= kCodeYms && c <= kCodeZml) || c == kCodeK ||
         c == kCodeMsg || c == kCodeGmax || c == kCodeGml || c == kCodeGms || c == kCodeBi ||
         c == kCodeRhos || c == kCodeRhol || (c >= kCodeKcs && c <= kCodeMclRadius);
}
// Codes whose answer is the converted matrix element itself. evaluate() uses this to keep them out
// of twoPort() even when the circuit has two ports.
bool plainElement(int32_t c) {
  return c == kCodeY || c == kCodeS || c == kCodeZ || c == kCodeAbcd || c == kCodeH || c == kCodeG;
}

// Only an exact zero is replaced, giving 1 / 1e-37 = 1e37, which is still within the range of
// float.
CplxF inverse(CplxF z) { return 1.0f / (z == CplxF(0.0f) ? CplxF(kTiny) : z); }
// num / den with a zero denominator read as a tiny one: a finite value in every slot.
CplxF quotient(CplxF num, CplxF den) { return num / (den == CplxF(0.0f) ? CplxF(kTiny) : den); }

// The caller's arrays, viewed and not copied. Per response termRef holds two words (record count,
// first record); each record in termRecords holds three (port, kind, index into termValues). The
// outputs are laid out point by point, n slots each. param1, param2 and freq are writable because
// the evaluation stores replacement values in them.
struct Request {
  int32_t n = 0, m = 0, valueCount = 0, recordCount = 0;
  std::span<const int32_t> code, portI, portJ, circuit, termRef, termRecords;
  std::span<const float> termValues, param3, param4;
  std::span<float> param1, param2, freq, out1, out2;
};

// One object serves one call. run() walks the points, response() prepares one code at one point,
// loadAndConvert() brings the port matrix to the kind the code's table row asks for, and
// evaluate() hands it to the family that writes the slots through put(). The per-response members
// are overwritten by each response, so a helper may only be called once response() has set them.
class Evaluation {
public:
  // Both arguments are held by reference and must outlive the object.
  Evaluation(const Request &r, CircuitWalk &walk) : request_(r), walk_(walk) {}
  void run();

private:
  const Request &request_;
  CircuitWalk &walk_;
  // failed_ records that something went wrong but lets the remaining responses go on; stop_ ends
  // the whole sweep.
  bool failed_ = false, stop_ = false;
  bool instrument_ = false; // the request is for measured instrument data
  bool coversAll_ = false;  // the request's frequencies are every analysed point
  // From a point to the other of its group-delay pair: 0 without pairs, else 1 or -1.
  int32_t pairOffset_ = 0;
  int32_t pointCount_ = 0; // analysed (or measured) points
  int32_t vnaPorts_ = 0;   // ports and reference impedance of the instrument data
  float vnaRefZ_ = 50.0f;
  int32_t probeCount_ = 0;  // responses that solve the probe points again
  int32_t slotsToSkip_ = 0; // slots a multi-slot response has filled ahead of the list
  // Per response: the port matrix (column-major, leading dimension 23), its kind as read and as
  // converted, and the port terminations.
  std::array<CplxF, kMatDim * kMatDim> matrix_{};
  std::array<CplxF, kMatDim> terms_{};
  int32_t storedKind_ = 0, deliveredKind_ = 0;
  bool reduced_ = false; // element (1, 1) already holds the port's admittance
  bool zFromY_ = false;  // the impedance could not be formed: it is taken from the admittances
  // The responses of one circuit at one point convert the same port matrix: the last conversion
  // is kept with what it was made from and taken again when that matches bit for bit.
  struct Converted {
    bool valid = false;
    // asked is the kind passed to the conversion and delivered the kind it handed back. They are
    // kept apart because evaluate() compares the delivered one with the kind it needs.
    int32_t ports = 0, from = 0, asked = 0, delivered = 0;
    std::array<CplxF, kMatDim * kMatDim> in{}, out{};
    std::array<CplxF, kMatDim> refs{};
  } converted_;
  std::array<CplxF, 3> probeValues_{}; // the element at the three probe solutions
  // The response being evaluated: its index in the request (from 0), the requested frequency and
  // the analysed point it is evaluated at (from 1), the place of that point in its group-delay
  // pair, and the response's code, ports, the port count and circuit (table index) it refers to.
  int32_t responseIndex_ = 0, freqIndex_ = 0, point_ = 0, pairPhase_ = 0;
  int32_t code_ = 0, portI_ = 0, portJ_ = 0, portCount_ = 0, circuitIndex_ = 0;

  // Row and column count from 1. The stride is the full dimension whatever the port count: element
  // (2, 1) is at index 1 and element (1, 2) at index 23.
  CplxF &at(int32_t r, int32_t c) { return matrix_[static_cast<size_t>((r - 1) + (c - 1) * kMatDim)]; }
  // Holds a warning and marks the call as failed without stopping it; run() closes with one error
  // for the whole call. Responses that fail leave their output slots as they are.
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

// Checks the lengths that depend on n and m alone, before anything is indexed. The termination
// records and values are not covered, since their use depends on the contents; termination()
// checks those index by index.
bool Evaluation::shapeOk() {
  // Negative counts become 0 first, because a negative value cast to size_t would turn into a huge
  // length.
  const auto n = static_cast<size_t>(std::max(request_.n, 0)),
             m = static_cast<size_t>(std::max(request_.m, 0));
  const bool perResponse =
      request_.code.size() >= n && request_.portI.size() >= n && request_.portJ.size() >= n &&
      request_.circuit.size() >= n && request_.termRef.size() >= 2 * n && request_.param1.size() >= n &&
      request_.param2.size() >= n && request_.param3.size() >= n && request_.param4.size() >= n;
  // With 3 responses and 10 frequencies each output needs 30 floats. The product is formed in
  // size_t, not in 32-bit arithmetic.
  const bool perPoint =
      request_.freq.size() >= m && request_.out1.size() >= n * m && request_.out2.size() >= n * m;
  if (request_.n >= 0 && request_.m >= 0 && perResponse && perPoint)
    return true;
  fail(mk::kRespRequestIndex, common::kAbsentText, request_.n, request_.m);
  return false;
}

// Gives 0 for a point outside the sweep or a list position outside the compiled circuit, so
// callers can ask for a neighbouring point without checking first.
float Evaluation::analysisFreq(int32_t j) const {
  const auto &cc = circuit();
  if (j < 1 || j > cc.nFreq)
    return 0.0f;
  // Both the list position and j count from 1: a list at word 101 has point 1 at word 101 and
  // point 5 at word 105.
  const int32_t pos = cc.freqListPos + j - 1;
  return pos >= 1 && pos <= kCompiledCircuitWords ? cc.at(pos) : 0.0f;
}

// Needs at least one response, since the first circuit index decides the data source; run() turns
// an empty request away before calling it.
bool Evaluation::setUp() {
  const int32_t first = request_.circuit[0];
  instrument_ = first == kInstrumentCircuit;
  for (int32_t i = 1; i < request_.n; ++i)
    if ((request_.circuit[static_cast<size_t>(i)] == kInstrumentCircuit) != instrument_) {
      // Delivered here as an error of its own. failed_ stays clear, so run() returns without
      // adding its closing message.
      common::MsgRptD(mk::kRespMixedVna, common::kSevError, common::kModeDeliver, kMixedText);
      return false;
    }
  if (instrument_) {
    // A count of -1 asks VNAFreq for the number of points; pointFreq() passes a point index to the
    // same routine to get a frequency.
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
    // Paired sweeps need two analysed points per requested frequency: 10 frequencies need 20
    // points. The product with m is formed in 64 bits so that a large request is refused instead
    // of wrapping.
    const int64_t need = static_cast<int64_t>(std::abs(pairOffset_) + 1) * request_.m;
    if (need > pointCount_) {
      common::MsgRptI(mk::kRespTooManyPoints, common::kSevError, common::kModeDeliver, common::kAbsentText,
                      static_cast<int32_t>(std::min<int64_t>(need, INT32_MAX)), pointCount_);
      return false;
    }
    coversAll_ = need == pointCount_;
  }
  // run() flips the toggle before it uses a point of a paired sweep, so this is the opposite of
  // what the first point gets. With offset 1 the first point gets 0 and the second, reported one
  // gets 1; with offset -1 the first point is the reported one. Without pairs nothing flips it and
  // it stays 1.
  if (pairOffset_ == 0 || pairOffset_ == 1 || instrument_)
    gToggle = 1;
  else if (pairOffset_ == -1)
    gToggle = 0;
  probeCount_ = static_cast<int32_t>(std::count_if(request_.code.begin(), request_.code.begin() + request_.n,
                                                   [](int32_t c) { return isProbe(c); }));
  // Responses that skip terminations() still pass terms_ to the matrix conversion, so it must hold
  // usable values before the first point.
  float re = 0.0f, im = 0.0f;
  GetDefTerm(re, im);
  terms_.fill(CplxF(re, im));
  return true;
}

// The frequency of point j that the request's frequency is compared with: the reported point
// of its pair.
float Evaluation::pointFreq(int32_t j) const {
  if (instrument_) {
    int32_t index = j;
    float f = 0.0f;
    // VNAFreq takes its index by reference, hence the local copy of j.
    VNAFreq(index, f);
    return f;
  }
  // Both points of a pair are thus compared by one frequency: with offset 1, point 1 (toggle 0) is
  // judged by the frequency of point 2. When the request covers all points no comparison takes
  // place and the point's own frequency is returned.
  return analysisFreq(coversAll_ || gToggle == 1 ? j : j + pairOffset_);
}

// False when point j, of frequency f, does not belong to the request's frequency k.
bool Evaluation::matchFrequency(int32_t k, float f) {
  float &wanted = request_.freq[static_cast<size_t>(k - 1)];
  if (coversAll_) {
    // Here the request's frequency is an output: the analysed value is written into the caller's
    // array. Of a pair only the reported point writes it.
    if (instrument_ || gToggle == 1)
      wanted = f;
    return true;
  }
  return std::fabs(wanted - f) <= kFreqMatch * std::fabs(f);
}

// Steps through the analysed points and the requested frequencies side by side, both in rising
// order. Each matched point is loaded once and then offered to the whole response list.
void Evaluation::run() {
  // The order matters: shapeOk() must pass before request arrays are indexed, and the test for
  // zero responses must precede setUp(), which reads the first circuit.
  if (!shapeOk() || request_.n == 0 || !setUp()) {
    if (failed_) {
      common::SetRtn("DMGetData");
      common::MsgRptI(mk::kRespFailed, common::kSevError, common::kModeDeliver);
    }
    return;
  }
  auto &ew = common::errorWords();
  // k is the requested frequency, counted from 1. phase is 0 at the first point of a pair, 1 at
  // the second and 2 once both are done.
  int32_t k = 0, phase = 0;
  for (int32_t j = 1; j <= pointCount_ && !stop_; ++j) {
    if (pairOffset_ == 0) {
      ++k;
    } else {
      // Traced for a paired sweep: point 1 has phase 0 and k = 1, point 2 has phase 1 and keeps k
      // = 1, point 3 finds phase 2, resets it to 0 and moves to k = 2.
      if (phase != 1) {
        phase = 0;
        ++k;
      }
      // Flipped for unmatched points too, so the toggle stays in step with the position in the
      // sweep. It must come before pointFreq(), which reads it.
      gToggle = 1 - gToggle;
    }
    if (k > request_.m) // every requested frequency has had its point
      break;
    const float f = pointFreq(j);
    bool matched = matchFrequency(k, f);
    // A requested frequency that the rising sweep has passed without meeting it is given up: its
    // slots stay as they were and the point is offered to the next requested frequency.
    while (!matched && (pairOffset_ == 0 || phase != 1) && k < request_.m &&
           request_.freq[static_cast<size_t>(k - 1)] < f) {
      // With requests at 1, 2 and 3 and analysed points at 1 and 3, the second point finds request
      // 2 already behind it, moves on to request 3 and matches. This is not done at the second
      // point of a pair, which must stay with the request of the first.
      ++k;
      matched = matchFrequency(k, f);
    }
    if (!matched) {
      // Takes back the step made at the top of the loop, so the next point is tried against the
      // same request. The second point of a pair made no such step.
      if (pairOffset_ == 0 || phase != 1)
        --k;
      continue;
    }
    if (!instrument_) {
      // Cleared first so that a nonzero status afterwards can only come from this read.
      ew.status = 0;
      // Brings the stored results of point j back into the compiled circuit, where readStored()
      // finds them. A failed read ends the sweep, but the clean-up after the loop still runs.
      ScrGetPt(j);
      if (ew.status != 0)
        break;
    }
    point_ = j;
    freqIndex_ = k;
    pairPhase_ = phase;
    slotsToSkip_ = 0; // slots of a multi-slot code never reach into the next point
    for (int32_t i = 0; i < request_.n && !stop_; ++i)
      response(i);
    if (pairOffset_ != 0)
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

// Evaluates one entry of the list at the current point: checks its circuit and ports, sets the
// terminations, loads and converts the matrix and passes it to evaluate(). Every rejection returns
// before any output is written, so one bad entry does not disturb the others.
void Evaluation::response(int32_t i) {
  // This list entry only reserves room for the code before it. After a code that fills three
  // slots, the next two entries are passed over here and keep what that code wrote.
  if (slotsToSkip_ > 0) {
    --slotsToSkip_;
    return;
  }
  auto &ew = common::errorWords();
  // evaluate() takes a set flag as a failed conversion, so a flag left by the previous response
  // must not reach this one.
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
    // Applies to each ordinary code of a request that contains a probe code, whatever their order
    // in the list.
    if (probeCount_ > 0 && !probe) {
      // The probe solutions overwrote the point: read it again.
      common::currentElement().ElmTermSel = 0;
      ew.status = 0;
      ScrGetPt(point_);
      if (ew.status != 0) {
        // The stored point is gone and cannot be replaced, so the remaining responses and points
        // are given up too.
        stop_ = true;
        return;
      }
    }
    const auto &table = circuitTable();
    if (circuitIndex_ < 1 || circuitIndex_ > std::min(table.count, kMaxCircuits))
      return fail(mk::kRespNoPorts, common::kAbsentText, circuitIndex_);
    const float kind = table.kinds[static_cast<size_t>(circuitIndex_ - 1)];
    // Accepts port circuits only: 201 means one port and 222 means 22 ports, which fits the matrix
    // dimension of 23.
    if (kind <= 200.0f || kind >= 223.0f)
      return fail(mk::kRespNoPorts, common::kAbsentText, circuitIndex_);
    portCount_ = static_cast<int32_t>(kind - 200.0f);
    const auto &raw = table.names[static_cast<size_t>(circuitIndex_ - 1)];
    name = std::string_view(raw.data(), raw.size()); // trimmed only for the message below
  }
  // The limits on the table kinds already hold for circuits; this check is needed for the port
  // count that comes from the instrument data.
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
  // At the other point of a pair only group delay has work to do. Any other code would overwrite
  // the reported value with one taken at the shifted frequency.
  if (gToggle != 1 && code_ != kCodeGd)
    return;
  // Multi-port matrix elements need no terminations of their own and skip this step; one-ports
  // take it for every code.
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
  // The probe element stands for j, 1 and -j times the source termination's resistance.
  twoPortWork().z[0] = terms_[0];
  common::CurrentElement &e = common::currentElement();
  // Each pass solves the circuit anew and overwrites the stored results of the point, so the
  // wanted element is saved before the next pass. MapCoef later needs all three values together.
  for (int32_t sub = 1; sub <= 3; ++sub) {
    e.ElmTermSel = sub;
    // The solve uses the requested frequency, which can differ from the analysed one within the
    // matching tolerance.
    const float f = request_.freq[static_cast<size_t>(freqIndex_ - 1)];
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
    // Slot 0 belongs to the j termination, slot 1 to the resistive one and slot 2 to the -j one.
    probeValues_[static_cast<size_t>(sub - 1)] = at(portI_, portJ_);
  }
  evaluate(*row);
}

// Starts from the default for all ports and lets the response's records replace single ports. A
// count of 0 therefore means defaults throughout, and of two records for one port the later one
// wins.
bool Evaluation::terminations() {
  float re = 0.0f, im = 0.0f;
  GetDefTerm(re, im);
  terms_.fill(CplxF(re, im));
  const auto s = static_cast<size_t>(responseIndex_);
  const int32_t count = request_.termRef[2 * s], first = request_.termRef[2 * s + 1];
  if (count < 0) {
    fail(mk::kRespRequestIndex, common::kAbsentText, responseIndex_ + 1, count);
    return false;
  }
  // A first record of 5 with a count of 2 visits records 5 and 6. The index runs in 64 bits
  // because first + count may pass the 32-bit range; termination() then refuses the clamped value.
  for (int64_t r = first; r < static_cast<int64_t>(first) + count; ++r)
    if (!termination(static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX))))
      return false;
  return true;
}

// Applies one three-word record. Kind 1 gives the impedance directly as two values, kind 2 names a
// circuit that supplies it.
bool Evaluation::termination(int32_t record) {
  // The smaller of the stated count and what the array really holds, so the single range check
  // below protects both. The value count gets the same treatment.
  const int32_t records =
      std::min(request_.recordCount,
               static_cast<int32_t>(std::min<size_t>(request_.termRecords.size() / 3, INT32_MAX)));
  if (record < 1 || record > records) {
    fail(mk::kRespRequestIndex, common::kAbsentText, responseIndex_ + 1, record);
    return false;
  }
  // Records count from 1: record 2 occupies words 3 to 5.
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
  // Kind 1 reads a real and an imaginary part at v and v + 1, so the second one must be in range
  // as well; kind 2 reads one value.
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
    // Group delay alone tolerates a zero termination, replaced by a tiny resistance so that the
    // later arithmetic has something to divide by.
    z = kGdZeroTerm;
  }
  terms_[static_cast<size_t>(port - 1)] = z;
  return true;
}

// Takes a port's termination from another circuit: either a one-port, with a single value for the
// current results, or a reference termination tabulated per point.
bool Evaluation::circuitTermination(int32_t port, int32_t index) {
  const float word = request_.termValues[static_cast<size_t>(index - 1)];
  const auto &table = circuitTable();
  const int32_t count = std::min(table.count, kMaxCircuits);
  // The circuit number is stored as a float. Its magnitude is tested before the cast because
  // converting an out-of-range float to an integer is undefined; such a value, or a NaN, becomes 0
  // and is refused below.
  const int32_t c = std::fabs(word) < static_cast<float>(kMaxCircuits + 1) ? static_cast<int32_t>(word) : 0;
  if (c < 1 || c > count) {
    fail(mk::kRespRequestIndex, common::kAbsentText, responseIndex_ + 1, c);
    return false;
  }
  const auto kind = static_cast<int32_t>(table.kinds[static_cast<size_t>(c - 1)]);
  const auto pos = static_cast<int32_t>(table.results[static_cast<size_t>(c - 1)]);
  const auto &cc = circuit();
  // Both sources are blocks of three words, a tag followed by a real and an imaginary part, so one
  // check serves both.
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
    // An admittance is turned into an impedance. A zero admittance has no finite inverse, stays
    // zero and is refused below as a zero termination.
    if (static_cast<int32_t>(cc.at(pos)) == kKindY && std::abs(z) != 0.0f)
      z = 1.0f / z;
  } else if (kind == kRefTermKind) {
    // One three-word record per analysed point: point 1 is at pos and point 4 at pos + 9. The
    // clamp below maps a position past the end to one that inside() refuses, so narrowing
    // afterwards loses nothing.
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
  // Unlike the direct values in termination(), a zero from a circuit is refused for group delay
  // too.
  if (std::abs(z) == 0.0f) {
    fail(mk::kRespZeroTermination);
    return false;
  }
  terms_[static_cast<size_t>(port - 1)] = z;
  return true;
}

// Copies the circuit's result block into matrix_: one word for the kind, then real and imaginary
// parts row by row.
bool Evaluation::readStored() {
  const int32_t pos = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(circuitIndex_ - 1)]);
  // A two-port takes 9 words, a kind and four complex values.
  const int32_t words = 2 * portCount_ * portCount_ + 1;
  if (pos < 1 || pos + words - 1 > kCompiledCircuitWords) {
    fail(mk::kCircuitPosition, common::kAbsentText, pos, words);
    return false;
  }
  const auto &cc = circuit();
  storedKind_ = static_cast<int32_t>(cc.at(pos));
  if (portCount_ == 1 && storedKind_ == kStoredOnePortS)
    storedKind_ = kKindZ;
  for (int32_t r = 1; r <= portCount_; ++r)
    for (int32_t c = 1; c <= portCount_; ++c) {
      // For a two-port, element (2, 1) starts at pos + 5. The block is stored by rows and at()
      // stores by columns, so the order changes in this copy.
      const int32_t wpos = pos + 2 * ((r - 1) * portCount_ + (c - 1)) + 1;
      at(r, c) = CplxF(cc.at(wpos), cc.at(wpos + 1));
    }
  return true;
}

// Fills matrix_ with the measured S-parameters at the current point and turns them into
// admittances, so that the rest of the path starts from an admittance matrix as it can with a
// simulated circuit.
void Evaluation::readInstrument() {
  for (int32_t r = 1; r <= portCount_; ++r)
    for (int32_t c = 1; c <= portCount_; ++c) {
      // The data holds all points of one element before the next element, by rows. With 2 ports
      // and 201 points, element (2, 1) at point 5 is number 2 * 201 + 5 = 407.
      const int64_t flat = static_cast<int64_t>((r - 1) * portCount_ + (c - 1)) * pointCount_ + point_;
      float a = 0.0f, b = 0.0f;
      VNAPoint(static_cast<int32_t>(std::min<int64_t>(flat, INT32_MAX)), a, b);
      at(r, c) = CplxF(a, b);
    }
  std::array<CplxF, kMatDim> refs{};
  refs.fill(CplxF(vnaRefZ_));
  int32_t from = kKindS, to = kKindY;
  MatConv(from, to, portCount_, kMatDim, matrix_, refs);
  // The kind handed back by MatConv is taken, not the one requested, so later steps see what the
  // matrix really holds.
  storedKind_ = to;
}

// Copies the leading ports x ports block, column by column, between matrices of leading dimension 23.
void copyBlock(const CplxF *from, CplxF *to, int32_t ports) {
  // Only the leading rows of each column are copied; words beyond the port count are left alone
  // and must not be relied on.
  for (int32_t c = 0; c < ports; ++c)
    std::memcpy(to + c * kMatDim, from + c * kMatDim, sizeof(CplxF) * static_cast<size_t>(ports));
}

// Compares bits and not values: 0 and -0 differ, while a NaN equals an identical NaN. A match
// therefore means that the conversion would start from exactly the same input.
bool sameBlock(const CplxF *a, const CplxF *b, int32_t ports) {
  for (int32_t c = 0; c < ports; ++c)
    if (std::memcmp(a + c * kMatDim, b + c * kMatDim, sizeof(CplxF) * static_cast<size_t>(ports)) != 0)
      return false;
  return true;
}

// Before a conversion, the matrix and terminations it starts from; after a clean one, its result.
void Evaluation::keepConversion(bool done, int32_t kind) {
  // Called on both sides of MatConv, which works in place and so destroys the input that has to be
  // remembered.
  Converted &kept = converted_;
  if (!done) {
    // Invalid until the second call, so a conversion that fails leaves nothing behind that
    // convertAgain() could return.
    kept.valid = false;
    kept.ports = portCount_;
    kept.asked = kind;
    kept.from = storedKind_;
    copyBlock(matrix_.data(), kept.in.data(), portCount_);
    std::copy_n(terms_.begin(), portCount_, kept.refs.begin());
    return;
  }
  kept.delivered = kind;
  copyBlock(matrix_.data(), kept.out.data(), portCount_);
  kept.valid = true;
}

// The kept result when the same matrix, kind and terminations are asked again.
bool Evaluation::convertAgain(int32_t asked) {
  // The cheap comparisons come first and the matrix last. On a match the result replaces matrix_;
  // the error flag needs no change because only clean conversions are kept.
  const Converted &kept = converted_;
  if (!kept.valid || kept.ports != portCount_ || kept.from != storedKind_ || kept.asked != asked ||
      std::memcmp(kept.refs.data(), terms_.data(), sizeof(CplxF) * static_cast<size_t>(portCount_)) != 0 ||
      !sameBlock(kept.in.data(), matrix_.data(), portCount_))
    return false;
  copyBlock(kept.out.data(), matrix_.data(), portCount_);
  deliveredKind_ = kept.delivered;
  return true;
}

// Returns false only when the stored block could not be read. A failed conversion still returns
// true and leaves its flag for evaluate(), which decides whether the code can do without it.
bool Evaluation::loadAndConvert(const ResponseCodeRow &row) {
  auto &ew = common::errorWords();
  if (instrument_)
    readInstrument();
  else if (!readStored())
    return false;
  reduced_ = zFromY_ = false;
  const std::span<const CplxF> refs(terms_.data(), static_cast<size_t>(portCount_));
  // A block already reduced to a single port admittance has no full matrix to convert, so the
  // impedance and admittance codes take it through PortImp.
  if (code_ >= kCodeZin && code_ <= kCodeYout && storedKind_ >= kKindPortReduced) {
    int32_t kind = storedKind_;
    PortImp(code_, kind, portCount_, kMatDim, matrix_, refs);
    deliveredKind_ = kind;
    reduced_ = true;
  } else if (!convertAgain(row.kind)) {
    int32_t from = storedKind_, to = row.kind;
    // A flag may already be set by the conversion in readInstrument(). A result reached with a
    // flag set before or after is not kept.
    const bool clean = ew.ErrFlag == 0;
    keepConversion(false, to);
    MatConv(from, to, portCount_, kMatDim, matrix_, refs);
    deliveredKind_ = to;
    if (clean && ew.ErrFlag == 0)
      keepConversion(true, to);
  }
  // An impedance that cannot be formed is taken from the admittance matrix instead; a port
  // without admittance reads as reduced (element (1, 1) is then 0 for either port).
  if ((code_ == kCodeZin || code_ == kCodeZout) && ew.ErrFlag == 1) {
    // The input codes look at element (1, 1), the output codes at element (2, 2).
    const int32_t p = code_ == kCodeZin ? 1 : 2;
    if (at(p, p) != CplxF(0.0f)) {
      ew.ErrFlag = 0;
      zFromY_ = true;
    } else {
      reduced_ = true;
      at(1, 1) = 0.0f;
    }
  }
  return true;
}

void Evaluation::put(int32_t offset, CplxF v) {
  if (responseIndex_ + offset >= request_.n) // a slot past the response list would belong to the next point
    return;
  // Slots run response by response within a frequency: with 4 responses, frequency 2, response
  // index 1 and offset 1 give slot 4 + 2 = 6.
  const size_t slot = static_cast<size_t>(freqIndex_ - 1) * static_cast<size_t>(request_.n) +
                      static_cast<size_t>(responseIndex_ + offset);
  request_.out1[slot] = v.real();
  request_.out2[slot] = v.imag();
}

// Reads back the current response's first slot, which group delay uses as storage between the two
// points of a pair.
CplxF Evaluation::get() const {
  const size_t slot = static_cast<size_t>(freqIndex_ - 1) * static_cast<size_t>(request_.n) +
                      static_cast<size_t>(responseIndex_);
  return {request_.out1[slot], request_.out2[slot]};
}

// Circle codes come in threes from `first`: centre and radius together in two slots, the centre
// alone, the radius alone. The flag travels as the imaginary part beside the radius. The two-slot
// form must also make the list skip the entry it has filled.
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

// The order of the tests decides the family: group delay, one-port reflection, probe codes and
// then two-port codes. What remains, at any port count, is a plain matrix element.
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
  // The delivered kind is checked as well as the flag, because an element of a matrix of another
  // kind would look valid but mean something else.
  if (flag != 0 || deliveredKind_ != row.kind)
    return fail(mk::kRespConversion);
  // Reached by plain elements and by circuits that do not have two ports.
  put(0, at(portI_, portJ_));
}

void Evaluation::groupDelay() {
  const CplxF current = at(portI_, portJ_);
  // The first point of the pair parks its complex element in the output slot; the second replaces
  // it with the delay.
  if (pairPhase_ == 0)
    return put(0, current);
  const CplxF kept = get();
  // The points of a pair are neighbours in the sweep, so the parked value belongs to point_ - 1.
  const float fNow = analysisFreq(point_), fBefore = analysisFreq(point_ - 1);
  // The reported point goes first in the argument list, whichever of the two was analysed first.
  const float delay =
      gToggle == 1 ? GrpDelay(fNow, current, fBefore, kept) : GrpDelay(fBefore, kept, fNow, current);
  put(0, CplxF(delay, 0.0f));
}

void Evaluation::sameSide() {
  const CplxF v = at(portI_, portI_);
  const float mag = std::abs(v);
  if (code_ == kCodeRho)
    return put(0, v);
  if (code_ == kCodeRtl)
    return put(0, CplxF(mag, 0.0f));
  // A magnitude of 0.5 gives 1.5 / 0.5 = 3. Exactly 1 would divide by zero and gets the
  // stand-for-infinity constant; above 1 the absolute value keeps the result positive, so 3 gives
  // 4 / 2 = 2.
  put(0, CplxF(mag == 1.0f ? kVSWRInfinite : std::fabs((1.0f + mag) / (1.0f - mag)), 0.0f));
}

// Turns the three probe solutions into the coefficients of a bilinear map from the termination to
// the response, then gives the coefficients themselves or the image of a point or of a line of
// constant real or imaginary part.
void Evaluation::probeMap() {
  CplxF a, b, c, bp, cp;
  MapCoef(probeValues_, a, b, c, bp, cp);
  const auto s = static_cast<size_t>(responseIndex_);
  // param3 packs its options as decimal digits: thousands ask for the full circle, hundreds for
  // impedance, tens for the reciprocal, and units select the locus. 1112 thus means full,
  // impedance, reciprocal and locus 2. Adding 0.5 rounds a positive value, and the clamp keeps
  // large ones within the integer range.
  const double word = std::clamp(static_cast<double>(request_.param3[s]) + 0.5, -1e6, 1e6);
  auto p = static_cast<int32_t>(word);
  const bool full = p >= 1000;
  if (full)
    p -= 1000;
  const bool impedance = p >= 100;
  if (impedance)
    p -= 100;
  if (p >= 10) {
    p -= 10;
    // Done before the coefficient codes return, so those codes deliver the coefficients of the
    // reciprocal as well.
    MapRecip(a, b, c, bp, cp);
  }
  if (code_ == kCodeMapC)
    return put(0, c);
  if (code_ == kCodeMapA)
    return put(0, a);
  if (code_ == kCodeMapB)
    return put(0, b);
  const CplxF z1 = terms_[0];
  CplxF y0 = z1;
  // In the admittance case both the coefficients and the normalising value change together; mixing
  // the two sets would give a wrong image.
  if (!impedance) {
    b = bp;
    c = cp;
    y0 = inverse(z1);
  }
  CplxF centre;
  float radius = 0.0f, arc0 = 0.0f, arc1 = kTwoPiF;
  // Constant real part. With c = 1 and a normalised part t = 1, d is 2, the centre is a + b / 2
  // and the radius |b| / 2. The arc keeps its initial full turn.
  if (p == 2) {
    if (std::fabs(request_.param1[s]) < kSmall)
      request_.param1[s] = kSmall;
    const float t = quotient(CplxF(request_.param1[s]), y0).real();
    float d = c.real() + t;
    if (std::fabs(d) <= kMinMapDen)
      d = kMinMapDen;
    centre = a + b * t / d;
    // Constant imaginary part, taken from param2 and normalised by the real part of y0, which is
    // replaced when zero.
    radius = std::fabs(c.real() / d) * std::abs(b);
  } else if (p == 1) {
    if (std::fabs(request_.param2[s]) < kSmall)
      request_.param2[s] = kSmall;
    const float re = y0.real() == 0.0f ? kTiny : y0.real();
    const float t = request_.param2[s] / re;
    float d = c.imag() + t;
    if (std::fabs(d) <= kMinMapDen)
      d = kMinMapDen;
    const CplxF v = c.real() * b / d;
    radius = std::abs(v);
    // The centre lies at distance |v| from a + b, so each of these circles passes through that
    // point, the image of an infinite termination.
    centre = a + b + CplxF(0.0f, 1.0f) * v;
    if (!full) {
      const CplxF toEnd = a + b - centre, toStart = a - centre;
      const float a1 = SafeAtan2(toEnd.imag(), toEnd.real()), a2 = SafeAtan2(toStart.imag(), toStart.real());
      // fmod keeps the sign of its first operand; adding a full turn first brings a negative angle
      // into 0 to two pi.
      float th1 = std::fmod(a1 + kTwoPiF, kTwoPiF);
      const float th2 = std::fmod(2.0f * (a2 - th1 + kTwoPiF) + th1, kTwoPiF);
      bool forward = std::sin(th1 - a2) >= 0.0f;
      if (c.real() < 0.0f) {
        th1 = kTwoPiF - th1;
        forward = !forward;
      }
      // The two ends swap places according to the direction found above, so the pair always runs
      // from arc0 to arc1.
      arc0 = forward ? th2 : th1;
      arc1 = forward ? th1 : th2;
    }
  } else {
    // A single point: radius stays 0 and the centre slot carries the mapped value. A t equal to
    // the conjugate of c gives exactly a.
    const CplxF t = quotient(CplxF(request_.param1[s], request_.param2[s]), y0);
    centre = a + b * quotient(t - std::conj(c), t + c);
  }
  switch (code_) {
  case kCodeMaps:
    put(0, centre);
    put(1, CplxF(radius, 0.0f));
    put(2, CplxF(arc0, arc1));
    // The centre, radius and arc have used this entry and the two after it.
    slotsToSkip_ = 2;
    break;
  case kCodeMapsCentre:
    put(0, centre);
    break;
  case kCodeMapsRadius:
    put(0, CplxF(radius, 0.0f));
    break;
  default:
    put(0, CplxF(arc0, arc1));
    break;
  }
}

void Evaluation::twoPort() {
  if (code_ >= kCodeZin && code_ <= kCodeYout)
    return portImmittance();
  // Fills the shared two-port work area, row by row. The noise, gain and stability routines called
  // without a matrix argument take their input from it, so it has to be complete before any of
  // them runs.
  auto &work = twoPortWork();
  work.N = 2;
  work.z[0] = terms_[0];
  work.z[1] = terms_[1];
  work.m[0] = at(1, 1);
  work.m[1] = at(1, 2);
  work.m[2] = at(2, 1);
  work.m[3] = at(2, 2);
  if (isNoise(code_))
    return noise();
  if (code_ >= kCodeRcs && code_ <= kCodeRclRadius) {
    // The polar list is prepared from the work area before RhoCir is called.
    polar();
    const int32_t side = code_ < kCodeRcl ? 1 : -1;
    CplxF centre;
    float radius = 0.0f;
    RhoCir(side, request_.param1[static_cast<size_t>(responseIndex_)], centre, radius);
    return circle(side > 0 ? kCodeRcs : kCodeRcl, centre, radius);
  }
  if (code_ == kCodeVgio || code_ == kCodeVgsl || code_ == kCodeVgin)
    return voltageGain();
  if (isStability(code_))
    return stability();
  // A code that has a table row but belongs to none of the two-port families ends here.
  fail(mk::kRespNoEvaluation);
}

// Impedance or admittance seen at one port with the other port terminated.
void Evaluation::portImmittance() {
  const CplxF m11 = at(1, 1), m12 = at(1, 2), m21 = at(2, 1), m22 = at(2, 2);
  if (reduced_) {
    // The reduced element is an admittance, so the impedance codes invert it; one too small to
    // invert is given as 1e18.
    if (code_ <= kCodeZout)
      return put(0, std::abs(m11) <= kSmall ? CplxF(kLarge, 0.0f) : 1.0f / m11);
    return put(0, m11);
  }
  const bool input = code_ == kCodeZin || code_ == kCodeYin;
  const CplxF zt = input ? terms_[1] : terms_[0];
  // The termination is expressed in the matrix's own terms, impedance for the Z codes and
  // admittance for the Y codes, so that the sum with m11 or m22 is meaningful.
  const CplxF t = code_ <= kCodeZout ? zt : inverse(zt);
  const CplxF det = m11 * m22 - m12 * m21;
  // The first form is the input impedance written in admittances, for circuits whose impedance
  // matrix does not exist. With y11 = y22 = 0.02, no coupling and a 50 ohm load it gives 2 / 0.04
  // = 50, the same as 1 / y11.
  if (input)
    return put(0, code_ == kCodeZin && zFromY_ ? quotient(1.0f + t * m22, m11 + t * det)
                                               : m11 - quotient(m12 * m21, m22 + t));
  put(0, code_ == kCodeZout && zFromY_ ? quotient(1.0f + t * m11, m22 + t * det)
                                       : m22 - quotient(m12 * m21, m11 + t));
}

void Evaluation::noise() {
  auto &ew = common::errorWords();
  const auto &sw = noiseSwitches();
  // Instrument data brings no noise results, and both noise switches must be on.
  if (instrument_ || sw.first == 0 || sw.second == 0)
    return fail(mk::kRespNoEvaluation);
  const CplxF z1 = terms_[0];
  float rn = 0.0f, gopt = 0.0f, bopt = 0.0f, fmin = 0.0f, f = 0.0f;
  const auto pos = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(circuitIndex_ - 1)]);
  ClcNoi(rn, gopt, bopt, fmin, z1, f, pos);
  if (ew.ErrFlag != 0 || ew.status != 0) {
    // ClcNoi has said why; the response is left out.
    ew.ErrFlag = 0;
    ew.status = 0;
    ew.detail = 0;
    return;
  }
  const CplxF yopt(gopt, bopt);
  // Relative to the source resistance, with a floor under it so that a purely reactive source does
  // not divide by zero.
  const float rnRel = rn / std::max(z1.real(), kMinRe);
  // Reflection of the optimum source against the source termination: an optimum of 0.01 with 50
  // ohms gives (100 - 50) / (100 + 50) = 1/3. A vanishing admittance is an open, which reflects
  // fully.
  const CplxF gammaOpt =
      std::abs(yopt) <= kTinyYopt ? CplxF(1.0f, 0.0f) : quotient(1.0f / yopt - z1, 1.0f / yopt + z1);
  switch (code_) {
  case kCodeFmin:
    return put(0, CplxF(fmin, 0.0f));
  case kCodeNf:
    return put(0, CplxF(f, 0.0f));
  case kCodeNt:
    // Converts the noise factor to a temperature: a factor of 2 gives 290.
    return put(0, CplxF((f - 1.0f) * kRoomTemp, 0.0f));
  case kCodeRn:
    return put(0, CplxF(rnRel, 0.0f));
  case kCodeRnu:
    return put(0, CplxF(rn, 0.0f));
  case kCodeGopt:
    return put(0, gammaOpt);
  case kCodeYopt:
    return put(0, yopt);
  case kCodeZopt:
    return put(0, std::abs(yopt) <= 0.0f ? CplxF(kHuge, kHuge) : 1.0f / yopt);
  case kCodeGfmn: {
    const auto &w = twoPortWork();
    const CplxF r = gammaOpt;
    CplxF a = 1.0f - r * w.m[0];
    if (a != CplxF(0.0f))
      a = 1.0f / a;
    // Reflection at the output with the optimum source connected. The available gain below is
    // formed with it.
    const CplxF g2 = w.m[3] + a * r * w.m[1] * w.m[2];
    const float den = 1.0f - std::norm(g2);
    const float ga = den == 0.0f ? 0.0f : (1.0f - std::norm(r)) * std::norm(a) * std::norm(w.m[2]) / den;
    // Decibels only for a positive gain; zero or a negative value has no logarithm and is put as
    // it is.
    return put(0, CplxF(ga > 0.0f ? 10.0f * std::log10(ga) : ga, 0.0f));
  }
  default: {
    float cx = 0.0f, cy = 0.0f, radius = 0.0f;
    // Circle of constant noise figure for the figure in param1. isNoise() lets no codes but these
    // reach the default case.
    NoiseCir(request_.param1[static_cast<size_t>(responseIndex_)], fmin, gammaOpt, rnRel, cx, cy, radius);
    return circle(kCodeNc, CplxF(cx, cy), radius);
  }
  }
}

void Evaluation::voltageGain() {
  const CplxF z1 = terms_[0], z2 = terms_[1];
  const CplxF m11 = at(1, 1), m12 = at(1, 2), m21 = at(2, 1), m22 = at(2, 2);
  // A zero load impedance is read as a very large admittance, so the formulas below hold for a
  // short as well.
  const CplxF yl = z2 == CplxF(0.0f) ? CplxF(kLarge, 0.0f) : 1.0f / z2;
  CplxF vgio, vgsl;
  if (deliveredKind_ == kKindY) {
    CplxF a = yl + m22;
    // a / d is the input impedance with the load connected; a zero determinant would make it
    // infinite and is replaced by a small value here.
    const CplxF d = m11 * a - m12 * m21;
    const CplxF zin = d == CplxF(0.0f) ? CplxF(kSmall, 0.0f) : a / d;
    if (a == CplxF(0.0f))
      a = kSmall;
    vgio = -m21 / a;
    CplxF b = z1 + zin;
    if (b == CplxF(0.0f))
      b = kSmall;
    // The voltage gain from the input node, multiplied by the divider that the source and input
    // impedances form.
    vgsl = zin * vgio / b;
  } else if (deliveredKind_ == kKindPortReduced || deliveredKind_ == kKindPortReduced + 1) {
    // Input and output are one node: the load voltage is the input voltage.
    vgio = 1.0f;
    vgsl = quotient(1.0f, z1 * m11 + 1.0f);
  } else {
    return fail(mk::kRespConversion);
  }
  if (code_ == kCodeVgio)
    return put(0, vgio);
  if (code_ == kCodeVgsl)
    return put(0, vgsl);
  // Relative to the source connected straight to the load, whose voltage is 1 / (1 + z1 * yl).
  // With equal source and load resistances the factor is 2, so a vgsl of 0.5 becomes 1.
  put(0, (1.0f + z1 * yl) * vgsl);
}

void Evaluation::polar() {
  // An array of std::complex<float> may be read as alternating real and imaginary floats; the four
  // elements make the eight values.
  const auto *values = reinterpret_cast<const float *>(twoPortWork().m.data());
  int32_t position = 1;
  common::CPolarList(std::span<const float, 8>(values, 8), position, 4);
}

// Computes the stability figures of the S-parameters in the work area once and then picks, or
// builds on, the one the code asks for.
void Evaluation::stability() {
  polar();
  float k = 0.0f, d2 = 0.0f, b1 = 0.0f, b2 = 0.0f, mag = 0.0f, msg = 0.0f;
  CplxF delta, c1, c2, gms, gml;
  int32_t caseCode = 0;
  StabGain(k, delta, d2, b1, b2, c1, c2, mag, msg, gms, gml, caseCode);
  const auto &w = twoPortWork();
  const CplxF s11 = w.m[0], s12 = w.m[1], s21 = w.m[2], s22 = w.m[3];
  const CplxF z1 = terms_[0], z2 = terms_[1];
  const auto s = static_cast<size_t>(responseIndex_);
  const float g = request_.param1[s];
  const CplxF point(request_.param2[s], request_.param3[s]);
  // Turns a reflection against zt into an admittance or impedance: gm = 1/3 against 50 gives 0.01
  // or 100. The tiny replacements cover gm = -1 and gm = 1, where the admittance or the impedance
  // would be infinite.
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
  case kCodeK:
    return put(0, CplxF(k, 0.0f));
  case kCodeBi:
    return put(0, CplxF(b1, 0.0f));
  case kCodeMsg:
    return put(0, CplxF(msg, 0.0f));
  case kCodeGmax:
    // The matched gain exists only for some of the cases StabGain distinguishes; in the others the
    // maximum stable gain is given.
    return put(0, CplxF(caseCode == 2 || caseCode == 5 || caseCode == 6 ? mag : msg, 0.0f));
  case kCodeGms:
    return put(0, gms);
  case kCodeGml:
    return put(0, gml);
  case kCodeUpg: {
    // Without reverse transmission the ratio below cannot be formed, and the matched gain is used.
    if (s12 == CplxF(0.0f))
      return put(0, CplxF(mag, 0.0f));
    const CplxF u = s21 / s12;
    float d = std::abs(u) * k - u.real();
    if (d == 0.0f)
      d = kTinyU;
    // With s21 / s12 = 3 and k = 2 this gives 4 / (2 * 3) = 0.67.
    return put(0, CplxF(std::norm(u - 1.0f) / (2.0f * d), 0.0f));
  }
  case kCodeGa:
    return put(0, CplxF(GainGA(), 0.0f));
  case kCodeGp:
    return put(0, CplxF(GainGP(), 0.0f));
  case kCodeGt:
    return put(0, CplxF(GainGT(), 0.0f));
  case kCodeYms:
  case kCodeZms:
    return put(0, match(z1, gms, code_ == kCodeZms));
  case kCodeYml:
  case kCodeZml:
    return put(0, match(z2, gml, code_ == kCodeZml));
  default:
    break;
  }
  if (code_ >= kCodeKcs && code_ <= kCodeKclr) {
    const bool source = code_ < kCodeKcl;
    const float m2 = std::norm(source ? s11 : s22);
    const float d = m2 - d2;
    // When the squared reflection equals d2 the circle degenerates into a line; a huge factor
    // stands for the infinite one.
    const float r = std::fabs(d) < kTiny ? kHuge : 1.0f / d;
    const CplxF rc = r * (source ? c1 : c2);
    const float radius = std::fabs(r) * std::abs(s12) * std::abs(s21);
    // The flag tells which of the squared reflection and d2 is larger: 1 when the reflection is
    // the smaller, -1 otherwise.
    return circle(source ? kCodeKcs : kCodeKcl, std::conj(rc), radius, m2 < d2 ? 1.0f : -1.0f);
  }
  // Gain circles: side -1 the operating gain in the load plane, +1 the available gain in the
  // source plane; the other families map them or a point of them through the two-port.
  const int32_t side = (code_ == kCodeRhos || (code_ >= kCodeGpcs && code_ <= kCodeGpclRadius) ||
                        (code_ >= kCodeMcs && code_ <= kCodeMcsRadius))
                           ? -1
                           : 1;
  float cx = 0.0f, cy = 0.0f, radius = 0.0f;
  GainCir(side, k, d2, c1, c2, g, cx, cy, radius);
  const CplxF centre(cx, cy);
  // These circles are wanted in the plane where GainCir forms them, so they need no mapping.
  if ((code_ >= kCodeGpcl && code_ <= kCodeGpclRadius) || (code_ >= kCodeGacs && code_ <= kCodeGacsRadius))
    return circle(code_ >= kCodeGacs ? kCodeGacs : kCodeGpcl, centre, radius);
  if ((code_ >= kCodeGpcs && code_ <= kCodeGpcsRadius) || (code_ >= kCodeGacl && code_ <= kCodeGaclRadius)) {
    CplxF image;
    float imageRadius = 0.0f;
    MapCir(side, centre, radius, delta, image, imageRadius);
    return circle(code_ >= kCodeGacl ? kCodeGacl : kCodeGpcs, image, imageRadius);
  }
  float px = 0.0f, py = 0.0f, mx = 0.0f, my = 0.0f, mr = 0.0f;
  // The remaining codes share this call: the two rho codes take the mapped point, the others the
  // mapped circle.
  CirPtRfl(delta, side, cx, cy, radius, point.real(), point.imag(), request_.param4[s], px, py, mx, my, mr);
  if (code_ == kCodeRhos || code_ == kCodeRhol)
    return put(0, CplxF(px, py));
  circle(code_ >= kCodeMcl ? kCodeMcl : kCodeMcs, CplxF(mx, my), mr);
}

} // namespace

// Returns 0 whatever happens and leaves status alone; trouble is passed on through the error
// report. The walk is used to solve the circuit again for the probe codes.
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
  // The evaluation refers to r, which lives until this statement has finished.
  Evaluation(r, walk).run();
  return 0;
}

// The same request with the production circuit walk.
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
