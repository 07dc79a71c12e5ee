// The probe computations over the probe file: port voltages of the top circuit (from its
// terminated port matrix, or from the harmonic-balance phasors), the walk down the path of
// instances, and the validation of a probe.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/services/small_services.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/probes/vp_file.h"
#include "engine/datamgr/probes/vp_probe.h"
#include "engine/datamgr/vectors/special_value.h"
#include "engine/include/qjeng.h"
#include "engine/network/conv_yza.h"
#include "engine/network/matconv.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using Cplx = std::complex<double>;
using CplxF = std::complex<float>;
using Voltages = std::vector<Cplx>;

constexpr std::string_view kModule = "vpvalid";
constexpr double kRefTermination = 50.0;
constexpr double kMatchTolerance = 1e-5;
constexpr int64_t kComplexBytes = 16;
constexpr int32_t kSingularKind = 100;

void Warn(int32_t line, const std::string &text) {
  dm::DmReport(kModule, line, common::kSevWarning, mk::kDmText, text);
}

// The stored data of one circuit: its table entry, read on demand.
class CircuitData {
public:
  explicit CircuitData(int32_t tableIndex) : tableIndex_(tableIndex) {
    const ProbeState &s = probeState();
    if (!s.file)
      return;
    const auto &table = s.file->table();
    if (tableIndex >= 1 && static_cast<size_t>(tableIndex) <= table.size()) {
      entry_ = table[static_cast<size_t>(tableIndex - 1)];
      valid_ = true;
    }
  }
  bool valid() const { return valid_; }
  int32_t ports() const { return entry_.ports; }

  // Node voltages of the requested nodes at frequency f (from 1) from the port voltages.
  Voltages NodeVoltages(std::span<const int32_t> nodes, int32_t f, const Voltages &ports) {
    Voltages out(nodes.size());
    if (!valid_ || !LoadNodes())
      return out;
    const VpFile &file = *probeState().file;
    const int32_t m = entry_.ports, nf = file.frequencyCount();
    std::vector<char> raw(static_cast<size_t>(m) * kComplexBytes);
    for (size_t i = 0; i < nodes.size(); ++i) {
      const auto at = std::find(stored_.begin(), stored_.end(), nodes[i]);
      if (nodes[i] == 0 || at == stored_.end())
        continue;
      const int64_t k = at - stored_.begin();
      const int64_t offset = entry_.offset + 4LL * entry_.nodes + kComplexBytes * m * (k * nf + (f - 1));
      if (f < 1 || f > nf || !file.Read(offset, raw.data(), static_cast<int64_t>(raw.size()))) {
        Warn(__LINE__, "Unable to load circuit node data");
        continue;
      }
      Cplx v;
      for (int32_t j = 0; j < m && static_cast<size_t>(j) < ports.size(); ++j) {
        const char *p = raw.data() + j * kComplexBytes;
        v += Cplx(VpGetF64(p), VpGetF64(p + 8)) * ports[static_cast<size_t>(j)];
      }
      out[i] = v;
    }
    return out;
  }

  // Kind word and m x m matrix (row by row) at frequency f (from 1); false when unreadable.
  bool KindAndMatrix(int32_t f, int32_t &kind, std::vector<Cplx> &matrix) const {
    if (!valid_)
      return false;
    const VpFile &file = *probeState().file;
    const int32_t m = entry_.ports, nf = file.frequencyCount();
    if (f < 1 || f > nf)
      return false;
    const int64_t offset = entry_.offset + static_cast<int64_t>(entry_.nodes) * (4 + kComplexBytes * nf * m) +
                           (f - 1) * (4 + kComplexBytes * m * m);
    std::vector<char> raw(static_cast<size_t>(4 + kComplexBytes * m * m));
    if (!file.Read(offset, raw.data(), static_cast<int64_t>(raw.size())))
      return false;
    kind = VpGetI32(raw.data());
    matrix.resize(static_cast<size_t>(m) * static_cast<size_t>(m));
    for (size_t i = 0; i < matrix.size(); ++i) {
      const char *p = raw.data() + 4 + static_cast<int64_t>(i) * kComplexBytes;
      matrix[i] = Cplx(VpGetF64(p), VpGetF64(p + 8));
    }
    return true;
  }

private:
  bool LoadNodes() {
    if (nodesRead_)
      return nodesOk_;
    nodesRead_ = true;
    std::vector<char> raw(static_cast<size_t>(entry_.nodes) * 4);
    nodesOk_ =
        raw.empty() || probeState().file->Read(entry_.offset, raw.data(), static_cast<int64_t>(raw.size()));
    if (!nodesOk_) {
      Warn(__LINE__, "Unable to load nodes[" + std::to_string(tableIndex_) + "]");
      return false;
    }
    for (size_t k = 0; k < raw.size(); k += 4)
      stored_.push_back(VpGetI32(raw.data() + k));
    return true;
  }

  int32_t tableIndex_ = 0;
  VpFile::TableEntry entry_;
  bool valid_ = false;
  bool nodesRead_ = false, nodesOk_ = false;
  std::vector<int32_t> stored_;
};

const VpRecord *RecordAt(int32_t position) {
  const auto &recs = probeState().records;
  return position >= 0 && static_cast<size_t>(position) < recs.size() ? &recs[static_cast<size_t>(position)]
                                                                      : nullptr;
}

// The table entry that holds the data of an instance: its definition's, else its own.
int32_t DataIndexOf(const VpRecord &r) {
  if (r.parent >= 0)
    for (const VpRecord &top : probeState().records)
      if (top.parent == -1 && top.definitionId == r.definitionId)
        return top.tableIndex;
  return r.tableIndex;
}

// Walks the path (positions, top circuit first) from the top circuit's port voltages at
// frequency f; the probe voltage between the two nodes of the last circuit.
Cplx WalkPath(std::span<const int32_t> path, Voltages ports, int32_t f, int32_t nodeA, int32_t nodeB) {
  const VpRecord *top = RecordAt(path[0]);
  if (top == nullptr)
    return {};
  CircuitData data(top->tableIndex);
  for (size_t step = 1; step < path.size(); ++step) {
    const VpRecord *p = RecordAt(path[step]);
    if (p == nullptr)
      return {};
    const Voltages nodes = data.NodeVoltages(p->codedNodes, f, ports);
    const size_t nd = p->codedNodes.size();
    Voltages next(static_cast<size_t>(p->portCount));
    for (size_t j = 0; j < next.size(); ++j)
      for (size_t k = 0; k < nd; ++k)
        next[j] += static_cast<double>(p->incidence[j * nd + k]) * nodes[k];
    ports = std::move(next);
    data = CircuitData(DataIndexOf(*p));
  }
  const std::array<int32_t, 2> probe{nodeA, nodeB};
  const Voltages v = data.NodeVoltages(probe, f, ports);
  return v[0] - v[1];
}

Cplx ToCplx(CplxF v) { return {v.real(), v.imag()}; }

// The stored matrix as an admittance matrix (column-major, leading dimension 23) by its kind.
Mat23 AsAdmittance(int32_t kind, const std::vector<Cplx> &stored, int32_t n) {
  Mat23 y;
  if (kind == kKindNone) {
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t j = 1; j <= n; ++j)
        y(i, j) = stored[static_cast<size_t>((i - 1) * n + (j - 1))];
    return y;
  }
  std::array<CplxF, kMatDim * kMatDim> m{};
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j) {
      const Cplx v = stored[static_cast<size_t>((i - 1) * n + (j - 1))];
      m[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)] =
          CplxF(static_cast<float>(v.real()), static_cast<float>(v.imag()));
    }
  if (kind < kKindPortReduced) {
    const std::vector<CplxF> refs(static_cast<size_t>(n), CplxF(static_cast<float>(kRefTermination), 0.0f));
    int32_t from = kind, to = kKindY;
    MatConv(from, to, n, kMatDim, m, refs);
  }
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j)
      y(i, j) = ToCplx(m[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)]);
  return y;
}

// The termination by a reference circuit: 1/p of a one-port whose stored matrix at f is an
// admittance p other than 0, else 50 ohms.
Cplx ReferenceTermination(int32_t position, int32_t f) {
  const VpRecord *r = RecordAt(position);
  if (r == nullptr || r->portCount != 1)
    return kRefTermination;
  CircuitData data(r->tableIndex);
  int32_t kind = -1;
  std::vector<Cplx> m;
  if (data.ports() != 1 || !data.KindAndMatrix(f, kind, m) || kind != 0 || m[0] == Cplx())
    return kRefTermination;
  return 1.0 / m[0];
}

// Port voltages of the top circuit at frequency f: its admittance matrix with the terminations
// and sources at the ports. False when the data cannot be read; singular counts a singular matrix.
bool TopPortVoltages(const ProbeSet &set, const VpRecord &top, int32_t f, Voltages &v, int32_t &singular) {
  const int32_t n = top.portCount;
  CircuitData data(top.tableIndex);
  int32_t kind = 0;
  std::vector<Cplx> stored;
  if (n < 1 || data.ports() != n || !data.KindAndMatrix(f, kind, stored))
    return false;
  if (kind >= kSingularKind)
    ++singular;
  float dre = 0.0f, dim = 0.0f;
  GetDefTerm(dre, dim);
  std::vector<Cplx> s(static_cast<size_t>(n)), z(static_cast<size_t>(n), Cplx(dre, dim));
  std::vector<int32_t> sourceForm(static_cast<size_t>(n)), reference(static_cast<size_t>(n), -1);
  for (const ProbeTerm &t : set.sources)
    if (t.port >= 1 && t.port <= n) {
      s[static_cast<size_t>(t.port - 1)] = t.value;
      if (t.form == 1)
        sourceForm[static_cast<size_t>(t.port - 1)] = 1;
    }
  for (const ProbeTerm &t : set.terminations)
    if (t.port >= 1 && t.port <= n) {
      z[static_cast<size_t>(t.port - 1)] = t.value;
      if (t.form == 1)
        reference[static_cast<size_t>(t.port - 1)] = static_cast<int32_t>(t.value.real());
    }
  Mat23 m = AsAdmittance(kind, stored, n);
  if (common::errorWords().ErrFlag != 0) {
    common::errorWords().ErrFlag = 0;
    return false;
  }
  for (int32_t i = 1; i <= n; ++i) {
    const auto at = static_cast<size_t>(i - 1);
    const Cplx zi = reference[at] >= 0 ? ReferenceTermination(reference[at], f) : z[at];
    if (sourceForm[at] == 0) {
      for (int32_t j = 1; j <= n; ++j)
        m(i, j) *= zi;
      m(i, i) += 1.0;
    } else {
      m(i, i) += zi;
    }
  }
  InvYZ(n, kMatDim, m);
  if (common::errorWords().ErrFlag != 0) {
    common::errorWords().ErrFlag = 0;
    ++singular;
    return false;
  }
  v.assign(static_cast<size_t>(n), Cplx());
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j)
      v[static_cast<size_t>(i - 1)] += m(i, j) * s[static_cast<size_t>(j - 1)];
  return true;
}

} // namespace

void vpNodeVoltages(std::span<const ProbeSet> sets, std::span<const int32_t> frequencies, std::span<float> re,
                    std::span<float> im) {
  const size_t L = frequencies.size();
  if (re.size() < sets.size() * L || im.size() < sets.size() * L)
    return;
  std::fill(re.begin(), re.begin() + static_cast<std::ptrdiff_t>(sets.size() * L), 0.0f);
  std::fill(im.begin(), im.begin() + static_cast<std::ptrdiff_t>(sets.size() * L), 0.0f);
  if (!probeState().loaded && vpLoad() != 1)
    return;
  int32_t singular = 0;
  for (size_t k = 0; k < sets.size(); ++k) {
    const ProbeSet &set = sets[k];
    const VpRecord *top = set.path.empty() ? nullptr : RecordAt(set.path[0]);
    if (top == nullptr)
      continue;
    for (size_t i = 0; i < L; ++i) {
      const int32_t f = frequencies[i] + 1;
      Voltages ports;
      Cplx v(dm::kSpecialNoValue, 0.0);
      if (TopPortVoltages(set, *top, f, ports, singular))
        v = WalkPath(set.path, ports, f, set.nodeA, set.nodeB);
      else
        Warn(__LINE__,
             "Unable to load the port matrix of the probed circuit at frequency " + std::to_string(f));
      re[k * L + i] = static_cast<float>(v.real());
      im[k * L + i] = static_cast<float>(v.imag());
    }
  }
  if (singular > 0)
    Warn(__LINE__, "Due to singular Y matrix at some frequencies, nodal voltages may be incorrect");
}

int32_t vpProbePhasors(const ProbePath &probe, const ProbePhasors &phasors) {
  if (!probeState().loaded && vpLoad() != 1)
    return 0;
  std::fill(phasors.out.begin(), phasors.out.end(), Cplx());
  const size_t lines = std::min(phasors.out.size(), phasors.lineFrequencies.size());
  if (!probe.names.empty()) {
    std::vector<int32_t> path;
    for (const std::string &name : probe.names)
      path.push_back(vpCktIndex(name));
    const VpFile &file = *probeState().file;
    const int32_t nf = file.frequencyCount(), at = file.Section(kVpFrequencies);
    std::vector<float> stored(static_cast<size_t>(at >= 0 ? nf : 0));
    for (size_t i = 0; i < stored.size(); ++i) {
      char raw[8];
      stored[i] =
          file.Read(at + 8LL * static_cast<int64_t>(i), raw, 8) ? static_cast<float>(VpGetF64(raw)) : -1.0f;
    }
    const VpRecord *top = RecordAt(path[0]);
    const bool pathKnown = std::none_of(path.begin(), path.end(), [](int32_t p) { return p < 0; });
    for (size_t i = 0; i < lines && top != nullptr && pathKnown; ++i) {
      const double F = phasors.lineFrequencies[i];
      const double tol = F == 0.0 ? kMatchTolerance : kMatchTolerance * F;
      const auto match = std::find_if(stored.begin(), stored.end(),
                                      [&](float s) { return std::fabs(static_cast<double>(s) - F) < tol; });
      if (match == stored.end())
        continue;
      const auto f = static_cast<int32_t>(match - stored.begin()) + 1;
      Voltages ports(static_cast<size_t>(top->portCount));
      for (int32_t w = 1; w <= phasors.waveforms && w <= top->portCount; ++w) {
        const int64_t pos = static_cast<int64_t>(w - 1) * phasors.stride + static_cast<int64_t>(i);
        if (pos >= 0 && static_cast<size_t>(pos) < phasors.table.size())
          ports[static_cast<size_t>(w - 1)] = phasors.table[static_cast<size_t>(pos)];
      }
      const Cplx v = WalkPath(path, ports, f, probe.nodeA, probe.nodeB);
      phasors.out[i] = Cplx(static_cast<float>(v.real()), static_cast<float>(v.imag()));
    }
  }
  vpClose();
  vpReset();
  return 1;
}

int32_t vpValidateProbe(std::span<const std::string> path, int32_t nodeA, int32_t nodeB) {
  vpLoad();
  std::string circuit;
  if (!path.empty()) {
    circuit = path.back();
  } else if (const char *current = vpCurCktName(); current != nullptr) {
    circuit = current;
  } else {
    dm::DmReport(kModule, __LINE__, common::kSevError, mk::kProbeNoCircuit);
    return -1;
  }
  int32_t answer = 0;
  const std::vector<int32_t> nodes = vpCktNodes(circuit);
  const auto stored = [&](int32_t node) {
    return nodes.size() > 1 && std::find(nodes.begin() + 1, nodes.end(), node) != nodes.end();
  };
  if (!stored(nodeA) || (nodeB != 0 && !stored(nodeB))) {
    dm::DmReport(kModule, __LINE__, common::kSevError, mk::kProbeNode, stored(nodeA) ? nodeB : nodeA);
    answer = -1;
  }
  ProbeCircuitList level{};
  const char *previous = nullptr;
  std::string previousShort;
  for (const std::string &name : path) {
    vpCircuitList(previous, &level);
    bool listed = false;
    for (int32_t i = 0; i < level.count && !listed; ++i)
      listed = VpSameName(level.pathNames[i], name);
    const char *shortName = listed ? vpCktName(name) : nullptr;
    if (shortName == nullptr) {
      dm::DmReport(kModule, __LINE__, common::kSevError, mk::kProbePath, name);
      return answer - 1;
    }
    previousShort = shortName;
    previous = previousShort.c_str();
  }
  return answer;
}

} // namespace qjeng
