// The two records the host's views of nonlinear results are built from: the construction of a
// device's characteristic and the axes (running variables and their values) of a domain.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/datamgr/devtables/device_tables.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/instrument/vna_link.h"
#include "engine/datamgr/lists/nonlinear_resp.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/datamgr/results/results_reader.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;
constexpr std::string_view kModule = "nlrecords";

const ResultEntry *EntryNamed(std::string_view name) {
  for (const ResultEntry &e : workTables().entries)
    if (!e.ownName.empty() && common::equalNoCase(e.ownName, name))
      return &e;
  return nullptr;
}

// "V_d(D1)": the quantity's prefix, its suffix and the device; empty for a pair without quantity.
std::string PairText(const QuantityPair &pair, const std::string &device) {
  const char *prefix = pair.code == kQtyVoltage        ? "V"
                       : pair.code == kQtyCurrent      ? "I"
                       : pair.code == kQtyOpticalPower ? "OP"
                                                       : nullptr;
  return prefix != nullptr ? prefix + pair.suffix + "(" + device + ")" : std::string();
}

} // namespace

void ReportNoMemory() { DmReport(kModule, __LINE__, common::kSevError, mk::kDmNoMemory); }

DeviceConstructionTexts DeviceConstructionOf(std::string_view device, int32_t type, bool &found) {
  found = false;
  DeviceConstructionTexts out;
  const ResultEntry *e = EntryNamed(device);
  if (e == nullptr || type < 1 || type > 4)
    return out;
  const int32_t family = e->type;
  if ((e->nameCount == 1 && family != kFamilyPin && type != 1) || (IsOpticalFamily(family) && type != 3) ||
      IsProbeFamily(family))
    return out;
  const QuantityRow *row = quantityRowOf(family);
  if (row == nullptr)
    return out;
  out.displayData = e->displayFlag != 0;
  out.largeSignal = resultsTables().count(CountItem::linSsFlag) == 0;
  const QuantityGroupPairs &curves = row->groups[kGroupCharacteristicB];
  const QuantityGroupPairs &parameters = row->groups[kGroupCharacteristicA];
  // The pair of the curves' quantity (b) and of the parameter (a) by type: output (0, 0), input
  // (1, 1), transfer (1, 0), reverse (0, 1); the optical families plot their first pairs.
  constexpr std::array<std::array<size_t, 2>, 4> kPairs = {{{0, 0}, {1, 1}, {1, 0}, {0, 1}}};
  const size_t a = IsOpticalFamily(family) ? 0 : kPairs[static_cast<size_t>(type - 1)][0];
  const size_t b = IsOpticalFamily(family) ? 0 : kPairs[static_cast<size_t>(type - 1)][1];
  out.quantity = PairText(curves[b], e->ownName);
  out.parameter = PairText(parameters[a], e->ownName);
  if (out.quantity.empty())
    return out;
  if (out.displayData)
    out.both =
        IsOpticalFamily(family) ? out.quantity : out.quantity + ", " + PairText(curves[1 - b], e->ownName);
  found = true;
  return out;
}

namespace {

// The values of running variable v (0-based) as the view lists them: the instrument's
// frequencies for a tone or frequency variable when instrument data are selected, else the
// variable's distinct values.
void AppendValues(const RunningVariable &v, std::vector<std::string> &values) {
  char text[64];
  const std::string_view name = v.name;
  const bool frequency = name.size() >= 4 && (common::equalNoCase(name.substr(0, 4), "tone") ||
                                              common::equalNoCase(name.substr(0, 4), "freq"));
  if (frequency && apiState().vnaSelected != 0) {
    if (GetVNANumPoints() <= 0) {
      DmReport(kModule, __LINE__, common::kSevError, mk::kDmText,
               std::string("Extract VNA frequency Data failure, check if VNA is enabled."));
      return;
    }
    if (ReadVNAData() != 0) {
      DmReport(kModule, __LINE__, common::kSevError, mk::kDmText,
               std::string("Extract VNA frequency Data failure."));
      return;
    }
    for (const float f : vnaBuffers().freqs) {
      std::snprintf(text, sizeof text, "%-14.6g", static_cast<double>(f));
      values.emplace_back(text);
    }
    return;
  }
  for (int32_t k = 0; k < v.distinctCount; ++k) {
    std::snprintf(text, sizeof text, "%-15.8g", distinctValueAt(v.index, k));
    values.emplace_back(text);
  }
}

} // namespace

int32_t SweepSpecOf(std::string_view domain, const char *variable, SweepSpecTexts &spec) {
  spec = SweepSpecTexts{};
  if (loadResultsWhenNeeded() != 0)
    return 1;
  int32_t id = DomainId(domain);
  if (id == 0) {
    DmReport(kModule, __LINE__, common::kSevWarning, mk::kDmText,
             std::string("Internal Warning: Invalid Domain - using Time"));
    id = kDomainTime;
  }
  const std::vector<RunningVariable> &vars = workTables().runVars;
  if (vars.empty())
    return 1;
  const auto second = [&](const RunningVariable &v) {
    spec.secondName = v.name;
    if (id == kDomainSweep)
      spec.secondValues.emplace_back("ALL");
    AppendValues(v, spec.secondValues);
  };
  spec.firstValues.emplace_back("ALL");
  if (variable == nullptr) {
    const RunningVariable *two = nullptr;
    for (const RunningVariable &v : vars) {
      if (v.dimension == 1) {
        if (spec.names.empty())
          AppendValues(v, spec.firstValues);
        spec.names.push_back(v.name);
      } else if (v.dimension == 2 && two == nullptr) {
        two = &v;
      }
    }
    if (two != nullptr) {
      second(*two);
      spec.names.push_back(two->name);
    }
    return 0;
  }
  const auto named = std::find_if(vars.begin(), vars.end(), [&](const RunningVariable &v) {
    return common::equalNoCase(v.name, variable);
  });
  if (named == vars.end()) {
    DmReport(kModule, __LINE__, common::kSevError, mk::kNlUnknownRunVar, std::string(variable));
    return 1;
  }
  spec.names.push_back(named->name);
  AppendValues(*named, spec.firstValues);
  const auto other = std::find_if(vars.begin(), vars.end(),
                                  [&](const RunningVariable &v) { return v.dimension != named->dimension; });
  if (other != vars.end()) {
    spec.names.push_back(other->name);
    second(*other);
  }
  return 0;
}

} // namespace qjeng::dm
