// The plain types of a design record that the line program's front door passes to its callers:
// words, medium and configuration codes, the header, the parameter block and the record. The
// design data themselves and the services over them are in design.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kez {

// A 4-character blank-padded word ("mm  ", "GHz ").
using Word4 = std::array<char, 4>;

// Logical true of the line program's stored flags.
inline constexpr int32_t kTrue = -1;

// Marks a result that was not computed.
inline constexpr float kNoResult = -999.0f;

inline constexpr int kParamWords = 40;
inline constexpr int kResultCount = 16;
inline constexpr int kValueSlots = 20;
inline constexpr int kMetalLayers = 3;
inline constexpr std::size_t kReportCapacity = 20000;
inline constexpr std::size_t kCommandLineLimit = 180;

// Medium codes (header word 1).
enum Medium : int32_t {
  kMs = 1,
  kSl = 2,
  kSs = 3,
  kSlot = 4,
  kCpw = 5,
  kGcpw = 6,
  kIsf = 7,
  kUnf = 8,
  kBif = 9,
  kCab = 10,
  kTwin = 11,
  kOsl = 12,
};
inline constexpr int32_t kMediumCount = 12;

// Configuration codes (header word 2).
enum Configuration : int32_t { kSingle = 1, kCpl = 2, kCcl = 3, kBcl = 4, kOcl = 5, kAcpl = 6 };

// Header of a design record.
struct DesignHeader {
  int32_t medium = kMs;
  int32_t configuration = kSingle;
  int32_t lengthUnit = 3;    // 1..8 of LenUnit
  int32_t frequencyUnit = 4; // 1..4 of FrqWord
};

using ParamBlock = std::array<float, kParamWords>;
// Positions in the parameter block of the words the entry, the dispatcher and the syntheses read
// (parameter word k is params[k - 1]).
enum ParamWord : std::size_t {
  kParamZ0 = 0,
  kParamZE = 2, // or, negative, a coupling in dB not yet turned into ZE and ZO
  kParamZO = 4,
  kParamDispersion = 9,
  kParamZC1 = 10,
  kParamZC2 = 12,
  kParamZP1 = 14,
  kParamZP2 = 16,
};
using FreqWords = std::array<float, 3>;

// The current design record; copied whole in the order frequency words, header, parameters.
// Parameter word k of the design is params[k - 1] (word 1 Z0, 3 ZE, 5 ZO, 10 dispersion mode,
// 11/13 ZC1/ZC2, 15/17 ZP1/ZP2).
struct DesignRecord {
  FreqWords freq{}; // hertz: start, stop, step (0 when none)
  DesignHeader header{};
  ParamBlock params{};
};

} // namespace kez
