// The nonlinear-result lists: domains, characteristics, devices, subcircuits and running variables
// of the loaded results.
#include "engine/datamgr/lists/nonlinear_resp.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <strings.h>
#include <utility>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/results/results_format.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/datamgr/devtables/device_tables.h"
#include "engine/datamgr/instrument/vna_link.h"
#include "engine/datamgr/results/results_access.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/datamgr/results/results_reader.h"
#include "engine/datamgr/results/run_labels.h"

namespace qjeng::dm {

namespace {

const std::vector<std::string> kAllCharacteristics = {"Output", "Input", "Transfer", "Reverse"};
constexpr const char *kInstrumentCircuit = "VNA";

int32_t Count(CountItem item) { return resultsTables().count(item); }
bool PortData() { return Count(CountItem::linSsFlag) != 0; }

const ResultEntry *EntryNamed(std::string_view name) {
  for (const ResultEntry &e : workTables().entries)
    if (!e.ownName.empty() && e.ownName.size() == name.size() &&
        strncasecmp(e.ownName.data(), name.data(), name.size()) == 0)
      return &e;
  return nullptr;
}

} // namespace

int32_t WriteNamesToHostBuffer(const std::vector<std::string> &names, char *buffer) {
  if (buffer == nullptr)
    return 0;
  size_t used = 0;
  int32_t written = 0;
  buffer[0] = '\0';
  for (const std::string &name : names) {
    if (used + name.size() + 1 > static_cast<size_t>(kHostNameBufferBytes - 1))
      break;
    std::memcpy(buffer + used, name.data(), name.size());
    used += name.size();
    buffer[used++] = ' ';
    buffer[used] = '\0';
    ++written;
  }
  return written;
}

std::vector<std::string> NonlinearDomainNames() {
  std::vector<std::string> names;
  if (loadResultsWhenNeeded() != 0)
    return names;
  const WorkTables &w = workTables();
  if (!PortData()) {
    names.emplace_back(DomainName(kDomainTime));
    names.emplace_back(DomainName(kDomainSpectral));
  }
  names.emplace_back(DomainName(w.runVars.empty() ? kDomainNetworkFunction : kDomainSweep));
  if (std::any_of(w.entries.begin(), w.entries.end(),
                  [](const ResultEntry &e) { return e.displayFlag != 0; }))
    names.emplace_back(DomainName(kDomainDevice));
  return names;
}

std::vector<std::string> CharacteristicNames(std::string_view device, bool &found) {
  const ResultEntry *e = EntryNamed(device);
  found = e != nullptr;
  if (e == nullptr)
    return {};
  if (e->type >= kFirstUserFamily)
    return e->nameCount == 1 ? std::vector<std::string>{"Input"} : kAllCharacteristics;
  if (IsDiodeFamily(e->type)) // one controlling voltage: the input characteristic only
    return {"Input"};
  if (IsOpticalFamily(e->type))
    return {"Transfer"};
  return kAllCharacteristics;
}

namespace {

struct DomainRow {
  int32_t id;
  std::string_view name;
};
constexpr std::array<DomainRow, 6> kDomainTable = {{{kDomainTime, "Time"},
                                                    {kDomainSpectral, "Spectral"},
                                                    {kDomainSpectral, "Spectrum"},
                                                    {kDomainSweep, "Sweep"},
                                                    {kDomainNetworkFunction, "Network Function"},
                                                    {kDomainDevice, "Device"}}};

} // namespace

int32_t DomainId(std::string_view name) {
  for (const DomainRow &row : kDomainTable)
    if (row.name.size() == name.size() && ::strncasecmp(row.name.data(), name.data(), name.size()) == 0)
      return row.id;
  return 0;
}

std::string_view DomainName(int32_t id) {
  for (const DomainRow &row : kDomainTable)
    if (row.id == id)
      return row.name;
  return {};
}

std::vector<HarmonicListEntry> HarmonicList(int32_t orderLimit) {
  std::vector<HarmonicListEntry> list;
  const auto tones = static_cast<size_t>(std::clamp(resToneCount(), 1, 3));
  const int32_t lines = Count(CountItem::lineCount);
  for (int32_t k = 0; k <= lines; ++k) {
    std::array<int32_t, 3> harmonics{};
    const std::span<int32_t> used = std::span<int32_t>(harmonics).first(tones);
    GetLineHarmNo(used, k);
    int64_t order = 0;
    for (int32_t h : used)
      order += std::abs(static_cast<int64_t>(h));
    if (order <= orderLimit)
      list.push_back({k, static_cast<int32_t>(order), harmonicLabel(used)});
  }
  return list;
}

namespace {

// The time-and-spectrum responses with their filter flag (-1: listed without one).
struct FilteredResponse {
  int32_t id;
  int32_t flag;
};
constexpr std::array<FilteredResponse, 13> kTimeSpectrumOrder = {{{3010, 0},
                                                                  {3011, 2},
                                                                  {2012, 3},
                                                                  {3015, 4},
                                                                  {3016, 5},
                                                                  {3018, 6},
                                                                  {3012, 7},
                                                                  {2200, -1},
                                                                  {2201, -1},
                                                                  {2202, -1},
                                                                  {2203, -1},
                                                                  {2204, -1},
                                                                  {2205, -1}}};
constexpr int32_t kIdVoltage = 3010, kIdCurrent = 3011, kIdPower = 2012, kIdOpticalPower = 3018,
                  kIdState = 3012, kIdA = 3015, kIdB = 3016, kIdDigmodSpectrum = 2205;

// Whether the digital-modulation table has a column for port i.
bool SweepColumnFor(int32_t port) {
  const ResultsTables &t = resultsTables();
  const int32_t columns = Count(CountItem::acprPortCount);
  for (int32_t c = 0; t.sweepColumnWords && c < columns; ++c)
    if (*static_cast<const int32_t *>(matrixAt(t.sweepColumnWords.get(), c)) == port)
      return true;
  return false;
}

// The "suffix(device)" pieces of a device's quantity group the response reads: V, PO and OP the
// voltages, the others the currents; OP only its optical pairs and only on optical families, the
// others every other pair; a voltage probe only for V, a current probe only for I, never a probe
// of oscillation.
std::vector<std::string> DeviceQuantityNames(int32_t id, const ResultEntry &e) {
  std::vector<std::string> out;
  if (e.type == kFamilyOscProbe || (e.type == kFamilyVprb && id != kIdVoltage) ||
      (e.type == kFamilyIprb && id != kIdCurrent) || (id == kIdOpticalPower && !IsOpticalFamily(e.type)))
    return out;
  const QuantityRow *row = quantityRowOf(e.type);
  if (row == nullptr)
    return out;
  const bool voltages = id == kIdVoltage || id == kIdPower || id == kIdOpticalPower;
  for (const QuantityPair &pair : row->groups[voltages ? kGroupDcVoltages : kGroupDcCurrents]) {
    if (pair.code == kQtyNone || (pair.code == kQtyOpticalPower) != (id == kIdOpticalPower))
      continue;
    out.push_back(pair.suffix + "(" + e.ownName + ")");
  }
  return out;
}

// The names of a quantity response (V, I, PO, OP, SV) over the entries, nodes and port entries of
// the results: each "KEY...(name)" followed by every label. A node's V of a positive kind word and
// its I of a negative one are only a DC value: those get dcLabel alone.
void AppendQuantityNames(int32_t id, const std::string &key, const std::vector<std::string> &labels,
                         const std::string &dcLabel, std::vector<std::string> &names) {
  const auto add = [&](const std::string &stem) {
    for (const std::string &label : labels)
      names.push_back(stem + label);
  };
  for (const ResultEntry &e : workTables().entries) {
    if (id == kIdState) {
      if (!IsProbeFamily(e.type))
        for (int32_t s = 1; s <= e.stateCount; ++s)
          add(key + std::to_string(s) + "(" + e.ownName + ")");
      continue;
    }
    if (e.type == 0)
      continue;
    for (const std::string &piece : DeviceQuantityNames(id, e))
      add(key + piece);
  }
  if (id == kIdVoltage || id == kIdCurrent)
    for (const NodeEntry &n : workTables().nodes) {
      if (n.name.empty())
        continue;
      const bool lines = id == kIdVoltage ? n.kind < 0 : n.kind > 0;
      if (lines)
        add(key + "(" + n.name + ")");
      else
        names.push_back(key + "(" + n.name + ")" + dcLabel);
    }
  if (id == kIdOpticalPower || id == kIdState)
    return;
  for (const ResultEntry &e : workTables().entries)
    if (e.type == 0)
      for (int32_t p = 1; p <= std::min(e.nameCount, 4); ++p)
        add(key + "p" + std::to_string(p) + "(" + e.ownName + ")");
}

} // namespace

std::vector<std::string> TimeSpectrumResponseNames(bool spectrum, const TimeSpectrumFilter &filter) {
  std::vector<std::string> names;
  const int32_t ports = std::min(filter.portLimit, Count(CountItem::portCount));
  const int32_t original = origPortCount(nullptr);
  for (const FilteredResponse &r : kTimeSpectrumOrder) {
    if (r.flag >= 0 && filter.flags[static_cast<size_t>(r.flag)] == 0)
      continue;
    const CatalogRow *row = findCatalogRow(r.id);
    if (row == nullptr)
      continue;
    const bool digmod = digmodKind(r.id) != 0;
    if (digmod && (Count(CountItem::acprPortCount) <= 0 || (r.id == kIdDigmodSpectrum) != spectrum))
      continue;
    // Small-signal results hold port matrices and no waveform: they have no time or spectral
    // domain, and their quantities trace nothing.
    if (!digmod && PortData())
      continue;
    const std::string key(row->key);
    if ((row->naming == kNameByPort || row->naming == kNameByBoth) && row->ports == 1) {
      for (int32_t i = 1; i <= ports; ++i) {
        if (((r.id == kIdA || r.id == kIdB) && i > original) || (digmod && !SweepColumnFor(i)))
          continue;
        names.push_back(key + std::to_string(i));
      }
    }
    if (row->naming == kNameByDevice || row->naming == kNameByBoth)
      AppendQuantityNames(r.id, key, {""}, "", names);
  }
  names.emplace_back("DATA");
  return names;
}

namespace {

// The sweep responses in the order the host lists them.
constexpr std::array<int32_t, 86> kSweepResponseOrder = {
    2010, 2016, 2011, 2014, 2017, 2013, 2015, 2101, 2102, 2018, 2012, 3010, 3011, 2100, 2150,
    2152, 2153, 2151, 2154, 2155, 2156, 2157, 2158, 2159, 2160, 2161, 2162, 2163, 2164, 2208,
    2211, 2214, 2206, 2209, 2212, 2207, 2210, 2213, 3015, 3016, 3018, 3012, 1010, 10,   20,
    1210, 1220, 1225, 1230, 1235, 1240, 1245, 1250, 1160, 1165, 1170, 30,   40,   50,   1110,
    1135, 1115, 1120, 1015, 1025, 1016, 1017, 1018, 1021, 1022, 1023, 1024, 1130, 1125, 1013,
    1014, 1011, 1012, 1407, 1412, 1406, 1411, 1310, 1315, 1320, 2053};

constexpr int32_t kIdGeneralConversion = 2017, kIdVoltageGain = 2016, kIdNyquist = 2053,
                  kIdBasicNoisePower = 2164, kIdNoisePowerFirst = 2160, kIdDeviceNoisePower = 2163,
                  kIdAbcd = 30, kIdHybrid = 40, kIdInverseHybrid = 50;
// Output kinds of the rows that carry noise powers.
constexpr int32_t kNoiseKindOutputWords = 8, kNoiseKindWord = 9;

// The filter word of a sweep response (SweepResponseFilter::flags); -1 for the responses listed
// without one.
int32_t SweepFlagOf(int32_t id) {
  constexpr std::array<std::pair<int32_t, int32_t>, 16> kFlags = {{{2010, 0},
                                                                   {2016, 1},
                                                                   {2011, 2},
                                                                   {2012, 3},
                                                                   {2017, 4},
                                                                   {2014, 6},
                                                                   {2013, 7},
                                                                   {2015, 8},
                                                                   {2018, 9},
                                                                   {3010, 10},
                                                                   {3011, 12},
                                                                   {3015, 13},
                                                                   {3016, 14},
                                                                   {3018, 15},
                                                                   {3012, 16},
                                                                   {2100, 5}}};
  if (id >= 2150 && id <= 2164)
    return 5;
  for (const auto &[response, flag] : kFlags)
    if (response == id)
      return flag;
  return -1;
}

int32_t ToneCount() { return std::clamp(resToneCount(), 1, 3); }

// The label and harmonic order of tone indices (one per tone of the results; missing ones 0).
std::string LabelOf(std::array<int32_t, 3> indices, int32_t *order = nullptr) {
  const std::span<const int32_t> used =
      std::span<const int32_t>(indices).first(static_cast<size_t>(ToneCount()));
  if (order != nullptr) {
    int64_t sum = 0;
    for (int32_t h : used)
      sum += std::abs(static_cast<int64_t>(h));
    *order = static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
  }
  return harmonicLabel(used);
}
std::string LineLabel(int32_t line, int32_t *order = nullptr) {
  std::array<int32_t, 3> h{};
  GetLineHarmNo(std::span<int32_t>(h).first(static_cast<size_t>(ToneCount())), line);
  return LabelOf(h, order);
}

// "KEYij", or "KEYi,j" when a port is 10 or more.
std::string PairName(const std::string &key, int32_t i, int32_t j) {
  return key + std::to_string(i) + (i >= 10 || j >= 10 ? "," : "") + std::to_string(j);
}

// The keys of one-port responses that the expression language reads with a port pair whose first
// port is the response's (RL11<H1> and RL1<H1> are port 1): from port 10 on they are named in the
// comma form, the port twice, so that the name reads back as that port.
constexpr std::array<std::string_view, 12> kPortPairKeys = {"RL", "SP", "EF", "ZI", "YI",  "A",
                                                            "B",  "PN", "AN", "NS", "NSL", "NSU"};
std::string OnePortName(const std::string &key, int32_t port) {
  if (port >= 10 && std::ranges::find(kPortPairKeys, key) != kPortPairKeys.end())
    return PairName(key, port, port);
  return key + std::to_string(port);
}

// Whether the results hold what a response of this class reads.
bool ClassAvailable(int32_t cls) {
  const bool portData = PortData(), stability = Count(CountItem::stabilityFlag) != 0;
  switch (cls) {
  case kClassPortMatrix:
  case kClassTwoPortNoise:
  case kClassTwoPortFigure:
    return portData && !stability;
  case kClassNyquist:
    // Stability results with port data answer no response, the plot included.
    return stability && Count(CountItem::ssMixerFlag) != 0 && !portData;
  case kClassOutput:
  case kClassNoise:
    return !portData;
  case kClassDigmod:
    return Count(CountItem::acprPortCount) >= 1;
  default:
    return false;
  }
}

struct SweepContext {
  std::string key;
  int32_t ports = 0;     // ports named: the circuit's, up to the filter's limit
  int32_t portLimit = 0; // the filter's
  int32_t harmonicLimit = 0;
  std::vector<HarmonicListEntry> lines;
  std::vector<std::string> labels; // "<label>" of every line
};

// A response read at a source (TG, VG, PA, RL, GC, ZI, YI): per source pair (port, line), the
// one-port name at the source, or the two-port names from every other output port (GC also the
// source's own) on every line but DC.
void SourceResponseNames(int32_t id, const CatalogRow &row, const SweepContext &c,
                         std::vector<std::string> &names) {
  for (int32_t w = 1; w <= Count(CountItem::sourceEntryCount); ++w) {
    const int32_t p = resPairWord(1, w);
    int32_t order = 0;
    const std::string source = LineLabel(resPairWord(2, w), &order);
    if (row.ports == 1) {
      if (p <= c.portLimit && order <= c.harmonicLimit)
        names.push_back(OnePortName(c.key, p) + "<" + source + ">");
      continue;
    }
    for (int32_t i = 1; i <= c.ports; ++i) {
      if (i == p && id != kIdGeneralConversion)
        continue;
      for (const HarmonicListEntry &h : c.lines) {
        if (h.line == 0)
          continue;
        const std::string term = PairName("", i, p) + "<" + h.label + "," + source + ">";
        // The language takes the voltage gain's ports and harmonics in parentheses.
        names.push_back(id == kIdVoltageGain ? c.key + "(" + term + ")" : c.key + term);
      }
    }
  }
}

// The noise responses named by the output rows that carry them.
void NoiseResponseNames(int32_t id, const CatalogRow &row, std::vector<std::string> &names) {
  const int32_t rows = Count(CountItem::outputCount);
  const auto noiseRow = [](int32_t k) {
    const int32_t kind = resOutputWord(k, 0);
    return kind == kNoiseKindOutputWords || kind == kNoiseKindWord;
  };
  if (id == kIdBasicNoisePower) {
    for (int32_t k = 0; k < rows; ++k)
      if (noiseRow(k)) {
        names.push_back(std::string(row.key));
        break;
      }
    return;
  }
  const std::string key(row.key);
  if (id >= kIdNoisePowerFirst && id <= kIdDeviceNoisePower) {
    std::vector<std::pair<int32_t, std::string>> seen; // (port, label)
    for (int32_t k = 0; k < rows; ++k) {
      if (!noiseRow(k))
        continue;
      const std::array<int32_t, 3> h =
          resOutputWord(k, 0) == kNoiseKindWord
              ? std::array<int32_t, 3>{resOutputWord(k, 2), 0, 0}
              : std::array<int32_t, 3>{resOutputWordN(1, k), resOutputWordN(3, k), 0};
      std::pair<int32_t, std::string> one{resOutputWord(k, 1), LabelOf(h)};
      if (std::find(seen.begin(), seen.end(), one) == seen.end())
        seen.push_back(std::move(one));
    }
    for (const auto &[port, label] : seen) {
      if (id != kIdDeviceNoisePower) {
        names.push_back(key + std::to_string(port) + "<" + label + ">");
        continue;
      }
      for (const ResultEntry &e : workTables().entries)
        if (!IsProbeFamily(e.type) && !e.ownName.empty())
          names.push_back(key + std::to_string(port) + "(" + e.ownName + ")<" + label + ">");
    }
    return;
  }
  // The other noise responses: their harmonics in the row's own words; the two-port ones (the
  // conversion gain and noise figure) in the output words of both sides.
  const bool ownWords = catalogIsOtherNoise(id);
  for (int32_t k = 0; k < rows; ++k) {
    if (resOutputWord(k, 0) != row.outputKind)
      continue;
    const int32_t port = resOutputWord(k, 1);
    if (row.ports == 1) {
      const std::array<int32_t, 3> h =
          ownWords ? std::array<int32_t, 3>{resOutputWord(k, 2), resOutputWord(k, 4), 0}
                   : std::array<int32_t, 3>{resOutputWordN(1, k), resOutputWordN(3, k), 0};
      names.push_back(OnePortName(key, port) + "<" + LabelOf(h) + ">");
    } else {
      const std::string out = LabelOf({resOutputWordN(1, k), resOutputWordN(3, k), 0});
      const std::string in = LabelOf({resOutputWordN(2, k), resOutputWordN(4, k), 0});
      names.push_back(PairName(key, port, resOutputWord(k, 3)) + "<" + out + "," + in + ">");
    }
  }
}

} // namespace

std::vector<std::string> SweepResponseNames(const SweepResponseFilter &filter) {
  std::vector<std::string> names;
  // Small-signal results name the ports of a circuit: the one asked for, else the one a response
  // without a circuit is read from, the analysed circuit.
  const bool original = !PortData() || Count(CountItem::stabilityFlag) != 0;
  const std::string &circuit = filter.circuit.empty() ? resultsTables().circuitName : filter.circuit;
  const int32_t circuitPorts = origPortCount(original ? nullptr : circuit.c_str());
  SweepContext c;
  c.portLimit = filter.portLimit;
  c.harmonicLimit = filter.harmonicLimit;
  c.ports = std::min(circuitPorts, filter.portLimit);
  c.lines = HarmonicList(filter.harmonicLimit);
  for (const HarmonicListEntry &h : c.lines)
    c.labels.push_back("<" + h.label + ">");
  const std::string dcLabel = "<" + LabelOf({0, 0, 0}) + ">";
  const bool noiseData = Count(CountItem::noiseFlag) != 0 || Count(CountItem::ssMixerFlag) != 0;
  for (const int32_t id : kSweepResponseOrder) {
    if (const int32_t flag = SweepFlagOf(id); flag >= 0 && filter.flags[static_cast<size_t>(flag)] == 0)
      continue;
    const CatalogRow *row = findCatalogRow(id);
    if (row == nullptr || !ClassAvailable(row->cls))
      continue;
    c.key = std::string(row->key);
    if (row->source == 1) {
      SourceResponseNames(id, *row, c, names);
    } else if (row->cls == kClassPortMatrix) {
      for (int32_t i = 1; i <= c.ports; ++i) {
        if (row->ports == 1)
          names.push_back(c.key + std::to_string(i));
        else
          for (int32_t j = 1; j <= c.ports; ++j)
            names.push_back(PairName(c.key, i, j));
      }
    } else if (row->cls == kClassTwoPortNoise || row->cls == kClassTwoPortFigure) {
      if (circuitPorts != 2 || (row->cls == kClassTwoPortNoise && Count(CountItem::noiseFlag) == 0))
        continue;
      if (id == kIdAbcd || id == kIdHybrid || id == kIdInverseHybrid) {
        for (int32_t i = 1; i <= std::min(filter.portLimit, 2); ++i)
          for (int32_t j = 1; j <= std::min(filter.portLimit, 2); ++j)
            names.push_back(PairName(c.key, i, j));
      } else {
        names.push_back(c.key);
      }
    } else if (row->cls == kClassNoise) {
      if (noiseData)
        NoiseResponseNames(id, *row, names);
    } else {
      if ((row->naming == kNameByPort || row->naming == kNameByBoth) && row->ports == 1) {
        const bool digmod = digmodKind(id) != 0;
        for (int32_t i = 1; i <= std::min(filter.portLimit, Count(CountItem::portCount)); ++i) {
          if ((id == kIdA || id == kIdB) && i > circuitPorts)
            continue;
          if (digmod) {
            if (SweepColumnFor(i))
              names.push_back(c.key + std::to_string(i));
            continue;
          }
          for (const std::string &label : c.labels)
            names.push_back(OnePortName(c.key, i) + label);
        }
      }
      if (row->naming == kNameByDevice || row->naming == kNameByBoth)
        AppendQuantityNames(id, c.key, c.labels, dcLabel, names);
      if (row->naming == kNameByKey) {
        if (id == kIdNyquist)
          names.push_back(c.key);
        else
          for (const std::string &label : c.labels)
            names.push_back(c.key + label);
      }
    }
  }
  names.emplace_back("DATA");
  return names;
}

std::vector<std::string> NonlinearDeviceNames() {
  std::vector<std::string> names;
  for (const ResultEntry &e : workTables().entries)
    if (e.type != 0 && !IsProbeFamily(e.type) && !e.ownName.empty())
      names.push_back(e.ownName);
  return names;
}

std::vector<std::string> SubCircuitNames() {
  std::vector<std::string> names;
  if (LoadVNAFunctions() != 0)
    names.emplace_back(kInstrumentCircuit);
  const std::vector<std::string> &sub = resultsTables().subCircuitNames;
  const auto n = static_cast<size_t>(
      std::clamp<int32_t>(Count(CountItem::nameCount), 0, static_cast<int32_t>(sub.size())));
  names.insert(names.end(), sub.begin(), sub.begin() + static_cast<std::ptrdiff_t>(n));
  return names;
}

int32_t IsSSAC() { return PortData() && Count(CountItem::stabilityFlag) == 0 ? 1 : 0; }

int32_t NLSmithtoolValid() {
  if (IsSSAC() == 0)
    return 0;
  return Count(CountItem::noiseFlag) != 0 ? 2 : 1;
}

std::vector<std::string> RunVarNames(bool &ok) {
  ok = loadResultsWhenNeeded() == 0;
  std::vector<std::string> names;
  if (!ok)
    return names;
  for (const RunningVariable &v : workTables().runVars)
    names.push_back(v.name);
  return names;
}

int32_t RunVarValueCount(int32_t index) {
  if (index < 1 || loadResultsWhenNeeded() != 0)
    return 0;
  const std::vector<RunningVariable> &vars = workTables().runVars;
  return static_cast<size_t>(index) <= vars.size() ? vars[static_cast<size_t>(index) - 1].distinctCount : 0;
}

int32_t CopyRunVarValues(int32_t index, std::span<float> out) {
  const int32_t available = RunVarValueCount(index);
  if (available <= 0)
    return 0;
  const RunningVariable &v = workTables().runVars[static_cast<size_t>(index) - 1];
  const auto n = std::min(static_cast<size_t>(available), out.size());
  for (size_t k = 0; k < n; ++k)
    out[k] = static_cast<float>(distinctValueAt(v.index, static_cast<int32_t>(k)));
  return static_cast<int32_t>(n);
}

} // namespace qjeng::dm
