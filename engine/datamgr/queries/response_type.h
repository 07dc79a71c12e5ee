// The vocabulary of response requests: the types of running variables with their names, the
// response ids the request layer knows by number, and the table from the expression lexer's
// response tokens to response ids.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng::dm {

// Type of a running variable.
enum ResponseType : int32_t {
  kRvFreq = 0,
  kRvPower = 1,
  kRvVoltage = 2,
  kRvCurrent = 3,
  kRvSpectrum = 4,
  kRvTime = 5,
  kRvIter = 6,
  kRvDeviceCharacter = 8,
  kRvFreqDeviation = 9,
};
// "FREQ/TONE", "POWER", ... ; empty for any other code.
std::string_view responseTypeName(int32_t type);

// Response ids the request layer treats specially (the catalogue's own ids otherwise).
inline constexpr int32_t kRespUnset = -1;
inline constexpr int32_t kRespVoltage = 3010;      // circuit quantity V
inline constexpr int32_t kRespCurrent = 3011;      // circuit quantity I
inline constexpr int32_t kRespDeviceOp = 3018;     // device operating-point quantity
inline constexpr int32_t kRespProbeVoltage = 3019; // node voltage from the probe data
inline constexpr int32_t kRespRunVarValues = 4010; // the values of a running variable
inline constexpr int32_t kRespNonlinearNf = 2150;  // nonlinear noise figure
inline constexpr int32_t kFirstQuantityId = 3000;  // ids 3000..3999 are circuit quantities
inline constexpr int32_t kFirstRunVarId = 4000;    // ids from 4000 are running-variable values

// The response id of an expression-lexer token; -1 (after the error box "Unknown Lex Response
// Type Code") for a token that names no response.
int32_t lexTokenToResponse(int32_t token);

// Whether the id is one of the two-port responses that default their ports (1, 1) or (2, 1).
bool isTwoPortResponse(int32_t id);
// Whether the id is a noise response, a mapping response (neither is valid on measured data).
bool isNoiseResponse(int32_t id);
bool isMappingResponse(int32_t id);

} // namespace qjeng::dm
