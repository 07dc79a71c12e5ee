// The nonlinear-result lists: domains, characteristics, devices, subcircuits and running variables
// of the loaded results.
#include "engine/datamgr/lists/nonlinear_resp.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/core/device_blocks.h"
#include "engine/core/results_format.h"
#include "engine/core/seams/results.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/datamgr/devtables/device_tables.h"
#include "engine/datamgr/results/results_access.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/datamgr/results/results_reader.h"
#include "engine/datamgr/results/run_labels.h"

namespace qjeng::dm {

namespace {

// Families whose only characteristic is the input one (the diodes of one controlling voltage).
constexpr std::array<int32_t, 3> kInputOnlyFamilies = {1, 13, 14};
const std::vector<std::string> kAllCharacteristics = {"Output", "Input", "Transfer", "Reverse"};
constexpr const char *kInstrumentCircuit = "VNA";

int32_t Count(CountItem item) { return resultsTables().count(item); }
bool PortData() { return Count(CountItem::linSsFlag) != 0; }

bool IsProbe(int32_t family) {
  return family == kFamilyVprb || family == kFamilyIprb || family == kFamilyOscProbe;
}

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
  if (std::find(kInputOnlyFamilies.begin(), kInputOnlyFamilies.end(), e->type) != kInputOnlyFamilies.end())
    return {"Input"};
  if (e->type == kFamilyLaser || e->type == kFamilyLed || e->type == kFamilyPin)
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

bool OpticalFamily(int32_t family) { return family >= 6 && family <= 8; }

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
      (e.type == kFamilyIprb && id != kIdCurrent) || (id == kIdOpticalPower && !OpticalFamily(e.type)))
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
    const std::string key(row->key);
    if ((row->naming == kNameByPort || row->naming == kNameByBoth) && row->ports == 1) {
      for (int32_t i = 1; i <= ports; ++i) {
        if (((r.id == kIdA || r.id == kIdB) && i > original) || (digmod && !SweepColumnFor(i)))
          continue;
        names.push_back(key + std::to_string(i));
      }
    }
    if (row->naming != kNameByDevice && row->naming != kNameByBoth)
      continue;
    for (const ResultEntry &e : workTables().entries) {
      if (r.id == kIdState) {
        if (!IsProbe(e.type))
          for (int32_t s = 1; s <= e.stateCount; ++s)
            names.push_back(key + std::to_string(s) + "(" + e.ownName + ")");
        continue;
      }
      if (e.type == 0)
        continue;
      for (const std::string &piece : DeviceQuantityNames(r.id, e))
        names.push_back(key + piece);
    }
    if (r.id == kIdVoltage || r.id == kIdCurrent)
      for (const NodeEntry &n : workTables().nodes)
        if (!n.name.empty())
          names.push_back(key + "(" + n.name + ")");
    if (r.id == kIdOpticalPower || r.id == kIdState)
      continue;
    for (const ResultEntry &e : workTables().entries)
      if (e.type == 0)
        for (int32_t p = 1; p <= std::min(e.nameCount, 4); ++p)
          names.push_back(key + "p" + std::to_string(p) + "(" + e.ownName + ")");
  }
  names.emplace_back("DATA");
  return names;
}

std::vector<std::string> NonlinearDeviceNames() {
  std::vector<std::string> names;
  for (const ResultEntry &e : workTables().entries)
    if (e.type != 0 && !IsProbe(e.type) && !e.ownName.empty())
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
