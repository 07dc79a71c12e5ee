// DmRequest: its setters, the running-variable checks, the legend and Execute.
#include "engine/datamgr/requests/dm_request.h"

#include <cstdio>
#include <cstdlib>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/services/small_services.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/instrument/vna_link.h"
#include "engine/datamgr/probes/vp_probe.h"
#include "engine/datamgr/requests/dm_query.h"
#include "engine/datamgr/requests/linear_request.h"
#include "engine/datamgr/results/extract_api.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/tools/tool_services.h"
#include "engine/linear/responses/response_lists.h"

namespace qjeng::dm {

namespace {

constexpr const char *kModule = "PDMINTF1";
constexpr int32_t kMaxCircuitText = 79;

template <common::MessageArgValue... A> void report(int32_t line, int32_t key, const A &...args) {
  DmReport(kModule, line, common::kSevError, key, args...);
}

bool sameText(const std::optional<std::string> &a, const std::optional<std::string> &b) {
  return common::equalNoCase(a.value_or(""), b.value_or(""));
}

// One, two or three indices by the absent-index rule.
IndexTriple makeTriple(int32_t a, int32_t b, int32_t c) {
  IndexTriple t;
  t.index = {a, b == kIndexAbsent ? 0 : b, (b == kIndexAbsent || c == kIndexAbsent) ? 0 : c};
  t.count = b == kIndexAbsent ? 1 : (c == kIndexAbsent ? 2 : 3);
  return t;
}

std::vector<RunVarValue> tagged(std::span<const double> values, int32_t tag) {
  std::vector<RunVarValue> out;
  out.reserve(values.size());
  for (double v : values)
    out.push_back({v, tag});
  return out;
}

bool sameHarmonics(const DmRunVar &a, const DmRunVar &b) {
  if (a.harmonics.size() != b.harmonics.size())
    return false;
  for (size_t i = 0; i < a.harmonics.size(); ++i) {
    const IndexTriple &x = a.harmonics[i], &y = b.harmonics[i];
    if (x.count != y.count)
      return false;
    for (int32_t k = 0; k < x.count; ++k)
      if (x.index[static_cast<size_t>(k)] != y.index[static_cast<size_t>(k)])
        return false;
  }
  return true;
}

// "%G" of a value, as the legend writes it.
std::string formatG(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%G", v);
  return buffer;
}

// The legend text of one running variable at index i of its value vector.
std::string legendOfRunVar(const DmRunVar &var, const DmVectorList &list, int32_t i) {
  if (list.Count() < 1)
    return {};
  const DmVector &vec = list.At(0);
  std::string text;
  switch (var.type) {
  case kRvFreq:
    text = "freq=";
    break;
  case kRvTime:
    text = "time=";
    break;
  case kRvIter:
    text = "iter=";
    break;
  case kRvPower:
  case kRvVoltage:
  case kRvCurrent: {
    text = var.type == kRvPower ? "P" : (var.type == kRvVoltage ? "E" : "J");
    text += std::to_string(var.index);
    if (!var.harmonics.empty()) {
      text += "<";
      bool first = true;
      for (const IndexTriple &t : var.harmonics)
        for (int32_t k = 0; k < t.count; ++k) {
          const int32_t h = t.index[static_cast<size_t>(k)];
          text += (h < 0 ? "-" : (first ? "" : "+")) + std::string("H") + std::to_string(std::abs(h));
          first = false;
        }
      text += ">";
    }
    text += "=";
    break;
  }
  case kRvDeviceCharacter:
    text = var.quantityId == kRespVoltage ? "V" : (var.quantityId == kRespCurrent ? "I" : "");
    text += var.characteristic.value_or("") + "(" + var.deviceName.value_or("") + ")=";
    break;
  default:
    return {};
  }
  const bool inside = vec.re.has_value() && i >= 0 && static_cast<size_t>(i) < vec.re->size();
  text += formatG(inside ? (*vec.re)[static_cast<size_t>(i)] : 0.0);
  if (vec.unit && vec.unit->Text())
    text += vec.unit->Text();
  return text;
}

bool probeLoaded = false;

} // namespace

std::vector<std::string> splitCircuitPath(const std::string &path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t dot = std::min(path.find('.', start), path.size());
    std::string name = path.substr(start, dot - start);
    const size_t first = name.find_first_not_of(" \t");
    if (first != std::string::npos)
      names.push_back(name.substr(first, name.find_last_not_of(" \t") - first + 1));
    start = dot + 1;
  }
  return names;
}

DmRequest::DmRequest() {
  float re = 50.0f, im = 0.0f;
  GetDefTerm(re, im);
  defaultTermination = {re, im};
}

int32_t DmRequest::SetResponseToken(int32_t token) {
  const int32_t id = lexTokenToResponse(token);
  if (id == kRespUnset)
    return 1;
  responseId = id;
  return 0;
}

int32_t DmRequest::SetPort1(int32_t n) {
  port1 = n;
  return 0;
}

int32_t DmRequest::SetPort2(int32_t n) {
  if (n < 1)
    return 1;
  port2 = n;
  return 0;
}

int32_t DmRequest::AddIndexTriple(int32_t a, int32_t b, int32_t c) {
  if (a == kIndexAbsent)
    return 1;
  indexTriples.push_back(makeTriple(a, b, c));
  return 0;
}

int32_t DmRequest::SetCircuitPath(const char *text) {
  if (text == nullptr || *text == '\0')
    return 1;
  circuitPath = text;
  return 0;
}

int32_t DmRequest::AddTermination(int32_t port, int32_t form, const char *name, std::complex<double> z) {
  if (port < 1 || (form != 0 && form != 1) || (form == 1 && name == nullptr))
    return 1;
  Termination t;
  t.port = port;
  if (form == 1)
    t.refCircuit = name;
  else
    t.impedance = z;
  terminations.push_back(std::move(t));
  return 0;
}

int32_t DmRequest::SetInnerName(const char *text) {
  if (text == nullptr)
    return 1;
  innerName = text;
  return 0;
}

int32_t DmRequest::SetOuterName(const char *text) {
  if (text == nullptr)
    return 1;
  outerName = text;
  return 0;
}

int32_t DmRequest::SetResponseParam(double value, int32_t k) {
  if (k < 1 || k > 4)
    return 1;
  responseParams[static_cast<size_t>(k)] = value;
  return 0;
}

int32_t DmRequest::addOrCheck(int32_t flag, DmRunVar var) {
  if (flag != 1)
    return AddRunVarChecked(var);
  AddRunVar(std::move(var));
  return 0;
}

int32_t DmRequest::AddTimeVar(int32_t flag, int32_t point) {
  if (point < 1)
    return 1;
  DmRunVar v;
  v.type = kRvTime;
  v.index = point;
  return addOrCheck(flag, std::move(v));
}

int32_t DmRequest::AddSpectrumVar(int32_t flag) {
  DmRunVar v;
  v.type = kRvSpectrum;
  return addOrCheck(flag, std::move(v));
}

int32_t DmRequest::AddToneVar(int32_t flag, int32_t tone, std::span<const double> values) {
  if (tone < 1 || tone > 3)
    return 1;
  DmRunVar v;
  v.type = kRvFreq;
  v.index = tone;
  v.values = tagged(values, kTagTone);
  return addOrCheck(flag, std::move(v));
}

int32_t DmRequest::AddToneValue(int32_t flag, std::span<const double> values) {
  return AddToneVar(flag, 1, values);
}

int32_t DmRequest::AddSourceVar(int32_t flag, int32_t kind, int32_t source, int32_t b, int32_t c, int32_t d,
                                std::span<const double> values) {
  static constexpr std::array<int32_t, 4> kTypes{kRvVoltage, kRvCurrent, kRvPower, kRvPower};
  static constexpr std::array<int32_t, 4> kTags{kTagVoltage, kTagCurrent, kTagPowerFirst, kTagPowerSecond};
  if (kind < 1 || kind > 4 || source < 1 || b == kIndexAbsent)
    return 1;
  DmRunVar v;
  v.type = kTypes[static_cast<size_t>(kind - 1)];
  v.index = source;
  v.harmonics.push_back(makeTriple(b, c, d));
  v.values = tagged(values, kTags[static_cast<size_t>(kind - 1)]);
  return addOrCheck(flag, std::move(v));
}

int32_t DmRequest::AddDeviceVar(int32_t flag, int32_t kind, const char *device, const char *characteristic) {
  static constexpr std::array<int32_t, 3> kQuantities{kRespVoltage, kRespCurrent, kRespDeviceOp};
  if (kind < 1 || kind > 3 || device == nullptr)
    return 1;
  DmRunVar v;
  v.type = kRvDeviceCharacter;
  v.quantityId = kQuantities[static_cast<size_t>(kind - 1)];
  v.deviceName = device;
  if (characteristic != nullptr)
    v.characteristic = characteristic;
  return addOrCheck(flag, std::move(v));
}

int32_t DmRequest::AddIterVar(int32_t flag, std::span<const double> values) {
  for (double x : values)
    if (!(x >= 0.0))
      return 1;
  DmRunVar v;
  v.type = kRvIter;
  v.index = 0;
  v.values = tagged(values, kTagIter);
  return addOrCheck(flag, std::move(v));
}

void DmRequest::AddRunVar(DmRunVar var) { runVars.push_back(std::move(var)); }

int32_t DmRequest::AddRunVarChecked(const DmRunVar &var) {
  if (runVars.empty()) {
    report(__LINE__, common::msgkey::kReqNoRunVar);
    return fail();
  }
  const DmRunVar &first = runVars.front();
  const std::string newName(responseTypeName(var.type));
  if (var.type != first.type) {
    report(__LINE__, common::msgkey::kRunVarType, newName, std::string(responseTypeName(first.type)));
    return fail();
  }
  switch (var.type) {
  case kRvFreq:
    if (var.index != first.index) {
      report(__LINE__, common::msgkey::kRunVarOther, newName);
      return fail();
    }
    break;
  case kRvSpectrum:
  case kRvTime:
  case kRvIter:
    break;
  case kRvPower:
  case kRvVoltage:
  case kRvCurrent:
    if (var.index != first.index || !sameHarmonics(var, first)) {
      report(__LINE__, common::msgkey::kRunVarSource, newName);
      return fail();
    }
    break;
  case kRvDeviceCharacter:
    if (var.quantityId != first.quantityId || !sameText(var.deviceName, first.deviceName) ||
        !sameText(var.characteristic, first.characteristic))
      report(__LINE__, common::msgkey::kRunVarDevice, newName);
    break;
  default:
    report(__LINE__, common::msgkey::kRunVarOther, newName);
    return fail();
  }
  responseId = kRespRunVarValues;
  return Execute();
}

void DmRequest::ClearInputs() {
  port1 = port2 = 0;
  indexTriples.clear();
  circuitPath.reset();
  terminations.clear();
  innerName.clear();
  outerName.clear();
  circleCode = 0;
  responseParams = {};
  float re = 50.0f, im = 0.0f;
  GetDefTerm(re, im);
  defaultTermination = {re, im};
}

void DmRequest::ClearResult() {
  result.reset();
  status = kStatusNotExecuted;
}

void DmRequest::Clear() {
  ClearInputs();
  ClearResult();
}

const DmRunVar *DmRequest::RunVarAt(int32_t k) const {
  return k >= 0 && static_cast<size_t>(k) < runVars.size() ? &runVars[static_cast<size_t>(k)] : nullptr;
}

const std::string &DmRequest::CircuitText() {
  circuitText = circuitPath.value_or("");
  return circuitText;
}

std::string DmRequest::LegendText(int32_t curve) const {
  if (status != kStatusOk || !result) {
    ErrorBox("Extract legend running variable value failure:\nResponse Data are not ready.");
    return {};
  }
  if (runVars.size() < 2)
    return {};
  std::string text = legendOfRunVar(runVars[1], (*result)[kListRunVar1], curve);
  if (runVars.size() > 2)
    text += "," + legendOfRunVar(runVars[2], (*result)[kListRunVar2], 0);
  return text;
}

int32_t DmRequest::fail() {
  status = kStatusFailed;
  return status;
}

int32_t DmRequest::Execute() {
  const bool instrument = circuitPath && common::equalNoCase(*circuitPath, "vna");
  if (instrument) {
    const char *refusal = nullptr;
    if (LoadVNAFunctions() == 0)
      refusal = "VNA data is not available.";
    else if (isNoiseResponse(responseId))
      refusal = "Noise related response is not valid for VNA.";
    else if (isMappingResponse(responseId))
      refusal = "Mapping response is not valid for VNA.";
    if (refusal != nullptr) {
      report(__LINE__, common::msgkey::kDmText, std::string(refusal));
      return fail();
    }
  }
  const std::vector<std::string> path =
      circuitPath ? splitCircuitPath(*circuitPath) : std::vector<std::string>{};
  int32_t linear = 0;
  ISLinearMode(linear);
  bool probe = false;
  if (responseId == kRespProbeVoltage) {
    responseId = kRespVoltage;
    probe = true;
    if (!probeLoaded) {
      probeLoaded = true;
      vpLoad();
      vpReset();
    }
  }
  if (runVars.empty()) {
    report(__LINE__, common::msgkey::kReqNoRunVar);
    return fail();
  }
  if (probe && responseId != kRespVoltage) {
    report(__LINE__, common::msgkey::kReqProbeQuantity);
    return fail();
  }
  if (port1 == 0 && port2 == 0 && isTwoPortResponse(responseId)) {
    port2 = 1;
    port1 = linear != 0 ? 1 : 2;
  }
  if (port2 == 0 && (responseId == 1160 || responseId == 1165 || responseId == 1170))
    port2 = 1;

  result.reset();
  std::string usedCircuit;
  const bool quantity = responseId == kRespVoltage || responseId == kRespCurrent;
  // A linear analysis writes no results file: the voltages and currents of its nodes, probes and
  // bias elements exist only in a nonlinear run's, which a host may name after it.
  if (linear != 0 && quantity && !probe && resultsPath("out").empty()) {
    report(__LINE__, common::msgkey::kReqNoQuantityLinear, innerName.empty() ? outerName : innerName);
    return fail();
  }
  if (linear != 0 && (!quantity || probe)) {
    if (!probe && !(responseId <= 1999 || responseId == kRespNonlinearNf || responseId >= kFirstRunVarId)) {
      report(__LINE__, common::msgkey::kReqNotLinear);
      return fail();
    }
    result = probe ? probeVoltageRequest(port1, port2, path, terminations, runVars)
                   : linearResponseRequest(responseId, port1, port2, path, terminations, defaultTermination,
                                           responseParams, runVars, usedCircuit);
    if (!result)
      return fail();
    status = kStatusOk;
  } else {
    const int32_t frequencies = linear != 0 ? NFreq() : getResultFreqCount();
    if (frequencies == 1) {
      runVars.front().type = kRvIter;
      runVars.front().index = 0;
    }
    if (executeQuery(path, probe) != 0)
      return fail();
    usedCircuit = getResultCktName();
  }
  if (!circuitPath && !usedCircuit.empty()) {
    const std::string name = usedCircuit.substr(0, std::min(usedCircuit.find(' '), usedCircuit.size()));
    circuitPath = name.substr(0, kMaxCircuitText);
  }
  if (responseId == kRespRunVarValues && result) {
    DmResultLists &lists = *result;
    const int32_t n = lists[kListRunVar1].PointCount();
    if (n > 1 && lists[kListData].Count() > 0) {
      DmVectors copies;
      for (int32_t i = 0; i < n; ++i)
        copies.push_back(std::make_unique<DmVector>(lists[kListData].At(0)));
      lists[kListData].Adopt(std::move(copies), n);
    }
  }
  return status;
}

int32_t DmRequest::executeQuery(const std::vector<std::string> &path, bool probe) {
  const int32_t kind = queryKindOf(responseId);
  if (kind < 0) {
    report(__LINE__, common::msgkey::kReqNoResponse);
    return 1;
  }
  DmQuery query(kind);
  if (query.Allocate() != 0)
    return 1;
  query.SetId(responseId, probe, port1, port2);
  query.SetPath(path);
  query.SetNames(*this);
  query.SetSelectors(*this);
  if (kind == kQueryResponse)
    query.SetResponseParams(responseParams);
  if (query.Prepare() != 0)
    return 1;
  QueryOutput out;
  query.Output(out);
  const DmQueryResult *extracted = query.Extract(out);
  if (extracted == nullptr)
    return 1;
  result = queryResultToLists(*extracted);
  query.Release();
  if (!result)
    return 1;
  status = kStatusOk;
  return 0;
}

} // namespace qjeng::dm
