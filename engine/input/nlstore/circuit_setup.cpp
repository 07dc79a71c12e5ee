// The elaboration of a read circuit before a harmonic-balance run.
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/seams/results.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/current_element.h"
#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/results.h"
#include "engine/core/services/array_store.h"
#include "engine/core/services/callbacks.h"
#include "engine/input/elements/device_family.h"
#include "engine/input/elements/element_loader.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

constexpr int32_t kDevType = 37;
constexpr int32_t kMarkedBlock = 5000;
constexpr int32_t kVerboseDump = 5;
constexpr int32_t kReportUnit = 8;

NlScan gScan;
int32_t gElabCount = 0;

void Fail(int32_t key, int32_t &status) {
  common::msg_report_key_plain(common::kSevError, key);
  status = -1;
}
void Fail(int32_t key, int32_t arg, int32_t &status) {
  common::msg_report_key_plain(common::kSevError, key, arg);
  status = -1;
}

int32_t Verbose() { return static_cast<int32_t>(runOptions().verbose); }

// The pair table takes at most kMaxPortPairs entries: every append checks first.
bool AppendPair(int32_t hot, int32_t ref, int32_t &status) {
  auto &pairs = nlPortPairs();
  if (static_cast<int32_t>(pairs.size()) >= kMaxPortPairs) {
    Fail(mk::kElabPairs, kMaxPortPairs, status);
    return false;
  }
  pairs.emplace_back(hot, ref);
  return true;
}

// The terminal pairs as the linear solve of the marked block reads them (the pair table never
// holds more than that list takes), and how many of them the devices wrote: the port terminations
// follow those.
void PublishPortPairs() {
  nlPortWords().elabEntries = static_cast<int32_t>(nlPortPairs().size()) - gScan.outerPorts;
  DevicePortList &list = devicePortList();
  list = DevicePortList{};
  for (const auto &[hot, ref] : nlPortPairs()) {
    if (list.count >= kMaxDevicePortPairs)
      break;
    list.pairs[static_cast<size_t>(2 * list.count)] = hot;
    list.pairs[static_cast<size_t>(2 * list.count + 1)] = ref;
    ++list.count;
  }
}

// Node j (1-based) of the list; 0 outside it.
int32_t NodeAt(std::span<const int32_t> nodes, int32_t j) {
  return j >= 1 && j <= static_cast<int32_t>(nodes.size()) ? nodes[static_cast<size_t>(j - 1)] : 0;
}

// The dev element at position as the current element; false when the walk failed.
bool LoadDevElement(int32_t position) { return LoadElementAt(position) == kDevType; }

bool ScanDevices(int32_t count, int32_t &status) {
  NlScan &s = gScan;
  NlDevTab &tab = nlDevTab();
  std::array<int32_t, 8> nodes{};
  for (int32_t k = 1; k <= count; ++k) {
    int32_t modelKey = 0;
    const int32_t position = nlckt_device_get(k, modelKey, nodes);
    const int32_t f = DeviceFamilyAt(CircuitIntWord(position), modelKey);
    if (f == 0)
      continue;
    tab.family[static_cast<size_t>(k - 1)] = f;
    const DevFamilyRow &row = devFamilyTable().row(f);
    if (f == kFamilyVprb || f == kFamilyIprb) {
      if (++s.probes > kMaxNlDevicesInRun) {
        Fail(mk::kTooManyProbes, kMaxNlDevicesInRun, status);
        return false;
      }
    } else if (f != kFamilyOscProbe) {
      if (++s.devices > kMaxNlDevicesInRun) {
        Fail(mk::kElabDevices, kMaxNlDevicesInRun, status);
        return false;
      }
      s.deviceUnknowns += row.unknowns;
      if (s.deviceUnknowns > kMaxNlDevicesInRun) {
        // Said at the device that goes beyond the limit, with the count it brings.
        const common::MessageArg args[] = {common::MessageArg::Int(s.deviceUnknowns),
                                           common::MessageArg::Int(kMaxNlDevicesInRun)};
        ReportAtPlace(PlaceOfLine(LineOfRecord(CircuitIntWord(position))), mk::kElabUnknownsAt, args);
        status = -1;
        return false;
      }
    }
    AddDevBranches(f, row.unknowns, row.ports, row.branches, nodes, status);
    if (status != 0)
      return false;
    if (f == kFamilyOscProbe && ++s.oscProbes == 1)
      s.firstOscUnknown = s.unknowns;
  }
  if (IsOn(analysisFlags().OSCFLAG) && s.oscProbes >= 2)
    common::msg_report_key_plain(common::kSevWarning, mk::kElabOscProbes);
  return true;
}

bool ScanDevElements(int32_t &status) {
  NlScan &s = gScan;
  NlDevTab &tab = nlDevTab();
  s.devElemFirst = s.unknowns + 1;
  s.devElements = nlckt_dev_elem_count();
  std::array<int32_t, 8> nodes{};
  for (int32_t k = 1; k <= s.devElements; ++k) {
    const int32_t position = nlckt_dev_elem_get(k, nodes);
    if (!LoadDevElement(position)) {
      status = -1;
      return false;
    }
    const auto n = static_cast<int32_t>(CurrentPar("nprt"));
    auto m = static_cast<int32_t>(CurrentPar("nsv"));
    if (m == 0)
      m = n;
    if (m != static_cast<int32_t>(CurrentPar("naux")) + n) {
      Fail(mk::kElabDevElement, k, status);
      return false;
    }
    s.devElemPorts += n;
    if (static_cast<size_t>(tab.count) < tab.family.size())
      tab.family[static_cast<size_t>(tab.count)] = 0;
    AddDevBranches(0, m, n, n, nodes, status);
    if (status != 0)
      return false;
  }
  return true;
}

bool ScanOuterPorts(int32_t &status) {
  NlScan &s = gScan;
  std::array<int32_t, 2 * kMaxPortPairs> terminals{};
  const int32_t position = nlckt_port_nodes(s.circuitPorts, terminals);
  if (s.circuitPorts > kMaxOuterPorts) {
    Fail(mk::kElabOuterPorts, kMaxOuterPorts, status);
    return false;
  }
  const int32_t record = CircuitIntWord(position);
  const auto node = [&](int32_t t) { return t > 0 ? CircuitIntWord(record + 4 * t - 2) : 0; };
  for (int32_t p = 0; p < s.circuitPorts; ++p)
    if (!AppendPair(node(terminals[static_cast<size_t>(2 * p)]),
                    node(terminals[static_cast<size_t>(2 * p + 1)]), status))
      return false;
  s.biasElements = nlckt_bias_count();
  s.outerPorts = s.circuitPorts + s.biasElements;
  if (s.outerPorts > kMaxOuterPorts) {
    Fail(mk::kElabOuterPorts, kMaxOuterPorts, status);
    return false;
  }
  if (static_cast<int32_t>(nlPortPairs().size()) + s.biasElements > kMaxPortPairs) {
    Fail(mk::kElabPairs, kMaxPortPairs, status);
    return false;
  }
  std::array<int32_t, 2> ends{};
  for (int32_t b = 1; b <= s.biasElements; ++b) {
    nlckt_bias_get(b, ends);
    if (!AppendPair(ends[0], ends[1], status))
      return false;
  }
  return true;
}

bool FinalChecks(int32_t &status) {
  NlScan &s = gScan;
  if (s.devicePorts < 1) {
    Fail(mk::kElabNoDevicePort, status);
    return false;
  }
  if (s.outerPorts < 1) {
    Fail(mk::kElabNoOuterPort, status);
    return false;
  }
  if (s.devicePorts + s.outerPorts > kMaxAllPorts) {
    Fail(mk::kElabAllPorts, kMaxAllPorts, status);
    return false;
  }
  if (s.devicePorts > s.unknowns) {
    common::msg_report_key_plain(common::kSevError, mk::kElabPortsOverUnk, s.unknowns, s.devicePorts);
    status = -1;
    return false;
  }
  s.auxUnknowns = s.unknowns - s.devicePorts;
  NlDevTab &tab = nlDevTab();
  if (tab.count < 10)
    tab.family[static_cast<size_t>(tab.count)] = 0;
  if (Verbose() > kVerboseDump)
    DumpNlCircuits();
  return true;
}

// Right-aligned in three columns.
std::string Num3(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d", n);
  return buf;
}

// text from column `from` (1-based) on, cut at the text's end.
void PutAt(PortName &name, int32_t from, std::string_view text) {
  for (size_t i = 0; i < text.size() && from - 1 + static_cast<int32_t>(i) < kPortNameChars; ++i)
    name[static_cast<size_t>(from - 1) + i] = text[i];
}

int32_t TrimmedLength(std::span<const char> text) {
  int32_t n = static_cast<int32_t>(text.size());
  while (n > 0 && (text[static_cast<size_t>(n - 1)] == ' ' || text[static_cast<size_t>(n - 1)] == '\0'))
    --n;
  return n;
}

} // namespace

NlScan &nlScan() { return gScan; }
int32_t &elabCount() { return gElabCount; }

void ScanNlDevices(int32_t &status) {
  status = 0;
  gScan = NlScan{};
  nlPortPairs().clear();
  NlDevTab &tab = nlDevTab();
  int32_t tops = 0;
  const int32_t position = nlckt_select_top(tops);
  tab.count = nlckt_device_count();
  tab.family.assign(static_cast<size_t>(std::max(tab.count, 10) + 1), 0);
  // The block holding the nonlinear elements is marked, so that the linear solve gives their ports:
  // devices, or user-defined device elements alone.
  if (tab.count >= 1 || nlckt_dev_elem_count() >= 1) {
    const int32_t record = CircuitIntWord(position);
    const int32_t kind = CircuitIntWord(record);
    if (kind >= kCktPortsFirst && kind <= kCktPortsLast)
      circuit().at(record) = static_cast<float>(kind + kMarkedBlock);
  }
  if (!ScanDevices(tab.count, status) || !ScanDevElements(status) || !ScanOuterPorts(status) ||
      !FinalChecks(status)) {
    status = -1;
    return;
  }
  hbCtl().oscReference = gScan.oscProbes == 1 ? gScan.firstOscUnknown : 0;
  PublishPortPairs();
}

void AddDevBranches(int32_t family, int32_t unknowns, int32_t ports, int32_t branches,
                    std::span<const int32_t> nodes, int32_t &status) {
  status = 0;
  NlScan &s = gScan;
  s.unknowns += unknowns;
  if (s.unknowns > kMaxNlUnknowns) {
    Fail(mk::kElabUnknowns, status);
    return;
  }
  s.devicePorts += ports;
  if (s.devicePorts > kMaxDevicePorts) {
    Fail(mk::kElabDevicePorts, kMaxDevicePorts, status);
    return;
  }
  const int32_t b = branches;
  // A dev element's and an optical device's ports each have a node pair of their own; the
  // three-port families' third node is their reference; the thermal family's third pair is its
  // thermal node pair; every other family's ports share the node after them.
  const bool ownPairs = family == 0 || IsOpticalFamily(family);
  const bool threePort = IsThreePortFamily(family), thermal = IsThermalFamily(family);
  for (int32_t j = 1; j <= b; ++j) {
    int32_t hot = 0;
    int32_t ref = 0;
    if (ownPairs) {
      hot = NodeAt(nodes, j);
      ref = NodeAt(nodes, j + b);
    } else if (threePort) {
      hot = NodeAt(nodes, j <= 2 ? j : j + 1);
      ref = NodeAt(nodes, b);
    } else if (thermal) {
      hot = NodeAt(nodes, j <= 2 ? j : 4);
      ref = NodeAt(nodes, j <= 2 ? b : 5);
    } else {
      hot = NodeAt(nodes, j);
      ref = NodeAt(nodes, b + 1);
    }
    if (!AppendPair(hot, ref, status))
      return;
  }
}

void BiasNameTxt(int32_t bias, std::span<char, 80> text, int32_t &length) {
  std::fill(text.begin(), text.end(), ' ');
  std::array<int32_t, 81> chars{};
  nlckt_bias_name_ichr(bias, chars);
  length = 0;
  for (int32_t ch : chars) {
    if (ch == 0 || length >= 80)
      break;
    text[static_cast<size_t>(length++)] = static_cast<char>(ch);
  }
}

void NameNlPorts(const PortName &circuitName) {
  const NlScan &s = gScan;
  auto &names = portNames();
  const int32_t c = std::clamp(TrimmedLength(circuitName) + 2, 16, 32);
  for (int32_t p = 1; p <= s.circuitPorts; ++p) {
    const int32_t entry = s.devicePorts + p;
    if (entry > kMaxHbPorts)
      return;
    PortName &name = names[static_cast<size_t>(entry - 1)];
    name = circuitName;
    PutAt(name, c + 1, "Port " + Num3(p));
  }
  for (int32_t b = 1; b <= s.biasElements; ++b) {
    const int32_t entry = s.devicePorts + s.circuitPorts + b;
    if (entry > kMaxHbPorts)
      return;
    PortName &name = names[static_cast<size_t>(entry - 1)];
    int32_t length = 0;
    BiasNameTxt(b, name, length);
    PutAt(name, std::clamp(length + 2, 16, 67) + 1, "Bias Port " + Num3(b));
  }
}

void ClrHbSpectra(int32_t &status) {
  status = 0;
  // The spectra of the ports, states and auxiliary values, the currents of the linear subnetwork,
  // the error norms and the output values start from zero, not from what the last run left (the
  // output set-up, which ran before, keeps its rows and the error normaliser).
  for (PortSpectrumSet *set : {&portState(), &portCurrent(), &portAux()})
    *set = PortSpectrumSet{};
  hbLinCurrents() = HbLinCurrents{};
  HbResid &resid = hbResid();
  resid = HbResid{.ErrNormDiv = resid.ErrNormDiv};
  OutputQuantityTable &out = outputQuantityTable();
  out.OutVal = out.OutMag = out.OutPhase = {};
  HbSpectrum &sp = hbSpectrum();
  sp.solverStatus = 0;
  if (runOptions().noiseana != 0.0) {
    // Six quantities per output (the first index), one column per device.
    constexpr int32_t kNoiseQuantities = 6;
    devres_alloc(kNoiseQuantities, std::max(nlDevTab().count, 1), status);
    if (status != 0)
      Fail(mk::kWorkStorage, status);
  }
}

void ListInstNames(int32_t &status) {
  status = 0;
  nlckt_build_name_list(status);
  if (status == -2) {
    Fail(mk::kWorkStorage, status);
    return;
  }
  status = 0;
  if (Verbose() <= kVerboseDump)
    return;
  std::vector<std::string> lines{"", "", " Subcircuit Instance Names:", ""};
  std::array<int32_t, 81> chars{};
  for (int32_t i = 1; i <= nlckt_name_count(); ++i) {
    chars.fill(0);
    nlckt_name_get(i, chars);
    std::string name;
    for (int32_t ch : chars) {
      if (ch == 0)
        break;
      name += static_cast<char>(ch);
    }
    lines.push_back(" " + Num3(i) + ", " + name);
  }
  lines.insert(lines.end(), {"", "", ""});
  for (const std::string &line : lines)
    common::UnitWriteText(kReportUnit, line);
}

void InitElabArrays(int32_t &status) {
  status = 0;
  HbDims &d = hbDims();
  d.marker = -1;
  HbCtl &h = hbCtl();
  if (IsOn(h.elabArrays) && outputQuantityTable().count > 0)
    return;
  d.n = d.m = d.r = 1;
  h.elabArrays = 0;
  alloc_elab_work_arrays(d.n, d.m, d.r, status);
  if (status == -1)
    Fail(mk::kWorkStorage, status);
}

float CurrentPar(std::string_view name) {
  const common::CurrentElement &e = common::currentElement();
  const ElementTypeTable &t = elementTypes();
  const int32_t type = e.ElmType;
  if (type < 1 || type > t.TypeCount)
    return 0.0f;
  const auto v =
      static_cast<int32_t>(t.FirstVariant[static_cast<size_t>(type)]) + std::max(e.ElmVariant, 1) - 1;
  if (v < 1 || v > t.VariantCount)
    return 0.0f;
  const auto first = static_cast<int32_t>(t.VarFirstPar[static_cast<size_t>(v)]);
  const auto n = static_cast<int32_t>(t.VarParCount[static_cast<size_t>(v)]);
  for (int32_t k = 1; k <= n; ++k) {
    const auto &par = t.ParName[static_cast<size_t>(first + k - 1)];
    std::string_view pn(par.data(), par.size());
    pn = pn.substr(0, pn.find_first_of(std::string_view(" \0", 2)));
    if (common::KeyEq(pn, name) == common::kTrue) {
      const int32_t at = e.ElmFirstPar + k;
      return at >= 1 && at <= static_cast<int32_t>(e.ElmPar.size()) ? e.ElmPar[static_cast<size_t>(at - 1)]
                                                                    : 0.0f;
    }
  }
  return 0.0f;
}

int32_t LoadElementAt(int32_t position) {
  ElementWalk &w = elementWalk();
  CompiledCircuit &c = circuit();
  const ElementWalk savedWalk = w;
  const int32_t savedLevel = c.CircuitLevel;
  w.position = position + 1;
  c.CircuitLevel = 2;
  const int32_t before = common::errorWords().status;
  NxtElm();
  w = savedWalk;
  c.CircuitLevel = savedLevel;
  return common::errorWords().status == before ? common::currentElement().ElmType : 0;
}

void ChkNonNegTab(int32_t position, int32_t count, int32_t &status) {
  status = 0;
  if (!InCompiledCircuit(position - 3)) {
    status = -1;
    return;
  }
  if (circuit().at(position - 3) > 0.0f)
    return;
  for (int32_t k = 0; k < count; ++k) {
    if (!InCompiledCircuit(position + k) || circuit().at(position + k) < 0.0f) {
      status = -1;
      return;
    }
  }
}

} // namespace qjeng
