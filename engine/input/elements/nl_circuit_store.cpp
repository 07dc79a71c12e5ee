// The nonlinear circuit store: circuits with their ports, devices, dev elements, bias elements and
// instance names; the close that renumbers a circuit's nodes, the instantiation that flattens a
// subcircuit into the current circuit, the queries and the devices' state blocks.
#include "engine/input/elements/nl_circuit_store.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <string>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/input/elements/element_types.h"
#include "engine/network/port_coding.h"

namespace qjeng {

namespace {

constexpr int32_t kNameMax = 64;
constexpr int32_t kBiasCode = 21;
constexpr int32_t kDevCode = 37;
constexpr std::array<int32_t, 10> kDeviceCodes = {38, 61, 62, 66, 67, 79, 85, 86, 94, 107};
constexpr int32_t kSubcircuitLimit = 78;
constexpr int32_t kNameLimit = 68;

std::unique_ptr<NlCircuitStore> gStore;
ElabWorkArrays gWork;
std::vector<std::pair<int32_t, int32_t>> gPortPairs;

NlCircuitRecord *Current() {
  if (!gStore || gStore->current < 0 || gStore->current >= static_cast<int32_t>(gStore->circuits.size()))
    return nullptr;
  return gStore->circuits[static_cast<size_t>(gStore->current)].get();
}

NlCircuitRecord *Circuit(int32_t i) {
  if (!gStore || i < 1 || i > static_cast<int32_t>(gStore->circuits.size()))
    return nullptr;
  return gStore->circuits[static_cast<size_t>(i - 1)].get();
}

// More nodes than the caller's map or a block's terminals: reported as the port coding does.
void ReportMapFull(int32_t &status) {
  common::SetRtn("CodePorts");
  common::errorWords().code = common::msgkey::kOver23Terminals;
  common::MsgRptI(common::msgkey::kOver23Terminals, common::kSevError, common::kModeDeliverNamed,
                  common::kAbsentText, kStoreMaxNodes);
  status = kStoreMapFull;
}

// The name of circuit-table row i: its characters up to the first blank, at most 64.
std::string TableName(int32_t i) {
  const CircuitTable &t = circuitTable();
  if (i < 1 || i > std::min(t.count, kMaxCircuits))
    return {};
  const auto &n = t.names[static_cast<size_t>(i - 1)];
  std::string s(n.data(), n.size());
  s = s.substr(0, std::min<size_t>(s.find(' '), kNameMax));
  return s;
}

// Nodes of the record the position word names: the second word of each terminal entry.
template <size_t N> void ReadNodes(int32_t position, int32_t count, std::array<int32_t, N> &nodes) {
  nodes.fill(0);
  const int32_t q = CircuitIntWord(position);
  for (int32_t i = 0; i < std::min<int32_t>(count, N); ++i)
    nodes[static_cast<size_t>(i)] = CircuitIntWord(q + 2 * (i + 1));
}

void PutName(const std::string &name, std::span<int32_t> text) {
  if (text.empty())
    return;
  const size_t n = std::min(name.size(), text.size() - 1);
  for (size_t i = 0; i < n; ++i)
    text[i] = static_cast<unsigned char>(name[i]);
  text[n] = 0;
}

template <class T> T *Entry(std::vector<T> &list, int32_t seq) {
  return seq >= 1 && seq <= static_cast<int32_t>(list.size()) ? &list[static_cast<size_t>(seq - 1)] : nullptr;
}

// A new current record with copies of the current one's elements and names, numbered afresh.
void Continue(int32_t &status) {
  status = 0;
  NlCircuitRecord *prev = Current();
  auto next = std::make_unique<NlCircuitRecord>();
  if (prev != nullptr) {
    for (const NlDeviceRecord &d : prev->devices) {
      NlDeviceRecord c;
      c.seq = static_cast<int32_t>(next->devices.size()) + 1;
      c.name = d.name;
      c.position = d.position;
      c.nameIndex = d.nameIndex;
      c.modelKey = d.modelKey;
      c.nodeCount = d.nodeCount;
      c.nodes = d.nodes;
      next->devices.push_back(std::move(c));
    }
    for (NlDevElementRecord e : prev->devElements) {
      e.seq = static_cast<int32_t>(next->devElements.size()) + 1;
      e.mapped.fill(0);
      next->devElements.push_back(e);
    }
    for (NlBiasRecord b : prev->biases) {
      b.seq = static_cast<int32_t>(next->biases.size()) + 1;
      b.mapped.fill(0);
      next->biases.push_back(b);
    }
    for (NlNameEntry n : prev->names) {
      n.seq = static_cast<int32_t>(next->names.size()) + 1;
      next->names.push_back(n);
    }
  }
  gStore->circuits.push_back(std::move(next));
  gStore->current = static_cast<int32_t>(gStore->circuits.size()) - 1;
  gStore->closed = false;
}

bool ContinueIfClosed(int32_t &status) {
  status = 0;
  if (gStore->closed)
    Continue(status);
  return status == 0;
}

// Index (1-based) of the node in the map of entries whose node is at 2k - 1; 0 when absent.
int32_t MapIndex(std::span<const int32_t> map, int32_t count, int32_t node) {
  for (int32_t k = 1; k <= count; ++k)
    if (map[static_cast<size_t>(2 * k - 1)] == node)
      return k;
  return 0;
}

// Copies as many node numbers as both sides hold; the caller decides what the rest of `to` holds.
template <class Nodes> void CopyNodes(const Nodes &from, std::span<int32_t> to) {
  const size_t n = std::min<size_t>(std::size(from), to.size());
  std::copy_n(std::begin(from), n, to.begin());
}

// Record seq of one of the current circuit's lists, null where there is none.
template <class T> T *CurrentEntry(std::vector<T> NlCircuitRecord::*list, int32_t seq) {
  return Current() ? Entry(Current()->*list, seq) : nullptr;
}

// A record's nodes (zeros past them, and all zeros without the record) and its position (0 without).
template <class T> int32_t NodesOf(const T *r, std::span<int32_t> nodes) {
  std::fill(nodes.begin(), nodes.end(), 0);
  if (r == nullptr)
    return 0;
  CopyNodes(r->nodes, nodes);
  return r->position;
}

template <class T> int32_t PositionOf(const T *r, int32_t &position) {
  position = r ? r->position : 0;
  return position;
}

template <class T> std::string NameOf(const T *r) { return r ? r->name : std::string(); }

} // namespace

NlCircuitStore *nlStore() { return gStore.get(); }
ElabWorkArrays &elabWorkArrays() { return gWork; }
std::vector<std::pair<int32_t, int32_t>> &nlPortPairs() { return gPortPairs; }

void nlckt_reset(int32_t create, int32_t &status) {
  status = 0;
  gStore.reset();
  gPortPairs.clear();
  if (create == 0)
    return;
  gStore.reset(new (std::nothrow) NlCircuitStore());
  if (!gStore)
    status = kStoreNoMemory;
}

void nlckt_new_circuit(int32_t &status) {
  status = 0;
  if (!gStore)
    return;
  gStore->circuits.push_back(std::make_unique<NlCircuitRecord>());
  gStore->current = static_cast<int32_t>(gStore->circuits.size()) - 1;
  gStore->closed = false;
}

void nlckt_add_element(int32_t code, int32_t nameIndex, int32_t position, int32_t nodeCount, int32_t modelKey,
                       int32_t &status) {
  status = 0;
  if (!gStore || !ContinueIfClosed(status) || Current() == nullptr)
    return;
  NlCircuitRecord &r = *Current();
  const std::string name = TableName(nameIndex);
  int32_t builtin = 0;
  NBuiltinElm(builtin);
  if (code == kBiasCode) {
    NlBiasRecord b;
    b.seq = static_cast<int32_t>(r.biases.size()) + 1;
    b.name = name.empty() ? "Bias_" + std::to_string(b.seq) : name;
    b.position = position;
    b.nameIndex = nameIndex;
    ReadNodes(position, 2, b.nodes);
    r.biases.push_back(b);
  } else if (code == kDevCode) {
    NlDevElementRecord e;
    e.seq = static_cast<int32_t>(r.devElements.size()) + 1;
    e.name = name;
    e.position = position;
    e.nameIndex = nameIndex;
    e.modelKey = modelKey;
    e.nodeCount = std::clamp(nodeCount, 0, 8);
    ReadNodes(position, e.nodeCount, e.nodes);
    r.devElements.push_back(e);
  } else if (code > builtin ||
             std::find(kDeviceCodes.begin(), kDeviceCodes.end(), code) != kDeviceCodes.end()) {
    NlDeviceRecord d;
    d.seq = static_cast<int32_t>(r.devices.size()) + 1;
    d.name = name;
    d.position = position;
    d.nameIndex = nameIndex;
    d.modelKey = modelKey;
    d.nodeCount = std::clamp(nodeCount, 0, 5);
    d.linearProbe = (code == kTypeIprb || code == kTypeVprb) && circuit().ProbeMode != 0;
    ReadNodes(position, d.nodeCount, d.nodes);
    r.devices.push_back(std::move(d));
  }
}

void nlckt_close_circuit(int32_t &hasNonlinear, int32_t nameIndex, int32_t position, int32_t portCount,
                         int32_t &nodeTotal, std::span<int32_t> renumberMap, int32_t &status) {
  status = 0;
  hasNonlinear = 0;
  nodeTotal = 0;
  if (!gStore || !ContinueIfClosed(status) || Current() == nullptr)
    return;
  NlCircuitRecord &r = *Current();
  r.name = TableName(nameIndex);
  r.elementTotal = static_cast<int32_t>(r.devices.size() + r.devElements.size() + r.biases.size());
  r.position = position;
  r.circuitNumber = nameIndex;
  r.portCount = std::clamp(portCount, 0, kStoreMaxNodes);
  r.portNodes.assign(static_cast<size_t>(2 * r.portCount), 0);
  const int32_t q = CircuitIntWord(position);
  for (int32_t i = 0; i < 2 * r.portCount; ++i)
    r.portNodes[static_cast<size_t>(i)] = CircuitIntWord(q + 2 * (i + 1));
  // The caller's map holds at most a block's terminals, whatever room it has beyond.
  const int32_t room = std::min<int32_t>(static_cast<int32_t>(renumberMap.size() / 2), kStoreMaxNodes);
  std::array<int32_t, kMaxPortNodes> coded{};
  std::array<int32_t, kMaxPortNodes * kMaxPortNodes> incidence{};
  std::array<int32_t, kMaxPortNodes> order{};
  int32_t m = 0;
  int32_t independent = 0;
  int32_t simple = 0;
  std::vector<int32_t> distinct;
  for (int32_t node : r.portNodes)
    if (node != 0 && std::find(distinct.begin(), distinct.end(), node) == distinct.end())
      distinct.push_back(node);
  // The port coding reports more distinct nodes than a block has terminals itself.
  CodePorts(r.portNodes, coded, incidence, r.portCount, m, independent, order, simple);
  if (static_cast<int32_t>(distinct.size()) > kMaxPortNodes) {
    status = kStoreMapFull;
    return;
  }
  if (m > room) {
    ReportMapFull(status);
    return;
  }
  int32_t count = 0;
  for (int32_t k = 0; k < m; ++k)
    renumberMap[static_cast<size_t>(2 * count++ + 1)] = coded[static_cast<size_t>(k)];
  for (int32_t &node : r.portNodes) {
    if (node == 0)
      continue;
    const int32_t k = MapIndex(renumberMap, count, node);
    if (k == 0) {
      status = kStorePortNotCoded;
      return;
    }
    node = k;
  }
  auto map = [&](int32_t node, int32_t &mapped) {
    if (node == 0) {
      mapped = 0;
      return true;
    }
    int32_t k = MapIndex(renumberMap, count, node);
    if (k == 0) {
      if (count >= room)
        return false;
      renumberMap[static_cast<size_t>(2 * count + 1)] = node;
      k = ++count;
    }
    mapped = k;
    return true;
  };
  bool fits = true;
  // A linear run's probes are a short (current) and an open (voltage), and its bias elements
  // resistors: the solve stamps them as such, nothing of the run reads their nodes, and the block
  // keeps none of them as a terminal. Kept as terminals, every tie between two of them (a current
  // probe's short, windings or a converter on such a node) became a constraint at every level up
  // to the top, and enough of them outgrew the dense stage of the port reduction.
  const bool linear = circuit().ProbeMode != 0;
  for (NlDeviceRecord &d : r.devices)
    for (int32_t i = 0; i < d.nodeCount && fits && !d.linearProbe; ++i)
      fits = map(d.nodes[static_cast<size_t>(i)], d.mapped[static_cast<size_t>(i)]);
  for (NlDevElementRecord &e : r.devElements)
    for (int32_t i = 0; i < e.nodeCount && fits; ++i)
      fits = map(e.nodes[static_cast<size_t>(i)], e.mapped[static_cast<size_t>(i)]);
  for (NlBiasRecord &b : r.biases)
    for (int32_t i = 0; i < 2 && fits && !linear; ++i)
      fits = map(b.nodes[static_cast<size_t>(i)], b.mapped[static_cast<size_t>(i)]);
  if (!fits) {
    ReportMapFull(status);
    return;
  }
  hasNonlinear = r.elementTotal >= 1 ? 1 : 0;
  nodeTotal = count;
  r.nodeTotal = count;
  gStore->closed = true;
}

void nlckt_instantiate(int32_t &hasNonlinear, int32_t circuitNo, int32_t connection, int32_t instanceName,
                       int32_t mapSize, int32_t &nodeCounter, std::span<int32_t> instanceMap,
                       int32_t &status) {
  status = 0;
  hasNonlinear = 0;
  if (!gStore || !ContinueIfClosed(status))
    return;
  NlCircuitRecord *sub = nullptr;
  for (auto &c : gStore->circuits)
    if (c->circuitNumber == circuitNo && c.get() != Current())
      sub = c.get();
  if (sub == nullptr) {
    status = kStoreNoCircuit;
    return;
  }
  const int32_t n = ++sub->instantiations;
  if (sub->elementTotal == 0)
    return;
  const int32_t size = sub->nodeTotal;
  if (size > mapSize || size > static_cast<int32_t>(instanceMap.size() / 4)) {
    ReportMapFull(status);
    return;
  }
  hasNonlinear = 1;
  std::string prefix = TableName(instanceName);
  if (prefix.empty())
    prefix = sub->name + "_" + std::to_string(n);
  auto at = [&](int32_t k, int32_t j) -> int32_t & {
    return instanceMap[static_cast<size_t>(4 * (k - 1) + j)];
  };
  std::fill(instanceMap.begin(), instanceMap.begin() + 4 * size, 0);
  bool ground = false;
  float g1 = 0.0f;
  float g2 = 0.0f;
  int32_t m = 0;
  for (size_t t = 0; t < sub->portNodes.size(); ++t) {
    const int32_t pos = connection + 2 * static_cast<int32_t>(t);
    const float w1 = InCompiledCircuit(pos) ? circuit().at(pos) : 0.0f;
    const float w2 = InCompiledCircuit(pos + 1) ? circuit().at(pos + 1) : 0.0f;
    const int32_t k = sub->portNodes[t];
    if (k == 0) {
      if (!ground) {
        ground = true;
        g1 = w1;
        g2 = w2;
      } else if (std::fabs(w2 - g2) > 0.1f) {
        status = kStoreGroundsDiffer;
        return;
      }
      continue;
    }
    if (k <= size) {
      at(k, 0) = static_cast<int32_t>(w1);
      at(k, 1) = static_cast<int32_t>(w2);
    }
    m = std::max(m, k);
  }
  for (int32_t k = m + 1; k <= size; ++k) {
    at(k, 1) = ++nodeCounter;
    at(k, 0) = -at(k, 1);
  }
  for (int32_t k = 1; k <= size; ++k) {
    at(k, 2) = static_cast<int32_t>(g1);
    at(k, 3) = static_cast<int32_t>(g2);
  }
  auto outer = [&](int32_t mapped) {
    return mapped >= 1 && mapped <= size ? at(mapped, 1) : static_cast<int32_t>(g2);
  };
  NlCircuitRecord &cur = *Current();
  for (const NlDeviceRecord &d : sub->devices) {
    NlDeviceRecord c;
    c.seq = static_cast<int32_t>(cur.devices.size()) + 1;
    c.name = prefix + "." + d.name;
    c.position = d.position;
    c.nameIndex = d.nameIndex;
    c.modelKey = d.modelKey;
    c.nodeCount = d.nodeCount;
    c.linearProbe = d.linearProbe;
    for (int32_t i = 0; i < d.nodeCount; ++i)
      c.nodes[static_cast<size_t>(i)] = outer(d.mapped[static_cast<size_t>(i)]);
    cur.devices.push_back(std::move(c));
  }
  for (const NlDevElementRecord &e : sub->devElements) {
    NlDevElementRecord c = e;
    c.seq = static_cast<int32_t>(cur.devElements.size()) + 1;
    c.name = prefix + "." + e.name;
    for (int32_t i = 0; i < e.nodeCount; ++i)
      c.nodes[static_cast<size_t>(i)] = outer(e.mapped[static_cast<size_t>(i)]);
    c.mapped.fill(0);
    cur.devElements.push_back(c);
  }
  for (const NlBiasRecord &b : sub->biases) {
    NlBiasRecord c = b;
    c.seq = static_cast<int32_t>(cur.biases.size()) + 1;
    c.name = prefix + "." + b.name;
    for (size_t i = 0; i < 2; ++i)
      c.nodes[i] = outer(b.mapped[i]);
    c.mapped.fill(0);
    cur.biases.push_back(c);
  }
  cur.names.push_back({static_cast<int32_t>(cur.names.size()) + 1, prefix});
  for (const NlNameEntry &e : sub->names)
    cur.names.push_back({static_cast<int32_t>(cur.names.size()) + 1, prefix + "." + e.name});
}

int32_t nlckt_find_ports(int32_t circuitNo, int32_t &hasNonlinear, int32_t &portCount,
                         std::span<int32_t> portNodes) {
  hasNonlinear = 0;
  portCount = 0;
  if (!gStore)
    return -1;
  for (auto &c : gStore->circuits) {
    if (c->circuitNumber != circuitNo || circuitNo == 0)
      continue;
    hasNonlinear = c->elementTotal >= 1 ? 1 : 0;
    portCount = c->portCount;
    CopyNodes(c->portNodes, portNodes);
    return c->position;
  }
  return -1;
}

int32_t nlckt_device_count() { return Current() ? static_cast<int32_t>(Current()->devices.size()) : 0; }
int32_t nlckt_device_count_c() { return nlckt_device_count(); }
int32_t nlckt_dev_elem_count() { return Current() ? static_cast<int32_t>(Current()->devElements.size()) : 0; }
int32_t nlckt_bias_count() { return Current() ? static_cast<int32_t>(Current()->biases.size()) : 0; }
int32_t nlckt_vi_item_count() { return nlckt_bias_count(); }
int32_t nlckt_name_count() { return Current() ? static_cast<int32_t>(Current()->names.size()) : 0; }
int32_t nlckt_circuit_number() { return Current() ? Current()->circuitNumber : 0; }

int32_t nlckt_port_count(int32_t &portCount) {
  portCount = Current() ? Current()->portCount : 0;
  return Current() ? Current()->position : 0;
}

int32_t nlckt_port_nodes(int32_t &portCount, std::span<int32_t> portNodes) {
  portCount = 0;
  if (!Current())
    return 0;
  portCount = Current()->portCount;
  CopyNodes(Current()->portNodes, portNodes);
  return Current()->position;
}

int32_t nlckt_device_get(int32_t seq, int32_t &modelKey, std::span<int32_t> nodes) {
  const NlDeviceRecord *d = CurrentEntry(&NlCircuitRecord::devices, seq);
  modelKey = d ? d->modelKey : 0;
  return NodesOf(d, nodes);
}

int32_t nlckt_device_pos(int32_t seq, int32_t &position) {
  return PositionOf(CurrentEntry(&NlCircuitRecord::devices, seq), position);
}

int32_t nlckt_device_pos_by_key(int32_t modelKey) {
  if (!Current())
    return 0;
  for (const NlDeviceRecord &d : Current()->devices)
    if (d.modelKey == modelKey)
      return d.position;
  return 0;
}

int32_t nlckt_dev_elem_get(int32_t seq, std::span<int32_t> nodes) {
  return NodesOf(CurrentEntry(&NlCircuitRecord::devElements, seq), nodes);
}

int32_t nlckt_dev_elem_pos(int32_t seq, int32_t &position) {
  return PositionOf(CurrentEntry(&NlCircuitRecord::devElements, seq), position);
}

int32_t nlckt_bias_get(int32_t seq, std::span<int32_t> nodes) {
  return NodesOf(CurrentEntry(&NlCircuitRecord::biases, seq), nodes);
}

void nlckt_device_name_ichr(int32_t seq, std::span<int32_t> text) {
  PutName(NameOf(CurrentEntry(&NlCircuitRecord::devices, seq)), text);
}
void nlckt_dev_elem_name_ichr(int32_t seq, std::span<int32_t> text) {
  PutName(NameOf(CurrentEntry(&NlCircuitRecord::devElements, seq)), text);
}
void nlckt_bias_name_ichr(int32_t seq, std::span<int32_t> text) {
  PutName(NameOf(CurrentEntry(&NlCircuitRecord::biases, seq)), text);
}

int32_t nlckt_name_get(int32_t i, std::span<int32_t> text) {
  const NlNameEntry *e = CurrentEntry(&NlCircuitRecord::names, i);
  PutName(e ? e->name : std::string(), text);
  return e ? static_cast<int32_t>(e->name.size()) : 0;
}

int32_t nlckt_has_shared_device() {
  if (!Current())
    return 0;
  const auto &d = Current()->devices;
  for (size_t i = 0; i < d.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (d[i].position == d[j].position)
        return 1;
  return 0;
}

int32_t nlckt_circuit_count() { return gStore ? static_cast<int32_t>(gStore->circuits.size()) : 0; }

void nlckt_circuit_info(int32_t i, std::span<int32_t> name, int32_t &position, int32_t &circuitNumber,
                        int32_t &isCurrent, int32_t &portCount, int32_t &distinctPortNodes,
                        std::span<int32_t> portNodes) {
  const NlCircuitRecord *c = Circuit(i);
  PutName(c ? c->name : std::string(), name);
  position = c ? c->position : 0;
  circuitNumber = c ? c->circuitNumber : 0;
  isCurrent = c && c == Current() ? 1 : 0;
  portCount = c ? c->portCount : 0;
  distinctPortNodes = 0;
  std::fill(portNodes.begin(), portNodes.end(), 0);
  if (c == nullptr)
    return;
  for (size_t k = 0; k < c->portNodes.size(); ++k) {
    const int32_t node = c->portNodes[k];
    if (k < portNodes.size())
      portNodes[k] = node;
    if (node != 0 && std::find(c->portNodes.begin(), c->portNodes.begin() + static_cast<long>(k), node) ==
                         c->portNodes.begin() + static_cast<long>(k))
      ++distinctPortNodes;
  }
}

int32_t nlckt_circuit_node_total(int32_t i) { return Circuit(i) ? Circuit(i)->nodeTotal : 0; }
int32_t nlckt_circuit_device_count(int32_t i) {
  return Circuit(i) ? static_cast<int32_t>(Circuit(i)->devices.size()) : 0;
}
int32_t nlckt_circuit_dev_elem_count(int32_t i) {
  return Circuit(i) ? static_cast<int32_t>(Circuit(i)->devElements.size()) : 0;
}
int32_t nlckt_circuit_bias_count(int32_t i) {
  return Circuit(i) ? static_cast<int32_t>(Circuit(i)->biases.size()) : 0;
}

namespace {
// The sequence number of the current circuit's first device (or bias) with the position word.
template <class T> int32_t SeqInCurrent(const std::vector<T> &list, int32_t position) {
  for (const T &e : list)
    if (e.position == position)
      return e.seq;
  return 0;
}

template <size_t N> void PutNodes(const std::array<int32_t, N> &from, std::span<int32_t> to) {
  std::fill(to.begin(), to.end(), 0);
  for (size_t i = 0; i < N && i < to.size(); ++i)
    to[i] = from[i];
}
} // namespace

void nlckt_circuit_device_get(int32_t i, int32_t j, std::span<int32_t> name, int32_t &position, int32_t &seq,
                              int32_t &nodeCount, std::span<int32_t> nodes, std::span<int32_t> mapped) {
  NlCircuitRecord *c = Circuit(i);
  NlDeviceRecord *d = c ? Entry(c->devices, j) : nullptr;
  PutName(d ? d->name : std::string(), name);
  position = d ? d->position : 0;
  seq = d && Current() ? SeqInCurrent(Current()->devices, d->position) : 0;
  nodeCount = d ? d->nodeCount : 0;
  PutNodes(d ? d->nodes : std::array<int32_t, 5>{}, nodes);
  PutNodes(d ? d->mapped : std::array<int32_t, 5>{}, mapped);
}

void nlckt_circuit_dev_elem_get(int32_t i, int32_t j, std::span<int32_t> name, int32_t &position,
                                int32_t &nodeCount, std::span<int32_t> nodes, std::span<int32_t> mapped) {
  NlCircuitRecord *c = Circuit(i);
  NlDevElementRecord *e = c ? Entry(c->devElements, j) : nullptr;
  PutName(e ? e->name : std::string(), name);
  position = e ? e->position : 0;
  nodeCount = e ? e->nodeCount : 0;
  PutNodes(e ? e->nodes : std::array<int32_t, 8>{}, nodes);
  PutNodes(e ? e->mapped : std::array<int32_t, 8>{}, mapped);
}

void nlckt_circuit_bias_get(int32_t i, int32_t j, std::span<int32_t> name, int32_t &position, int32_t &seq,
                            std::span<int32_t> nodes, std::span<int32_t> mapped) {
  NlCircuitRecord *c = Circuit(i);
  NlBiasRecord *b = c ? Entry(c->biases, j) : nullptr;
  PutName(b ? b->name : std::string(), name);
  position = b ? b->position : 0;
  seq = b && Current() ? SeqInCurrent(Current()->biases, b->position) : 0;
  PutNodes(b ? b->nodes : std::array<int32_t, 2>{}, nodes);
  PutNodes(b ? b->mapped : std::array<int32_t, 2>{}, mapped);
}

int32_t nlckt_select_top(int32_t &count) {
  count = 0;
  if (!gStore)
    return 0;
  int32_t last = -1;
  for (size_t i = 0; i < gStore->circuits.size(); ++i) {
    if (gStore->circuits[i]->instantiations == 0) {
      ++count;
      last = static_cast<int32_t>(i);
    }
  }
  if (last < 0)
    return 0;
  gStore->current = last;
  return gStore->circuits[static_cast<size_t>(last)]->position;
}

int32_t nlckt_top_name_char(int32_t i, int32_t j) {
  constexpr int32_t kBlank = 32;
  if (!gStore)
    return kBlank;
  int32_t n = 0;
  for (auto &c : gStore->circuits) {
    if (c->instantiations != 0 || ++n != i)
      continue;
    return j >= 1 && j <= static_cast<int32_t>(c->name.size())
               ? static_cast<unsigned char>(c->name[static_cast<size_t>(j - 1)])
               : kBlank;
  }
  return kBlank;
}

void nlckt_max_port_nodes(int32_t &result) {
  result = 0;
  if (!gStore)
    return;
  for (auto &c : gStore->circuits)
    result = std::max(result, 2 * c->portCount);
}

void nlckt_build_name_list(int32_t &status) {
  status = 0;
  NlCircuitRecord *cur = Current();
  if (cur == nullptr || (!cur->names.empty() && cur->names.front().name == cur->name))
    return;
  cur->names.insert(cur->names.begin(), {static_cast<int32_t>(cur->names.size()) + 1, cur->name});
  for (auto &c : gStore->circuits)
    if (c->elementTotal == 0)
      cur->names.push_back({static_cast<int32_t>(cur->names.size()) + 1, c->name});
}

int32_t nlckt_select_device_state(int32_t k) {
  if (!gStore)
    return 0;
  gStore->stateDevice = -1;
  NlCircuitRecord *cur = Current();
  if (cur == nullptr || k < 1 || k > static_cast<int32_t>(cur->devices.size()))
    return 0;
  const int32_t position = cur->devices[static_cast<size_t>(k - 1)].position;
  for (int32_t i = 0; i < k - 1; ++i) {
    const NlDeviceRecord &d = cur->devices[static_cast<size_t>(i)];
    if (d.position == position && d.state) {
      gStore->stateDevice = i;
      return 1;
    }
  }
  NlDeviceRecord &d = cur->devices[static_cast<size_t>(k - 1)];
  d.state.reset(new (std::nothrow) DeviceStateBlock());
  gStore->stateDevice = d.state ? k - 1 : -1;
  return 0;
}

namespace {
DeviceStateBlock *CurrentState() {
  NlCircuitRecord *cur = Current();
  if (cur == nullptr || gStore->stateDevice < 0 ||
      gStore->stateDevice >= static_cast<int32_t>(cur->devices.size()))
    return nullptr;
  return cur->devices[static_cast<size_t>(gStore->stateDevice)].state.get();
}
} // namespace

void nlckt_state_setup(int32_t rows, int32_t entries, std::span<const int32_t> listA,
                       std::span<const int32_t> listB) {
  DeviceStateBlock *s = CurrentState();
  if (s == nullptr || rows < 0 || entries < 0)
    return;
  try {
    s->rows = rows;
    s->entries = entries;
    s->listA.assign(listA.begin(),
                    listA.begin() + std::min<size_t>(listA.size(), static_cast<size_t>(entries)));
    s->listB.assign(listB.begin(),
                    listB.begin() + std::min<size_t>(listB.size(), static_cast<size_t>(entries)));
    const auto n = static_cast<size_t>(rows) * static_cast<size_t>(entries);
    s->valuesA.assign(n, 0.0);
    s->valuesB.assign(n, 0.0);
  } catch (const std::bad_alloc &) {
    *s = DeviceStateBlock{};
    gStore->stateDevice = -1;
  }
}

void nlckt_state_layout(int32_t &rows, int32_t &entries, std::span<int32_t> listA, std::span<int32_t> listB) {
  const DeviceStateBlock *s = CurrentState();
  if (s == nullptr) {
    rows = -1;
    entries = 0;
    return;
  }
  rows = s->rows;
  entries = s->entries;
  std::copy_n(s->listA.begin(), std::min(listA.size(), s->listA.size()), listA.begin());
  std::copy_n(s->listB.begin(), std::min(listB.size(), s->listB.size()), listB.begin());
}

void nlckt_state_put(int32_t r, std::span<const double> valuesA, std::span<const double> valuesB) {
  DeviceStateBlock *s = CurrentState();
  if (s == nullptr || r < 0)
    return;
  const auto from = static_cast<size_t>(r);
  const auto n = static_cast<size_t>(s->entries);
  for (size_t i = 0; i < n && from + i < s->valuesA.size(); ++i) {
    if (i < valuesA.size())
      s->valuesA[from + i] = valuesA[i];
    if (i < valuesB.size())
      s->valuesB[from + i] = valuesB[i];
  }
}

void nlckt_state_get(int32_t r, std::span<double> valuesA, std::span<double> valuesB) {
  const DeviceStateBlock *s = CurrentState();
  if (s == nullptr || r < 0)
    return;
  const auto from = static_cast<size_t>(r);
  const auto n = static_cast<size_t>(s->entries);
  for (size_t i = 0; i < n && from + i < s->valuesA.size(); ++i) {
    if (i < valuesA.size())
      valuesA[i] = s->valuesA[from + i];
    if (i < valuesB.size())
      valuesB[i] = s->valuesB[from + i];
  }
}

void nlckt_free_device_states() {
  if (!Current())
    return;
  for (NlDeviceRecord &d : Current()->devices)
    d.state.reset();
  gStore->stateDevice = -1;
}

void alloc_elab_work_arrays(int32_t n, int32_t m, int32_t r, int32_t &status) {
  status = 0;
  gWork = ElabWorkArrays{};
  if (n < -1 || m < 0 || r < 0) {
    status = -1;
    return;
  }
  try {
    gWork.a.assign(static_cast<size_t>(n + 2) * static_cast<size_t>(m), 0.0);
    gWork.b.assign(static_cast<size_t>(n + 2) * static_cast<size_t>(m), 0.0);
    gWork.c.assign(static_cast<size_t>(n + 1) * static_cast<size_t>(r), 0.0);
  } catch (const std::bad_alloc &) {
    gWork = ElabWorkArrays{};
    status = -1;
  }
}

int32_t nlckt_check_names(int32_t &kind, int32_t &limit) {
  return nlckt_check_names(kSubcircuitLimit, kNameLimit, kind, limit);
}

int32_t nlckt_check_names(int32_t nameLimit, int32_t otherLimit, int32_t &kind, int32_t &limit) {
  kind = 0;
  limit = 0;
  const NlCircuitRecord *cur = Current();
  if (cur == nullptr)
    return 0;
  auto check = [&](const std::string &name, int32_t k, int32_t lim) {
    if (kind == 0 && static_cast<int32_t>(name.size()) > lim) {
      kind = k;
      limit = lim;
      return static_cast<int32_t>(name.size());
    }
    return 0;
  };
  int32_t length = 0;
  for (const NlNameEntry &e : cur->names)
    length = length ? length : check(e.name, 1, nameLimit);
  for (const NlDeviceRecord &d : cur->devices)
    length = length ? length : check(d.name, 2, otherLimit);
  for (const NlBiasRecord &b : cur->biases)
    length = length ? length : check(b.name, 4, otherLimit);
  for (const NlDevElementRecord &e : cur->devElements)
    length = length ? length : check(e.name, 3, otherLimit);
  return length;
}

void GetElmNodes(int32_t circuitNo, std::span<int32_t> pairs, int32_t &portCount, int32_t &status) {
  std::array<int32_t, 2 * kStoreMaxNodes> terminals{};
  int32_t hasNonlinear = 0;
  const int32_t position = nlckt_find_ports(circuitNo, hasNonlinear, portCount, terminals);
  std::fill(pairs.begin(), pairs.end(), 0);
  if (position < 0) {
    status = -1;
    portCount = 0;
    return;
  }
  status = 0;
  const int32_t record = CircuitIntWord(position);
  for (int32_t i = 0; i < 2 * portCount && static_cast<size_t>(i) < pairs.size(); ++i) {
    const int32_t t = terminals[static_cast<size_t>(i)];
    pairs[static_cast<size_t>(i)] = t > 0 ? CircuitIntWord(record + 4 * t - 2) : 0;
  }
}

} // namespace qjeng
