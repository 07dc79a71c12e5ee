// Circuit blocks: the block reader, the circuit-line handler with its n-port definitions and
// subcircuit instances, and the node list of the circuit being read.
#include "engine/input/elements/circuit_block.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/reader/unit_suffixes.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/input/elements/element_reader.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/reader.h"
#include "engine/input/spice_lines.h"
#include "engine/network/port_coding.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using common::MessageArg;

constexpr int32_t kNPortBase = 200;
constexpr int32_t kInstanceTypeBase = 24; // type code of an instance: circuit kind + 24
constexpr int32_t kPendingMark = 999;
constexpr int32_t kMaxChainSteps = 50000;

// One node field of a port list: the node and whether a "," and a reference node follow it.
struct NodeGroup {
  int32_t signal = 0;
  int32_t reference = 0;
  bool hasReference = false;
  int32_t field = 0;
};

// A subcircuit instance read before its circuit: where its record and its pointer-list word are,
// and the node fields as written.
struct PendingInstance {
  int32_t record = 0;
  int32_t link = 0;
  int32_t pointerWord = 0;
  float orientation = 0.0f;
  std::vector<NodeGroup> groups;
};
std::vector<PendingInstance> gPending;

bool StoreActive() {
  const CompiledCircuit &c = circuit();
  return c.AnalysisKind == kAnalysisNonlinear || c.ProbeMode != 0;
}

int32_t FieldInt(int32_t k) { return static_cast<int32_t>(std::lround(common::fieldTable().value(k))); }

// A node field: far below 0 stays below 0 and far above the node range stays above it (a plain
// conversion could wrap to a valid node); ReadGroups refuses the latter first.
int32_t NodeField(int32_t k) {
  return static_cast<int32_t>(std::clamp(WrittenValue(k), -1.0, kMaxNodeNumber));
}

bool IsPlainNumber(int32_t k) { return common::fieldTable().kind(k) == common::kKindNumber; }

void Put(int32_t value) {
  CompiledCircuit &c = circuit();
  c.at(c.upFill) = static_cast<float>(value);
  ++c.upFill;
}

// Records at the low end are listed in the block's pointer list at the high end.
int32_t OpenRecord(int32_t code) {
  CompiledCircuit &c = circuit();
  const int32_t pos = c.upFill;
  c.at(c.downFill) = static_cast<float>(pos);
  --c.downFill;
  Put(code);
  return pos;
}

// Reads node fields from field k on into groups ("a,b" is one group with a reference node); stops
// at the first field that is no plain number. Answers 0 or a reader error code, with the field.
int32_t ReadGroups(int32_t k, int32_t count, std::vector<NodeGroup> &groups, int32_t &next,
                   int32_t &badField) {
  groups.clear();
  next = k;
  for (int32_t f = k; f <= count && IsPlainNumber(f); ++f) {
    if (!NodeFieldFits(f)) {
      badField = f;
      return kRdErrNodeRange;
    }
    if (!IsWholeField(f)) {
      badField = f;
      return kRdErrNotWhole;
    }
  }
  while (next <= count && IsPlainNumber(next)) {
    NodeGroup g{NodeField(next), 0, false, next};
    if (CommaAfter(next) && next + 1 <= count && IsPlainNumber(next + 1)) {
      g.reference = NodeField(next + 1);
      g.hasReference = true;
      next += 2;
    } else {
      next += 1;
    }
    groups.push_back(g);
  }
  badField = next;
  return 0;
}

// The port pairs of n ports from the groups: a common reference after the last port, missing
// ports as zero pairs when `padMissing`. Answers 0, 13 or 14.
int32_t PortPairs(const std::vector<NodeGroup> &groups, int32_t n, bool padMissing,
                  std::vector<int32_t> &pairs) {
  pairs.assign(static_cast<size_t>(2 * n), 0);
  auto g = static_cast<int32_t>(groups.size());
  bool anyComma = false;
  for (const NodeGroup &x : groups)
    anyComma = anyComma || x.hasReference;
  int32_t common = 0;
  if (g == n + 1) {
    if (anyComma)
      return 13;
    common = groups.back().signal;
    g = n;
  } else if (g > n) {
    return 13;
  } else if (g < n && !padMissing) {
    return 14;
  }
  for (int32_t p = 0; p < g; ++p) {
    const NodeGroup &x = groups[static_cast<size_t>(p)];
    pairs[static_cast<size_t>(2 * p)] = x.signal;
    pairs[static_cast<size_t>(2 * p + 1)] = x.hasReference ? x.reference : common;
  }
  return 0;
}

// Writes node and index pairs of the nodes at the low end; 0 or the reader error.
int32_t PutNodes(std::span<const int32_t> nodes, bool append) {
  for (int32_t node : nodes) {
    int32_t index = 0;
    if (node < 0)
      return append ? 191 : 110;
    if (const int32_t e = NodeIndex(node, append, index); e != 0)
      return e;
    Put(node);
    Put(index);
  }
  return 0;
}

// Orientation keyword at the end of an instance line: its word value, or -1 when field k is none.
float Orientation(int32_t k, int32_t count, int32_t &used) {
  used = 0;
  if (k > count)
    return 0.0f;
  if (FieldIs(k, "rec")) {
    used = 1;
    return 1.0f;
  }
  if (FieldIs(k, "cha")) {
    used = 1;
    return 2.0f;
  }
  if (FieldIs(k, "inv")) {
    if (k + 1 <= count && IsPlainNumber(k + 1)) {
      used = 2;
      return static_cast<float>(FieldInt(k + 1) + 3);
    }
    used = 1;
    return 53.0f;
  }
  return -1.0f;
}

// The full record of an instance of a circuit with k ports at the low end; the record position.
// `writtenPorts` (when above 0) is the number of ports the line writes where the circuit's
// record has since taken more terminals.
int32_t WriteInstance(int32_t circuitNo, const std::vector<NodeGroup> &groups, float orientation,
                      int32_t &error, int32_t writtenPorts = 0) {
  const CircuitTable &t = circuitTable();
  const auto kind = static_cast<int32_t>(t.kinds[static_cast<size_t>(circuitNo - 1)]);
  const int32_t ports = writtenPorts > 0 ? writtenPorts : kind - kNPortBase;
  std::vector<int32_t> pairs;
  error = PortPairs(groups, ports, true, pairs);
  if (error != 0)
    return 0;
  if (ChkRoom(4 * ports + 4) != 0) {
    error = -1;
    return 0;
  }
  CompiledCircuit &c = circuit();
  const int32_t rec = c.upFill;
  const int32_t type = kNPortBase + ports + kInstanceTypeBase;
  Put(type);
  error = PutNodes(pairs, true);
  if (error != 0) {
    c.upFill = rec;
    return 0;
  }
  c.at(c.upFill++) = orientation;
  Put(type);
  c.at(c.upFill++) = t.results[static_cast<size_t>(circuitNo - 1)];
  return rec;
}

// Completes the instances that waited for the circuit just defined.
void CompletePending(int32_t circuitNo, int32_t chainHead, int32_t defField) {
  int32_t link = chainHead;
  for (int32_t step = 0; link != 0 && step < kMaxChainSteps; ++step) {
    auto it = std::find_if(gPending.begin(), gPending.end(),
                           [&](const PendingInstance &p) { return p.link == link; });
    if (it == gPending.end() || link < 1 || link > kCompiledCircuitWords)
      return;
    const int32_t next = static_cast<int32_t>(circuit().at(link));
    int32_t error = 0;
    const int32_t rec = WriteInstance(circuitNo, it->groups, it->orientation, error);
    if (error != 0) {
      if (error > 0)
        ReadErr(error, defField, ErrAction::kCount);
      return;
    }
    circuit().at(it->pointerWord) = static_cast<float>(rec);
    gPending.erase(it);
    link = next;
  }
}

// --- line modes

void EndOfBlock() {
  CompiledCircuit &c = circuit();
  CktReader &r = cktReader();
  if (c.LastNPortLine == 0) {
    // The block never named itself: said with what its last line must be.
    const int32_t kind = std::clamp(r.blockKind, 1, static_cast<int32_t>(kBlockKeywords.size()));
    const MessageArg args[] = {MessageArg::Text(kBlockKeywords[static_cast<size_t>(kind - 1)]),
                               MessageArg::Int(r.openBlock.line)};
    ReportAtField(1, mk::kRdNoPortLine, args, ErrAction::kCount);
  } else if (r.blockLine - c.LastNPortLine != 1) {
    const MessageArg arg = MessageArg::Int(r.portLine);
    ReportAtField(1, mk::kRdPortLineNotLast, std::span(&arg, 1), ErrAction::kCount);
  }
  c.at(c.downFill) = 0.0f;
  --c.downFill;
  c.at(r.blockTop - 1) = static_cast<float>(r.nodeCount);
}

bool nportDefinition(int32_t n, int32_t k, int32_t count, bool reserveMatrix);

// An n-port definition of n ports; the keyword is field k. False ends the block; the circuit it
// would have defined is then noted as refused, so that its instances say nothing more of it.
bool NPortDefinition(int32_t n, int32_t k, int32_t count, bool reserveMatrix) {
  if (nportDefinition(n, k, count, reserveMatrix))
    return true;
  if (circuit().LabelLine != 0)
    cktReader().refusedCircuits.emplace_back(common::fieldTable().text(1));
  return false;
}

// A circuit whose port line was refused: its instances add nothing to what was said there.
bool IsRefusedCircuit(std::string_view name) {
  const auto &refused = cktReader().refusedCircuits;
  return std::any_of(refused.begin(), refused.end(),
                     [name](const std::string &r) { return common::KeyEq(r, name) != 0; });
}

bool nportDefinition(int32_t n, int32_t k, int32_t count, bool reserveMatrix) {
  CompiledCircuit &c = circuit();
  CktReader &r = cktReader();
  if (c.LabelLine == 0) {
    ReadErr(28, k, ErrAction::kCount);
    return false;
  }
  if (r.blockLine == 1) {
    ReadErr(29, k, ErrAction::kCount);
    return false;
  }
  if (r.nodeCount == 0) {
    ReadErr(110, k, ErrAction::kCount);
    return false;
  }
  const int32_t pointer = c.downFill;
  const int32_t rec = OpenRecord(kNPortBase + n);
  std::vector<NodeGroup> groups;
  int32_t next = 0;
  int32_t bad = 0;
  if (const int32_t e = ReadGroups(k + 1, count, groups, next, bad); e != 0) {
    ReadErr(e, bad, ErrAction::kCount);
    return false;
  }
  if (next <= count) {
    ReadErr(31, next, ErrAction::kCount);
    return false;
  }
  if (groups.empty()) {
    ReadErr(24, k, ErrAction::kCount);
    return false;
  }
  std::vector<int32_t> pairs;
  if (const int32_t e = PortPairs(groups, n, false, pairs); e != 0) {
    ReadErr(e, k + 1, ErrAction::kCount);
    return false;
  }
  if (const int32_t e = PutNodes(pairs, false); e != 0) {
    ReadErr(e, k + 1, ErrAction::kCount);
    return false;
  }
  const int32_t circuitNo = FndCkt(1, 1);
  if (circuitNo < 0) {
    ReadErr(121, 1, ErrAction::kStop);
    return false;
  }
  if (circuitNo == 0) {
    ReadErr(10, 1, ErrAction::kCount);
    return false;
  }
  CircuitTable &t = circuitTable();
  const auto i = static_cast<size_t>(circuitNo - 1);
  if (static_cast<int32_t>(t.kinds[i]) != kCktPending) {
    ReadErr(172, 1, ErrAction::kCount);
    return false;
  }
  int32_t hasNonlinear = 0;
  if (StoreActive()) {
    int32_t status = 0;
    int32_t total = 0;
    std::array<int32_t, 2 * 2 * kMaxPorts> map{};
    nlckt_close_circuit(hasNonlinear, circuitNo, pointer, n, total, map, status);
    if (status == kStoreMapFull) {
      cktState().errCount = -1; // the port coding has said why
      return false;
    }
    if (status != 0) {
      ReadErr(status, k, ErrAction::kStop);
      return false;
    }
    if (hasNonlinear != 0) {
      // The circuit becomes a block whose terminals are all its renumbered nodes.
      if (ChkRoom(4 * total + 4) != 0)
        return false;
      n = total;
      c.upFill = rec;
      Put(kNPortBase + n);
      for (int32_t k2 = 1; k2 <= n; ++k2) {
        const int32_t index = map[static_cast<size_t>(2 * k2 - 1)];
        const int32_t label =
            index >= 1 && index <= r.nodeCount ? r.nodes[static_cast<size_t>(index - 1)] : 0;
        Put(label);
        Put(index);
        Put(0);
        Put(0);
      }
    }
  }
  const int32_t trailer = c.upFill;
  Put(0);
  Put(kNPortBase + n);
  const auto chainHead = static_cast<int32_t>(t.results[i]);
  t.results[i] = static_cast<float>(c.upFill);
  t.kinds[i] = static_cast<float>(kNPortBase + n);
  if (r.nportDefsRead > 0)
    c.at(trailer) = 1.0f;
  Put(r.nodeCount);
  int32_t area = reserveMatrix ? 3 * n * n + 1 : 0;
  if (hasNonlinear == 0) {
    int32_t flag = 0;
    int32_t m = 0;
    PortCodes(trailer + 2, flag, m);
    if (flag != 0) {
      c.at(trailer) = -1.0f;
      if (reserveMatrix)
        area += 3 * m * m + 1;
    }
  }
  if (ChkRoom(area) != 0)
    return false;
  std::fill_n(c.words.begin() + c.upFill - 1, area, 0.0f);
  c.upFill += area;
  c.LastNPortLine = r.blockLine;
  r.portLine = PhysLineNumber(1);
  ++r.nportDefsRead;
  if (chainHead != 0)
    CompletePending(circuitNo, chainHead, 1);
  return cktState().errCount >= 0;
}

// The store copies the instanced circuit's elements into the current one; when it holds
// nonlinear elements the record takes every renumbered node of the circuit as a terminal.
bool Flatten(int32_t circuitNo, int32_t rec, int32_t instanceName, float orientation) {
  CompiledCircuit &c = circuit();
  CktReader &r = cktReader();
  constexpr int32_t kMapInts = 4;
  std::array<int32_t, kMapInts * kMaxPorts> map{};
  int32_t hasNonlinear = 0;
  int32_t status = 0;
  int32_t counter = r.nodeCount;
  nlckt_instantiate(hasNonlinear, circuitNo, rec + 1, instanceName, kMaxPorts, counter, map, status);
  if (status == kStoreMapFull) {
    cktState().errCount = -1;
    return false;
  }
  if (status != 0) {
    ReadErr(status, 1, ErrAction::kStop);
    return false;
  }
  if (hasNonlinear == 0)
    return true;
  if (counter > kMaxCircuitNodes) {
    ReadErr(111, 1, ErrAction::kCount);
    return false;
  }
  for (int32_t b = r.nodeCount + 1; b <= counter; ++b)
    r.nodes[static_cast<size_t>(b - 1)] = -b; // internal nodes of the instance have no label
  r.nodeCount = counter;
  const CircuitTable &t = circuitTable();
  const auto kind = static_cast<int32_t>(t.kinds[static_cast<size_t>(circuitNo - 1)]);
  const int32_t size = kind - kNPortBase;
  if (size < 1 || size > kMaxPorts)
    return true;
  c.upFill = rec;
  if (ChkRoom(4 * size + 4) != 0)
    return false;
  const int32_t type = kind + kInstanceTypeBase;
  Put(type);
  for (int32_t e = 0; e < kMapInts * size; ++e)
    Put(map[static_cast<size_t>(e)]);
  c.at(c.upFill++) = orientation;
  Put(type);
  c.at(c.upFill++) = t.results[static_cast<size_t>(circuitNo - 1)];
  return true;
}

// A subcircuit instance of circuit `circuitNo`; its node fields start at field k. False ends the
// block.
bool Instance(int32_t circuitNo, int32_t k, int32_t count, int32_t instanceName) {
  CompiledCircuit &c = circuit();
  CktReader &r = cktReader();
  if (++r.instanceCount > kMaxInstances) {
    ReadErr(209, k - 1, ErrAction::kCount);
    return false;
  }
  CircuitTable &t = circuitTable();
  const auto ci = static_cast<size_t>(circuitNo - 1);
  const auto kind = static_cast<int32_t>(t.kinds[ci]);
  const bool ports = kind >= kCktPortsFirst && kind <= kCktPortsLast;
  if (!ports && kind != kCktPending) {
    ReadErr(17, k - 1, ErrAction::kCount);
    return false;
  }
  // A circuit used before its port line: a use that can never be resolved is named here.
  if (kind == kCktPending)
    r.namedAt.emplace_back(circuitNo - 1, PlaceOfField(k - 1));
  std::vector<NodeGroup> groups;
  int32_t next = 0;
  int32_t bad = 0;
  if (const int32_t e = ReadGroups(k, count, groups, next, bad); e != 0) {
    ReadErr(e, bad, ErrAction::kCount);
    return false;
  }
  if (groups.empty()) {
    ReadErr(24, k - 1, ErrAction::kCount);
    return false;
  }
  for (const NodeGroup &g : groups) {
    if (g.signal < 0 || g.reference < 0) {
      ReadErr(191, g.field, ErrAction::kCount);
      return false;
    }
  }
  int32_t used = 0;
  const float orientation = Orientation(next, count, used);
  if (orientation < 0.0f || next + used <= count) {
    const int32_t at = orientation < 0.0f ? next : next + used;
    ReadErr(FindElmType(common::fieldTable().text(at)) > 0 ? 2061 : 17, at, ErrAction::kCount);
    return false;
  }
  if (ports) {
    const int32_t pointer = c.downFill;
    int32_t error = 0;
    int32_t written = 0;
    if (StoreActive()) {
      std::array<int32_t, 2 * kMaxPorts> portNodes{};
      int32_t hasNonlinear = 0;
      if (nlckt_find_ports(circuitNo, hasNonlinear, written, portNodes) < 0)
        written = 0;
    }
    const int32_t rec = WriteInstance(circuitNo, groups, orientation, error, written);
    if (error != 0) {
      if (error > 0)
        ReadErr(error, k, ErrAction::kCount);
      return false;
    }
    c.at(pointer) = static_cast<float>(rec);
    --c.downFill;
    return !StoreActive() || Flatten(circuitNo, rec, instanceName, orientation);
  }
  // The circuit is defined later: a record of fixed size waits in its chain.
  if (StoreActive()) {
    if (IsRefusedCircuit(common::fieldTable().text(k - 1)))
      return false;
    const MessageArg arg = MessageArg::Text(common::fieldTable().text(k - 1));
    ReportAtField(k - 1, mk::kForwardInstance, std::span(&arg, 1));
    return false;
  }
  int32_t nodeFields = 0;
  for (const NodeGroup &g : groups)
    nodeFields += g.hasReference ? 2 : 1;
  if (nodeFields > kPendingNodeFields) {
    ReadErr(13, k, ErrAction::kCount);
    return false;
  }
  if (ChkRoom(kPendingRecordWords) != 0)
    return false;
  const int32_t pointer = c.downFill;
  const int32_t rec = OpenRecord(kPendingMark);
  for (const NodeGroup &g : groups) {
    int32_t index = 0;
    if (const int32_t e = NodeIndex(g.signal, true, index); e != 0) {
      ReadErr(e, g.field, ErrAction::kCount);
      return false;
    }
    Put(g.signal);
    Put(index);
    if (g.hasReference) {
      if (const int32_t e = NodeIndex(g.reference, true, index); e != 0) {
        ReadErr(e, g.field, ErrAction::kCount);
        return false;
      }
      Put(g.reference);
      Put(index);
    }
  }
  c.at(c.upFill++) = orientation;
  Put(-nodeFields);
  const int32_t link = c.upFill;
  Put(0);
  if (t.results[ci] == 0.0f) {
    t.results[ci] = static_cast<float>(link);
  } else {
    int32_t last = static_cast<int32_t>(t.results[ci]);
    for (int32_t step = 0; step < kMaxChainSteps && last >= 1 && last <= kCompiledCircuitWords; ++step) {
      const auto after = static_cast<int32_t>(c.at(last));
      if (after == 0)
        break;
      last = after;
    }
    if (last >= 1 && last <= kCompiledCircuitWords)
      c.at(last) = static_cast<float>(link);
  }
  c.upFill = rec + kPendingRecordWords;
  gPending.push_back({rec, link, pointer, orientation, groups});
  return true;
}

// The n of a word "<n>port" or "<n>por", 0 when the word is no n-port keyword.
int32_t NPortCount(std::string_view word) {
  size_t cut = 0;
  if (word.size() >= 4 && common::KeyEq(word.substr(word.size() - 4), "port") == common::kTrue)
    cut = 4;
  else if (word.size() >= 4 && common::KeyEq(word.substr(word.size() - 3), "por") == common::kTrue)
    cut = 3;
  if (cut == 0)
    return 0;
  const std::string_view digits = word.substr(0, word.size() - cut);
  if (digits.empty() || digits.size() > 3)
    return 0;
  int32_t n = 0;
  int32_t err = 0;
  common::Txt2Int(digits, n, err);
  return err == 0 && n > 0 && n <= kMaxPorts ? n : 0;
}

// One line of a circuit block; false ends the block.
bool BlockLine(int32_t count) {
  CompiledCircuit &c = circuit();
  CktReader &r = cktReader();
  const common::FieldTable &ft = common::fieldTable();
  if (!IsWordField(1)) {
    ReadErr(3, 1, ErrAction::kCount);
    return true;
  }
  int32_t k = 1;
  c.LabelLine = 0;
  const int32_t named = FndCkt(1, 1);
  if (named < 0) {
    ReadErr(121, 1, ErrAction::kStop);
    return false;
  }
  if (named > 0) {
    if (ColonAfter(1)) {
      c.LabelLine = 1;
      if (count == 1) {
        ReadErr(4, 1, ErrAction::kCount);
        return true;
      }
      k = 2;
    } else {
      return ChkRoom(kRecordRoomWords) == 0 && Instance(named, 2, count, 0);
    }
  }
  cktState().cursor = k;
  if ((!IsWordField(k) && ft.kind(k) >= -1) || (c.LabelLine == 1 && StartsExpression(k))) {
    if (c.LabelLine == 0) {
      ReadErr(3, k, ErrAction::kCount);
      return true;
    }
    DefValue(named, k, count);
    return cktState().errCount >= 0;
  }
  if (c.LabelLine == 1 && k == count && IsWordField(k) && FindElmType(ft.text(k)) == 0 &&
      NPortCount(ft.text(k)) == 0 && !FieldIs(k, "end")) {
    int32_t n = count;
    if (!CktRefChk(k, n))
      return false;
    DefValue(named, k, n);
    return cktState().errCount >= 0;
  }
  if (FieldIs(k, "end") && c.LabelLine == 0) {
    if (ChkRoom(kRecordRoomWords) != 0)
      return false;
    EndOfBlock();
    return false;
  }
  if (const int32_t n = NPortCount(ft.text(k)); n > 0) {
    const bool last = c.AnalysisKind == kAnalysisNonlinear && r.nportDefsRead + 1 == c.NPortDefCount &&
                      r.circuitBlocksRead == c.CircuitBlockCount;
    if (ChkRoom(last ? 2 * n + 7 : n * (3 * n + 2) + 7) != 0)
      return false;
    return NPortDefinition(n, k, count, !last);
  }
  if (const int32_t type = FindElmType(ft.text(k)); type > 0) {
    if (ChkRoom(kRecordRoomWords) != 0)
      return false;
    const int32_t before = cktState().errCount;
    RdElmLine(type, k, count);
    if (common::inputLine().overflow != 0) {
      common::inputLine().overflow = 0;
      ReadErr(205, k, ErrAction::kStop);
      return false;
    }
    return cktState().errCount == before;
  }
  const int32_t sub = FndCkt(k, k);
  if (sub < 0) {
    ReadErr(121, k, ErrAction::kStop);
    return false;
  }
  if (sub == 0 && ReportSpiceLine(k))
    return false;
  if (sub == 0) {
    // A misspelt keyword is the likely mistake: offer the nearest element keyword or circuit.
    const ElementTypeTable &t = elementTypes();
    std::vector<std::string> words = CircuitNames();
    for (int32_t type = 1; type <= t.TypeCount; ++type)
      if (t.Available[static_cast<size_t>(type)])
        words.emplace_back(ElementKeyword(type));
    const std::vector<std::string_view> known(words.begin(), words.end());
    ReadErrNear(5, k, known, mk::kRdUnknownNameNear, ErrAction::kCount);
    return false;
  }
  if (c.LabelLine == 1) {
    // An instance's label is its name in the circuit: one element's or instance's.
    if (const int32_t first = NameUsedInBlock(ft.text(1)); first != 0) {
      const MessageArg args[] = {MessageArg::Text(ft.text(1)), MessageArg::Int(first)};
      ReportAtField(1, mk::kRdNameTwice, args, ErrAction::kCount);
      return true;
    }
  }
  return ChkRoom(kRecordRoomWords) == 0 && Instance(sub, k + 1, count, c.LabelLine == 1 ? named : 0);
}

// Passes the rest of a block over after an error ended it.
void SkipRest() {
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count < 0 || (count > 0 && FieldIs(1, "end") && !ColonAfter(1)))
      return;
  }
}

} // namespace

bool NodeFieldFits(int32_t k) {
  const common::FieldTable &ft = common::fieldTable();
  // 16777217 becomes 16777216 in single precision: the check must see the number as written.
  return WrittenValue(k) <= kMaxNodeNumber && ft.value(k) <= kMaxNodeNumber;
}

int32_t NodeIndex(int32_t node, bool append, int32_t &index) {
  index = 0;
  if (node == 0)
    return 0;
  CktReader &r = cktReader();
  const auto end = r.nodes.begin() + r.nodeCount;
  if (auto it = std::find(r.nodes.begin(), end, node); it != end) {
    index = static_cast<int32_t>(it - r.nodes.begin()) + 1;
    return 0;
  }
  if (!append)
    return 110;
  if (r.nodeCount >= kMaxCircuitNodes)
    return 111;
  r.nodes[static_cast<size_t>(r.nodeCount++)] = node;
  index = r.nodeCount;
  return 0;
}

void RdCktBlk(int32_t kind) {
  CompiledCircuit &c = circuit();
  CktReader &r = cktReader();
  r.blockKind = kind;
  r.nodeCount = 0;
  r.instanceCount = 0;
  r.nportDefsRead = 0;
  r.blockLine = 0;
  ++r.circuitBlocksRead;
  c.LastNPortLine = 0;
  if (r.circuitBlocksRead == 1)
    gPending.clear();
  if (StoreActive()) {
    int32_t status = 0;
    nlckt_new_circuit(status);
    if (status != 0) {
      ReadErr(status, 1, ErrAction::kStop);
      return;
    }
  }
  if (ChkRoom(2) != 0)
    return;
  const int32_t top = c.downFill;
  if (AddDirEntry(kBlkCircuit, top) != 0)
    return;
  r.blockTop = top;
  c.at(top) = static_cast<float>(kBlkCircuit);
  c.at(top - 1) = 0.0f;
  c.downFill -= 2;
  for (;;) {
    const int32_t count = NxtBlockLine();
    if (count == 0)
      return;
    ++r.blockLine;
    if (!BlockLine(count)) {
      if (cktState().errCount > 0 && !(FieldIs(1, "end") && !ColonAfter(1)))
        SkipRest();
      return;
    }
  }
}

void NamedValueLine(int32_t entry, int32_t count) {
  CompiledCircuit &c = circuit();
  c.LabelLine = 1;
  const common::FieldTable &ft = common::fieldTable();
  if (count < 2) {
    ReadErr(4, 1, ErrAction::kCount);
    return;
  }
  if (ft.kind(2) < -1 && ft.kind(2) > -100) {
    ReadErr(165, 2, ErrAction::kStop);
    return;
  }
  int32_t n = count;
  // A number written with SPICE's scale letter ("1k", a temperature's "300k") is told what to write.
  if (IsWordField(2) && !StartsExpression(2)) {
    const auto &name = circuitTable().names[static_cast<size_t>(std::max(entry, 1) - 1)];
    const bool ambient =
        common::KeyEq(std::string_view(name.data(), name.size()), "tambient") == common::kTrue;
    if (const std::optional<ReaderMessage> m =
            ScaleLetter(ft.text(2), ambient ? common::Quantity::kTemperature : common::Quantity::kAny)) {
      ReportAtField(2, m->key, m->args, ErrAction::kCount);
      return;
    }
  }
  if (IsWordField(2) && !StartsExpression(2) && !CktRefChk(2, n))
    return;
  DefValue(entry, 2, n);
}

bool CktRefChk(int32_t k, int32_t &count) {
  common::FieldTable &ft = common::fieldTable();
  common::InputLine &in = common::inputLine();
  const std::string word(ft.text(k));
  if (k != count) {
    const MessageArg none[1] = {};
    ReportAtField(k, mk::kRefNotLast, std::span(none, 0));
    return false;
  }
  if (std::count(word.begin(), word.end(), '(') != std::count(word.begin(), word.end(), ')')) {
    const MessageArg none[1] = {};
    ReportAtField(k, mk::kRefParens, std::span(none, 0));
    return false;
  }
  if (FndCkt(k, k) <= 0) {
    const MessageArg arg = MessageArg::Text(word);
    ReportAtField(k, mk::kRefNoCircuit, std::span(&arg, 1));
    return false;
  }
  if (in.length + 2 > common::kLogicalLineMax || count + 2 > common::kFieldMax) {
    ReadErr(205, k, ErrAction::kStop);
    return false;
  }
  // The word becomes "(word)": an opening field, the word as an operand and a closing field.
  const int32_t begin = ft.begin(k);
  const int32_t end = ft.end(k);
  std::string text(in.text());
  text.insert(static_cast<size_t>(end), ")");
  text.insert(static_cast<size_t>(begin - 1), "(");
  in.setText(text);
  common::Field word2 = ft.at(k);
  word2.begin = begin + 1;
  word2.end = end + 1;
  word2.kind += common::kKindNumberToken;
  common::Field open{};
  open.kind = common::kKindNumberToken + 1;
  open.begin = open.end = begin;
  common::Field close{};
  close.kind = common::kKindNumberToken + 1;
  close.begin = close.end = end + 2;
  ft.at(k) = open;
  ft.at(k + 1) = word2;
  ft.at(k + 2) = close;
  count += 2;
  ft.count = count;
  return true;
}

int32_t NumFldRun(int32_t k, int32_t count, int32_t &numbers) {
  numbers = 0;
  for (int32_t j = k + 1; j <= count && common::fieldTable().isNumber(j); ++j)
    ++numbers;
  return numbers == 4 ? 1 : (numbers > 4 ? 2 : 0);
}

void PortCodes(int32_t position, int32_t &flag, int32_t &count) {
  flag = 0;
  count = 0;
  const CompiledCircuit &c = circuit();
  // The record ends with 0/1, 200 + n and the node count: the trailer holds n.
  if (position < 3 || position > kCompiledCircuitWords)
    return;
  const int32_t n = static_cast<int32_t>(c.at(position - 1)) - kNPortBase;
  const int32_t first = position - 2 - 4 * n;
  if (n < 1 || n > kMaxPorts || first < 1)
    return;
  std::array<int32_t, 2 * kMaxPorts> pairs{};
  for (int32_t p = 0; p < n; ++p) {
    pairs[static_cast<size_t>(2 * p)] = static_cast<int32_t>(c.at(first + 4 * p));
    pairs[static_cast<size_t>(2 * p + 1)] = static_cast<int32_t>(c.at(first + 4 * p + 2));
  }
  std::array<int32_t, kMaxPortNodes> nodes{};
  std::array<int32_t, kMaxPortNodes * kMaxPortNodes> incidence{};
  std::array<int32_t, kMaxPortNodes> order{};
  int32_t nd = 0;
  int32_t independent = 0;
  int32_t simple = 0;
  CodePorts(std::span(pairs).first(static_cast<size_t>(2 * n)), nodes, incidence, n, nd, independent, order,
            simple);
  flag = simple;
  count = simple != 0 ? nd : 0;
}

} // namespace qjeng
