// The checked reading of the nonlinear records and the loading of bias elements.
#include "engine/hb/setup/record_words.h"

#include <algorithm>
#include <array>
#include <climits>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace mk = common::msgkey;

void ReportRecordKey(int32_t key, int32_t &status, int32_t i1, int32_t i2) {
  common::MsgRptI(key, common::kSevError, common::kModeHold, common::kAbsentText, i1, i2);
  common::MsgRptI(mk::kStepAbandoned, common::kSevError, common::kModeDeliver);
  status = -1;
}

bool RecordWords::check(int64_t pos) {
  if (ok_ && (pos < 1 || pos > kCompiledCircuitWords)) {
    ok_ = false;
    const auto at = static_cast<int32_t>(std::clamp<int64_t>(pos, INT32_MIN, INT32_MAX));
    if (key_ != 0)
      ReportRecordKey(key_, status_);
    else
      ReportRecordKey(mk::kNlRecordUnreadable, status_, code_, at);
  }
  return ok_;
}

double RecordWords::real(int64_t pos) {
  return check(pos) ? static_cast<double>(circuit().at(static_cast<int32_t>(pos))) : 0.0;
}

int32_t RecordWords::integer(int64_t pos) {
  return check(pos) ? CircuitIntWord(static_cast<int32_t>(pos)) : 0;
}

bool RecordWords::locate(int64_t &s) {
  const int32_t d = FindBlk(code_);
  if (d == 0)
    return false;
  s = integer(static_cast<int64_t>(d) + 1);
  return ok_;
}

int32_t ExternalPorts() {
  int32_t ports = 0;
  nlckt_port_count(ports);
  return ports;
}

bool LoadBias(int32_t k) {
  std::array<int32_t, common::kElmNodeSlots> nodes{};
  const int32_t position = nlckt_bias_get(k, nodes);
  return position > 0 && LoadElementAt(position) != 0;
}

double ElementPar(int32_t k) {
  const common::CurrentElement &e = common::currentElement();
  const int32_t at = e.ElmFirstPar + k;
  return at >= 1 && at <= static_cast<int32_t>(e.ElmPar.size()) ? e.ElmPar[static_cast<size_t>(at - 1)] : 0.0;
}

} // namespace qjeng
