// The exports of the response lists: they gather what the loaded circuit and its linear results
// offer (circuits, ports, devices, probes, the time domain) and hand the lists the data manager
// builds to the host.
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/api/call_turn.h"
#include "engine/api/host_queries.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/circuit_bridges.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/datamgr/lists/linear_resp.h"
#include "engine/datamgr/lists/nonlinear_resp.h"
#include "engine/datamgr/matrix/circuit_store_names.h"
#include "engine/datamgr/probes/vp_file.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/datamgr/tools/tool_services.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/linear/responses/time_response.h"
#include "qjeng.h"

namespace {

using qjeng::dm::LinearCircuitFacts;
using qjeng::dm::ToStringList;

// A circuit list as the bridges write it, split into names.
template <class F> std::vector<std::string> BridgeNames(F bridge) {
  std::array<char, qjeng::kCircuitListBytes> text{};
  int32_t count = 0;
  bridge(&count, text.data());
  text.back() = '\0';
  std::vector<std::string> names = qjeng::dm::SplitNames(text.data());
  if (count >= 0 && names.size() > static_cast<size_t>(count))
    names.resize(static_cast<size_t>(count));
  return names;
}

LinearCircuitFacts CircuitFacts(const char *circuit) {
  LinearCircuitFacts f;
  f.portCount = qjeng::HostPortCount(circuit);
  // The group delays exist where the OUT block's group delays had the frequencies analysed in
  // pairs.
  f.outputFlag = qjeng::GetOutFlg() != 0 || qjeng::circuit().GroupDelayPairs != 0;
  f.probesOn = qjeng::vpIsOn() == 1;
  int32_t linear = 0;
  qjeng::dm::ISLinearMode(linear);
  f.linearRun = linear != 0;
  const int32_t devices = qjeng::nlckt_device_count_c();
  for (int32_t j = 0; j < devices; ++j)
    if (const char *name = qjeng::dm::nlckt_device_name(j))
      f.devices.push_back({name, qjeng::GetDevFam(j)});
  const int32_t bias = qjeng::nlckt_vi_item_count();
  for (int32_t i = 0; i < bias; ++i)
    if (const char *name = qjeng::dm::nlckt_vi_item_name(i))
      f.biasElements.emplace_back(name);
  return f;
}

// A copy of the text on the C heap, which the host frees through the engine; null when memory is
// short.
char *CopyText(const std::string &text) {
  auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy != nullptr)
    std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

} // namespace

extern "C" {

QJENG_API StringList *getLinearDomainList(void) {
  return qjeng::InTurn("getLinearDomainList", static_cast<StringList *>(nullptr), [&]() -> StringList * {
    return ToStringList(qjeng::dm::LinearDomainNames(qjeng::TimeDomKind()));
  });
}

QJENG_API StringList *getLinearCktList(void) {
  return qjeng::InTurn("getLinearCktList", static_cast<StringList *>(nullptr), [&]() -> StringList * {
    return ToStringList(BridgeNames([](int32_t *count, char *list) {
      int n = 0;
      qjeng::HostCircuitList(&n, list);
      *count = n;
    }));
  });
}

QJENG_API StringList *getLinearRefTermList(void) {
  return qjeng::InTurn("getLinearRefTermList", static_cast<StringList *>(nullptr), [&]() -> StringList * {
    std::vector<std::string> names = BridgeNames(qjeng::cGetKind8List);
    const std::vector<std::string> onePorts = BridgeNames(qjeng::cGetOneportList);
    names.insert(names.end(), onePorts.begin(), onePorts.end());
    return ToStringList(names);
  });
}

QJENG_API StringList *getLinearRespList(const char *domain, const char *circuit,
                                        const LinearRespOptions *options) {
  if (domain == nullptr || circuit == nullptr || options == nullptr)
    return nullptr;
  return qjeng::InTurn("getLinearRespList", static_cast<StringList *>(nullptr), [&]() -> StringList * {
    const LinearCircuitFacts facts = CircuitFacts(circuit);
    if (facts.portCount < 1)
      return nullptr;
    return ToStringList(qjeng::dm::LinearRespNames(facts, domain, *options));
  });
}

QJENG_API StringList *getNonlinearDomainList(void) {
  return qjeng::InTurn("getNonlinearDomainList", static_cast<StringList *>(nullptr),
                       [&]() -> StringList * { return ToStringList(qjeng::dm::NonlinearDomainNames()); });
}

QJENG_API StringList *getNonlinearTSResp(int spectrum, const NonlinearTSFilter *filter) {
  if (filter == nullptr)
    return nullptr;
  return qjeng::InTurn("getNonlinearTSResp", static_cast<StringList *>(nullptr), [&]() -> StringList * {
    qjeng::dm::TimeSpectrumFilter f;
    f.flags = {filter->showV, filter->reserved, filter->showI,  filter->showPO,
               filter->showA, filter->showB,    filter->showOP, filter->showSV};
    f.portLimit = filter->maxPort;
    return ToStringList(qjeng::dm::TimeSpectrumResponseNames(spectrum != 0, f));
  });
}

QJENG_API StringList *getNonlinearSwpResp(const NonlinearSwpFilter *filter) {
  if (filter == nullptr)
    return nullptr;
  return qjeng::InTurn("getNonlinearSwpResp", static_cast<StringList *>(nullptr), [&]() -> StringList * {
    qjeng::dm::SweepResponseFilter f;
    f.flags = {filter->showTG,    filter->showVG,   filter->showPA, filter->showPO, filter->showGC,
               filter->showNoise, filter->showRL,   filter->showSP, filter->showEF, filter->showFO,
               filter->showV,     filter->reserved, filter->showI,  filter->showA,  filter->showB,
               filter->showOP,    filter->showSV};
    f.portLimit = filter->maxPort;
    f.harmonicLimit = filter->maxHarmonicOrder;
    if (filter->circuit != nullptr)
      f.circuit = filter->circuit;
    return ToStringList(qjeng::dm::SweepResponseNames(f));
  });
}

QJENG_API StringList *getNonlinearDevices(void) {
  return qjeng::InTurn("getNonlinearDevices", static_cast<StringList *>(nullptr),
                       [&]() -> StringList * { return ToStringList(qjeng::dm::NonlinearDeviceNames()); });
}

QJENG_API StringList *getCharacteristic(const char *device) {
  if (device == nullptr)
    return nullptr;
  return qjeng::InTurn("getCharacteristic", static_cast<StringList *>(nullptr), [&]() -> StringList * {
    bool found = false;
    const std::vector<std::string> names = qjeng::dm::CharacteristicNames(device, found);
    return found ? ToStringList(names) : nullptr;
  });
}

QJENG_API void freeDeviceConstruction(DeviceConstruction *construction) {
  if (construction == nullptr)
    return;
  std::free(construction->quantity);
  std::free(construction->parameter);
  std::free(construction->both);
  std::free(construction);
}

QJENG_API DeviceConstruction *getDeviceConstruction(const char *device, int type) {
  if (device == nullptr)
    return nullptr;
  return qjeng::InTurn(
      "getDeviceConstruction", static_cast<DeviceConstruction *>(nullptr), [&]() -> DeviceConstruction * {
        auto *record = static_cast<DeviceConstruction *>(std::calloc(1, sizeof(DeviceConstruction)));
        try {
          bool found = false;
          const qjeng::dm::DeviceConstructionTexts texts =
              qjeng::dm::DeviceConstructionOf(device, type, found);
          if (!found) {
            std::free(record);
            return nullptr;
          }
          if (record != nullptr) {
            record->displayFlag = texts.displayData ? 1 : 0;
            record->largeSignal = texts.largeSignal ? 1 : 0;
            record->quantity = CopyText(texts.quantity);
            record->parameter = CopyText(texts.parameter);
            record->both = texts.displayData ? CopyText(texts.both) : nullptr;
          }
          if (record == nullptr || record->quantity == nullptr || record->parameter == nullptr ||
              (texts.displayData && record->both == nullptr)) {
            qjeng::dm::ReportNoMemory();
            freeDeviceConstruction(record);
            return nullptr;
          }
          return record;
        } catch (...) {
          freeDeviceConstruction(record);
          return nullptr;
        }
      });
}

QJENG_API void freeNonlinearSweepSpec(NonlinearSweepSpec *spec) {
  if (spec == nullptr)
    return;
  for (StringList **list : {&spec->names, &spec->firstValues, &spec->secondValues}) {
    qjeng::dm::freeStringList(*list);
    *list = nullptr;
  }
  std::free(spec->secondName);
  spec->secondName = nullptr;
}

QJENG_API NonlinearSweepSpec *getNonlinearSweepSpec(const char *domain, const char *variable) {
  if (domain == nullptr)
    return nullptr;
  return qjeng::InTurn(
      "getNonlinearSweepSpec", static_cast<NonlinearSweepSpec *>(nullptr), [&]() -> NonlinearSweepSpec * {
        NonlinearSweepSpec *spec = nullptr;
        try {
          qjeng::dm::SweepSpecTexts texts;
          if (qjeng::dm::SweepSpecOf(domain, variable, texts) != 0)
            return nullptr;
          spec = static_cast<NonlinearSweepSpec *>(std::calloc(1, sizeof(NonlinearSweepSpec)));
          if (spec == nullptr) {
            qjeng::dm::ReportNoMemory();
            return nullptr;
          }
          const bool second = !texts.secondName.empty();
          spec->names = ToStringList(texts.names);
          spec->firstValues = ToStringList(texts.firstValues);
          spec->secondName = second ? CopyText(texts.secondName) : nullptr;
          spec->secondValues = second ? ToStringList(texts.secondValues) : nullptr;
          if (spec->names == nullptr || spec->firstValues == nullptr ||
              (second && (spec->secondName == nullptr || spec->secondValues == nullptr))) {
            if (second && spec->secondName == nullptr)
              qjeng::dm::ReportNoMemory();
            freeNonlinearSweepSpec(spec);
            std::free(spec);
            return nullptr;
          }
          return spec;
        } catch (...) {
          freeNonlinearSweepSpec(spec);
          std::free(spec);
          return nullptr;
        }
      });
}

QJENG_API StringList *formSubCktList(void) {
  return qjeng::InTurn("formSubCktList", static_cast<StringList *>(nullptr),
                       [&]() -> StringList * { return ToStringList(qjeng::dm::SubCircuitNames()); });
}

QJENG_API int getNLCktlistForSMTL(int *count, char *buffer) {
  const int result = qjeng::InTurn("getNLCktlistForSMTL", -1, [&]() -> int {
    const std::vector<std::string> names = qjeng::dm::SubCircuitNames();
    const int32_t written = qjeng::dm::WriteNamesToHostBuffer(names, buffer);
    if (count != nullptr)
      *count = buffer != nullptr ? written : 0;
    return names.empty() ? 0 : 1; // 1 when there was a list to give back
  });
  if (result >= 0)
    return result;
  if (count != nullptr)
    *count = 0;
  return 0;
}

QJENG_API int isSSAC(void) {
  return qjeng::InTurn("isSSAC", 0, [&]() -> int { return qjeng::dm::IsSSAC(); });
}

QJENG_API int isNLSmithtoolValid(void) {
  return qjeng::InTurn("isNLSmithtoolValid", 0, [&]() -> int { return qjeng::dm::NLSmithtoolValid(); });
}

QJENG_API int getNLRVList(char *buffer) {
  if (buffer == nullptr)
    return 0;
  return qjeng::InTurn("getNLRVList", 0, [&]() -> int {
    bool ok = false;
    const std::vector<std::string> names = qjeng::dm::RunVarNames(ok);
    return ok && !names.empty() ? qjeng::dm::WriteNamesToHostBuffer(names, buffer) : 0;
  });
}

QJENG_API int getNLRVvalueSize(int index) {
  return qjeng::InTurn("getNLRVvalueSize", 0, [&]() -> int { return qjeng::dm::RunVarValueCount(index); });
}

QJENG_API int getNLRVvalueArray(int count, float *values, int index) {
  if (count <= 0 || values == nullptr)
    return 0;
  return qjeng::InTurn("getNLRVvalueArray", 0, [&]() -> int {
    if (const int32_t status = qjeng::dm::loadResultsWhenNeeded(); status != 0)
      return status;
    return qjeng::dm::CopyRunVarValues(index, std::span<float>(values, static_cast<size_t>(count)));
  });
}

} // extern "C"
