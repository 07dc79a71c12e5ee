// The control-option table: the 82 options of the design in their stored order (ids 3001 to 3082
// with names, defaults, types, ranges and the keyword rows of the keyword options), then our own
// (id 3101 on, outside the design's numbering). ctrlGetValue and ctrlSetOption read it; tools list
// it.
#pragma once

#include <array>

#include "engine/core/options/control_options.h"

namespace qjeng {

// Constant data behind both the defaults and the setting of options by name. ctrlSetOption finds a
// row by its name, Convert reads the row's type to choose between range check, keyword rows and
// on/off words, and the result is stored under the row's id; ctrlGetValue falls back to the row's
// default when nothing is stored. Both look-ups search linearly, so rows need not follow id order
// (3036 comes ninth), but a position is the row index plus 1 and shifts when a row is inserted.
// Defaults bypass the range check: diag rests at -1 although a set value must be at least 0.
inline constexpr OptionKeyword kUpdTypeWords[] = {{"std", 0}, {"perc", 1}, {kKeywordEnd, 0}};
// KeywordValue stops at the end row before comparing, so the end word itself can never be chosen,
// and rows placed after it would not be found. A word must match in full apart from case:
// "Parabolic" stores 1, while "par" is refused. No range check follows a keyword, which lets
// "print" store -1. The newttype default, NotSetMarker, equals none of these values, so an option
// left alone stays distinct from one set to "orig".
inline constexpr OptionKeyword kNewtTypeWords[] = {
    {"orig", 0}, {"parabolic", 1}, {"print", -1}, {kKeywordEnd, 0}};
// "reduced" alone is "reduced2"; "full" keeps every mixing product.
inline constexpr OptionKeyword kSpectrumWords[] = {
    {"reduced", 2},    {"reduced0", 0},   {"reduced1", 1},   {"reduced2", 2},   {"reduced3", 3},
    {"reduced4", 4},   {"reduced5", 5},   {"reduced6", 6},   {"reduced7", 7},   {"reduced8", 8},
    {"reduced9", 9},   {"reduced10", 10}, {"reduced11", 11}, {"reduced12", 12}, {"reduced13", 13},
    {"reduced14", 14}, {"reduced15", 15}, {"reduced16", 16}, {"reduced17", 17}, {"reduced18", 18},
    {"reduced19", 19}, {"reduced20", 20}, {"full", 100},     {kKeywordEnd, 0}};

// The design's options, then ours.
inline constexpr size_t kDesignOptionCount = 82;
// Gives 83 rows, with hbreltol at position 83. The number must grow with each row added: too many
// initialisers do not compile, but too few do, and leave a blank row at the end with id 0 and an
// empty name. An empty option name would then match that row and store its value under id 0
// instead of being refused as unknown.
inline constexpr size_t kControlOptionCount = kDesignOptionCount + 1;
// An ordinary finite number, not a special case in ctrlCheckRange. It works as "no bound" because
// the kinds used with it, kAbove and kAtLeast, do not read max, and kNone reads neither side; 1e37
// for hbtol therefore passes. Under kAtMost or kWithinClosed it would be a real limit. Integer
// options are still held to the 32-bit range by Convert, and infinities are refused separately.
inline constexpr double kNoBound = 1e36;

constexpr ControlOption Row(int32_t id, std::string_view name, double defaultValue, OptionType type,
                            RangeKind range, double min, double max,
                            std::span<const OptionKeyword> keywords = {}) {
  // Members are filled by position, so this order must follow the declaration in ControlOption;
  // min and max are both double, and swapping them would compile unnoticed. The span and the name
  // refer to their characters and rows without copying them, so keyword arrays need static
  // lifetime, as the ones above have.
  return {id, name, defaultValue, type, range, min, max, keywords};
}

// clang-format off
inline constexpr std::array<ControlOption, kControlOptionCount> ControlOptionTable = {{
    Row(3001, "hbtol", 1e-6, OptionType::kReal, RangeKind::kAbove, 0, kNoBound),
    Row(3002, "itqmin", 0, OptionType::kInteger, RangeKind::kAtLeast, 0, kNoBound),
    Row(3003, "qnmax", 1000, OptionType::kReal, RangeKind::kAtLeast, 0, kNoBound),
    Row(3004, "cfnewt", 1, OptionType::kReal, RangeKind::kAboveAtMost, 0, 1),
    Row(3005, "maxiter", 400, OptionType::kInteger, RangeKind::kAbove, 0, kNoBound),
    Row(3006, "rnorm", 50, OptionType::kReal, RangeKind::kAbove, 0, kNoBound),
    Row(3007, "xsamp", NotSetMarker, OptionType::kInteger, RangeKind::kAtLeast, 2, kNoBound),
    Row(3008, "ysamp", NotSetMarker, OptionType::kInteger, RangeKind::kAtLeast, 2, kNoBound),
    Row(3036, "zsamp", NotSetMarker, OptionType::kInteger, RangeKind::kAtLeast, 2, kNoBound),
    Row(3009, "pth", 2, OptionType::kReal, RangeKind::kAtLeast, 1, kNoBound),
    Row(3010, "istop", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3011, "istart", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3012, "nith", 0, OptionType::kInteger, RangeKind::kNone, -kNoBound, kNoBound),
    Row(3013, "nitc", 50, OptionType::kInteger, RangeKind::kAbove, 0, kNoBound),
    Row(3014, "oscana", 0, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3015, "addiod", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3016, "admatfet", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3017, "adcurfet", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3018, "anader", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3019, "nhj", NotSetMarker, OptionType::kInteger, RangeKind::kAtLeast, 1, kNoBound),
    Row(3020, "maxorj", NotSetMarker, OptionType::kInteger, RangeKind::kAtLeast, 1, kNoBound),
    Row(3021, "noj", NotSetMarker, OptionType::kInteger, RangeKind::kAtLeast, 1, kNoBound),
    Row(3022, "nbj", NotSetMarker, OptionType::kInteger, RangeKind::kAtLeast, 1, kNoBound),
    Row(3023, "q", 1e-10, OptionType::kReal, RangeKind::kAbove, 0, kNoBound),
    Row(3024, "hreset", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3025, "verbose", 0, OptionType::kInteger, RangeKind::kAtLeast, 0, kNoBound),
    Row(3026, "opt", 0, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3027, "printstep", 30, OptionType::kInteger, RangeKind::kAbove, 0, kNoBound),
    Row(3028, "swpset", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3029, "iprint", 0, OptionType::kInteger, RangeKind::kWithinClosed, 0, 9),
    Row(3030, "prevsol", 0, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3031, "dcinit", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3032, "updtype", 0, OptionType::kKeyword, RangeKind::kNone, 0, 0, kUpdTypeWords),
    Row(3033, "newttype", NotSetMarker, OptionType::kKeyword, RangeKind::kNone, 0, 0, kNewtTypeWords),
    Row(3034, "anbbder", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3035, "diag", -1, OptionType::kInteger, RangeKind::kAtLeast, 0, kNoBound),
    Row(3038, "spectrum", -1, OptionType::kKeyword, RangeKind::kNone, 0, 0, kSpectrumWords),
    Row(3039, "oscfstep", 0.02, OptionType::kReal, RangeKind::kAtLeast, 0, kNoBound),
    Row(3040, "oscvext", -1, OptionType::kReal, RangeKind::kAtLeast, 0, kNoBound),
    Row(3037, "adrayfet", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3041, "setpoly", 0, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3042, "adbip", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3043, "adpin", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3044, "adld", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3045, "adled", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3046, "admosfet", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3047, "fswpnum", -1, OptionType::kInteger, RangeKind::kAbove, 5, kNoBound),
    Row(3048, "hbesuppress", 0, OptionType::kOnOff, RangeKind::kAbove, 0, kNoBound),
    Row(3049, "mixinit", -1, OptionType::kInteger, RangeKind::kWithinClosed, 0, 1),
    Row(3050, "checkpn", 1, OptionType::kInteger, RangeKind::kAtLeast, 0, kNoBound),
    Row(3051, "addxsamp", 0, OptionType::kInteger, RangeKind::kAtLeast, 0, kNoBound),
    Row(3052, "addysamp", 0, OptionType::kInteger, RangeKind::kAtLeast, 0, kNoBound),
    Row(3053, "addzsamp", 0, OptionType::kInteger, RangeKind::kAtLeast, 0, kNoBound),
    Row(3054, "adangfet", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3055, "linssana", 0, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3056, "noiseana", 0, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3057, "ssmixana", 0, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3058, "ktnoise", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3059, "quickdc", 0, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3060, "adiaffet", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3061, "adphysmesfet", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3062, "pivmul", 100, OptionType::kReal, RangeKind::kAbove, 0, kNoBound),
    Row(3063, "pivlim", 0.001, OptionType::kReal, RangeKind::kAboveAtMost, 1e-20, 0.01),
    Row(3064, "adjfet", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3065, "cputime", 0, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3066, "maxnstep", 1001, OptionType::kInteger, RangeKind::kAboveAtMost, 0, 1001),
    Row(3067, "logscale", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3068, "advprb", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3069, "adiprb", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3070, "newton", -1, OptionType::kInteger, RangeKind::kWithinClosed, 0, 1),
    Row(3071, "adittpfet", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3072, "aditttfet", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3073, "adtom3fet", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3074, "lotemp", -1, OptionType::kReal, RangeKind::kAtLeast, 0, kNoBound),
    Row(3075, "rftemp", -1, OptionType::kReal, RangeKind::kAtLeast, 0, kNoBound),
    Row(3076, "iftemp", -1, OptionType::kReal, RangeKind::kAtLeast, 0, kNoBound),
    Row(3077, "dkrylov", 80, OptionType::kInteger, RangeKind::kAtLeast, 2, kNoBound),
    Row(3079, "levenopt", 0, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3078, "adbsim3", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3080, "maxncvpnts", 30, OptionType::kInteger, RangeKind::kWithinClosed, 2, 100),
    Row(3081, "adoscptr", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    Row(3082, "adudm", 1, OptionType::kOnOff, RangeKind::kNone, 0, 0),
    // Every spectral line of the device port voltages and currents within this fraction of its
    // magnitude (0 leaves only hbtol): 1e-4 keeps the lines a user reads within 0.001 dB.
    Row(kOptHbRelTol, "hbreltol", 1e-4, OptionType::kReal, RangeKind::kAtLeast, 0, kNoBound),
}};
// clang-format on

} // namespace qjeng
