// The record slots the FET families share, each named once.
#pragma once

#include <cstdint>

namespace qjeng {

// Record slots of the FET layout that families 5 and 16 share (and the JFET keeps; families 2 and 3
// share part of it): the series resistances, the parasitic network, the characteristic grid and
// the temperature block.
namespace fetslot {
inline constexpr int32_t kArea = 34;
inline constexpr int32_t kDelay = 37; // t (family 16 keeps its own elsewhere)
inline constexpr int32_t kTmod = 38;
inline constexpr int32_t kTm = 41;
inline constexpr int32_t kTme = 42;
inline constexpr int32_t kTbet = 43;
inline constexpr int32_t kAvt0 = 44;
inline constexpr int32_t kBvt0 = 45;
inline constexpr int32_t kEg = 46;
inline constexpr int32_t kM = 47;
inline constexpr int32_t kXti = 48;
inline constexpr int32_t kAri = 49; // the intrinsic resistance's temperature coefficients
inline constexpr int32_t kBri = 50;
inline constexpr int32_t kArg = 51;
inline constexpr int32_t kBrg = 52;
inline constexpr int32_t kArd = 53;
inline constexpr int32_t kBrd = 54;
inline constexpr int32_t kArs = 55;
inline constexpr int32_t kBrs = 56;
inline constexpr int32_t kAcgs = 57;
inline constexpr int32_t kAcgd = 58;
inline constexpr int32_t kVdmx = 59;
inline constexpr int32_t kVgmx = 60;
inline constexpr int32_t kVgmn = 61;
inline constexpr int32_t kNplt = 62;
inline constexpr int32_t kVdmn = 63;
inline constexpr int32_t kRg = 72;
inline constexpr int32_t kRd = 73;
inline constexpr int32_t kRs = 74;
inline constexpr int32_t kRdsd = 75;
inline constexpr int32_t kKf = 106;
inline constexpr int32_t kAf = 107;
inline constexpr int32_t kFcp = 108;
inline constexpr int32_t kSn = 109;
} // namespace fetslot

} // namespace qjeng
