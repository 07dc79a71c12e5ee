// The accessors of the nonlinear records of the compiled circuit: the analysis type and tone
// records of the frequency block, the sources (NEXC), outputs (NOUT), goals (NOPT) and start values
// (NVAR), and the bias and user-defined device elements. They are the only readers of those
// records: every position they derive is checked against the array before a word is read, and an
// entry number that does not exist is reported with its key. All are read-only on the compiled
// circuit; the element accessors move the element walk's current element. Every status is set to
// 0 first and is -1 after a failure (reported, the outputs written before it kept).
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/solver/user_devices.h"

namespace qjeng {

// Record codes of the nonlinear blocks (the goals' kRecGoals with the blocks); tone c's record is
// kRecToneBase + 10 c.
inline constexpr int32_t kRecAnalysisType = 2001;
inline constexpr int32_t kRecToneBase = 2000;
inline constexpr int32_t kRecSources = 2100;
inline constexpr int32_t kRecStartValues = 2200;
inline constexpr int32_t kRecOutputs = 2300;
// A record number of a source's trailing words outside 1..kMaxRecordNumber reads as -1.
inline constexpr int32_t kMaxRecordNumber = 50000;
inline constexpr int32_t kNoRecord = -1;

// The output kind of quantity j = (code + 1) / 2 of a stored response code 1..48 (the kinds of the
// output-quantity table).
inline constexpr std::array<int32_t, 24> RespKindMap{5,  6,  1,  2,  3,  4,  7,  8,  9,  10, 11, 12,
                                                     28, 27, 26, 29, 30, 31, 32, 33, 34, 35, 36, 37};
// The kind (0 for a code outside 1..48) and the unit code (1 plain for odd codes, 2 "db" for even).
void RespKind(int32_t code, int32_t &kind, int32_t &unit);

// --- the frequency block
// The type code of record 2001 (0 without it).
double GetAnaType();
// The harmonic orders of record 2001 by its type; all 0 for another type or without the record.
void GetAnaOrders(int32_t &NH, int32_t &NO, int32_t &NB, int32_t &MAXOR);
// Tone 1, 2 or (any other number) 3: its value list. Without the record: count 0.
void GetToneSwp(int32_t tone, double &first, double &last, int32_t &count, int32_t &sweepKind,
                int32_t &position);
// The tone frequencies the analysis uses (f1 the oscillator's geometric mean under OSCFLAG); status
// -1 without message when a record it needs is absent.
void GetToneFreq(std::span<double, 3> f, int32_t &status);
// flags[0..n-1]: -1 for a tone given relative to f1 (a deviation tone), else 0.
void GetToneKinds(std::span<int32_t> flags, int32_t n, int32_t &status);

// --- sources
// Source i: an entry of record 2100, or beyond its entries bias element i - C as a DC-line source.
struct NexcSource {
  int32_t kind = 0; // 5: an entry without a level (nothing else written)
  int32_t port = 0;
  LineIndices k{};
  int32_t valueKind = 0; // 1 fixed, 2 or 3 swept list, -1 or -2 optimised
  double value = 0.0, lower = 0.0, upper = 0.0;
  double phase = 0.0;
  int32_t count = 0;
  int32_t unitKind = 0; // 1 voltage, 2 watts, 3 dBm, 4 current
  double duty = 0.0;
  int32_t offsetMode = 0;
  double offsetValue = 0.0;
  int32_t position = 0; // of the value list
  int32_t recordNumber = kNoRecord;
};
void GetNexcSrc(int32_t i, NexcSource &src, int32_t &status);

// --- terminations: the outer ports' terminations into the source-port table (hbPorts()); with
// OPTIMFLAG the goal block's, compared with the output block's (warning 1197 per differing port).
void GetPortTerm(int32_t &status);
// Termination of port c; 50 + j0 without the record.
void GetNOutTerm(int32_t c, std::complex<double> &z, int32_t &status);
void GetNOptTerm(int32_t c, std::complex<double> &z, int32_t &status);

// --- outputs and goals
struct NlResponse {
  int32_t kind = 0;
  int32_t port = 0;
  LineIndices k{};
  int32_t port2 = 0;
  LineIndices kb{};
  int32_t unit = 0;
};
void GetNumNOut(int32_t &count);
void GetNOut(int32_t i, NlResponse &out, int32_t &status);
void GetNumNOpt(int32_t &count);
// Goal g: its item count and the position q of its node (0 without the record).
void GetNOpt(int32_t g, int32_t &items, int32_t &q, int32_t &status);
// Item i of the goal at q: 1 condition, 2 response.
void GetNOptItem(int32_t q, int32_t i, int32_t &type, int32_t &status);
struct NoptCondition {
  int32_t kind = 0;
  int32_t index = 0;
  int32_t multiplier = 0;
  std::array<int32_t, 3> c{};
  double lower = 0.0, upper = 0.0;
};
void GetNOptVal(int32_t q, int32_t i, NoptCondition &cond, int32_t &status);
struct NoptResponse {
  NlResponse response;
  std::array<double, 2> goal{};
  int32_t goalType = 0;
  double weight = 0.0;
};
// q = 0: the i-th response item of goal 1 (conditions skipped); else item i of the goal at q.
void GetNOptResp(int32_t q, int32_t i, NoptResponse &r, int32_t &status);

// --- start values (NVAR)
int32_t GetNumNVar();
void GetNVar(int32_t i, int32_t &device, int32_t &position, int32_t &subCount);
struct NvarValue {
  int32_t v = 0;
  LineIndices k{};
  double value = 0.0, further1 = 0.0, further2 = 0.0;
};
void GetNVarVal(int32_t e, int32_t j, NvarValue &val, int32_t &status);
// Status -1 (no message) when an earlier sub-entry of the entry at e has the same (v, k1, k2, k3).
void DupSrcHrm(int32_t e, int32_t j, int32_t v, int32_t k1, int32_t k2, int32_t k3, int32_t &status);

// --- user-defined device elements (UsrDev: user_devices.h)
void GetUsrDev(int32_t k, UsrDev &dev, int32_t &status);

// W(position + offset) as a real; 0 (reported) outside the array.
double GetCktVal(int32_t position, int32_t offset);

// The name of the current circuit, blank-padded.
void GetCktName(std::span<char, kPortNameChars> text);

} // namespace qjeng
