// The fields of a response request as the request collects them and the results extraction reads
// them: indices, terminations, running variables, the four lists of a result and the request's
// status words.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/datamgr/queries/response_type.h"
#include "engine/datamgr/vectors/dm_vector_list.h"

namespace qjeng::dm {

// An index written as 32000 is absent.
inline constexpr int32_t kIndexAbsent = 32000;

// One, two or three indices.
struct IndexTriple {
  std::array<int32_t, 3> index{};
  int32_t count = 0;
};

// A port termination: an impedance, or (refCircuit set) a reference-termination circuit.
struct Termination {
  std::complex<double> impedance;
  int32_t port = 0;
  std::optional<std::string> refCircuit;
};

// Unit tags of running-variable values.
enum RunVarTag : int32_t {
  kTagPowerFirst = 0,
  kTagPowerSecond = 1,
  kTagVoltage = 2,
  kTagCurrent = 3,
  kTagTone = 4,
  kTagIter = 11,
};

struct RunVarValue {
  double value = 0.0;
  int32_t tag = 0;
};

// A running variable of a request; the first one belongs to the response term itself.
struct DmRunVar {
  int32_t type = kRvFreq;
  int32_t index = kIndexAbsent; // tone, source or time point; 0 for ITER
  std::vector<IndexTriple> harmonics;
  std::vector<RunVarValue> values;
  int32_t quantityId = -1; // 3010, 3011 or 3018 for DEVICE_CHARACTER
  std::optional<std::string> deviceName;
  std::optional<std::string> characteristic;
};

// The four lists of a request's result.
using DmResultLists = std::array<DmVectorList, 4>;
inline constexpr int32_t kListData = 0;
inline constexpr int32_t kListAxis = 1;
inline constexpr int32_t kListRunVar1 = 2;
inline constexpr int32_t kListRunVar2 = 3;

// Request status.
inline constexpr int32_t kStatusNotExecuted = -1;
inline constexpr int32_t kStatusOk = 0;
inline constexpr int32_t kStatusFailed = 1;
inline constexpr int32_t kStatusConstant = 2;

} // namespace qjeng::dm
