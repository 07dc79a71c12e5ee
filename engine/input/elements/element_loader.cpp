// The element loader: NxtElm walks the blocks of the directory and loads each record into the
// current element, decoding every parameter marker so that variables, equations of the frequency
// and models take effect at each load; GetTAmbient and StateCkt complete it.
#include "engine/input/elements/element_loader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/numeric/round_word.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/input/block_readers.h"
#include "engine/input/elements/block_order.h"
#include "engine/input/elements/element_reader.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kMaxModelMisses = 5;
constexpr int32_t kStateCktType = 110;

// The load failed on the record: the key names the position; the error flag is set.
void Fail(int32_t key, int32_t position) {
  common::errorWords().code = key;
  common::currentElement().ElmErr = key;
  common::SetRtn("NxtElm");
  common::MsgRptI(key, common::kSevError, common::kModeDeliverNamed, common::kAbsentText, position);
  common::SetErrFlag(1);
}

// The walk reads every word of every record at every point through these two: inlined.
[[gnu::always_inline]] inline float Word(int32_t pos) {
  return InCompiledCircuit(pos) ? circuit().at(pos) : 0.0f;
}

using common::RoundWord;
[[gnu::always_inline]] inline int32_t IWord(int32_t pos) { return RoundWord(Word(pos)); }

void SetPar(int32_t k, float v) {
  auto &par = common::currentElement().ElmPar;
  if (k >= 1 && k <= static_cast<int32_t>(par.size()))
    par[static_cast<size_t>(k - 1)] = v;
}

// Decodes the entry at q into slot k; the words the entry takes, 0 when the load must end.
int32_t Decode(int32_t q, int32_t k, int32_t variant, int32_t &stateSlot, int32_t &type) {
  common::CurrentElement &e = common::currentElement();
  const float markerWord = Word(q);
  const float value = Word(q + 1);
  // The expression marker is the word whose four characters spell $$$$: its bits are tested
  // first, as most entries are plain numbered markers.
  constexpr uint32_t kExpressionBits = 0x24242424u;
  if (std::bit_cast<uint32_t>(markerWord) == kExpressionBits && IsCodeWord(markerWord, "$$$$")) {
    double v = 0.0;
    EvalExpr(e.ElmFreq, circuit().words, IWord(q + 1), v);
    SetPar(k, static_cast<float>(v));
    return 2;
  }
  const int32_t marker = RoundWord(markerWord);
  auto at = [&](int32_t pos) -> bool {
    if (InCompiledCircuit(pos))
      return true;
    Fail(mk::kPositionOutside, pos);
    return false;
  };
  switch (marker) {
  case 3:
    if (!at(IWord(q + 1)))
      return 0;
    SetPar(k, Word(IWord(q + 1)));
    return 2;
  case 6: {
    if (!at(IWord(q + 1)))
      return 0;
    double v = 0.0;
    EvalExpr(e.ElmFreq, circuit().words, IWord(q + 1), v);
    SetPar(k, static_cast<float>(v));
    return 2;
  }
  case 2:
  case 16:
    SetPar(k, Word(q + 2));
    return 4;
  case 17:
    SetPar(k, value);
    return 3;
  case 4:
  case 27:
    if (!at(IWord(q + 2)))
      return 0;
    SetPar(k, Word(IWord(q + 2)));
    return 4;
  case 15: {
    const int32_t r = IWord(q + 1);
    if (!at(r))
      return 0;
    const int32_t m = IWord(r);
    if (m != 2 && m != 16 && m != 17) {
      Fail(mk::kRecordUnreadable, q);
      return 0;
    }
    SetPar(k, Word(r + (m == 17 ? 1 : 2)));
    return 2;
  }
  case 14:
    e.ElmDataSel = static_cast<float>(variant);
    SetPar(k, value);
    return 2;
  case 5:
    e.ElmDataSel = static_cast<float>(variant);
    SetPar(k, value);
    return 2;
  default:
    break;
  }
  if (IsBlockRef(marker)) {
    e.ElmDataSel = static_cast<float>(variant);
    SetPar(k, value);
  } else if (marker > kStateRecordBase && marker <= kStateRecordLast) {
    // A reference to a stored block of a state element: the block reference's code, shifted.
    e.ElmDataSel = static_cast<float>(variant);
    type = marker - (kStateRecordBase - kBlockRefBase);
    stateSlot = k;
    SetPar(k, value);
  } else {
    SetPar(k, value);
  }
  return 2;
}

// The number of parameters of the element's list.
int32_t ParamCount(int32_t type, int32_t variant) {
  const ElementTypeTable &t = elementTypes();
  if (type < 1 || type > t.TypeCount)
    return 0;
  const auto ti = static_cast<size_t>(type);
  const auto n = static_cast<int32_t>(t.VariantNum[ti]);
  if (n == 0)
    return 0;
  const int32_t v = static_cast<int32_t>(t.FirstVariant[ti]) + (n < 0 ? std::max(variant, 1) - 1 : 0);
  if (v < 1 || v > kMaxVariants)
    return 0;
  return static_cast<int32_t>(t.VarParCount[static_cast<size_t>(v)]);
}

std::string ListName(int32_t type, int32_t variant, int32_t i) {
  const ElementTypeTable &t = elementTypes();
  const auto ti = static_cast<size_t>(type);
  const auto n = static_cast<int32_t>(t.VariantNum[ti]);
  const int32_t v = static_cast<int32_t>(t.FirstVariant[ti]) + (n < 0 ? std::max(variant, 1) - 1 : 0);
  const int32_t p = static_cast<int32_t>(t.VarFirstPar[static_cast<size_t>(v)]) + i;
  if (v < 1 || v > kMaxVariants || p < 1 || p > kMaxParams)
    return {};
  const auto &name = t.ParName[static_cast<size_t>(p)];
  return std::string(common::trimmedRight(std::string_view(name.data(), name.size())));
}

// The entries of an element with a model reference: the model's values, then the line's own.
bool MergeModel(int32_t q, int32_t first, int32_t type, int32_t variant, bool own, int32_t count) {
  const CircuitTable &ct = circuitTable();
  int32_t modelEntry = 0;
  for (int32_t i = 0, w = q; i < count; ++i, w += IWord(w) == 2 || IWord(w) == 16 ? 4 : 2)
    if (IWord(w) == 50)
      modelEntry = IWord(w + 1);
  if (modelEntry < 1 || modelEntry > std::min(ct.count, kMaxCircuits)) {
    Fail(mk::kNoModelEntry, q);
    common::MsgRptI(mk::kStepAbandoned, common::kSevError, common::kModeDeliver);
    return false;
  }
  const auto mi = static_cast<size_t>(modelEntry - 1);
  const int32_t model = static_cast<int32_t>(ct.results[mi]);
  if (static_cast<int32_t>(ct.kinds[mi]) != kCktModelBase + type || !InCompiledCircuit(model)) {
    Fail(mk::kNotAModel, q);
    common::MsgRptI(mk::kStepAbandoned, common::kSevError, common::kModeDeliver);
    return false;
  }
  const int32_t modelVariant = IWord(model + 1);
  // The values stand in the model's list, whatever list the line's own words chose.
  common::currentElement().ElmVariant = modelVariant;
  int32_t state = 0;
  int32_t t = type;
  const int32_t modelCount = ParamCount(type, modelVariant);
  // Every parameter of the model's list has its entry, the unused "name" one too: the element's
  // own name takes that slot.
  for (int32_t i = 0, w = model + 3; i < modelCount && InCompiledCircuit(w); ++i) {
    if (ListName(type, modelVariant, i) == "name") {
      w += 2;
      continue;
    }
    const int32_t used = Decode(w, first + i, modelVariant, state, t);
    if (used == 0)
      return false;
    w += used;
  }
  int32_t misses = 0;
  for (int32_t i = 0, w = q; i < count && InCompiledCircuit(w); ++i) {
    const int32_t marker = IWord(w);
    const int32_t size = marker == 2 || marker == 16 || marker == 27 || marker == 4 ? 4 : 2;
    const bool name = marker == kNameMarkerBase + type;
    if (marker == -1 || marker == 50 || (!own && !name)) {
      w += size;
      continue;
    }
    int32_t slot = i;
    if (modelVariant != variant) {
      const std::string name = ListName(type, variant, i);
      slot = -1;
      for (int32_t m = 0; m < modelCount; ++m)
        if (common::KeyEq(ListName(type, modelVariant, m), name) == common::kTrue)
          slot = m;
      if (slot < 0) {
        common::msg_report_key_plain(common::kSevError, mk::kModelLacksPar, name);
        common::SetErrFlag(1);
        if (++misses >= kMaxModelMisses)
          return false;
        w += size;
        continue;
      }
    }
    if (Decode(w, first + slot, variant, state, t) == 0)
      return false;
    w += size;
  }
  return true;
}

void EndWalk(ElementWalk &w) {
  common::CurrentElement &e = common::currentElement();
  e.ElmType = kWalkEnd;
  w.recordKind = kWalkEnd;
}

// The next block of the directory; false at the end of the walk.
bool NextBlock(ElementWalk &w) {
  common::CurrentElement &e = common::currentElement();
  CompiledCircuit &c = circuit();
  for (int32_t guard = 0; guard < kCompiledCircuitWords; ++guard) {
    w.slot += 2;
    if (w.slot > kDirPairWords + 2) {
      EndWalk(w);
      return false;
    }
    const int32_t code = IWord(w.segment + w.slot - 1);
    if (code == 0) {
      const int32_t next = IWord(w.segment + w.slot);
      if (w.slot == kDirPairWords + 2 && next >= 1 && next < kCompiledCircuitWords) {
        w.segment = next - 1;
        w.slot = 0;
        continue;
      }
      EndWalk(w);
      return false;
    }
    if (code < 1) {
      EndWalk(w);
      return false;
    }
    if ((code >= 4 && code <= 7) || code > 2000)
      continue;
    // Blocks come in the solve order: each after the blocks it instances.
    const int32_t s = OrderedBlockStart(IWord(w.segment + w.slot));
    if (s < 2 || s > kCompiledCircuitWords) {
      Fail(mk::kPositionOutside, s);
      EndWalk(w);
      return false;
    }
    c.CircuitLevel = IWord(s);
    e.ElmType = -IWord(s);
    e.ElmFirstPar = IWord(s - 1);
    e.ElmVariant = 0;
    w.position = s - 1;
    w.recordKind = e.ElmType;
    return true;
  }
  EndWalk(w);
  return false;
}

bool FastPath(int32_t p, int32_t t) {
  common::CurrentElement &e = common::currentElement();
  if (t < 1 || t > 3 || IWord(p + 5) != 1 || IWord(p + 6) != 1 || IWord(p + 8) != 1)
    return false;
  const bool four = t != 1;
  if (four && (IWord(p + 10) != 1 || IWord(p + 12) != 1))
    return false;
  e.ElmNode[0] = IWord(p + 2);
  e.ElmNode[1] = IWord(p + 4);
  e.ElmFirstPar = 2;
  e.ElmVariant = 1;
  SetPar(3, Word(p + 7));
  SetPar(4, Word(p + 9));
  if (four) {
    SetPar(5, Word(p + 11));
    SetPar(6, Word(p + 13));
  }
  return true;
}

// A sweep walks the same records point after point. The plain ones (lumped elements on the fast
// path, block records, references to stored blocks) are kept as decoded, one per visit of the
// walk, with the bits of the words they were decoded from: while those words (and the block's
// pairing of nodes) are unchanged the record is the same, and any rewrite of them (a tune, an
// optimisation or yield step, a new load) is a miss that decodes again.
constexpr int32_t kMaxKeptWords = 32;
constexpr int32_t kMaxKeptNodes = 16;
constexpr size_t kMaxRememberedVisits = 4096;
// Aligned: 256 bytes a record, so that the visit's record is found with a shift.
struct alignas(64) KeptRecord {
  std::array<float, kMaxKeptWords> words{}; // the record's words from its start
  int32_t position = 0;                     // the pointer word's position; 0 while nothing is kept
  float pointer = 0.0f;                     // the word there, which holds the record's position
  int32_t record = 0;                       // that position
  int32_t used = 0;                         // the record's words
  int32_t groups = 0;                       // the groups of four before the last four: (used - 1) / 4
  int32_t paired = -1; // whether the block pairs its nodes (1, 0), -1 when the record ignores it
  int32_t type = 0, firstPar = 0, parPos = 0, variant = 0, nodeCount = 0, parCount = 0;
  std::array<int32_t, kMaxKeptNodes> nodes{};
  std::array<float, 4> pars{}; // parameters firstPar + 1 on
};
static_assert(sizeof(KeptRecord) == 256);
std::vector<KeptRecord> gKept;
size_t gKeptCount = 0; // gKept's size, read at every visit
size_t gVisit = 0;     // records the walk has visited since it started over

// Whether the n words at a and b have the same bits. No early exit: the few words are read
// faster without branches, four at a time (the last four overlapping the others when n is not a
// multiple of four); groups, (n - 1) / 4, is kept with the record.
#if defined(__SSE2__)
[[gnu::always_inline]] inline bool SameWords(const float *a, const float *b, int32_t n, int32_t groups) {
  if (n < 4) {
    uint32_t differ = 0;
    for (int32_t k = 0; k < n; ++k)
      differ |= std::bit_cast<uint32_t>(a[k]) ^ std::bit_cast<uint32_t>(b[k]);
    return differ == 0;
  }
  auto differ4 = [](const float *x, const float *y) __attribute__((always_inline)) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(y)));
  };
  // The groups before the last four (a record has at most seven), entered at the last of them.
  // (Both lambdas stay inline: a call per group costs more than the comparison.)
  __m128i differ = differ4(a + n - 4, b + n - 4);
  const auto add = [&](int32_t k) __attribute__((always_inline)) {
    differ = _mm_or_si128(differ, differ4(a + k, b + k));
  };
  static_assert(kMaxKeptWords <= 32);
  switch (static_cast<uint32_t>(groups)) {
  case 7:
    add(24);
    [[fallthrough]];
  case 6:
    add(20);
    [[fallthrough]];
  case 5:
    add(16);
    [[fallthrough]];
  case 4:
    add(12);
    [[fallthrough]];
  case 3:
    add(8);
    [[fallthrough]];
  case 2:
    add(4);
    [[fallthrough]];
  case 1:
    add(0);
    [[fallthrough]];
  default:
    break;
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) == 0xffff;
}
#else
[[gnu::always_inline]] inline bool SameWords(const float *a, const float *b, int32_t n, int32_t /*groups*/) {
  auto differ4 = [](const float *x, const float *y) {
    uint64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::memcpy(&x0, x, sizeof x0);
    std::memcpy(&x1, x + 2, sizeof x1);
    std::memcpy(&y0, y, sizeof y0);
    std::memcpy(&y1, y + 2, sizeof y1);
    return (x0 ^ y0) | (x1 ^ y1);
  };
  uint64_t differ = 0;
  if (n < 4) {
    for (int32_t k = 0; k < n; ++k)
      differ |= std::bit_cast<uint32_t>(a[k]) ^ std::bit_cast<uint32_t>(b[k]);
    return differ == 0;
  }
  for (int32_t k = 0; k + 4 < n; k += 4)
    differ |= differ4(a + k, b + k);
  differ |= differ4(a + n - 4, b + n - 4);
  return differ == 0;
}
#endif

// Copies n values (at most 16) by fixed moves, without a library call, so that the walk's common
// step saves no registers: the usual few first; more four at a time, the last four overlapping
// the others when n is not a multiple of four (they write the same values again).
template <typename T> [[gnu::always_inline]] inline void CopyFew(const T *from, int32_t n, T *to) {
  static_assert(kMaxKeptNodes <= 16);
  if (n == 2) {
    std::copy_n(from, 2, to);
  } else if (n == 4) {
    std::copy_n(from, 4, to);
  } else if (n == 1) {
    to[0] = from[0];
  } else if (n < 4) {
    for (int32_t k = 0; k < 3; ++k)
      if (k < n)
        to[k] = from[k];
  } else {
    std::copy_n(from + n - 4, 4, to + n - 4);
    for (int32_t k = 0; k < 12; k += 4)
      if (k + 4 < n)
        std::copy_n(from + k, 4, to + k);
  }
}

bool BlockPairsNodes() { return circuit().CircuitLevel == 2 || circuit().CircuitLevel == 8; }

// The record kept for this visit, set as decoding set it; false when none is kept or its words
// have changed.
[[gnu::always_inline]] inline bool KeptRecordSet(ElementWalk &w, size_t visit) {
  if (visit >= gKeptCount)
    return false;
  const KeptRecord &r = gKept[visit];
  const CompiledCircuit &c = circuit();
  // A kept record's position is 1 or more (0 while none is kept), and the walk's is at its
  // common step.
  if (r.position != w.position || w.position < 1 ||
      std::bit_cast<uint32_t>(c.at(w.position)) != std::bit_cast<uint32_t>(r.pointer) ||
      (r.paired >= 0 && r.paired != static_cast<int32_t>(BlockPairsNodes())))
    return false;
  if (!SameWords(c.words.data() + (r.record - 1), r.words.data(), r.used, r.groups))
    return false;
  common::CurrentElement &e = common::currentElement();
  e.ElmDataSel = 0.0f;
  e.ElmType = r.type;
  w.recordKind = r.type;
  CopyFew(r.nodes.data(), r.nodeCount, e.ElmNode.data());
  e.ElmFirstPar = r.firstPar;
  e.ElmVariant = r.variant;
  CopyFew(r.pars.data(), r.parCount, e.ElmPar.data() + r.firstPar);
  e.ElmParPos = r.parPos;
  return true;
}

// Keeps the record at p (words p..last) as decoding has just set it, with nodes nodes and pars
// parameters after them.
void KeepRecord(const ElementWalk &w, size_t visit, int32_t p, int32_t last, int32_t nodes, int32_t pars,
                int32_t paired) {
  const int32_t used = last - p + 1;
  const common::CurrentElement &e = common::currentElement();
  if (visit >= kMaxRememberedVisits || used < 1 || used > kMaxKeptWords || !InCompiledCircuit(last) ||
      nodes > kMaxKeptNodes || e.ElmFirstPar < 0 ||
      e.ElmFirstPar + pars > static_cast<int32_t>(e.ElmPar.size()))
    return;
  if (visit >= gKept.size()) {
    gKept.resize(visit + 1);
    gKeptCount = gKept.size();
  }
  KeptRecord &r = gKept[visit];
  const CompiledCircuit &c = circuit();
  r.position = w.position;
  r.pointer = c.at(w.position);
  r.record = p;
  r.used = used;
  r.groups = (used - 1) / 4;
  r.paired = paired;
  std::copy_n(c.words.data() + (p - 1), used, r.words.begin());
  r.type = e.ElmType;
  r.firstPar = e.ElmFirstPar;
  r.parPos = e.ElmParPos;
  r.variant = e.ElmVariant;
  r.nodeCount = nodes;
  std::copy_n(e.ElmNode.begin(), nodes, r.nodes.begin());
  r.parCount = pars;
  std::copy_n(e.ElmPar.begin() + e.ElmFirstPar, pars, r.pars.begin());
}

// The block's records end (a zero pointer word): the next step starts the next block.
[[gnu::always_inline]] inline void EndBlock(ElementWalk &w) {
  common::CurrentElement &e = common::currentElement();
  e.ElmType = 0;
  e.ElmFirstPar = 0;
  e.ElmVariant = 0;
  w.position = 0;
  w.recordKind = 0;
}

// The walk's step in full: a restart, a block's start, a record's second visit, and decoding
// (after a kept record was looked for in vain when keptMissed).
[[gnu::noinline]] void NextRecord(ElementWalk &w, bool keptMissed) {
  common::CurrentElement &e = common::currentElement();
  if (w.recordKind == kWalkRestart) {
    w.position = 0;
    w.segment = 0;
    w.slot = 0;
    gVisit = 0;
  }
  if (w.position == 0) {
    NextBlock(w);
    return;
  }
  const bool second = w.position < 0;
  if (second)
    w.position = -w.position;
  --w.position;
  const size_t visit = gVisit++;
  if (!second && !keptMissed && KeptRecordSet(w, visit))
    return;
  const int32_t p = IWord(w.position);
  if (p == 0)
    return EndBlock(w);
  if (!InCompiledCircuit(p) || !InCompiledCircuit(w.position)) {
    Fail(mk::kPositionOutside, p);
    EndWalk(w);
    return;
  }
  int32_t t = IWord(p);
  const bool marked = t > kMarkedRecord;
  if (marked)
    t -= kMarkedRecord;
  e.ElmDataSel = 0.0f;
  e.ElmType = t;
  w.recordKind = t;
  if (!second && FastPath(p, t)) {
    e.ElmParPos = e.ElmFirstPar + 1;
    KeepRecord(w, visit, p, p + (t != 1 ? 13 : 9), 2, t != 1 ? 4 : 2, -1);
    return;
  }
  const ElementTypeTable &table = elementTypes();
  int32_t nodes = 0;
  bool element = false;
  if (t >= 1 && t <= table.TypeCount && t < kElementTypeLast) {
    nodes = static_cast<int32_t>(table.MaxNodes[static_cast<size_t>(t)]);
    element = true;
  } else if (t >= kBlockRecordBase && t <= kBlockRecordLast) {
    nodes = 2 * (t - kBlockRecordBase);
  } else if (t >= kBlockRefBase && t <= kBlockRefLast) {
    nodes = 2 * (t - kBlockRefBase);
  } else if (IsStateRecord(t)) {
    nodes = 2 * (t - kStateRecordBase);
    element = true;
  } else {
    nodes = t - 99;
  }
  if (nodes < 0 || nodes > common::kElmNodeSlots || t > kRecordTypeLimit) {
    Fail(mk::kRecordUnreadable, p);
    EndWalk(w);
    return;
  }
  const bool paired = BlockPairsNodes();
  const int32_t start = second ? p : p + 1;
  for (int32_t i = 0; i < nodes; ++i)
    e.ElmNode[static_cast<size_t>(i)] = paired ? IWord(start + 2 * i + 1) : IWord(start + i);
  int32_t q = start + (paired ? 2 * nodes : nodes);
  const bool state = IsStateRecord(t);
  if (state)
    q += 2;
  e.ElmFirstPar = nodes;
  e.ElmParPos = nodes + 1;
  const int32_t type = state ? kStateCktType : t;
  if (!element && IsBlockRef(t)) {
    // An instance: its orientation word, then one entry whose value is the start of the stored
    // block it refers to.
    e.ElmVariant = 0;
    int32_t stateSlot = 0, decoded = t;
    if (Decode(q + 1, nodes + 1, 0, stateSlot, decoded) == 0) {
      EndWalk(w);
      return;
    }
  } else if (!element) {
    e.ElmVariant = 0;
    SetPar(nodes + 1, Word(q));
  } else {
    bool model = IWord(q) == 50;
    int32_t variant = model ? IWord(q + 1) : IWord(q);
    q += model ? 2 : 1;
    const bool own = variant > 0;
    variant = std::abs(variant);
    e.ElmVariant = variant;
    const int32_t count = ParamCount(type, variant);
    int32_t stateSlot = 0;
    int32_t decoded = type;
    if (model && !second) {
      if (!MergeModel(q, nodes + 1, type, variant, own, count)) {
        EndWalk(w);
        return;
      }
    } else {
      for (int32_t i = 0; i < count; ++i) {
        const int32_t used = Decode(q, nodes + 1 + i, variant, stateSlot, decoded);
        if (used == 0) {
          EndWalk(w);
          return;
        }
        q += used;
      }
    }
    if (state) {
      // The selected circuit takes the state value's slot: from here on the element is a
      // reference to that stored block of as many ports.
      StateCkt(nodes + 1);
      e.ElmType = kBlockRefBase + (t - kStateRecordBase);
    } else if (stateSlot != 0)
      StateCkt(stateSlot);
  }
  if (marked)
    e.ElmType += kMarkedRecord;
  w.recordKind = e.ElmType;
  // A reference is plain when its entry names the stored block directly.
  if (!second && !element && (!IsBlockRef(t) || IsBlockRef(IWord(q + 1))))
    KeepRecord(w, visit, p, IsBlockRef(t) ? q + 2 : q, nodes, 1, static_cast<int32_t>(paired));
}

} // namespace

void NxtElm() {
  ElementWalk &w = elementWalk();
  // Most steps go to the next record of a block, kept and unchanged since the last walk: that
  // check runs here without the frame of the full step.
  if (w.recordKind != kWalkRestart && w.position > 1) {
    --w.position;
    if (KeptRecordSet(w, gVisit)) {
      ++gVisit;
      return;
    }
    // The end of a block, twice a walk of two blocks, is no record to keep: its zero word is
    // read here (any word that rounds to 0 below one half; the rest as the full step reads it).
    if (std::fabs(circuit().at(w.position)) < 0.5f) {
      ++gVisit;
      return EndBlock(w);
    }
    ++w.position;
    NextRecord(w, true);
    return;
  }
  NextRecord(w, false);
}

float GetTAmbient(int32_t &status) {
  status = 0;
  const CircuitTable &t = circuitTable();
  for (int32_t i = 0; i < std::min(t.count, kMaxCircuits); ++i) {
    const auto &n = t.names[static_cast<size_t>(i)];
    // Asked at every point of a sweep: a name that does not start with the letter t cannot match,
    // and passing it by spares trimming its padding.
    if (n.empty() || (n[0] != 't' && n[0] != 'T') ||
        common::KeyEq(std::string_view(n.data(), n.size()), "tambient") != common::kTrue)
      continue;
    const auto kind = static_cast<int32_t>(t.kinds[static_cast<size_t>(i)]);
    const auto pos = static_cast<int32_t>(t.results[static_cast<size_t>(i)]);
    if (kind != kCktValue && kind != kCktEquation && kind != kCktVariable)
      return kDefaultAmbient;
    common::SetRtn("GetTAmbient");
    if (!InCompiledCircuit(pos) || (kind == kCktVariable && !InCompiledCircuit(pos + 2))) {
      common::MsgRptI(mk::kAmbientOutside, common::kSevError, common::kModeDeliverNamed);
      common::SetErrFlag(1);
      status = 1;
      return kDefaultAmbient;
    }
    float value = circuit().at(pos);
    if (kind == kCktEquation) {
      double v = 0.0;
      EvalExpr(common::currentElement().ElmFreq, circuit().words, pos, v);
      value = static_cast<float>(v);
    } else if (kind == kCktVariable) {
      value = circuit().at(pos + (IWord(pos) == 17 ? 1 : 2));
    }
    if (value < 0.0f) {
      // Named at the line that defines it: the run asks for it at every point.
      const common::MessageArg arg = common::MessageArg::Real(value);
      ReportAtPlace(PlaceOfDefinition("tambient"), mk::kNegativeAmbient, std::span(&arg, 1));
      common::SetErrFlag(1);
      status = 1;
    }
    return value;
  }
  return kDefaultAmbient;
}

void StateCkt(int32_t index) {
  common::CurrentElement &e = common::currentElement();
  const auto &par = e.ElmPar;
  if (index < 1 || index + 1 > static_cast<int32_t>(par.size()))
    return;
  const float x = par[static_cast<size_t>(index - 1)];
  // The reference holds the table's record index, as the DATA reader wrote it on the chain; the
  // table's name is that of the circuit-table entry whose record it is.
  const auto pos = static_cast<int32_t>(std::lround(par[static_cast<size_t>(index)]));
  const CircuitTable &t = circuitTable();
  std::string name;
  for (int32_t i = 0; i < std::min(t.count, kMaxCircuits); ++i)
    if (static_cast<int32_t>(t.results[static_cast<size_t>(i)]) == pos && pos > 0) {
      name = std::string(common::trimmedRight(
          std::string_view(t.names[static_cast<size_t>(i)].data(), t.names[static_cast<size_t>(i)].size())));
      break;
    }
  if (InCompiledCircuit(pos)) {
    const int32_t n = IWord(pos);
    for (int32_t k = 0; k < n && InCompiledCircuit(pos + 2 * k + 2); ++k) {
      const float s = Word(pos + 2 * k + 1);
      const float lo = std::min(0.999f * s, 1.001f * s);
      const float hi = std::max(0.999f * s, 1.001f * s);
      if (x >= lo && x <= hi) {
        SetPar(index, Word(pos + 2 * k + 2));
        return;
      }
    }
  }
  common::SetRtn("StateCkt");
  common::msg_report_key_plain(common::kSevError, mk::kNoStateMatch, name, static_cast<double>(x));
  common::errorWords().code = mk::kNoStateMatch;
  e.ElmErr = mk::kNoStateMatch;
  common::SetErrFlag(1);
}

} // namespace qjeng
