// The value of a circuit quantity at one analysis point: state variables, device terminals, ports,
// plain nodes and probes as phasors over the point's spectral lines, the waves and powers made of
// them, and their waveform on a time axis or their spectrum.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/datamgr/devtables/device_tables.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/probes/vp_probe.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/port_power.h"
#include "engine/datamgr/results/query_checks.h"
#include "engine/datamgr/results/query_values.h"
#include "engine/datamgr/results/results_access.h"
#include "engine/datamgr/results/results_load.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;
using cplx = std::complex<double>;
using Phasors = std::vector<cplx>; // one per line 0 .. L
constexpr std::string_view kModule = "qjdata";
constexpr int32_t kIdState = 3012, kIdBranchPower = 3014, kIdIncident = 3015, kIdExiting = 3016,
                  kIdPortPower = 3017, kIdOperatingPoint = 3018;
constexpr double kNonPortReference = 50.0;

template <common::MessageArgValue... A> void report(int32_t line, int32_t key, const A &...args) {
  DmReport(kModule, line, common::kSevError, key, args...);
}

const ResultsTables &T() { return resultsTables(); }
int32_t count(CountItem item) { return T().count(item); }
int32_t lines() { return std::clamp(T().pointWord, 0, count(CountItem::lineCount)); }

Phasors groupA(int32_t w) {
  Phasors p(static_cast<size_t>(lines()) + 1);
  for (size_t k = 0; k < p.size(); ++k)
    p[k] = resGroupAValue(w, static_cast<int32_t>(k));
  return p;
}
Phasors groupB(int32_t w) {
  Phasors p(static_cast<size_t>(lines()) + 1);
  for (size_t k = 0; k < p.size(); ++k)
    p[k] = resGroupBValue(w, static_cast<int32_t>(k));
  return p;
}

// The voltage and current phasors of the quantity a record names, and whether it is a port (the
// port's termination then makes its waves); false after a report.
struct Branch {
  Phasors v, i;
  int32_t port = 0;
};

bool deviceBranch(const QueryRecord &r, Branch &b) {
  const std::string name = r.innerName != nullptr ? r.innerName : "";
  const std::string terminal = r.outerName != nullptr ? r.outerName : "";
  const int32_t entry = findEntry(name);
  const int32_t family = entryFamily(name);
  const int32_t row = terminalRowOf(family, terminal);
  if (entry < 0 || row < 0) {
    report(__LINE__, mk::kQcUnknownTerminal, terminal, name);
    return false;
  }
  const TerminalRow &t = deviceTables().terminalRows[static_cast<size_t>(row)];
  const int32_t c4 = count(CountItem::stateCount);
  const size_t n = static_cast<size_t>(lines()) + 1;
  b.v.assign(n, cplx());
  b.i.assign(n, cplx());
  const int32_t first = terminalStateIndex(entry, row, 0);
  const Phasors a0 = groupA(first);
  for (size_t k = 0; k < n; ++k)
    b.v[k] = a0[k];
  if (t.termCount >= 2) {
    const Phasors a1 = groupA(terminalStateIndex(entry, row, 1));
    for (size_t k = 0; k < n; ++k)
      b.v[k] -= a1[k];
  }
  for (cplx &x : b.v)
    x *= static_cast<double>(terminalSign(row));
  for (int32_t term = 0; term < std::min(t.termCount, kMaxTerms); ++term) {
    const Phasors bi = groupB(terminalStateIndex(entry, row, term));
    for (size_t k = 0; k < n; ++k)
      b.i[k] += bi[k];
  }
  if (first >= 1 && first <= c4)
    for (cplx &x : b.i)
      x = -x;
  return true;
}

bool nodeBranch(const QueryRecord &r, Branch &b) {
  const std::string name = r.innerName != nullptr ? r.innerName : "";
  const int32_t node = findNode(name);
  if (node < 0) {
    report(__LINE__, findEntry(name) >= 0 ? mk::kQcNodeIsDevice : mk::kQcUnknownNode, name);
    return false;
  }
  const NodeEntry &e = workTables().nodes[static_cast<size_t>(node)];
  const size_t n = static_cast<size_t>(lines()) + 1;
  b.v.assign(n, cplx());
  b.i.assign(n, cplx());
  const double dc = resPickedValue(e.wavePosition);
  if (e.kind >= 1) {
    b.v[0] = dc;
    const Phasors i = groupB(e.wavePosition);
    for (size_t k = 0; k < n; ++k)
      b.i[k] = -i[k];
  } else if (e.kind < 0) {
    b.v = groupA(e.wavePosition);
    b.i[0] = dc;
  }
  return true;
}

bool probeBranch(const QueryRecord &r, Branch &b) {
  const int32_t c4 = count(CountItem::stateCount), ports = count(CountItem::portCount);
  const int32_t waves = c4 + ports, stride = lines() + 1;
  std::vector<cplx> table(static_cast<size_t>(waves) * static_cast<size_t>(stride));
  for (int32_t w = 1; w <= waves; ++w)
    for (int32_t k = 0; k < stride; ++k) {
      cplx value = resGroupAValue(w, k);
      if (w > c4) {
        const int32_t p = w - c4;
        value = cplx();
        if (k >= 1) {
          for (int32_t s = 1; s <= count(CountItem::sourceEntryCount); ++s)
            if (resPairWord(1, s) == p && resPairWord(2, s) == k)
              value = resPairComplex(s - 1);
        } else if (resKindWord2(p) == 1) {
          value = resPickedValue(p);
        }
      }
      table[static_cast<size_t>(w - 1) * static_cast<size_t>(stride) + static_cast<size_t>(k)] = value;
    }
  std::vector<double> freqs(static_cast<size_t>(stride));
  for (int32_t k = 0; k < stride; ++k)
    freqs[static_cast<size_t>(k)] = resLineFrequency(k);
  ProbePath path;
  for (const std::string *n : r.pathNames)
    path.names.push_back(*n);
  path.nodeA = r.probePort1;
  path.nodeB = r.probePort2;
  b.v.assign(static_cast<size_t>(stride), cplx());
  b.i.assign(static_cast<size_t>(stride), cplx());
  ProbePhasors ph{table, waves, stride, freqs, b.v};
  return vpProbePhasors(path, ph) == 1;
}

bool branchOf(const QueryRecord &r, Branch &b) {
  const bool named = r.innerName != nullptr;
  if (r.id == kIdState) {
    const int32_t entry = findEntry(named ? r.innerName : "");
    if (entry < 0 || r.port1 < 1 || r.port1 > kEntryIndices) {
      report(__LINE__, mk::kQcStatePort, r.port1, std::string(named ? r.innerName : ""));
      return false;
    }
    const int32_t state =
        workTables().entries[static_cast<size_t>(entry)].stateIndices[static_cast<size_t>(r.port1 - 1)];
    b.v.assign(static_cast<size_t>(lines()) + 1, cplx());
    for (size_t k = 0; k < b.v.size(); ++k)
      b.v[k] = resStateValue(state, static_cast<int32_t>(k));
    b.i = b.v;
    return true;
  }
  if (r.probePort1 >= 0 && r.probePort2 >= 0)
    return probeBranch(r, b);
  if (named && (r.outerName != nullptr || r.id == kIdOperatingPoint))
    return deviceBranch(r, b);
  if (named)
    return nodeBranch(r, b);
  const int32_t w = count(CountItem::stateCount) + r.port1;
  b.v = groupA(w);
  b.i = groupB(w);
  b.port = r.port1;
  return true;
}

// The lines a harmonic selection keeps; empty for all.
std::set<int32_t> selectedLines(const QueryRecord &r) {
  std::set<int32_t> out;
  if (r.indexTriples != nullptr)
    for (const IndexTriple &h : *r.indexTriples)
      if (const int32_t l = harmonicLine(h); l >= 0)
        out.insert(l);
  return out;
}

// The waveform of phasors at the n samples of a time axis over periods.
std::vector<double> waveform(const Phasors &p, int32_t n, int32_t periods) {
  const int32_t L = static_cast<int32_t>(p.size()) - 1;
  std::vector<double> X(2 * p.size()), v(static_cast<size_t>(std::max(L, 0))), s(static_cast<size_t>(n));
  for (size_t k = 0; k < p.size(); ++k) {
    X[2 * k] = p[k].real();
    X[2 * k + 1] = p[k].imag();
  }
  for (int32_t k = 1; k <= L; ++k)
    v[static_cast<size_t>(k - 1)] = resLineFrequency(k);
  const int32_t line = resLineOfHarmonics(1, 0, 0);
  double f1 = line > 0 ? resLineFrequency(line) : 0.0;
  if (f1 == 0.0)
    f1 = 1.0;
  common::cmplx_synth_wave(L, f1, n, v, X, s, periods);
  return s;
}

} // namespace

int32_t extractQuantity(QueryRecord &r) {
  constexpr std::array kQuantities = {3010, 3011, 3012, 3014, 3015, 3016, 3017, 3018};
  if (std::find(kQuantities.begin(), kQuantities.end(), r.id) == kQuantities.end()) {
    report(__LINE__, mk::kXvNotQuantity, r.id);
    return 1;
  }
  if (r.result == nullptr || r.runVars.empty())
    return 1;
  Branch b;
  if (!branchOf(r, b))
    return 1;
  const size_t n = b.v.size();
  const bool power = r.id == kIdBranchPower || r.id == kIdPortPower;
  // The phasors of the quantity itself.
  Phasors q(n);
  for (size_t k = 0; k < n; ++k) {
    switch (r.id) {
    case 3011:
      q[k] = b.i[k];
      break;
    case kIdIncident:
    case kIdExiting: {
      const cplx z = b.port > 0 ? portTermination(b.port) : cplx(kNonPortReference, 0.0);
      q[k] = waveOf(b.v[k], b.i[k], z, r.id == kIdIncident);
      break;
    }
    case kIdBranchPower:
    case kIdPortPower:
      if (r.id == kIdPortPower && b.port > 0 && r.innerName == nullptr)
        q[k] = portPower(b.port, static_cast<int32_t>(k));
      else
        q[k] = k == 0 ? (b.v[0] * b.i[0]).real() : 0.5 * (b.v[k] * std::conj(b.i[k])).real();
      break;
    default:
      q[k] = b.v[k];
      break;
    }
  }
  const DmRunVar &first = r.runVars.front();
  const bool perPoint = first.type == kRvSpectrum || first.type == kRvTime;
  if (perPoint) {
    if (const std::set<int32_t> keep = selectedLines(r); !keep.empty())
      for (size_t k = 0; k < n; ++k)
        if (!keep.contains(static_cast<int32_t>(k))) {
          q[k] = cplx();
          b.v[k] = b.i[k] = cplx();
        }
  }
  const int32_t form = matrixType(r.result->values.get());
  if (first.type == kRvTime) {
    const int32_t samples = matrixExtent(r.result->values.get(), 0);
    const int32_t periods = first.index < 1 || first.index == kIndexAbsent ? 2 : first.index;
    std::vector<double> s;
    if (power && !(r.id == kIdPortPower && b.port > 0 && r.innerName == nullptr)) {
      const std::vector<double> v = waveform(b.v, samples, periods), i = waveform(b.i, samples, periods);
      s.resize(v.size());
      for (size_t j = 0; j < s.size(); ++j)
        s[j] = v[j] * i[j];
    } else {
      s = waveform(q, samples, periods);
    }
    return storeResultValue(r, kFormReal, samples, true, s);
  }
  const auto flat = [&](const Phasors &p) {
    std::vector<double> out;
    for (const cplx &x : p) {
      out.push_back(x.real());
      if (form == kFormComplex)
        out.push_back(x.imag());
    }
    return out;
  };
  if (first.type == kRvSpectrum)
    return storeResultValue(r, form, static_cast<int32_t>(n), true, flat(q));
  const int32_t line = r.indexTriples != nullptr && !r.indexTriples->empty()
                           ? harmonicLine(r.indexTriples->front())
                           : resLineOfHarmonics(1, 0, 0);
  // A line the point does not reach has no value there.
  const cplx value =
      line >= 0 && static_cast<size_t>(line) < n ? q[static_cast<size_t>(line)] : cplx(kNoValue, 0.0);
  return storeResultValue(r, form, 1, false, flat(Phasors{value}));
}

} // namespace qjeng::dm
