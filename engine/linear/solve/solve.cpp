// The per-frequency nodal solve. The size estimate walks the block directory; the walk stamps
// elements and precomputed blocks into the nodal matrix and reduces every block to its ports.
// Every position read from the compiled circuit is checked before use: a bad one ends the solve
// with the position key rather than reading outside the array.
#include "engine/linear/solve/solve.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/input/elements/element_types.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/precise_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/seams/devices.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/input/elements/element_loader.h"
#include "engine/linear/nodal/stamp.h"
#include "engine/linear/reduce/reduce_ports.h"
#include "engine/linear/solve/analysis_point.h"
#include "engine/network/element_matrix.h"
#include "engine/network/kernels.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/port_coding.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

constexpr int32_t kDirPairs = 24;
constexpr int32_t kMaxTerminals = 23;
constexpr int32_t kPivLogFullFlag = 20;
constexpr int32_t kRecordEnd = -999;
constexpr int32_t kPollAfterType = 11;

LinRunState gRunState;

// The nodal matrix and the reduction's work of the solves, with the capacities they were sized for.
struct SolveAreas {
  int32_t n = -1, m = -1;
  NodalMatrix ym;
  ReductionWork work;
};
int32_t gCircuitNodes = 0; // node count of the circuit being walked, from its start record

void ReportPosition(int32_t pos) {
  common::SetRtn("SolveCkt");
  common::MsgRptI(mk::kPositionOutside, common::kSevError, common::kModeDeliverNamed, common::kAbsentText,
                  common::kAbsentInt, pos);
  common::SetErrFlag(1);
}

// Every error of the walk: error flag 1, the key in the element's error word, one message.
void WalkError(int32_t key, int32_t value = common::kAbsentInt) {
  common::errorWords().code = key;
  common::currentElement().ElmErr = key;
  common::SetRtn("SolveCkt");
  common::MsgRptI(key, common::kSevError, common::kModeDeliverNamed, common::kAbsentText, common::kAbsentInt,
                  value);
  common::SetErrFlag(1);
}

// Terminal pairs of a block record or reference from its node list (+ node at 2i - 1, - node at
// 2i); when every - node is ground the node list is rewritten with the + nodes.
int32_t BlockTerminals(int32_t &pairForm) {
  common::CurrentElement &e = common::currentElement();
  const int32_t count = std::clamp(e.ElmFirstPar / 2, 0, kMaxTerminals);
  bool grounded = true;
  for (int32_t i = 0; i < count; ++i) {
    e.ElmPairs[static_cast<size_t>(2 * i)] = e.ElmNode[static_cast<size_t>(2 * i)];
    e.ElmPairs[static_cast<size_t>(2 * i + 1)] = e.ElmNode[static_cast<size_t>(2 * i + 1)];
    grounded = grounded && e.ElmNode[static_cast<size_t>(2 * i + 1)] == 0;
  }
  pairForm = kPairFormPairs;
  if (grounded) {
    for (int32_t i = 0; i < count; ++i)
      e.ElmNode[static_cast<size_t>(i)] = e.ElmPairs[static_cast<size_t>(2 * i)];
    pairForm = kPairFormNodes;
  }
  return count;
}

// The stored block of n terminals at s (kN when it is known when compiled) into the element
// matrix. Everything after reads at most the n terminals and the fewer than n that an expansion
// adds, so only that leading block is cleared (at every reference of every point), and only where
// an expansion follows: a port-reduced block (kind 50 and above) or a one-terminal compact form.
// Any other block is stamped as its n x n matrices, which are written here in full: its
// correlation only when the solve carries noise (nothing reads it otherwise).
// The block's doubles are read where the solve kept them beside its words: an instance may tie
// ports together or join them through near-shorts, and the sums it forms cancel far more of the
// block's admittances than the block's own S does, so their single-precision words could move the
// parent's S by many steps whatever form the block was stored in.
template <int32_t kN> void ReadBlockWords(const CompiledCircuit &c, int32_t s, int32_t size, bool expands) {
  const int32_t n = kN > 0 ? kN : size;
  ElementMatrix &em = elementMatrix();
  const int32_t used = std::min(2 * n, kMatDim);
  if (expands)
    for (Mat23 *a : {&em.Y, &em.C})
      for (int32_t j = 1; j <= used; ++j)
        std::fill_n(&(*a)(1, j), used, Cplx(0.0));
  const bool noise = NoiseCarried();
  const auto words = static_cast<size_t>(1 + (noise ? 3 : 2) * n * n);
  const double *precise = PreciseBlockAt(s, words);
  int32_t w = s + 1;
  const auto at = [&](int32_t k) { return precise != nullptr ? precise[k - s] : double{c.at(k)}; };
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j, w += 2)
      em.Y(i, j) = Cplx(at(w), at(w + 1));
  if (!noise)
    return;
  for (int32_t i = 1; i <= n; ++i)
    em.C(i, i) = Cplx(at(w++), 0.0);
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = i + 1; j <= n; ++j, w += 2) {
      em.C(i, j) = Cplx(at(w), at(w + 1));
      em.C(j, i) = std::conj(em.C(i, j));
    }
}

// Reads the stored block of n terminals at s into the element matrix; false (reported) when it
// does not lie in the compiled circuit or its kind is below 1.
bool ReadStoredBlock(int32_t s, int32_t n, int32_t &storedKind) {
  if (!InCompiledCircuit(s) || !InCompiledCircuit(s + 3 * n * n)) {
    ReportPosition(s);
    return false;
  }
  const CompiledCircuit &c = circuit();
  storedKind = CircuitIntWord(s);
  if (storedKind < 1) {
    WalkError(mk::kStoredKindBelowOne);
    return false;
  }
  // A two-terminal block, the common reference, is read with loops of known length.
  // StampReference has these expanded (ExpYeM); see ReadBlockWords.
  const bool expands = n == 1 || storedKind >= kKindPortReduced;
  if (n == 2)
    ReadBlockWords<2>(c, s, n, expands);
  else
    ReadBlockWords<0>(c, s, n, expands);
  elementMatrix().nTerm = n;
  return true;
}

// The node form of a coded block: for each of the block's nd distinct port nodes the instance's
// node, looked up through every port of the block that touches it. False when the block carries
// no port codes or the lookups disagree; then the full form is used.
bool NodeFormNodes(int32_t s, int32_t n, int32_t &nd, std::array<int32_t, kMaxTerminals> &nodes) {
  const int32_t first = s - 2 - 4 * n;
  if (!InCompiledCircuit(first) || !InCompiledCircuit(s - 3) || CircuitIntWord(s - 3) != -1)
    return false;
  std::array<int32_t, 2 * kMaxTerminals> own{};
  for (int32_t i = 0; i < n; ++i) {
    own[static_cast<size_t>(2 * i)] = CircuitIntWord(first + 4 * i);
    own[static_cast<size_t>(2 * i + 1)] = CircuitIntWord(first + 4 * i + 2);
  }
  PortCoding coding;
  CodePorts(std::span<const int32_t>(own.data(), static_cast<size_t>(2 * n)), n, coding);
  if (common::errorWords().ErrFlag != 0 || coding.nd < 1)
    return false;
  const common::CurrentElement &e = common::currentElement();
  for (int32_t j = 1; j <= coding.nd; ++j) {
    int32_t chosen = 0;
    bool any = false;
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t a = coding.incidence[static_cast<size_t>((k - 1) * kMaxPortNodes + (j - 1))];
      const int32_t t = coding.order[static_cast<size_t>(k - 1)];
      if (a == 0 || t < 1 || t > n)
        continue;
      const int32_t node = e.ElmPairs[static_cast<size_t>(2 * (t - 1) + (a > 0 ? 0 : 1))];
      if (any && node != chosen)
        return false;
      chosen = node;
      any = true;
    }
    nodes[static_cast<size_t>(j - 1)] = chosen;
  }
  nd = coding.nd;
  return true;
}

// Where and in which form a reference reads its stored block: n terminals at s, stamped as nodes
// or as pairs.
struct ReferenceForm {
  int32_t n = 0, s = 0, pairForm = kPairFormNodes;
};

// The terminals of a reference and the form of its block that fits the instance (set in the
// instance's node and pair words); false when the terminal count is refused or the port codes
// cannot be read (reported).
bool WorkOutReferenceForm(ReferenceForm &f) {
  common::CurrentElement &e = common::currentElement();
  const int32_t half = e.ElmFirstPar / 2;
  if (half < 1 || half > kMaxTerminals) {
    WalkError(mk::kRefTerminalCount, kMaxTerminals);
    return false;
  }
  f.pairForm = kPairFormNodes;
  f.n = BlockTerminals(f.pairForm);
  const float first = e.ElmPar[static_cast<size_t>(e.ElmFirstPar)];
  f.s = std::isfinite(first) && std::fabs(first) < 2.0e9f ? static_cast<int32_t>(first) : 0;
  if (e.ElmForm == 0.0f) {
    int32_t nd = 0;
    std::array<int32_t, kMaxTerminals> nodes{};
    const bool reduced = NodeFormNodes(f.s, f.n, nd, nodes);
    if (common::errorWords().ErrFlag != 0)
      return false;
    if (reduced) {
      std::copy_n(nodes.begin(), nd, e.ElmNode.begin());
      f.s += 3 * f.n * f.n + 1;
      f.n = nd;
      f.pairForm = kPairFormNodes;
    }
  }
  return true;
}

// A sweep stamps the same references point after point. A reference's terminals and the form it
// reads its block in depend on the instance's words and the block's port codes only (the stored
// block itself changes with the frequency and is read at every point), so they are kept per
// reference in walk order, with the bits of every word they were worked out from. While those are
// unchanged the outcome is the same; any rewrite (a tune, an optimisation or yield step, a new
// load) is a miss that works them out again, so no writer of the circuit has to report a change.
constexpr size_t kMaxKeptReferences = 4096;
constexpr int32_t kTerminalWords = 2 * kMaxTerminals;
struct KeptReference {
  bool valid = false;
  // What it was worked out from: the instance's words, and the circuit words NodeFormNodes read
  // (the node-form mark before the block, then the block's port codes).
  int32_t firstPar = 0, codeWords = 0;
  uint32_t store = 0, form = 0;
  int32_t storeIndex = 0; // the block's position the store word gives
  std::array<int32_t, kTerminalWords> nodeWords{};
  std::array<uint32_t, kTerminalWords + 1> code{};
  std::array<int32_t, kTerminalWords + 1> codeAt{}; // their positions (CodeWord), worked out once
  // What it came to: the form, and the instance's node and pair words as working out left them.
  ReferenceForm result;
  std::array<int32_t, kTerminalWords> nodes{}, pairs{};
};
std::vector<KeptReference> gKeptReferences;
size_t gReferenceVisit = 0; // references stamped since the solve began

// The terminal count of the instance (its node words are twice that), 0 when it is refused.
int32_t InstanceTerminals() {
  const int32_t half = common::currentElement().ElmFirstPar / 2;
  return half >= 1 && half <= kMaxTerminals ? half : 0;
}

// The position of the i-th circuit word NodeFormNodes reads for n terminals at s (from 0: the
// mark, then the + and - node of each port), and how many it reads.
int32_t CodeWord(int32_t s, int32_t n, int32_t i) {
  return i == 0 ? s - 3 : s - 2 - 4 * n + 4 * ((i - 1) / 2) + 2 * ((i - 1) % 2);
}
int32_t CodeWordsRead(int32_t s, int32_t n) {
  if (!InCompiledCircuit(s - 2 - 4 * n) || !InCompiledCircuit(s - 3))
    return 0;
  return CircuitIntWord(s - 3) != -1 ? 1 : 1 + 2 * n;
}

uint32_t WordBits(int32_t pos) { return std::bit_cast<uint32_t>(circuit().at(pos)); }

// The kept form of this reference, set as working it out would set it; false when none is kept or
// a word it came from has changed.
bool KeptReferenceForm(size_t visit, ReferenceForm &f) {
  if (visit >= gKeptReferences.size())
    return false;
  const KeptReference &k = gKeptReferences[visit];
  common::CurrentElement &e = common::currentElement();
  const int32_t n = InstanceTerminals();
  if (!k.valid || n == 0 || k.firstPar != e.ElmFirstPar || k.form != std::bit_cast<uint32_t>(e.ElmForm) ||
      k.store != std::bit_cast<uint32_t>(e.ElmPar[static_cast<size_t>(e.ElmFirstPar)]))
    return false;
  uint32_t differ = 0; // no early exit: the few words are compared faster without branches
  for (int32_t i = 0; i < 2 * n; ++i)
    differ |= static_cast<uint32_t>(k.nodeWords[static_cast<size_t>(i)] ^ e.ElmNode[static_cast<size_t>(i)]);
  for (int32_t i = 0; i < k.codeWords; ++i)
    differ |= k.code[static_cast<size_t>(i)] ^ WordBits(k.codeAt[static_cast<size_t>(i)]);
  if (differ != 0)
    return false;
  f = k.result;
  if (n == 2) { // the common two-port reference: fixed moves, no library call for 16 bytes
    std::copy_n(k.nodes.begin(), 4, e.ElmNode.begin());
    std::copy_n(k.pairs.begin(), 4, e.ElmPairs.begin());
  } else {
    std::copy_n(k.nodes.begin(), 2 * n, e.ElmNode.begin());
    std::copy_n(k.pairs.begin(), 2 * n, e.ElmPairs.begin());
  }
  return true;
}

// Keeps the form just worked out for this reference from the instance's words as they were before.
void KeepReferenceForm(size_t visit, const KeptReference &before, const ReferenceForm &f) {
  if (visit >= kMaxKeptReferences)
    return;
  if (visit >= gKeptReferences.size())
    gKeptReferences.resize(visit + 1);
  KeptReference &k = gKeptReferences[visit];
  k = before;
  const int32_t n = InstanceTerminals();
  k.codeWords = std::bit_cast<float>(k.form) == 0.0f ? CodeWordsRead(k.storeIndex, n) : 0;
  for (int32_t i = 0; i < k.codeWords; ++i) {
    k.codeAt[static_cast<size_t>(i)] = CodeWord(k.storeIndex, n, i);
    k.code[static_cast<size_t>(i)] = WordBits(k.codeAt[static_cast<size_t>(i)]);
  }
  const common::CurrentElement &e = common::currentElement();
  std::copy_n(e.ElmNode.begin(), 2 * n, k.nodes.begin());
  std::copy_n(e.ElmPairs.begin(), 2 * n, k.pairs.begin());
  k.result = f;
  k.valid = true;
}

// The instance's words a reference's form is worked out from.
KeptReference ReferenceWords() {
  const common::CurrentElement &e = common::currentElement();
  KeptReference k;
  k.firstPar = e.ElmFirstPar;
  k.form = std::bit_cast<uint32_t>(e.ElmForm);
  const float first = e.ElmPar[static_cast<size_t>(e.ElmFirstPar)];
  k.store = std::bit_cast<uint32_t>(first);
  k.storeIndex = std::isfinite(first) && std::fabs(first) < 2.0e9f ? static_cast<int32_t>(first) : 0;
  std::copy_n(e.ElmNode.begin(), 2 * InstanceTerminals(), k.nodeWords.begin());
  return k;
}

// A reference to a precomputed block: its stored matrix stamped at the instance's terminals, in
// the form reduced to the block's port nodes when the block carries one and the instance fits it.
void StampReference(NodalMatrix &ym, int32_t &added) {
  common::CurrentElement &e = common::currentElement();
  const size_t visit = gReferenceVisit++;
  ReferenceForm form;
  if (!KeptReferenceForm(visit, form)) {
    const KeptReference before = InstanceTerminals() > 0 ? ReferenceWords() : KeptReference{};
    if (!WorkOutReferenceForm(form))
      return;
    KeepReferenceForm(visit, before, form);
  }
  const int32_t n = form.n;
  int32_t storedKind = 0;
  if (!ReadStoredBlock(form.s, n, storedKind))
    return;
  ElementMatrix &em = elementMatrix();
  em.kind = 0;
  if (n == 1) {
    em.kind = storedKind - 1;
    if (e.ElmForm > 0.0f)
      DualYeM();
  }
  if (storedKind >= kKindPortReduced)
    em.kind = storedKind;
  FillYm(ym, form.pairForm, added);
}

// Stores the reduced block at s, refusing a position outside the compiled circuit.
void StoreBlock(int32_t s) {
  const int32_t n = elementMatrix().nTerm;
  if (!InCompiledCircuit(s) || !InCompiledCircuit(s + 3 * n * n)) {
    ReportPosition(s);
    return;
  }
  StoreYeM(s);
}

// The words of a block record that the port reduction overwrites, kept across a reduction.
struct BlockWords {
  int32_t nTerm = 0;
  int32_t firstPar = 0;
  std::array<int32_t, common::kElmNodeSlots> nodes{};
  std::array<int32_t, 2 * common::kElmPairSlots> pairs{};
};
BlockWords SaveBlockWords() {
  const common::CurrentElement &e = common::currentElement();
  return {elementMatrix().nTerm, e.ElmFirstPar, e.ElmNode, e.ElmPairs};
}
void RestoreBlockWords(const BlockWords &w) {
  common::CurrentElement &e = common::currentElement();
  elementMatrix().nTerm = w.nTerm;
  e.ElmFirstPar = w.firstPar;
  e.ElmNode = w.nodes;
  e.ElmPairs = w.pairs;
}

// A marked block (it holds nonlinear devices): with the nonlinear-devices flag its plain port form
// is stored first for the linear analyses; then the port terminations and the devices' parasitic
// networks join the network and the device ports become the block's terminals.
void PrepareMarkedBlock(NodalMatrix &ym, ReductionWork &work, int32_t pairForm, int32_t s, int32_t &added) {
  common::CurrentElement &e = common::currentElement();
  CompiledCircuit &c = circuit();
  common::ErrorWords &ew = common::errorWords();
  if (c.NlDevicesFlag != 0) {
    const BlockWords saved = SaveBlockWords();
    const int32_t flag = c.NlDevicesFlag;
    c.NlDevicesFlag = 0;
    e.ElmMarked = 0;
    ReducePorts(ym, work, added);
    if (ew.ErrFlag == 0)
      StoreBlock(s);
    c.NlDevicesFlag = flag;
    e.ElmMarked = 1;
    RestoreBlockWords(saved);
    if (ew.ErrFlag != 0)
      return;
  }
  const DevicePortList savedPorts = devicePortList();
  devicesSeam().stampBlockPortTerms(ym, pairForm, added);
  if (ew.ErrFlag == 0)
    devicesSeam().stampBlockParasitics(ym, pairForm, added);
  if (ew.ErrFlag == 0) {
    const DevicePortList &d = devicePortList();
    const int32_t count = std::clamp(d.count, 0, kMaxTerminals);
    elementMatrix().nTerm = count;
    std::copy_n(d.pairs.begin(), 2 * count, e.ElmPairs.begin());
  }
  devicePortList() = savedPorts;
}

// The name of the circuit whose words start at s, for the reduction's messages.
void NameReducedCircuit(int32_t s) {
  const CircuitTable &t = circuitTable();
  for (int32_t i = 0; i < std::clamp(t.count, 0, kMaxCircuits); ++i)
    if (static_cast<int32_t>(t.results[static_cast<size_t>(i)]) == s) {
      const auto &n = t.names[static_cast<size_t>(i)];
      SetReducedCircuit(std::string_view(n.data(), n.size()));
      return;
    }
  SetReducedCircuit("");
}

// A block record: the block's nodal matrix reduced to its ports and stored at its index.
void ReduceBlock(CircuitWalk &walk, NodalMatrix &ym, ReductionWork &work, int32_t &added) {
  common::CurrentElement &e = common::currentElement();
  CompiledCircuit &c = circuit();
  common::SetRtnCtx("1", "1", 0);
  const bool nonlinear = c.AnalysisKind == kAnalysisNonlinear || c.NlDevicesFlag != 0;
  if (IsMarkedRecord(e.ElmType) && nonlinear) {
    e.ElmMarked = 1;
    e.ElmType -= kMarkedRecord;
  }
  int32_t pairForm = kPairFormNodes;
  elementMatrix().nTerm = BlockTerminals(pairForm);
  // The reduction reads the block's store index and node count from its parameters.
  const int32_t s = walk.BlockStoreIndex();
  NameReducedCircuit(s);
  const auto first = static_cast<size_t>(std::clamp(e.ElmFirstPar, 0, common::kElmNodeSlots));
  e.ElmPar[first] = static_cast<float>(s);
  e.ElmPar[first + 2] = static_cast<float>(gCircuitNodes);
  const bool marked = (e.ElmMarked & 1) != 0;
  if (marked && nonlinear) {
    PrepareMarkedBlock(ym, work, pairForm, s, added);
    if (common::errorWords().ErrFlag != 0)
      return;
  }
  const int32_t flag = c.NlDevicesFlag;
  if (!marked)
    c.NlDevicesFlag = 0;
  ReducePorts(ym, work, added);
  c.NlDevicesFlag = flag;
  if (common::errorWords().ErrFlag != 0)
    return;
  if (marked) {
    e.ElmMarked = 0;
    return;
  }
  StoreBlock(s);
}

// An element record: evaluated by its model and stamped at its nodes.
void StampElement(CircuitWalk &walk, NodalMatrix &ym, int32_t &added) {
  common::CurrentElement &e = common::currentElement();
  const CompiledCircuit &c = circuit();
  const int32_t type = e.ElmType;
  if (c.AnalysisKind == kAnalysisNonlinear) {
    const int32_t cls = walk.ElmKind();
    if (cls >= 2 && cls <= 4)
      return;
  } else if (type == kTypeOscPtr ||
             (c.NlDevicesFlag != 0 && (type == kTypeBias || type == kTypeIprb || type == kTypeVprb))) {
    return;
  } else if (type > kBuiltinTypes) {
    std::string name;
    if (walk.GetUdmByType(type, name)) {
      common::errorWords().code = mk::kNonlinearUdmInLinear;
      e.ElmErr = mk::kNonlinearUdmInLinear;
      common::SetRtn("SolveCkt");
      common::MsgRptD(mk::kNonlinearUdmInLinear, common::kSevError, common::kModeDeliverNamed, name);
      common::SetErrFlag(1);
      return;
    }
  }
  elementMatrix().nTerm = e.ElmFirstPar;
  walk.ElmLib();
  const int32_t flag = common::errorWords().ErrFlag;
  if (flag == kPivLogFullFlag) {
    common::errorWords().ErrFlag = 0;
    WalkError(mk::kPivLogOverflow, kPivLogPairs);
    return;
  }
  if (flag != 0)
    return;
  if (e.ElmForm > 0.0f)
    DualYeM();
  FillYm(ym, kPairFormNodes, added);
}

void CircuitStart(CircuitWalk &walk, NodalMatrix &ym, const ReductionWork &work, int32_t &added) {
  common::CurrentElement &e = common::currentElement();
  e.ElmDataKind = 2;
  e.ElmMaxNode = e.ElmFirstPar;
  gCircuitNodes = e.ElmFirstPar;
  e.ElmMarked = 0;
  added = 0;
  const int32_t over = work.lastNodeCount > 0 ? std::min(work.lastNodeCount, ym.n) : ym.n;
  std::fill_n(ym.diagY.begin() + 1, std::max(over, 0), Cplx(0.0));
  if (NoiseCarried()) // without noise nothing stamps or reads the correlation's diagonals
    std::fill_n(ym.diagC.begin() + 1, std::max(over, 0), Cplx(0.0));
  ym.pairCount = 0;
  walk.FndElmNam();
}

// The bench's stand-in, while one is set.
NetworkSolveStandIn gNetworkStandIn;

} // namespace

LinRunState &linRunState() { return gRunState; }

bool LargestNode(int32_t &b) {
  const CompiledCircuit &c = circuit();
  b = 0;
  // The segments met so far, sorted; kept from solve to solve, as this runs at every point.
  static std::vector<int32_t> visited;
  visited.clear();
  const auto firstVisit = [](int32_t segment) {
    const auto at = std::lower_bound(visited.begin(), visited.end(), segment);
    if (at != visited.end() && *at == segment)
      return false;
    visited.insert(at, segment);
    return true;
  };
  int32_t base = 0; // the segment's words are base + 1 .. base + 50
  while (firstVisit(base)) {
    for (int32_t k = 0; k < kDirPairs; ++k) {
      const int32_t code = CircuitIntWord(base + 2 * k + 1);
      if (code == 0)
        return true;
      if (code != 2 && code != 8)
        continue;
      const int32_t start = CircuitIntWord(base + 2 * k + 2);
      if (start < 2 || !InCompiledCircuit(start)) {
        ReportPosition(start);
        return false;
      }
      b = std::max(b, CircuitIntWord(start - 1));
      if (c.NlDevicesFlag != 0 || c.AnalysisKind == kAnalysisNonlinear) {
        const int64_t grown = int64_t{b} + 3 * int64_t{c.NlStateCount} + c.NlPortCount + 3;
        b = static_cast<int32_t>(std::clamp<int64_t>(grown, 0, kMaxNodeCapacity));
      }
    }
    const int32_t slot = CircuitIntWord(base + kDirSegmentWords - 1);
    const int32_t link = CircuitIntWord(base + kDirSegmentWords);
    if (link == 0 || slot != 0)
      return true;
    if (link < 1 || link + kDirSegmentWords - 1 > kCompiledCircuitWords) {
      ReportPosition(link);
      return false;
    }
    base = link - 1;
  }
  ReportPosition(base + 1); // a segment met twice: the links form a loop
  return false;
}

int32_t PairCapacity(int32_t n) {
  if (n <= 20)
    return n * (n - 1) / 2;
  if (n <= 200)
    return n * (n - 1) / 4 + 95;
  return 20 * n + 5595;
}

namespace {

// The capacities the last point solved needed, for the network of that largest node.
struct CapacityNeeded {
  int32_t largestNode = -1, n = 0, m = 0;
};

} // namespace

void SizeEstimate(int32_t b, int32_t &n, int32_t &m) {
  if (b < 20)
    n = 2 * b;
  else if (b < 200)
    n = static_cast<int32_t>(1.5 * b + 10);
  else
    n = static_cast<int32_t>(1.2f * static_cast<float>(b) + 70.0f);
  m = PairCapacity(n);
}

void SetNetworkSolveStandIn(NetworkSolveStandIn standIn) { gNetworkStandIn = std::move(standIn); }

void SolveFreq() {
  if (gNetworkStandIn)
    return gNetworkStandIn();
  SolveFreq(runWalk());
}

void SolveFreq(CircuitWalk &walk) {
  common::ErrorWords &ew = common::errorWords();
  ew.status = 0;
  ew.detail = 0;
  ew.ErrFlag = 0;
  ProbeBlocksBeforeSolve();
  int32_t b = 0;
  if (!LargestNode(b)) {
    ew.status = 1;
    ew.detail = 1;
    return;
  }
  int32_t n = 0, m = 0;
  SizeEstimate(b, n, m);
  // A network whose expansions outgrow the estimate (blocks read as S gain a node per terminal)
  // starts the next points of its sweep at what it needed: a point that overflows is solved again
  // in full, and new capacities size the work areas again, which drops the kept reductions. A
  // sweep's first point starts from the estimate.
  static CapacityNeeded needed;
  if (gRunState.pointIndex <= 1)
    needed = CapacityNeeded{};
  if (needed.largestNode == b) {
    n = std::max(n, needed.n);
    m = std::max(m, needed.m);
  }
  for (;;) {
    const int32_t oldN = n, oldM = m;
    CallSolveCkt(walk, n, m);
    if (ew.ErrFlag == 0) {
      needed = CapacityNeeded{b, oldN, oldM};
      ProbeBlocksAfterSolve();
      return;
    }
    int64_t nextN = oldN, nextM = oldM;
    if (n < 0) {
      nextN = 10 + static_cast<int64_t>(oldN);
      nextM = nextN <= kMaxNodeCapacity ? PairCapacity(static_cast<int32_t>(nextN)) : 0;
    } else if (m < 0) {
      nextM = static_cast<int64_t>(oldN) + oldM;
    } else {
      ew.status = 1;
      ew.detail = 1;
      return;
    }
    if (nextN > kMaxNodeCapacity || nextM > kMaxPairCapacity) {
      common::SetRtn("SolveFreq");
      common::msg_report_key_plain(common::kSevError, mk::kSolveCapacity, static_cast<int32_t>(oldN),
                                   static_cast<int32_t>(oldM));
      ew.ErrFlag = 1;
      ew.status = 1;
      ew.detail = 1;
      return;
    }
    n = static_cast<int32_t>(nextN);
    m = static_cast<int32_t>(nextM);
    ew.ErrFlag = 0;
  }
}

void CallSolveCkt(CircuitWalk &walk, int32_t &n, int32_t &m) {
  // The work areas live from point to point and are sized again only when the capacities change:
  // each solve clears what it reads (the first circuit start every node, the reduction its pool).
  static SolveAreas areas;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    NodalMatrix &ym = areas.ym;
    ReductionWork &work = areas.work;
    try {
      if (areas.n != n || areas.m != m) {
        areas.n = areas.m = -1;
        ym.resize(n, m);
        work.resize(n, m);
        areas.n = n;
        areas.m = m;
      } else {
        ym.n = n;
        ym.m = m;
        ym.pairCount = 0;
      }
    } catch (const std::bad_alloc &) {
      areas = SolveAreas{};
      if (attempt == 2) {
        common::SetRtn("CallSolveCkt");
        common::msg_report_key_plain(common::kSevError, mk::kInterpNoMemory);
        common::SetErrFlag(1);
        common::errorWords().status = 1;
        common::errorWords().detail = 1;
      }
      continue;
    }
    SolveCkt(walk, ym, work);
    n = ym.n;
    m = ym.m;
    return;
  }
}

void SolveCkt(CircuitWalk &walk, NodalMatrix &ym, ReductionWork &work) {
  ++gRunState.solves;
  common::CurrentElement &e = common::currentElement();
  common::ErrorWords &ew = common::errorWords();
  gRunState.stopWord = 0;
  elementWalk().recordKind = -998;
  elementWalk().position = 0;
  elementWalk().segment = 0;
  elementWalk().slot = 0;
  work.poolCursor = 0;
  work.lastNodeCount = 0;
  gReferenceVisit = 0;
  int32_t added = 0;
  if (gRunState.pointIndex <= 1)
    common::ClrRtnCtx();
  int32_t status = 0;
  e.ElmTemp = walk.GetTAmbient(status);
  if (status != 0) {
    ClrNxt();
    return;
  }
  int32_t lastType = 0;
  for (int32_t guard = 0; guard < kCompiledCircuitWords && ew.ErrFlag == 0; ++guard) {
    if (lastType > kPollAfterType && walk.PollAbort() == 1) {
      gRunState.stopWord = kStopStatus;
      ew.ErrFlag = -1;
      break;
    }
    walk.NxtElm();
    if (ew.ErrFlag != 0)
      break;
    const int32_t type = e.ElmType;
    lastType = type;
    if (type == 0)
      continue;
    if (type < 0)
      e.PivLogCount = 0;
    if (type <= kRecordEnd)
      return;
    if (type == -2 || type == -8) {
      CircuitStart(walk, ym, work, added);
    } else if (type < 0) {
      WalkError(mk::kUnknownRecord);
    } else if (type <= 200) {
      StampElement(walk, ym, added);
    } else if (IsBlockRecord(type) || IsMarkedRecord(type)) {
      ReduceBlock(walk, ym, work, added);
    } else if (IsBlockRef(type)) {
      StampReference(ym, added);
    } else {
      WalkError(mk::kUnknownRecord);
    }
  }
  ClrNxt();
}

namespace {
CircuitWalk *gProductionWalk = nullptr;
CircuitWalk *gRunWalk = nullptr;
} // namespace

CircuitWalk &productionWalk() { return *gProductionWalk; }
void BindProductionWalk(CircuitWalk &walk) { gProductionWalk = &walk; }
CircuitWalk &runWalk() { return gRunWalk != nullptr ? *gRunWalk : productionWalk(); }
void SetRunWalk(CircuitWalk *walk) { gRunWalk = walk; }

} // namespace qjeng
