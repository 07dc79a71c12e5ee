// The linear response request over DMGetData and the probe-voltage request over the stored
// admittance matrices of the node-voltage-probe data.
#include "engine/datamgr/requests/linear_request.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/core/services/circuit_bridges.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/instrument/vna_link.h"
#include "engine/datamgr/probes/vp_probe.h"
#include "engine/datamgr/vectors/special_value.h"
#include "engine/input/reader.h"
#include "engine/linear/responses/dm_get_data.h"
#include "engine/linear/responses/response_code.h"
#include "engine/linear/responses/response_lists.h"
#include "engine/linear/responses/time_response.h"

namespace qjeng::dm {

namespace {

constexpr const char *kModule = "pdmintf";
constexpr size_t kMaxCircuitName = 79;
constexpr double kMaxTermMagnitude2 = 1e12; // |z|^2 above this is refused
// Termination record kinds of DMGetData.
constexpr int32_t kTermImpedance = 1;
constexpr int32_t kTermCircuit = 2;

template <common::MessageArgValue... A> void report(int32_t line, int32_t key, const A &...args) {
  DmReport(kModule, line, common::kSevError, key, args...);
}

bool isVna(const std::string &name) {
  if (name.size() != 3)
    return false;
  return std::tolower(static_cast<unsigned char>(name[0])) == 'v' &&
         std::tolower(static_cast<unsigned char>(name[1])) == 'n' &&
         std::tolower(static_cast<unsigned char>(name[2])) == 'a';
}

std::string cutName(const std::string &name) {
  return name.substr(0, std::min(std::min(name.find(' '), name.size()), kMaxCircuitName));
}

// The port count of a circuit of the table (1-based index), 0 when it has no port line.
int32_t PortsOf(int32_t circuit) {
  const CircuitTable &t = circuitTable();
  if (circuit < 1 || circuit > std::min(t.count, kMaxCircuits))
    return 0;
  const auto kind = static_cast<int32_t>(t.kinds[static_cast<size_t>(circuit - 1)]);
  return kind > 200 && kind <= kCktPortsLast ? kind - 200 : 0;
}

bool checkRunVars(const std::vector<DmRunVar> &runVars) {
  if (runVars.size() != 1) {
    report(__LINE__, common::msgkey::kReqRunVarCount);
    return false;
  }
  if (runVars[0].type != kRvFreq && runVars[0].type != kRvTime) {
    report(__LINE__, common::msgkey::kReqRunVarKind);
    return false;
  }
  return true;
}

// The selected frequencies and their positions among the analysed ones; false after 8034011.
bool selectFrequencies(const DmRunVar &var, const std::vector<float> &analysed, std::vector<float> &selected,
                       std::vector<int32_t> &positions) {
  selected.clear();
  positions.clear();
  if (var.type != kRvFreq || var.values.empty()) {
    selected = analysed;
    for (size_t i = 0; i < analysed.size(); ++i)
      positions.push_back(static_cast<int32_t>(i));
    return true;
  }
  for (const RunVarValue &v : var.values) {
    size_t hit = analysed.size();
    for (size_t i = 0; i < analysed.size() && hit == analysed.size(); ++i)
      if (std::abs(v.value - analysed[i]) <= kFreqMatchTolerance * std::abs(v.value))
        hit = i;
    if (hit == analysed.size()) {
      report(__LINE__, common::msgkey::kReqFreqNoMatch, v.value);
      return false;
    }
    selected.push_back(static_cast<float>(v.value));
    positions.push_back(static_cast<int32_t>(hit));
  }
  return true;
}

std::vector<float> analysedFrequencies() {
  int32_t n = NFreq();
  if (n <= 0)
    return {};
  std::vector<float> f(static_cast<size_t>(n));
  GetFrqList(n, f);
  f.resize(static_cast<size_t>(std::max(n, 0)));
  return f;
}

std::unique_ptr<DmFloatVector> axisVector(std::span<const float> values, const char *name, const char *unit) {
  auto v = std::make_unique<DmFloatVector>(values);
  v->SetName(name);
  v->SetUnit(unit);
  v->dbRule = kDbSweepVariable;
  return v;
}

DmVectorList single(std::unique_ptr<DmVector> v) {
  DmVectors one;
  one.push_back(std::move(v));
  return DmVectorList(std::move(one), 1);
}

enum class Group { kComplex, kReal, kArc, kCircle, kRegion, kOther };

Group groupOf(int32_t id) {
  auto in = [id](int32_t lo, int32_t hi) { return id >= lo && id <= hi; };
  switch (id) {
  case kCodeY:
  case kCodeZ:
  case kCodeAbcd:
  case kCodeH:
  case kCodeG:
  case kCodeGml:
  case kCodeGms:
  case kCodeRhos:
  case kCodeRhol:
  case kCodeRho:
  case kCodeGopt:
  case kCodeYopt:
  case kCodeZopt:
  case kCodeVgio:
  case kCodeVgsl:
  case kCodeVgin:
  case kCodeKcso:
  case kCodeKclo:
    return Group::kComplex;
  case kCodeGd:
  case kCodeGfmn:
  case kCodeK:
  case kCodeMsg:
  case kCodeGmax:
  case kCodeBi:
  case kCodeVswr:
  case kCodeRtl:
  case kCodeFmin:
  case kCodeNf:
  case kCodeNt:
  case kCodeRn:
  case kCodeRnu:
  case kCodeKcsr:
  case kCodeKclr:
    return Group::kReal;
  case kCodeMaps:
    return Group::kArc;
  case kCodeNc:
  case kCodeGpcs:
  case kCodeGpcl:
  case kCodeGacs:
  case kCodeGacl:
  case kCodeMcs:
  case kCodeMcl:
  case kCodeRcs:
  case kCodeRcl:
    return Group::kCircle;
  case kCodeKcs:
  case kCodeKcl:
    return Group::kRegion;
  default:
    break;
  }
  if (in(kCodeS, kCodeYout) || in(kCodeYms, kCodeZml) || in(kCodeMapC, kCodeMapB))
    return Group::kComplex;
  if (in(kCodeUpg, kCodeGt))
    return Group::kReal;
  return Group::kOther;
}

// Output words per point of a response: the arc's centre, radius and ends, a circle's or region's
// centre and radius, else the value.
int32_t wordsOf(int32_t id) {
  switch (groupOf(id)) {
  case Group::kArc:
    return 3;
  case Group::kCircle:
  case Group::kRegion:
    return 2;
  default:
    return 1;
  }
}

// The unit of a response's values: immittances in ohms or mhos (the hybrid and chain entries by
// what each one relates), GFMN in dB; none for a ratio.
const char *unitOf(int32_t id, int32_t i, int32_t j) {
  const bool diagonal = i == j;
  switch (id) {
  case kCodeY:
  case kCodeYin:
  case kCodeYout:
  case kCodeYms:
  case kCodeYml:
  case kCodeYopt:
    return "MHO";
  case kCodeZ:
  case kCodeZin:
  case kCodeZout:
  case kCodeZms:
  case kCodeZml:
  case kCodeZopt:
  case kCodeRnu:
    return "OHM";
  case kCodeH: // v1 = h11 i1 + h12 v2, i2 = h21 i1 + h22 v2
    return !diagonal ? nullptr : i == 1 ? "OHM" : "MHO";
  case kCodeG: // i1 = g11 v1 + g12 i2, v2 = g21 v1 + g22 i2
    return !diagonal ? nullptr : i == 1 ? "MHO" : "OHM";
  case kCodeAbcd: // v1 = A v2 - B i2, i1 = C v2 - D i2
    return diagonal ? nullptr : i == 1 ? "OHM" : "MHO";
  case kCodeGfmn:
    return "DB";
  default:
    return nullptr;
  }
}

// The data vector of a response from its words: word w of point k at (k n + w) in re and im. A
// point without a value is the vectors' undefined point.
std::unique_ptr<DmVector> dataVector(int32_t id, int32_t port1, int32_t port2, int32_t words,
                                     const std::vector<float> &re, const std::vector<float> &im,
                                     size_t points) {
  auto word = [&](const std::vector<float> &a, size_t w) {
    std::vector<double> out(points);
    for (size_t k = 0; k < points; ++k) {
      const float v = a[k * static_cast<size_t>(words) + w];
      out[k] = v == kResponseNoValue ? kSpecialNoValue : v;
    }
    return out;
  };
  std::unique_ptr<DmVector> v;
  switch (groupOf(id)) {
  case Group::kComplex:
    v = std::make_unique<DmComplexVector>(word(re, 0), word(im, 0));
    break;
  case Group::kReal:
    v = std::make_unique<DmFloatVector>(std::span<const double>(word(re, 0)));
    break;
  case Group::kCircle:
    v = std::make_unique<DmCircleVector>(word(re, 0), word(im, 0), word(re, 1));
    break;
  case Group::kArc: {
    v = std::make_unique<DmVector>();
    v->count = static_cast<int32_t>(points);
    v->re = word(re, 0), v->im = word(im, 0), v->radius = word(re, 1);
    v->startAngle = word(re, 2), v->endAngle = word(im, 2);
    break;
  }
  case Group::kRegion: {
    v = std::make_unique<DmVector>();
    v->count = static_cast<int32_t>(points);
    v->re = word(re, 0), v->im = word(im, 0), v->radius = word(re, 1);
    const std::vector<double> flag = word(im, 1);
    v->inside.emplace(points);
    for (size_t k = 0; k < points; ++k)
      (*v->inside)[k] = flag[k] > 0.0 ? 1 : 0;
    break;
  }
  case Group::kOther:
    v = std::make_unique<DmVector>();
    break;
  }
  if (const char *unit = unitOf(id, port1, port2))
    v->SetUnit(unit);
  switch (id) {
  case kCodeGd:
    v->SetName("TIME"), v->SetUnit("SEC");
    break;
  case kCodeNt:
    v->SetName("TEMP"), v->SetUnit("oK");
    break;
  default:
    break;
  }
  const bool power = (id >= kCodeUpg && id <= kCodeGt) || id == kCodeGfmn || id == kCodeMsg ||
                     id == kCodeGmax || id == kCodeFmin || id == kCodeNf;
  v->dbRule = power ? kDbPower : kDbAmplitude;
  return v;
}

} // namespace

std::unique_ptr<DmResultLists>
linearResponseRequest(int32_t responseId, int32_t port1, int32_t port2, const std::vector<std::string> &path,
                      const std::vector<Termination> &terminations, std::complex<double> defaultTermination,
                      const std::array<double, 5> &responseParams, const std::vector<DmRunVar> &runVars,
                      std::string &circuitName) {
  (void)defaultTermination; // DMGetData terminates unnamed ports with the engine's own default
  if (!checkRunVars(runVars))
    return nullptr;
  // Circuit.
  int32_t circuit = -1;
  std::string name;
  if (!path.empty()) {
    name = path.back();
    circuit = isVna(name) ? kInstrumentCircuit : cGetPortCktIndex(name.c_str());
  } else {
    std::array<char, 512> text{};
    cGetPortCktName(text.data());
    name.assign(text.data(), strnlen(text.data(), text.size()));
    while (!name.empty() && name.back() == ' ')
      name.pop_back();
    circuit = name.empty() ? -1 : cGetPortCktIndex(name.c_str());
  }
  if (circuit == -1) {
    report(__LINE__, common::msgkey::kReqUnknownCircuit, name);
    return nullptr;
  }
  circuitName = cutName(name);
  const bool instrument = circuit == kInstrumentCircuit;
  // Ports.
  port1 = std::max(port1, 1);
  port2 = std::max(port2, 1);
  if (instrument) {
    int32_t ports = 0;
    VNANPorts(ports);
    if (port1 > ports || port2 > ports) {
      report(__LINE__, common::msgkey::kDmText, std::string("Invalid port number for VNA data."));
      return nullptr;
    }
  } else if (const int32_t ports = PortsOf(circuit);
             responseId != kRespRunVarValues && ports > 0 && std::max(port1, port2) > ports) {
    // A port the circuit does not have: said at the circuit's port line, with the count it gives.
    const int32_t asked = std::max(port1, port2);
    const ReaderPlace place = PlaceOfDefinition(circuitName);
    if (place.line > 0) {
      const common::MessageArg args[] = {common::MessageArg::Text(circuitName),
                                         common::MessageArg::Int(ports), common::MessageArg::Int(asked),
                                         common::MessageArg::Int(ports)};
      ReportAtPlace(place, common::msgkey::kReqPortBeyond, args);
    } else {
      report(__LINE__, common::msgkey::kReqPortBeyond, circuitName, ports, asked, ports);
    }
    return nullptr;
  } else if (const int32_t count = PortsOf(circuit),
             asked = responseId == kRespNonlinearNf ? kCodeNf : responseId;
             count > 0 && count != 2 && needsTwoPorts(asked)) {
    // A figure of a two-port: a circuit of another port count has none, whatever ports it names.
    const ResponseCodeRow *row = findResponseCode(asked);
    const std::string keyword(row != nullptr ? row->keyword : std::string_view("?"));
    const common::MessageArg args[] = {common::MessageArg::Text(keyword),
                                       common::MessageArg::Text(circuitName), common::MessageArg::Int(count)};
    if (const ReaderPlace place = PlaceOfDefinition(circuitName); place.line > 0)
      ReportAtPlace(place, common::msgkey::kReqNeedsTwoPort, args);
    else
      report(__LINE__, common::msgkey::kReqNeedsTwoPort, keyword, circuitName, count);
    return nullptr;
  } else if (responseId != kRespRunVarValues && BadResp(circuit, responseId, port1, port2) != 0) {
    // Group delay comes from pairs of close frequencies, analysed only when the file asks for one.
    if (responseId == kCodeGd && qjeng::circuit().GroupDelayPairs == 0)
      report(__LINE__, common::msgkey::kReqGdNoPairs, port1, port2, port1, port2);
    else
      report(__LINE__, common::msgkey::kReqBadResponse, port1, port2);
    return nullptr;
  }
  if (responseId == kRespUnset) {
    report(__LINE__, common::msgkey::kReqNoResponse);
    return nullptr;
  }
  auto lists = std::make_unique<DmResultLists>();
  // The nonlinear noise figure is asked, formed and kept as the linear one.
  const int32_t code = responseId == kRespNonlinearNf ? kCodeNf : responseId;
  const int32_t words = wordsOf(code);
  // Frequencies.
  std::vector<float> analysed;
  if (instrument) {
    if (ReadVNAData() != 0 || GetVNANumPoints() <= 0) {
      report(__LINE__, common::msgkey::kDmText,
             std::string("Extract VNA frequency Data failure, check if VNA is enabled."));
      return nullptr;
    }
    analysed = vnaBuffers().freqs;
  } else {
    analysed = analysedFrequencies();
  }
  if (analysed.empty())
    return nullptr;
  std::vector<float> selected;
  std::vector<int32_t> positions;
  if (!selectFrequencies(runVars[0], analysed, selected, positions))
    return nullptr;
  (*lists)[kListAxis] = single(axisVector(selected, "FREQ", "HZ"));
  if (responseId == kRespRunVarValues) {
    (*lists)[kListData] = single(axisVector(selected, "FREQ", "HZ"));
    return lists;
  }
  // Terminations.
  std::vector<int32_t> termRecords;
  std::vector<float> termValues;
  for (const Termination &t : terminations) {
    if (t.refCircuit) {
      const int32_t index = cGetCktIndex(t.refCircuit->c_str());
      if (cIsRefTermCkt(t.refCircuit->c_str()) != 1 || index <= 0) {
        report(__LINE__, common::msgkey::kReqTermRef, *t.refCircuit, t.port);
        return nullptr;
      }
      termValues.push_back(static_cast<float>(index));
      termRecords.insert(termRecords.end(), {t.port, kTermCircuit, static_cast<int32_t>(termValues.size())});
    } else {
      termValues.push_back(static_cast<float>(t.impedance.real()));
      termValues.push_back(static_cast<float>(t.impedance.imag()));
      termRecords.insert(termRecords.end(),
                         {t.port, kTermImpedance, static_cast<int32_t>(termValues.size()) - 1});
    }
  }
  const auto n = static_cast<size_t>(words);
  const auto m = selected.size();
  std::vector<int32_t> codes(n, code), portI(n, port1), portJ(n, port2), circuits(n, circuit), termRef;
  for (size_t i = 0; i < n; ++i) {
    termRef.push_back(static_cast<int32_t>(termRecords.size() / 3));
    termRef.push_back(termRecords.empty() ? 0 : 1);
  }
  std::vector<float> p1(n, static_cast<float>(responseParams[1])),
      p2(n, static_cast<float>(responseParams[2]));
  const std::vector<float> p3(n, static_cast<float>(responseParams[3])),
      p4(n, static_cast<float>(responseParams[4]));
  // The data routine matches the analysed frequencies themselves; the axis keeps the values asked.
  std::vector<float> freq(m), re(n * m, 0.0f), im(n * m, 0.0f);
  for (size_t k = 0; k < m; ++k)
    freq[k] = analysed[static_cast<size_t>(positions[k])];
  int32_t status = 0;
  DMGetData(static_cast<int32_t>(n), static_cast<int32_t>(m), static_cast<int32_t>(termValues.size()),
            static_cast<int32_t>(termRecords.size() / 3), codes, portI, portJ, circuits, termRef, termRecords,
            termValues, p1, p2, p3, p4, freq, re, im, status);
  if (status != 0) // refused, with its message
    return nullptr;
  (*lists)[kListData] = single(dataVector(code, port1, port2, words, re, im, m));
  return lists;
}

std::unique_ptr<DmResultLists> probeVoltageRequest(int32_t port1, int32_t port2,
                                                   const std::vector<std::string> &path,
                                                   const std::vector<Termination> &terminations,
                                                   const std::vector<DmRunVar> &runVars) {
  if (!checkRunVars(runVars))
    return nullptr;
  std::string circuit;
  if (!path.empty()) {
    if (vpCktName(path.back()) == nullptr) {
      report(__LINE__, common::msgkey::kReqProbeCircuit, path.back());
      return nullptr;
    }
    circuit = path.back();
  } else {
    const char *current = vpCurCktName();
    if (current == nullptr) {
      report(__LINE__, common::msgkey::kProbeNoCircuit);
      return nullptr;
    }
    circuit = current;
  }
  const std::vector<int32_t> nodes = vpCktNodes(circuit);
  auto isNode = [&nodes](int32_t node) {
    for (size_t i = 1; i < nodes.size(); ++i)
      if (nodes[i] == node)
        return true;
    return false;
  };
  for (int32_t node : {port1, port2}) {
    if (node == port2 && node == 0)
      continue;
    if (!isNode(node)) {
      report(__LINE__, common::msgkey::kReqProbeNode, node);
      return nullptr;
    }
  }
  ProbeSet set;
  set.nodeA = port1;
  set.nodeB = port2;
  for (const std::string &name : path) {
    const int32_t index = vpCktIndex(name);
    if (index < 0) {
      report(__LINE__, common::msgkey::kReqProbePath, name);
      return nullptr;
    }
    set.path.push_back(index);
  }
  if (path.empty())
    set.path.push_back(vpCktIndex(circuit));
  if (vpValidateProbe(path.empty() ? std::vector<std::string>{circuit} : path, port1, port2) != 0) {
    report(__LINE__, common::msgkey::kReqProbePath, path.empty() ? circuit : path.back());
    return nullptr;
  }
  const int32_t ports = vpCktAttr(circuit);
  for (const Termination &t : terminations) {
    if (t.refCircuit) {
      if (vpCktAttr(*t.refCircuit) != 1) {
        report(__LINE__, common::msgkey::kReqTermOnePort, *t.refCircuit, t.port);
        return nullptr;
      }
      set.terminations.push_back({t.port, 1, static_cast<double>(vpCktIndex(*t.refCircuit))});
    } else {
      if (t.port < 1 || t.port > ports) {
        report(__LINE__, common::msgkey::kReqTermPort, t.port);
        return nullptr;
      }
      if (std::norm(t.impedance) > kMaxTermMagnitude2) {
        report(__LINE__, common::msgkey::kReqTermLarge, t.port);
        return nullptr;
      }
      set.terminations.push_back({t.port, 0, t.impedance});
    }
  }
  set.sources.push_back({1, 0, {1.0, 0.0}});
  auto lists = std::make_unique<DmResultLists>();
  const std::vector<float> analysed = analysedFrequencies();
  if (analysed.empty())
    return nullptr;
  std::vector<float> selected;
  std::vector<int32_t> positions;
  if (!selectFrequencies(runVars[0], analysed, selected, positions))
    return nullptr;
  if (runVars[0].type == kRvTime) {
    int32_t count = std::max(NTimePts(), 0);
    std::vector<double> t(static_cast<size_t>(count));
    TimeAxis(count, count, t);
    t.resize(static_cast<size_t>(std::max(count, 0)));
    auto v = std::make_unique<DmFloatVector>(std::span<const double>(t));
    v->SetName("TIME");
    v->SetUnit("SEC");
    v->dbRule = kDbSweepVariable;
    (*lists)[kListAxis] = single(std::move(v));
  } else {
    (*lists)[kListAxis] = single(axisVector(selected, "FREQ", "HZ"));
  }
  std::vector<float> re(positions.size()), im(positions.size());
  const ProbeSet sets[] = {set};
  vpNodeVoltages(sets, positions, re, im);
  auto volts = std::make_unique<DmComplexVector>(std::span<const float>(re), std::span<const float>(im));
  volts->SetName("VOLT");
  volts->SetUnit("V");
  (*lists)[kListData] = single(std::move(volts));
  return lists;
}

} // namespace qjeng::dm
