// The control options of the engine: the run and harmonic-balance settings with their ids 3001 to
// 3082, names, types, defaults and ranges (one constant table, control_option_table.h), the values
// set for the present run over those defaults (the CTRL block, the host's options record, the run
// entry), and the conversion, check and store of one named value. Every reader in the engine asks
// for an option by id through ctrlGetValue.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

// The value that marks an option or device parameter that was not given: as a default, the
// option's reader applies a rule of its own; as a value, no number was given.
inline constexpr double NotSetMarker = 987651.0;

// Option ids, in id order.
inline constexpr int32_t kOptHbTol = 3001;
inline constexpr int32_t kOptItQMin = 3002;
inline constexpr int32_t kOptQnMax = 3003;
inline constexpr int32_t kOptCfNewt = 3004;
inline constexpr int32_t kOptMaxIter = 3005;
inline constexpr int32_t kOptRNorm = 3006;
inline constexpr int32_t kOptXSamp = 3007;
inline constexpr int32_t kOptYSamp = 3008;
inline constexpr int32_t kOptPth = 3009;
inline constexpr int32_t kOptIStop = 3010;
inline constexpr int32_t kOptIStart = 3011;
inline constexpr int32_t kOptNItH = 3012;
inline constexpr int32_t kOptNItC = 3013;
inline constexpr int32_t kOptOscAna = 3014;
inline constexpr int32_t kOptAdDiod = 3015;
inline constexpr int32_t kOptAdMatFet = 3016;
inline constexpr int32_t kOptAdCurFet = 3017;
inline constexpr int32_t kOptAnaDer = 3018;
inline constexpr int32_t kOptNhj = 3019;
inline constexpr int32_t kOptMaxOrj = 3020;
inline constexpr int32_t kOptNoj = 3021;
inline constexpr int32_t kOptNbj = 3022;
inline constexpr int32_t kOptQ = 3023;
inline constexpr int32_t kOptHReset = 3024;
inline constexpr int32_t kOptVerbose = 3025;
inline constexpr int32_t kOptOpt = 3026;
inline constexpr int32_t kOptPrintStep = 3027;
inline constexpr int32_t kOptSwpSet = 3028;
inline constexpr int32_t kOptIPrint = 3029;
inline constexpr int32_t kOptPrevSol = 3030;
inline constexpr int32_t kOptDcInit = 3031;
inline constexpr int32_t kOptUpdType = 3032;
inline constexpr int32_t kOptNewtType = 3033;
inline constexpr int32_t kOptAnBbDer = 3034;
inline constexpr int32_t kOptDiag = 3035;
inline constexpr int32_t kOptZSamp = 3036;
inline constexpr int32_t kOptAdRayFet = 3037;
inline constexpr int32_t kOptSpectrum = 3038;
inline constexpr int32_t kOptOscFStep = 3039;
inline constexpr int32_t kOptOscVExt = 3040;
inline constexpr int32_t kOptSetPoly = 3041;
inline constexpr int32_t kOptAdBip = 3042;
inline constexpr int32_t kOptAdPin = 3043;
inline constexpr int32_t kOptAdLd = 3044;
inline constexpr int32_t kOptAdLed = 3045;
inline constexpr int32_t kOptAdMosFet = 3046;
inline constexpr int32_t kOptFSwpNum = 3047;
inline constexpr int32_t kOptHbeSuppress = 3048;
inline constexpr int32_t kOptMixInit = 3049;
inline constexpr int32_t kOptCheckPn = 3050;
inline constexpr int32_t kOptAddXSamp = 3051;
inline constexpr int32_t kOptAddYSamp = 3052;
inline constexpr int32_t kOptAddZSamp = 3053;
inline constexpr int32_t kOptAdAngFet = 3054;
inline constexpr int32_t kOptLinSsAna = 3055;
inline constexpr int32_t kOptNoiseAna = 3056;
inline constexpr int32_t kOptSsMixAna = 3057;
inline constexpr int32_t kOptKtNoise = 3058;
inline constexpr int32_t kOptQuickDc = 3059;
inline constexpr int32_t kOptAdIafFet = 3060;
inline constexpr int32_t kOptAdPhysMesFet = 3061;
inline constexpr int32_t kOptPivMul = 3062;
inline constexpr int32_t kOptPivLim = 3063;
inline constexpr int32_t kOptAdJFet = 3064;
inline constexpr int32_t kOptCpuTime = 3065;
inline constexpr int32_t kOptMaxNStep = 3066;
inline constexpr int32_t kOptLogScale = 3067;
inline constexpr int32_t kOptAdVPrb = 3068;
inline constexpr int32_t kOptAdIPrb = 3069;
inline constexpr int32_t kOptNewton = 3070;
inline constexpr int32_t kOptAdIttpFet = 3071;
inline constexpr int32_t kOptAdItttFet = 3072;
inline constexpr int32_t kOptAdTom3Fet = 3073;
inline constexpr int32_t kOptLoTemp = 3074;
inline constexpr int32_t kOptRfTemp = 3075;
inline constexpr int32_t kOptIfTemp = 3076;
inline constexpr int32_t kOptDKrylov = 3077;
inline constexpr int32_t kOptAdBsim3 = 3078;
inline constexpr int32_t kOptLevenOpt = 3079;
inline constexpr int32_t kOptMaxNcvPnts = 3080;
inline constexpr int32_t kOptAdOscPtr = 3081;
inline constexpr int32_t kOptAdUdm = 3082;
// Ours, after the classic 82: the relative accuracy every spectral line of the solution must reach.
inline constexpr int32_t kOptHbRelTol = 3101;

// How an option's value is given and stored.
enum class OptionType : int32_t {
  kReal = 1,
  kInteger = 2, // stored truncated toward zero
  kKeyword = 3, // a word of the option's keyword rows; stored as that row's value
  kOnOff = 4,   // stored as 1.0 or 0.0
};

// The range check of real and integer options; min and max at 1e36 stand for no bound.
enum class RangeKind : int32_t {
  kNone = 0,
  kAbove = 10,        // value > min
  kBelow = 11,        // value < max
  kAtLeast = 12,      // value >= min
  kAtMost = 13,       // value <= max
  kAboveAtMost = 14,  // min < value <= max
  kWithinClosed = 15, // min <= value <= max
};

// One keyword row: a word (at most 15 characters) and the value it stores. An option's rows end
// with the row named kKeywordEnd.
struct OptionKeyword {
  std::string_view name;
  double value = 0.0;
};
inline constexpr std::string_view kKeywordEnd = "kqygzd";

struct ControlOption {
  int32_t id = 0;
  std::string_view name; // lower case, at most 19 characters
  double defaultValue = 0.0;
  OptionType type = OptionType::kReal;
  RangeKind range = RangeKind::kNone;
  double min = 0.0;
  double max = 0.0;
  std::span<const OptionKeyword> keywords; // keyword options only, ending with kKeywordEnd
};

// The longest option name or keyword a value text may have; a longer one is cut to this.
inline constexpr size_t kOptionTextMax = 32;

// --- the values of the run (ControlValueList: one value per id, in the order first stored)

// The option's value for this run: the value stored for it, else its table default (0.0 for an id
// the table does not hold). Never fails.
double ctrlGetValue(int32_t id);
// The value truncated toward zero; 0 for a value outside the 32-bit range (or not a number).
int32_t ctrlGetTruncated(int32_t id);
// The value rounded to the nearest integer; 0 outside the 32-bit range.
int32_t ctrlGetRounded(int32_t id);
// Replaces the id's value or appends it; 0, or -1 when no room could be had (nothing changed).
int32_t ctrlStoreValue(int32_t id, double value);
// Forgets every stored value.
void ctrlClearValues();
// Whether a value is stored for the id.
bool ctrlIsSet(int32_t id);
// Test hook: asked before a new value is appended; false makes the store fail. Empty: none.
using ControlStoreHook = bool (*)();
void SetControlStoreHook(ControlStoreHook hook);

// --- setting one option by name

// The table position (1-based) of the option with the id, 0 when the table holds none.
int32_t ctrlOptionPosition(int32_t id);
// The table position (1-based) of the option of that name (case-blind), 0 when there is none.
int32_t ctrlOptionNamed(std::string_view name);
// The range check of the option at the table position: 0 when the value is accepted, -1 after
// reporting the refusal with the name (a non-finite value is always refused, a value of an option
// without a range check never).
int32_t ctrlCheckRange(std::string_view name, double value, int32_t position);
// Looks the option up by name (case-blind), converts the value by the option's type, checks and
// stores it: 0, or -1 after reporting why not. `text` is the value's word, null when the value is
// a number or absent; `value` is the number, NotSetMarker when none was given.
int32_t ctrlSetOption(const char *name, const char *text, double value);
// The entry of the CTRL reader: name and value text as one integer per character, each ending at
// its first 0 or at its span's end; an empty value text counts as none. 0 or -1 (as
// ctrlSetOption; an empty name gives -1 without a message).
int32_t ctrlParseOption(std::span<const int32_t> name, std::span<const int32_t> text, double value);

} // namespace qjeng
