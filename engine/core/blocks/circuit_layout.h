// The layout of the compiled circuit, named once: the analysis kind of a load, the geometry of the
// block directory, the record codes the element walk meets and the markers of entries that name a
// model, with typed readers of the integer words. Every reader and writer of the compiled circuit
// speaks of its words through these names.
#pragma once

#include <cstdint>

#include "engine/core/blocks/circuit_blocks.h"
#include "qjeng.h" // AnalysisKind: kAnalysisNone, kAnalysisLinear, kAnalysisNonlinear

namespace qjeng {

// --- kind words: a kind above one analysis kind's value belongs to that analysis alone (1001 ...
// linear, 2001 ... nonlinear); the remainder after this step is the kind itself.
inline constexpr int32_t kAnalysisKindStep = kAnalysisLinear;

// --- the block directory: pairs (code, start) in segments of 50 words chained from words 1 to 50;
// words 49 and 50 of a segment hold 0 and the start of the next segment.
inline constexpr int32_t kDirSegmentWords = 50; // words of one directory segment
inline constexpr int32_t kDirPairWords = 48;    // words of a segment that hold block pairs

// --- record codes of the element walk (the type word of a record)
inline constexpr int32_t kElementTypeLast = 200;  // 1..200: an element of that type
inline constexpr int32_t kBlockRecordBase = 200;  // a circuit block of n ports: 200 + n
inline constexpr int32_t kBlockRecordFirst = 201; // one port
inline constexpr int32_t kBlockRecordLast = 223;  // 23 ports, the most a port matrix holds
inline constexpr int32_t kBlockRefBase = 224;     // a reference to a stored block of n ports: 224 + n
inline constexpr int32_t kBlockRefFirst = 225;    // one port
inline constexpr int32_t kBlockRefLast = 247;     // 23 ports
inline constexpr int32_t kStateRecordBase = 248;  // a state element of n node pairs: 248 + n
inline constexpr int32_t kStateRecordLast = 271;  // 23 node pairs
// A state element's record ends 248 + n, the variant word, the state entry (marker, value) and
// its table reference (code word, link word): the word 248 + n lies this far before the link.
inline constexpr int32_t kStatePortWordBack = 5;
inline constexpr int32_t kMarkedRecord = 5000;   // added to a block record marked for its devices
inline constexpr int32_t kRecordTypeLimit = 999; // a record type above this is not a record

// Element types the linear solve passes over in some loads.
inline constexpr int32_t kTypeBias = 21;    // "bias": a bias element
inline constexpr int32_t kTypeIprb = 85;    // "iprb": a current probe
inline constexpr int32_t kTypeVprb = 86;    // "vprb": a voltage probe
inline constexpr int32_t kTypeOscPtr = 107; // "oscptr": the oscillator probe

// Requests for a matching network, which the synthesis serves.
inline constexpr int32_t kTypeImn = 49; // "imn": an input matching network
inline constexpr int32_t kTypeOmn = 50; // "omn": an output matching network

// Type words of the element walk: what a caller sets to start a walk from the beginning (with
// the position words zeroed), and what the walk gives past the end of the circuit.
inline constexpr int32_t kWalkRestart = -998;
inline constexpr int32_t kWalkEnd = -999;

inline constexpr bool IsBlockRecord(int32_t type) {
  return type >= kBlockRecordFirst && type <= kBlockRecordLast;
}
inline constexpr bool IsBlockRef(int32_t type) { return type >= kBlockRefFirst && type <= kBlockRefLast; }
inline constexpr bool IsStateRecord(int32_t type) {
  return type >= kStateRecordBase && type <= kStateRecordLast;
}
inline constexpr bool IsMarkedRecord(int32_t type) { return type > kMarkedRecord; }

// --- markers of the entries of a parameter list
inline constexpr int32_t kModelMarker = 50; // the entry names a model (".model" card or library)

// The analysis kind of the loaded circuit.
inline bool NonlinearLoad() { return circuit().AnalysisKind == kAnalysisNonlinear; }
inline bool LinearLoad() { return circuit().AnalysisKind == kAnalysisLinear; }

} // namespace qjeng
