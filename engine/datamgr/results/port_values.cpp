// The value of a catalogue response at one analysis point: the large-signal port responses from
// the point's waveforms, powers and outputs, the noise and digital-modulation values, and the
// small-signal responses of the stored (or measured) port matrices, converted by the port-matrix
// routines.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/portmat/portmat.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/port_power.h"
#include "engine/datamgr/results/query_checks.h"
#include "engine/datamgr/results/query_values.h"
#include "engine/datamgr/results/results_access.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/linear/responses/response_code.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"
#include "engine/network/port_relation.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;
using cplx = std::complex<double>;
constexpr std::string_view kModule = "qjdata";

template <common::MessageArgValue... A> void report(int32_t line, int32_t key, const A &...args) {
  DmReport(kModule, line, common::kSevError, key, args...);
}

const ResultsTables &T() { return resultsTables(); }
int32_t count(CountItem item) { return T().count(item); }

// Statuses of buildPortMatrix beyond 0 and 1.
constexpr int32_t kNoPortData = 101;
constexpr int32_t kConversionFailed = 105;
// The floor of a source resistance under the noise resistance, and of the optimum admittance.
constexpr double kResistanceFloor = 1e-12;
constexpr double kOpenAdmittance = 1e-15;
constexpr double kDefaultReference = 50.0;

// The line of harmonic specification i of a record (spec 0 when the record has only one); -1 when
// none.
int32_t lineOf(const QueryRecord &r, size_t i) {
  if (r.indexTriples == nullptr || r.indexTriples->empty())
    return -1;
  return harmonicLine((*r.indexTriples)[std::min(i, r.indexTriples->size() - 1)]);
}

// The port matrix of the current response: the kind it is in, its order, and the two ports of a
// two-port (1 and 2 after a reduction).
struct PortMatrix {
  int32_t kind = kKindY;
  int32_t order = 0;
  int32_t a = 1, b = 2;
  bool converted = true;
  cplx source{kDefaultReference, 0.0}, load{kDefaultReference, 0.0};
};
PortMatrix g_pm;

// What a response needs: the matrix kind, all ports or a two-port, and the noise companion.
struct Need {
  int32_t kind = 0;
  bool twoPort = false;
  bool noise = false;
  bool pair = false;   // the two given ports, lower first (ABCD, H, G)
  bool matrix = false; // the whole matrix of the kind (Y), not a figure formed from it
};
bool needOf(int32_t id, Need &n) {
  constexpr std::array kTwoPortS = {kCodeUpg,  kCodeGa,   kCodeGp,   kCodeGt,   kCodeYms,  kCodeYml,
                                    kCodeZms,  kCodeZml,  kCodeK,    kCodeMsg,  kCodeGmax, kCodeGml,
                                    kCodeGms,  kCodeBi,   kCodeRhos, kCodeRhol, kCodeKcs,  kCodeKcso,
                                    kCodeKcsr, kCodeKcl,  kCodeKclo, kCodeKclr, kCodeGpcs, kCodeGpcl,
                                    kCodeGacs, kCodeGacl, kCodeMcs,  kCodeMcl,  kCodeRcs,  kCodeRcl};
  constexpr std::array kTwoPortNoise = {kCodeGfmn, kCodeFmin, kCodeNf,   kCodeNt,   kCodeRn,
                                        kCodeRnu,  kCodeGopt, kCodeYopt, kCodeZopt, kCodeNc};
  const auto in = [id](const auto &list) { return std::find(list.begin(), list.end(), id) != list.end(); };
  n = Need{};
  switch (id) {
  case kCodeY:
    n.kind = kKindY;
    n.matrix = true;
    return true;
  case kCodeZ:
    n.kind = kKindZ;
    return true;
  case kCodeS:
  case kCodeVswr:
  case kCodeRho:
  case kCodeRtl:
    n.kind = kKindS;
    return true;
  case kCodeAbcd:
  case kCodeH:
  case kCodeG:
    n.kind = id == kCodeAbcd ? kKindChain : id == kCodeH ? kKindH : kKindG;
    n.pair = true;
    return true;
  case kCodeZin:
  case kCodeZout:
    n.kind = kKindZ;
    n.twoPort = true;
    return true;
  case kCodeYin:
  case kCodeYout:
  case kCodeVgio:
  case kCodeVgsl:
  case kCodeVgin:
    n.kind = kKindY;
    n.twoPort = true;
    return true;
  default:
    break;
  }
  if (in(kTwoPortS)) {
    n.kind = kKindS;
    n.twoPort = true;
    return true;
  }
  if (in(kTwoPortNoise)) {
    n.kind = kKindY;
    n.twoPort = true;
    n.noise = true;
    return true;
  }
  return false;
}

// The termination the request gives a port: its own, else the default, else 50 ohms.
cplx termOf(const QueryRecord &r, int32_t port) {
  if (r.terminations != nullptr)
    for (const Termination &t : *r.terminations)
      if (t.port == port && !t.refCircuit)
        return t.impedance;
  return r.defaultTermination != cplx() ? r.defaultTermination : cplx(kDefaultReference, 0.0);
}

// The stored matrix of a port circuit as the port routines take it, and its order.
std::vector<Cplx> storedMatrix(const MatrixPtr &m, int32_t &n) {
  n = m ? matrixExtent(m.get(), 0) : 0;
  std::vector<Cplx> out;
  if (!m || matrixType(m.get()) != kMatComplexDouble || n < 1 || n > kMatDim)
    return out;
  const auto *v = reinterpret_cast<const cplx *>(m->data.data());
  out.assign(v, v + static_cast<size_t>(n) * static_cast<size_t>(n));
  return out;
}

// The integers of a table as one run, first extent fastest; empty for a missing table.
std::span<const int32_t> intRun(const MatrixPtr &m) {
  if (!m || matrixType(m.get()) != kMatInt)
    return {};
  return {reinterpret_cast<const int32_t *>(m->data.data()), m->data.size() / sizeof(int32_t)};
}
std::span<const Cplx> complexRun(const MatrixPtr &m) {
  if (!m || matrixType(m.get()) != kMatComplexDouble)
    return {};
  return {reinterpret_cast<const Cplx *>(m->data.data()), m->data.size() / sizeof(Cplx)};
}

// A word of the file that leads outside the matrix it indexes: the point keeps no value.
int32_t refuseWord(int32_t line) {
  report(line, mk::kDmMatrixIndex);
  return 1;
}

// The circuit's items (its bias elements): each ended between its two nodes in the termination of
// the run's port its node entry names, an admittance at a current-source port; their noise at the
// run's ambient temperature. 0, or 1 after a report.
int32_t stampItems(const QueryRecord &r, int32_t c, int32_t nodes, bool noise) {
  const ResultsTables &t = T();
  const int32_t items = resCircuitWord(kPcItems, c);
  if (items < 1)
    return 0;
  const std::vector<NodeEntry> &entries = workTables().nodes;
  const int32_t rows = matrixExtent(t.itemTable.get(), 1);
  const std::span<const int32_t> table = intRun(t.itemTable);
  for (int32_t j = 0; j < items; ++j) {
    const int32_t e = r.selection.firstNode + j;
    const auto at = (static_cast<size_t>(c) * static_cast<size_t>(rows) + static_cast<size_t>(j)) * 2;
    if (r.selection.firstNode < 0 || static_cast<size_t>(e) >= entries.size() || j >= rows ||
        at + 2 > table.size() || table[at] > nodes || table[at + 1] > nodes)
      return refuseWord(__LINE__);
    const NodeEntry &entry = entries[static_cast<size_t>(e)];
    const int32_t flag = entry.kind < 0 ? -1 : 0;
    Cplx z = resWaveComplex(entry.wavePosition);
    AddTermY(c, j, rows, table, flag, z);
    if (noise) {
      z = resWaveComplex(entry.wavePosition);
      AddTermYS(c, j, rows, table, flag, z, t.ambient);
    }
  }
  return 0;
}

// Rebuilds the port matrix of subcircuit c around its ports: the stored admittances of its linear
// part over its nodes (the ports' nodes first, then the nodes of its devices and items), the
// linearised admittances of its devices stamped at their terminals, its items ended in their
// terminations, the terminations of the ports a two-port leaves out; then the nodes of each current
// probe are merged into one and the matrix is reduced to the ports (to the two ports, lower first,
// for a two-port of more). The element matrix ends as the port admittance matrix of `order` ports
// (and its noise companion when noise is wanted). 0, 1 after a report, or kNoPortData.
int32_t rebuildAroundPorts(const QueryRecord &r, int32_t c, bool twoPort, bool noise, int32_t &order) {
  const ResultsTables &t = T();
  if (resPortResultWord(c) != kKindY)
    return kNoPortData;
  int32_t nodes = 0;
  const std::vector<Cplx> linear = storedMatrix(t.portMatrices[static_cast<size_t>(c)], nodes);
  const int32_t ports = resCircuitWord(kPcOrigPorts, c);
  const int32_t rowLength = count(CountItem::maxPortNodes);
  if (linear.empty() || ports < 1 || ports > nodes || 2 * ports > rowLength)
    return kNoPortData;
  ElementMatrix &em = elementMatrix();
  em.Y = Mat23{};
  em.C = Mat23{};
  LoadPortY(0, linear, nodes);
  if (noise) {
    int32_t m = 0;
    const std::vector<Cplx> n = storedMatrix(t.noiseMatrices[static_cast<size_t>(c)], m);
    if (m == nodes)
      LoadPortN(n, m);
  }
  // The devices: the circuit's entries from its first one, in device order.
  const int32_t devices = resCircuitWord(kPcDevices, c);
  const int32_t perCircuit = std::max(count(CountItem::deviceCount), 1);
  const std::span<const int32_t> terminals = intRun(t.deviceTerminals);
  const std::vector<ResultEntry> &entries = workTables().entries;
  std::vector<int32_t> shorts; // the current probes' terminal pairs
  for (int32_t j = 0; j < devices; ++j) {
    const int32_t g = r.selection.firstDevice + j;
    if (r.selection.firstDevice < 0 || static_cast<size_t>(g) >= entries.size() ||
        static_cast<size_t>(g) >= t.deviceMatrices.size())
      return refuseWord(__LINE__);
    const int32_t family = entries[static_cast<size_t>(g)].type;
    const auto row = (static_cast<size_t>(c) * static_cast<size_t>(perCircuit) + static_cast<size_t>(j)) * 5;
    // Probes and the oscillator probe draw no current: they take no part in the small-signal
    // network as devices. The current probe is a short between its two terminals.
    if (family == kFamilyIprb) {
      if (row + 2 > terminals.size() || terminals[row] > nodes || terminals[row + 1] > nodes)
        return refuseWord(__LINE__);
      shorts.insert(shorts.end(), {terminals[row], terminals[row + 1]});
    }
    if (IsProbeFamily(family))
      continue;
    if (row + 5 > terminals.size())
      return refuseWord(__LINE__);
    for (size_t k = 0; k < 5; ++k)
      if (terminals[row + k] > nodes)
        return refuseWord(__LINE__);
    const int32_t m = resDevicePortCount(g);
    const std::span<const Cplx> y = complexRun(t.deviceMatrices[static_cast<size_t>(g)]);
    if (m < 1 || y.size() != static_cast<size_t>(m) * static_cast<size_t>(m))
      return kNoPortData;
    // A device's block is stored as the port matrices are (the file's first index is the
    // column), so its run is the row-by-row list the stamp takes.
    StampDevY(c, j, perCircuit, m, family, terminals, y);
    if (noise)
      StampDevN(c, j, perCircuit, m, family, terminals,
                complexRun(t.deviceNoiseMatrices[static_cast<size_t>(g)]));
  }
  if (const int32_t status = stampItems(r, c, nodes, noise); status != 0)
    return status;
  // The ports: every node word of the circuit's pairs must name one of its nodes. The port node
  // list (pairs one after the other) numbers them as the stored block does; the circuit element's
  // own pairs number them as the circuit text does.
  const PortNodeTables tables{intRun(t.portNodeTables[0]), intRun(t.portNodeTables[1])};
  const auto first = static_cast<size_t>(c) * static_cast<size_t>(rowLength);
  if (first + static_cast<size_t>(2 * ports) > tables.pairs.size())
    return refuseWord(__LINE__);
  for (size_t k = 0; k < static_cast<size_t>(2 * ports); ++k)
    if (tables.pairs[first + k] > nodes)
      return refuseWord(__LINE__);
  const int32_t lower = std::min(r.port1, r.port2), higher = std::max(r.port1, r.port2);
  const int32_t perRow = rowLength / 2;
  if (twoPort)
    for (int32_t p = 1; p <= ports; ++p) {
      if (p == lower || p == higher)
        continue;
      Cplx z = termOf(r, p);
      AddTermY(c, p - 1, perRow, tables.pairs, 0, z);
      if (noise)
        AddTermYS(c, p - 1, perRow, tables.pairs, 0, z, kNoiseRefTemp);
    }
  // Each current probe's two nodes become one (the higher folded into the lower, a node joined to
  // ground taken out); the ports' nodes follow where their nodes went.
  int32_t remaining = nodes;
  for (size_t k = 0; 2 * k < shorts.size(); ++k)
    ShortNodes(0, static_cast<int32_t>(k), static_cast<int32_t>(k) + 1, 0, remaining, 0, 0, noise ? 1 : 0,
               shorts);
  if (common::errorWords().ErrFlag != 0)
    return kNoPortData;
  const auto mapped = [&](int32_t node) {
    return node >= 1 && !shorts.empty() ? nodeMap()[static_cast<size_t>(node - 1)] : node;
  };
  std::vector<int32_t> pairs(static_cast<size_t>(2 * ports)), split(pairs.size());
  for (int32_t p = 0; p < ports; ++p)
    for (int32_t side = 0; side < 2; ++side) {
      const int32_t node = mapped(tables.pairs[first + static_cast<size_t>(2 * p + side)]);
      pairs[static_cast<size_t>(2 * p + side)] = node;
      split[static_cast<size_t>(side * ports + p)] = node;
    }
  int32_t kept = 0, eliminated = remaining;
  if (ReducePorts(kept, ports, 0, ports, twoPort ? 1 : 0, 0, PortNodeTables{pairs, split}, eliminated,
                  noise ? 1 : 0, lower, higher) == 0 ||
      common::errorWords().ErrFlag != 0)
    return kNoPortData;
  order = twoPort ? 2 : ports;
  ElemToPortYS(order);
  portWorkY().kind = 0;
  return 0;
}

// The port matrix of `order` ports in the work matrix, of the stored kind, converted to the kind
// the response needs.
// Where a port's admittance is unbounded at the point (a short) the admittances do not exist: the
// noise figures read the stored form as it is, the other responses of admittances its impedances
// (and Y itself has no value there).
int32_t finishPortMatrix(const Need &need, int32_t storedKind, int32_t order, std::span<const Cplx> terms) {
  g_pm.order = order;
  g_pm.kind = storedKind;
  int32_t kind = need.kind;
  if (isPortReduced(storedKind) && need.kind == kKindY) {
    if (need.noise)
      return 0;
    kind = kKindZ;
    g_pm.converted = false;
  }
  if (kind != storedKind) {
    if (ConvPortY(kind, storedKind, order, terms) != 0) {
      g_pm.converted = false;
      return kConversionFailed;
    }
    g_pm.kind = kind;
  }
  return need.matrix && kind != need.kind ? kConversionFailed : 0;
}

} // namespace

int32_t buildPortMatrix(QueryRecord &r) {
  Need need;
  if (!needOf(r.id, need)) {
    if (findCatalogRow(r.id) == nullptr)
      report(__LINE__, mk::kXvUnknownPortId, r.id);
    else
      report(__LINE__, mk::kQcNotPortData, std::string(catalogKey(r.id)));
    return 1;
  }
  const ExtractionState &s = extractionState();
  g_pm = PortMatrix{};
  const int32_t lower = std::min(r.port1, r.port2), higher = std::max(r.port1, r.port2);
  const bool equal = r.port1 == r.port2;
  g_pm.source = termOf(r, equal ? 1 : lower);
  g_pm.load = termOf(r, equal ? 2 : higher);
  std::vector<Cplx> matrix;
  int32_t n = 0;
  int32_t storedKind = kKindY;
  if (s.instrumentMode) {
    const std::span<const cplx> measured = instrumentPointMatrix();
    n = vnaBuffers().ports;
    if (n < 1 || measured.size() != static_cast<size_t>(n) * static_cast<size_t>(n))
      return kNoPortData;
    // The measured S matrix becomes Y at the instrument's reference.
    LoadPortYS(0, measured, n);
    const std::vector<Cplx> refs(static_cast<size_t>(n), Cplx(vnaBuffers().refValue, 0.0));
    if (ConvPortY(kKindY, kKindS, n, refs) != 0)
      return kConversionFailed;
    matrix.resize(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t j = 1; j <= n; ++j)
        matrix[static_cast<size_t>((j - 1) + (i - 1) * n)] = PortYSAt(i, j);
  } else {
    const int32_t c = r.selection.circuit;
    if (c < 0 || static_cast<size_t>(c) >= T().portMatrices.size())
      return kNoPortData;
    const int32_t circuits = static_cast<int32_t>(T().portMatrices.size());
    const bool analysed = c == circuits - 1;
    if (!analysed && (resCircuitWord(kPcDevices, c) != 0 || resCircuitWord(kPcItems, c) != 0)) {
      // A subcircuit with devices is stored as its linear part; it is rebuilt around its ports.
      const bool twoPort = (need.twoPort || need.pair) && !equal && resCircuitWord(kPcOrigPorts, c) > 2;
      const bool noise = need.noise && count(CountItem::noiseFlag) != 0;
      int32_t order = 0;
      if (const int32_t status = rebuildAroundPorts(r, c, twoPort, noise, order); status != 0)
        return status;
      std::vector<Cplx> terms;
      if (twoPort) {
        terms = {g_pm.source, g_pm.load};
      } else {
        for (int32_t p = 1; p <= order; ++p)
          terms.push_back(termOf(r, p));
        if (need.twoPort && order >= 2) {
          g_pm.a = lower;
          g_pm.b = higher;
        }
      }
      return finishPortMatrix(need, kKindY, order, terms);
    }
    matrix = storedMatrix(T().portMatrices[static_cast<size_t>(c)], n);
    if (matrix.empty() || n < resCircuitWord(kPcOrigPorts, c))
      return kNoPortData;
    n = std::min(n, std::max(resCircuitWord(kPcOrigPorts, c), 1));
    if (n != matrixExtent(T().portMatrices[static_cast<size_t>(c)].get(), 0)) {
      int32_t stored = 0;
      const std::vector<Cplx> whole = storedMatrix(T().portMatrices[static_cast<size_t>(c)], stored);
      matrix.assign(static_cast<size_t>(n) * static_cast<size_t>(n), Cplx());
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i)
          matrix[static_cast<size_t>(i + j * n)] = whole[static_cast<size_t>(i + j * stored)];
    }
    const int32_t word = resPortResultWord(c);
    // A port whose admittance is unbounded at this point (a short) is stored with its voltage and
    // current exchanged, as the analysis found it (no more ports exchanged than the matrix has).
    const bool exchanged = isPortReduced(word) && exchangedPorts(word) <= n;
    storedKind = (word >= kKindChain && word <= kKindG) || exchanged ? word : kKindY;
  }
  std::vector<Cplx> terms(static_cast<size_t>(n));
  for (int32_t p = 1; p <= n; ++p)
    terms[static_cast<size_t>(p - 1)] = termOf(r, p);
  const bool reduce = (need.twoPort || need.pair) && n > 2 && !equal;
  int32_t order = n;
  if (reduce) {
    if (storedKind != kKindY)
      return kNoPortData;
    LoadPortY(0, matrix, n);
    if (need.noise && count(CountItem::noiseFlag) != 0 && !s.instrumentMode) {
      int32_t m = 0;
      const std::vector<Cplx> noise =
          storedMatrix(T().noiseMatrices[static_cast<size_t>(r.selection.circuit)], m);
      if (m == matrixExtent(T().portMatrices[static_cast<size_t>(r.selection.circuit)].get(), 0) && m >= n)
        LoadPortN(noise, m);
    }
    std::vector<Cplx> z = terms;
    TwoPortOf(n, lower, higher, z, kNoiseRefTemp, need.noise ? 1 : 0);
    if (common::errorWords().ErrFlag != 0)
      return kNoPortData;
    ElemToPortYS(2);
    portWorkY().kind = 0;
    order = 2;
    terms = {g_pm.source, g_pm.load};
  } else {
    LoadPortYS(isPortReduced(storedKind) ? storedKind : 0, matrix, n);
    if (need.noise && count(CountItem::noiseFlag) != 0 && !s.instrumentMode) {
      int32_t m = 0;
      const std::vector<Cplx> noise =
          storedMatrix(T().noiseMatrices[static_cast<size_t>(r.selection.circuit)], m);
      if (m >= n)
        LoadPortN(noise, m);
    }
    if (need.twoPort && n >= 2) {
      g_pm.a = lower;
      g_pm.b = higher;
    }
  }
  return finishPortMatrix(need, storedKind, order, terms);
}

namespace {

cplx at(int32_t i, int32_t j) { return PortYSAt(i, j); }

// Reports the missing port data of a point by the swept values.
// The circuit a query names, as a path of subcircuit names, else the analysed circuit.
std::string circuitPath(const QueryRecord &r) {
  std::string path;
  for (const std::string *p : r.pathNames)
    path += (path.empty() ? "" : ".") + *p;
  return path.empty() ? T().circuitName : path;
}

void reportNoPortData(const QueryRecord &r) {
  const std::string key(catalogKey(r.id));
  const std::string path = circuitPath(r);
  const int32_t variables = count(CountItem::sweepCount);
  if (variables == 0)
    report(__LINE__, mk::kXvNoPortData, key, path);
  else if (variables == 1)
    report(__LINE__, mk::kXvNoPortData1, key, currentSweptValue(0), path);
  else
    report(__LINE__, mk::kXvNoPortData2, key, currentSweptValue(0), currentSweptValue(1), path);
}

// The two-port figure of a code; 0 (after 8032072) for a stability figure that fails.
cplx figure(const QueryRecord &r, int32_t code, bool stability, int32_t &status) {
  cplx v;
  int32_t st = 0;
  TwoPortFig(code, v, st);
  if (st != 0 && stability) {
    report(__LINE__, mk::kXvStability, std::string(catalogKey(r.id)));
    reportNoPortData(r);
    status = 1;
  }
  return v;
}

bool noiseParams(NoiseFigures &nf) {
  int32_t status = 0;
  PortNoisePar(g_pm.source, nf, status);
  return status == 0;
}

// Whether the two-port adds no noise (Rn and F - 1 at the source 0 to the precision of the work
// matrix): F is 1 from every source, and no source is its optimum.
bool noiseless(const NoiseFigures &nf) {
  const double ref = std::max(g_pm.source.real(), kResistanceFloor);
  return WithinRounding(nf.rn / ref, 1.0, kRelationTolSingle) &&
         WithinRounding(nf.f - 1.0, 1.0, kRelationTolSingle);
}

// The reflection port of VSWR, RHO and RTL.
int32_t reflectionPort(const QueryRecord &r) { return r.port1 > 0 ? r.port1 : std::max(r.port2, 1); }

// The wave a or b of a port at a line.
cplx portWave(int32_t port, int32_t line, bool incident) {
  const int32_t w = count(CountItem::stateCount) + port;
  return waveOf(resGroupAValue(w, line), resGroupBValue(w, line), portTermination(port), incident);
}

// The row of output id in the results file; without one, said once a query (as the other outputs
// without a value at a point say it) and the points show the undefined value.
int32_t outputRowOrWarn(QueryRecord &r, int32_t id) {
  const int32_t row = findOutputRow(r, id, false);
  if (row < 0 && r.undeterminedPoints++ == 0)
    DmReport(kModule, __LINE__, common::kSevWarning, mk::kXvNoOutputRow, std::string(catalogKey(id)),
             circuitPath(r));
  return row;
}

// The undefined value of a point, said once a query with why (the name and its circuit).
double noValueBecause(QueryRecord &r, int32_t key) {
  if (r.undeterminedPoints++ == 0)
    DmReport(kModule, __LINE__, common::kSevWarning, key, std::string(catalogKey(r.id)), circuitPath(r));
  return kNoValue;
}

// A figure's value, said where it has none (its closed form is 0/0 or infinite there).
double saidIfNone(QueryRecord &r, double v) {
  return v == kNoValue ? noValueBecause(r, mk::kXvNoFiniteValue) : v;
}
cplx saidIfNone(QueryRecord &r, cplx v) {
  return v.real() == kNoValue ? cplx(noValueBecause(r, mk::kXvNoFiniteValue), kNoValue) : v;
}

// The size the rounding of the port work matrix's entries is relative to: the largest of them, at
// least 1 for S (a passive network's size).
double workScale() {
  const PortWorkY &w = portWorkY();
  double scale = g_pm.kind == kKindS ? 1.0 : 0.0;
  for (int32_t j = 1; j <= 2; ++j)
    for (int32_t i = 1; i <= 2; ++i)
      scale = std::max(scale, static_cast<double>(std::abs(w(i, j))));
  return scale;
}

// Whether the two-port of the port work matrix (Y, S, or Y with a port's voltage and current
// exchanged) transmits from port 1 to port 2: its entry (2, 1) is not 0 to the precision of the
// results' single-precision work matrix. S21 is 0 where Y21 is, and so is the exchanged form's.
bool transmitsForward() {
  if (g_pm.kind != kKindY && g_pm.kind != kKindS && !isPortReduced(g_pm.kind))
    return true;
  return !WithinRounding(std::abs(portWorkY()(2, 1)), workScale(), kRelationTolSingle);
}

double realValue(QueryRecord &r, int32_t &status) {
  const int32_t id = r.id;
  const int32_t l1 = lineOf(r, 0), l2 = lineOf(r, 1);
  switch (id) {
  case 2018:
    return l1 >= 0 ? resLineFrequency(l1) : kNoValue;
  case 2012:
    return portPower(r.port1, l1);
  case 2010: {
    const double available = sourceAvailable(r.port2, l2);
    return available == 0.0 ? kInfinite : portPower(r.port1, l1) / available;
  }
  case 2011: {
    const double dc = dcPower();
    return dc == 0.0 ? kInfinite
                     : (portPower(r.port1, l1) + portPower(r.port2, l2) - sourceAvailable(r.port2, l2)) / dc;
  }
  case 2013: {
    double sum = 0.0;
    for (int32_t k = 1; k <= std::clamp(T().pointWord, 0, count(CountItem::lineCount)); ++k)
      if (k != l1)
        sum += portPower(r.port1, k);
    return sum == 0.0 ? kInfinite : portPower(r.port1, l1) / sum;
  }
  case 2014: {
    const int32_t w = count(CountItem::stateCount) + r.port1;
    const cplx v = resGroupAValue(w, l1), i = resGroupBValue(w, l1);
    const cplx zt = portTermination(r.port1);
    if (i == cplx() || std::abs(v / i + zt) < 1e-15)
      return 1.0;
    const cplx z = v / i;
    return std::norm((z - zt) / (z + zt));
  }
  case 2015: {
    const double dc = dcPower();
    return dc == 0.0 ? kInfinite : portPower(r.port1, l1) / dc;
  }
  case 2160:
  case 2161:
  case 2162:
  case 2163:
  case 2164:
    // The run stores nothing in the noise powers (their words in the results file are 0): no
    // value, never a figure of 0 W.
    return kNoValue;
  case 2051:
  case 2052:
    return 0.0;
  default:
    break;
  }
  if (id == 2100 || (id >= 2150 && id <= 2159)) {
    // The check found the row, but the file is read anew for the extraction: a run that wrote it
    // again in between may have left the row out. Said once a query, as for NPLOT.
    const int32_t row = outputRowOrWarn(r, id);
    return row >= 0 ? resOutputValue(row + 1) : kNoValue;
  }
  // Small-signal figures of the converted matrix.
  const int32_t p = reflectionPort(r);
  switch (id) {
  case kCodeVswr: {
    // A port that reflects everything, to the precision of S, has no finite standing-wave ratio.
    const double rho = std::abs(at(p, p));
    if (WithinRounding(1.0 - rho, workScale(), kRelationTolSingle))
      return noValueBecause(r, mk::kXvNoFiniteValue);
    return std::abs((1.0 + rho) / (1.0 - rho));
  }
  case kCodeRtl:
    return std::abs(at(p, p));
  case kCodeUpg:
  case kCodeGa:
  case kCodeGp:
  case kCodeGt:
  case kCodeK:
  case kCodeMsg:
  case kCodeGmax:
  case kCodeBi: {
    const int32_t code = id == kCodeUpg    ? 11
                         : id == kCodeGa   ? 13
                         : id == kCodeGp   ? 14
                         : id == kCodeGt   ? 15
                         : id == kCodeK    ? 1
                         : id == kCodeMsg  ? 3
                         : id == kCodeGmax ? 4
                                           : 2;
    return saidIfNone(r, figure(r, code, false, status).real());
  }
  case kCodeKcsr:
  case kCodeKclr:
    return figure(r, id == kCodeKcsr ? 7 : 8, true, status).real();
  case kCodeGfmn: {
    if (!transmitsForward())
      return noValueBecause(r, mk::kXvNoForward);
    NoiseFigures nf;
    if (!noiseParams(nf))
      return 0.0;
    if (noiseless(nf))
      return noValueBecause(r, mk::kXvNoiseless);
    if (g_pm.kind != kKindS) {
      const std::vector<Cplx> terms = {g_pm.source, g_pm.load};
      if (ConvPortY(kKindS, g_pm.kind, 2, terms) != 0)
        return 0.0;
    }
    cplx v;
    GainAtFmin(v, nf.gopt, nf.bopt, g_pm.source);
    return saidIfNone(r, v.real());
  }
  case kCodeFmin:
  case kCodeNf:
  case kCodeNt:
  case kCodeRn:
  case kCodeRnu: {
    // Noise figures refer the output's noise to the input through the forward transmission.
    if (!transmitsForward())
      return noValueBecause(r, mk::kXvNoForward);
    NoiseFigures nf;
    if (!noiseParams(nf))
      return kNoValue;
    if (id == kCodeFmin)
      return nf.fmin;
    if (id == kCodeNf)
      return nf.f;
    // F refers to the linear road's reference temperature, and so does the noise temperature.
    if (id == kCodeNt)
      return (nf.f - 1.0) * kNoiseRefTemp;
    if (id == kCodeRnu)
      return nf.rn;
    return nf.rn / std::max(g_pm.source.real(), kResistanceFloor);
  }
  default:
    return kNoValue;
  }
}

// The voltage gains of a two-port whose port 1 has no admittance, from its impedances: with the
// load Zl at port 2, V2 = Z21 I1 Zl / (Z22 + Zl) and V1 = Zin I1, Zin = Z11 - Z12 Z21 / (Z22 + Zl).
// V2 / V1 across an input its termination sees as a short (Zin 0 to the precision of Z) is 0/0.
cplx voltageGainOfZ(QueryRecord &r) {
  const cplx z11 = at(1, 1), z12 = at(1, 2), z21 = at(2, 1), z22 = at(2, 2);
  const cplx zs = g_pm.source, zl = g_pm.load;
  const double scale =
      std::max({std::abs(z11), std::abs(z12 * z21) / std::max(std::abs(z22 + zl), kResistanceFloor),
                kResistanceFloor});
  const cplx out = z22 + zl;
  if (std::abs(out) == 0.0)
    return {noValueBecause(r, mk::kXvNoFiniteValue), kNoValue};
  const cplx zin = z11 - z12 * z21 / out, transfer = z21 * zl / out;
  if (r.id == kCodeVgio) {
    if (WithinRounding(std::abs(zin), scale, kRelationTolSingle))
      return {noValueBecause(r, mk::kXvNoFiniteValue), kNoValue};
    return transfer / zin;
  }
  if (std::abs(zs + zin) == 0.0)
    return {noValueBecause(r, mk::kXvNoFiniteValue), kNoValue};
  const cplx vgsl = transfer / (zs + zin);
  return r.id == kCodeVgsl ? vgsl : vgsl * (zs + zl) / zl;
}

cplx complexValue(QueryRecord &r, int32_t &status) {
  const int32_t id = r.id;
  const int32_t l1 = lineOf(r, 0), l2 = lineOf(r, 1);
  const int32_t c4 = count(CountItem::stateCount);
  switch (id) {
  case 2016: {
    const cplx d = resGroupAValue(c4 + r.port2, l2);
    return d == cplx() ? cplx(kInfinite, 0.0) : resGroupAValue(c4 + r.port1, l1) / d;
  }
  case 2017: {
    const cplx a = portWave(r.port2, l2, true);
    return a == cplx() || a.real() == kNoValue ? cplx(1.0, 0.0) : portWave(r.port1, l1, false) / a;
  }
  case 2101:
  case 2102: {
    const cplx v = resGroupAValue(c4 + r.port1, l1), i = resGroupBValue(c4 + r.port1, l1);
    const cplx num = id == 2101 ? v : i, den = id == 2101 ? i : v;
    return den == cplx() ? cplx(kInfinite, 0.0) : num / den;
  }
  case 2050:
  case 2053: {
    const int32_t row = outputRowOrWarn(r, id);
    const auto value = [&](size_t k) {
      const MatrixPtr &m = T().outputValues[k];
      const void *p = row >= 0 && m ? matrixAt(m.get(), row + 1) : nullptr;
      return p != nullptr ? *static_cast<const double *>(p) : kNoValue;
    };
    return {value(1), value(2)};
  }
  default:
    break;
  }
  const int32_t p = reflectionPort(r);
  switch (id) {
  case kCodeY:
  case kCodeZ:
  case kCodeS:
    return at(r.port1, r.port2);
  case kCodeAbcd:
  case kCodeH:
  case kCodeG: {
    if (g_pm.order == 2 || r.port1 != r.port2)
      return r.port1 < r.port2 ? at(1, 2) : r.port1 > r.port2 ? at(2, 1) : at(r.port1, r.port1);
    return at(r.port1, r.port1);
  }
  case kCodeRho:
    return at(p, p);
  case kCodeZin:
  case kCodeZout:
  case kCodeYin:
  case kCodeYout: {
    const int32_t code = id == kCodeZin ? 3 : id == kCodeZout ? 4 : id == kCodeYin ? 1 : 2;
    const cplx term = id == kCodeZin || id == kCodeYin ? g_pm.load : g_pm.source;
    cplx v;
    PortAdmit(code, g_pm.converted ? 0 : 1, v, term);
    return v;
  }
  case kCodeYms:
  case kCodeYml:
  case kCodeZms:
  case kCodeZml:
  case kCodeGml:
  case kCodeGms: {
    const int32_t code = id == kCodeYms   ? 16
                         : id == kCodeYml ? 17
                         : id == kCodeZms ? 18
                         : id == kCodeZml ? 19
                         : id == kCodeGms ? 5
                                          : 6;
    return saidIfNone(r, figure(r, code, false, status));
  }
  case kCodeKcso:
  case kCodeKclo:
    return figure(r, id == kCodeKcso ? 9 : 10, true, status);
  case kCodeGopt:
  case kCodeYopt:
  case kCodeZopt: {
    if (!transmitsForward())
      return {noValueBecause(r, mk::kXvNoForward), kNoValue};
    NoiseFigures nf;
    if (!noiseParams(nf))
      return {kNoValue, 0.0};
    if (noiseless(nf))
      return {noValueBecause(r, mk::kXvNoiseless), kNoValue};
    const cplx yopt(nf.gopt, nf.bopt);
    if (id == kCodeYopt)
      return yopt;
    const bool open = std::abs(yopt) < kOpenAdmittance;
    if (id == kCodeZopt)
      return 1.0 / (open ? cplx(kResistanceFloor, 0.0) : yopt);
    return open ? cplx(1.0, 0.0) : (1.0 / yopt - g_pm.source) / (1.0 / yopt + g_pm.source);
  }
  case kCodeVgio:
  case kCodeVgsl:
  case kCodeVgin: {
    if (g_pm.kind == kKindZ)
      return voltageGainOfZ(r);
    cplx v;
    cplx zl = g_pm.load;
    VoltGain(id == kCodeVgio ? 1 : id == kCodeVgsl ? 2 : 3, g_pm.kind, g_pm.source, zl, v);
    return v;
  }
  default:
    return {kNoValue, 0.0};
  }
}

// The circle of a response as (centre x, centre y, radius, inside or start, end).
std::array<double, 5> circleValue(QueryRecord &r, int32_t &status) {
  int32_t code = 0;
  switch (r.id) {
  case kCodeKcl:
    code = 1;
    break;
  case kCodeKcs:
    code = 2;
    break;
  case kCodeGpcs:
    code = 4;
    break;
  case kCodeGpcl:
    code = 5;
    break;
  case kCodeGacs:
    code = 6;
    break;
  case kCodeGacl:
    code = 7;
    break;
  case kCodeRcs:
    code = 8;
    break;
  case kCodeRcl:
    code = 9;
    break;
  case kCodeRhol:
    code = 10;
    break;
  case kCodeRhos:
    code = 11;
    break;
  case kCodeMcl:
    code = 12;
    break;
  case kCodeMcs:
    code = 13;
    break;
  default:
    break;
  }
  Circle c;
  int32_t st = 0;
  const auto &p = r.responseParams;
  if (r.id == kCodeNc) {
    if (!transmitsForward()) {
      const double none = noValueBecause(r, mk::kXvNoForward);
      return {none, none, none, none, none};
    }
    NoiseFigures nf;
    if (!noiseParams(nf)) {
      st = 1;
    } else if (noiseless(nf)) {
      const double none = noValueBecause(r, mk::kXvNoiseless);
      return {none, none, none, none, none};
    } else
      NoiseCircle(c, p[0], nf.fmin, nf.gopt, nf.bopt, nf.rn, g_pm.source.real());
  } else {
    CircleData data;
    data.level = static_cast<float>(p[0]);
    data.point = CplxF(static_cast<float>(p[1]), static_cast<float>(p[2]));
    data.mismatch = static_cast<float>(p[3]);
    CircleOf(code, c, data, st);
  }
  if (st != 0)
    status = 1;
  return {c.centre.real(), c.centre.imag(), c.radius, c.side, 0.0};
}

// The digital-modulation values of the point.
int32_t extractDigmod(QueryRecord &r) {
  const int32_t id = r.id;
  const int32_t n = count(CountItem::vectorLength);
  if (id >= 2200 && id <= 2204) {
    const bool first = id == 2200 || id == 2202;
    const bool newer = gateOpen(T().year, T().version, kGateAcpr);
    const MatrixPtr &m = newer ? T().sweepVectors[first ? 0 : 1] : T().oldSweep[first ? 0 : 1];
    double scale = 1.0;
    if (newer && r.port1 == 0 && count(CountItem::sourceEntryCount) > 0)
      scale = std::abs(resPairComplex(0));
    std::vector<double> v(static_cast<size_t>(std::max(n, 0)), kNoValue);
    for (int32_t k = 0; k < n; ++k)
      if (const void *p = m ? matrixAt(m.get(), k) : nullptr; p != nullptr)
        v[static_cast<size_t>(k)] = *static_cast<const double *>(p) * scale;
    return storeResultValue(r, kFormReal, n, true, v);
  }
  if (id == 2205) {
    const int32_t len = count(CountItem::vectorLength2);
    const int32_t out = std::max(len / 2 - 1, 0);
    const MatrixPtr &m = T().sweepTable[0];
    std::vector<double> v(2 * static_cast<size_t>(out), 0.0);
    const auto value = [&](int32_t k) {
      const void *p = m && k >= 0 ? matrixAt(m.get(), k) : nullptr;
      return p != nullptr ? *static_cast<const double *>(p) : 0.0;
    };
    // The negative-frequency half first, then DC, then the positive half.
    const int32_t half = out / 2;
    for (int32_t k = 0; k < out; ++k) {
      const int32_t source = k < half ? len / 2 + 1 + k + (len / 2 - 1 - half) : k - half;
      v[2 * static_cast<size_t>(k)] = value(2 * source);
      v[2 * static_cast<size_t>(k) + 1] = value(2 * source + 1);
    }
    return storeResultValue(r, kFormComplex, out, true, v);
  }
  const int32_t row = r.selection.outputRow;
  const double value = row > 0 ? resOutputValue(row) : kNoValue;
  return storeResultValue(r, kFormReal, 1, false, std::span<const double>(&value, 1));
}

// A zero value of the response's form at the point.
int32_t storeZero(QueryRecord &r) {
  const std::array<double, 5> zero{};
  const int32_t form = catalogForm(r.id);
  return storeResultValue(r, form, 1, false, zero);
}

} // namespace

int32_t extractPortValue(QueryRecord &r) {
  const bool portData = count(CountItem::linSsFlag) != 0 || extractionState().instrumentMode;
  int32_t status = 0;
  if (portData && r.id != 2053) {
    if (r.id == kRespNonlinearNf)
      r.id = kCodeNf;
    if (!extractionState().instrumentMode && selectCircuit(r, 0, false) != 0)
      return 1;
    const int32_t built = buildPortMatrix(r);
    const bool immittance = r.id >= kCodeZin && r.id <= kCodeYout;
    const bool matrixForm =
        r.id == kCodeY || r.id == kCodeZ || r.id == kCodeAbcd || r.id == kCodeH || r.id == kCodeG;
    if (built == kConversionFailed && immittance) {
      // The matrix of the other form serves.
    } else if (built == kConversionFailed && matrixForm) {
      // The stored matrix does not determine the form (Z of a singular Y): it has no value at the
      // point, which keeps the undefined value, as the linear analysis's tables show it.
      common::errorWords().ErrFlag = 0;
      if (r.undeterminedPoints++ == 0)
        DmReport(kModule, __LINE__, common::kSevWarning, mk::kXvUndetermined, std::string(catalogKey(r.id)),
                 circuitPath(r));
      return 0;
    } else if (built >= kNoPortData) {
      reportNoPortData(r);
      storeZero(r);
      return 1;
    } else if (built != 0) {
      return built;
    }
  }
  const int32_t form = catalogForm(r.id);
  if (digmodKind(r.id) != 0)
    return extractDigmod(r);
  int32_t stored = 0;
  if (form == kFormReal) {
    const double v = realValue(r, status);
    stored = storeResultValue(r, form, 1, false, std::span<const double>(&v, 1));
  } else if (form == kFormComplex && r.id != kCodeRhos && r.id != kCodeRhol) {
    const cplx v = complexValue(r, status);
    const std::array<double, 2> pair = {v.real(), v.imag()};
    stored = storeResultValue(r, form, 1, false, pair);
  } else {
    const std::array<double, 5> c = circleValue(r, status);
    stored = storeResultValue(r, form, 1, false, c);
  }
  return status | stored;
}

} // namespace qjeng::dm
