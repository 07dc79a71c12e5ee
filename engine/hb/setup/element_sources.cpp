// The source count of a nonlinear circuit and its bias elements as sources. Apart from the other
// record accessors so that a test may put its own sources in their place.
#include <algorithm>

#include "common/current_element.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/record_words.h"
#include "engine/hb/setup/source_values.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {
constexpr int32_t kBiasVoltage = 1; // kind word of a bias element giving a voltage
constexpr int32_t kBiasCurrent = 2; // ... a current
constexpr int32_t kUnitVoltage = 1;
constexpr int32_t kUnitCurrent = 4;
} // namespace

void GetNumSrc(int32_t &count) {
  count = nlckt_bias_count();
  int32_t status = 0;
  RecordWords w(kRecSources, 0, status);
  int64_t s = 0;
  if (w.locate(s))
    count += std::max(w.integer(s - 1), 0);
}

void GetElemSrc(int32_t k, int32_t &port, int32_t &valueKind, int32_t &unitKind, double &value, double &lower,
                double &upper) {
  port = k + ExternalPorts();
  valueKind = 1;
  if (!LoadBias(k))
    return;
  const int32_t kind = common::currentElement().ElmVariant;
  if (kind == kBiasVoltage)
    unitKind = kUnitVoltage;
  else if (kind == kBiasCurrent)
    unitKind = kUnitCurrent;
  value = lower = upper = ElementPar(2);
}

} // namespace qjeng
