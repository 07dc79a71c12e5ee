// The exports of the response lists: they gather what the loaded circuit and its linear results
// offer (circuits, ports, devices, probes, the time domain) and hand the lists the data manager
// builds to the host.
#include <array>
#include <cstring>
#include <string>

#include "engine/core/circuit_bridges.h"
#include "engine/core/circuit_queries.h"
#include "engine/core/seams/results.h"
#include "engine/datamgr/lists/linear_resp.h"
#include "engine/datamgr/lists/nonlinear_resp.h"
#include "engine/datamgr/matrix/circuit_store_names.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/input/nlstore/nl_circuit_store.h"
#include "engine/linear/time_response.h"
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
  f.portCount = GetNumOfPorts(circuit);
  f.outputFlag = qjeng::GetOutFlg() != 0;
  f.probesOn = qjeng::vpIsOn() == 1;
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

} // namespace

extern "C" {

QJENG_API StringList *getLinearDomainList(void) {
  try {
    return ToStringList(qjeng::dm::LinearDomainNames(qjeng::TimeDomKind()));
  } catch (...) {
    return nullptr;
  }
}

QJENG_API StringList *getLinearCktList(void) {
  try {
    return ToStringList(BridgeNames([](int32_t *count, char *list) {
      int n = 0;
      cgetcktlist(&n, list);
      *count = n;
    }));
  } catch (...) {
    return nullptr;
  }
}

QJENG_API StringList *getLinearRefTermList(void) {
  try {
    std::vector<std::string> names = BridgeNames(qjeng::cGetKind8List);
    const std::vector<std::string> onePorts = BridgeNames(qjeng::cGetOneportList);
    names.insert(names.end(), onePorts.begin(), onePorts.end());
    return ToStringList(names);
  } catch (...) {
    return nullptr;
  }
}

QJENG_API StringList *getLinearRespList(const char *domain, const char *circuit,
                                        const LinearRespOptions *options) {
  if (domain == nullptr || circuit == nullptr || options == nullptr)
    return nullptr;
  try {
    const LinearCircuitFacts facts = CircuitFacts(circuit);
    if (facts.portCount < 1)
      return nullptr;
    return ToStringList(qjeng::dm::LinearRespNames(facts, domain, *options));
  } catch (...) {
    return nullptr;
  }
}

QJENG_API StringList *getNonlinearDomainList(void) {
  try {
    return ToStringList(qjeng::dm::NonlinearDomainNames());
  } catch (...) {
    return nullptr;
  }
}

QJENG_API StringList *getNonlinearTSResp(int spectrum, const NonlinearTSFilter *filter) {
  if (filter == nullptr)
    return nullptr;
  try {
    qjeng::dm::TimeSpectrumFilter f;
    f.flags = {filter->showV, filter->reserved, filter->showI,  filter->showPO,
               filter->showA, filter->showB,    filter->showOP, filter->showSV};
    f.portLimit = filter->maxPort;
    return ToStringList(qjeng::dm::TimeSpectrumResponseNames(spectrum != 0, f));
  } catch (...) {
    return nullptr;
  }
}

QJENG_API StringList *getNonlinearDevices(void) {
  try {
    return ToStringList(qjeng::dm::NonlinearDeviceNames());
  } catch (...) {
    return nullptr;
  }
}

QJENG_API StringList *getCharacteristic(const char *device) {
  if (device == nullptr)
    return nullptr;
  try {
    bool found = false;
    const std::vector<std::string> names = qjeng::dm::CharacteristicNames(device, found);
    return found ? ToStringList(names) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

QJENG_API StringList *formSubCktList(void) {
  try {
    return ToStringList(qjeng::dm::SubCircuitNames());
  } catch (...) {
    return nullptr;
  }
}

QJENG_API int getNLCktlistForSMTL(int *count, char *buffer) {
  try {
    StringList *list = formSubCktList();
    std::vector<std::string> names;
    for (int32_t i = 0; list != nullptr && i < list->count; ++i)
      names.emplace_back(list->slots[i]);
    const int32_t written = qjeng::dm::WriteNamesToHostBuffer(names, buffer);
    if (count != nullptr)
      *count = buffer != nullptr ? written : 0;
    return qjeng::dm::freeStringList(list);
  } catch (...) {
    if (count != nullptr)
      *count = 0;
    return 0;
  }
}

QJENG_API int isSSAC(void) {
  try {
    return qjeng::dm::IsSSAC();
  } catch (...) {
    return 0;
  }
}

QJENG_API int isNLSmithtoolValid(void) {
  try {
    return qjeng::dm::NLSmithtoolValid();
  } catch (...) {
    return 0;
  }
}

QJENG_API int getNLRVList(char *buffer) {
  if (buffer == nullptr)
    return 0;
  try {
    bool ok = false;
    const std::vector<std::string> names = qjeng::dm::RunVarNames(ok);
    return ok && !names.empty() ? qjeng::dm::WriteNamesToHostBuffer(names, buffer) : 0;
  } catch (...) {
    return 0;
  }
}

QJENG_API int getNLRVvalueSize(int index) {
  try {
    return qjeng::dm::RunVarValueCount(index);
  } catch (...) {
    return 0;
  }
}

QJENG_API int getNLRVvalueArray(int count, float *values, int index) {
  if (count <= 0 || values == nullptr)
    return 0;
  try {
    if (const int32_t status = qjeng::dm::loadResultsWhenNeeded(); status != 0)
      return status;
    return qjeng::dm::CopyRunVarValues(index, std::span<float>(values, static_cast<size_t>(count)));
  } catch (...) {
    return 0;
  }
}

} // extern "C"
