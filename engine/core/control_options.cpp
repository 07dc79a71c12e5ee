// The control-option values of a run: the values set for the run over the defaults of the whole
// option table. The table's names, types and ranges come with the harmonic-balance control.
#include "engine/core/control_options.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace qjeng {

namespace {

// Marker default: the option has no default and its reader applies a rule of its own.
constexpr double kNotSet = 987651.0;

// One default per option id. Every value is held as a double, whole numbers such as 400 for
// maxiter included, so one lookup serves all options.
struct OptionDefault {
  int32_t id;
  std::string_view name;
  double value;
};

// Rows are not in id order (3036 stands between 3008 and 3009, 3079 before 3078), so a search that
// relies on sorted ids would miss some. Each id has one row; were one repeated, the first would
// win.
constexpr OptionDefault kDefaults[] = {
    {3001, "hbtol", 1e-6},     {3002, "itqmin", 0},
    {3003, "qnmax", 1000},     {3004, "cfnewt", 1},
    {3005, "maxiter", 400},    {3006, "rnorm", 50},
    {3007, "xsamp", kNotSet},  {3008, "ysamp", kNotSet},
    {3036, "zsamp", kNotSet},  {3009, "pth", 2},
    {3010, "istop", 1},        {3011, "istart", 1},
    {3012, "nith", 0},         {3013, "nitc", 50},
    {3014, "oscana", 0},       {3015, "addiod", 1},
    {3016, "admatfet", 1},     {3017, "adcurfet", 1},
    {3018, "anader", 1},       {3019, "nhj", kNotSet},
    {3020, "maxorj", kNotSet}, {3021, "noj", kNotSet},
    {3022, "nbj", kNotSet},    {3023, "q", 1e-10},
    {3024, "hreset", 1},       {3025, "verbose", 0},
    {3026, "opt", 0},          {3027, "printstep", 30},
    {3028, "swpset", 1},       {3029, "iprint", 0},
    {3030, "prevsol", 0},      {3031, "dcinit", 1},
    {3032, "updtype", 0},      {3033, "newttype", kNotSet},
    {3034, "anbbder", 1},      {3035, "diag", -1},
    {3038, "spectrum", -1},    {3039, "oscfstep", 0.02},
    {3040, "oscvext", -1},     {3037, "adrayfet", 1},
    {3041, "setpoly", 0},      {3042, "adbip", 1},
    {3043, "adpin", 1},        {3044, "adld", 1},
    {3045, "adled", 1},        {3046, "admosfet", 1},
    {3047, "fswpnum", -1},     {3048, "hbesuppress", 0},
    {3049, "mixinit", -1},     {3050, "checkpn", 1},
    {3051, "addxsamp", 0},     {3052, "addysamp", 0},
    {3053, "addzsamp", 0},     {3054, "adangfet", 1},
    {3055, "linssana", 0},     {3056, "noiseana", 0},
    {3057, "ssmixana", 0},     {3058, "ktnoise", 1},
    {3059, "quickdc", 0},      {3060, "adiaffet", 1},
    {3061, "adphysmesfet", 1}, {3062, "pivmul", 100},
    {3063, "pivlim", 0.001},   {3064, "adjfet", 1},
    {3065, "cputime", 0},      {3066, "maxnstep", 1001},
    {3067, "logscale", 1},     {3068, "advprb", 1},
    {3069, "adiprb", 1},       {3070, "newton", -1},
    {3071, "adittpfet", 1},    {3072, "aditttfet", 1},
    {3073, "adtom3fet", 1},    {3074, "lotemp", -1},
    {3075, "rftemp", -1},      {3076, "iftemp", -1},
    {3077, "dkrylov", 80},     {3079, "levenopt", 0},
    {3078, "adbsim3", 1},      {3080, "maxncvpnts", 30},
    {3081, "adoscptr", 1},     {3082, "adudm", 1},
};

// Holds only what was stored, by id. Entries outlast a run until ctrlClearValues empties the map.
std::map<int32_t, double> gSetOptions;

} // namespace

// A stored value wins even when it is 0: with 3005 stored as 0 the result is 0, not the default
// 400. An option whose default is kNotSet returns that marker unchanged, so its reader must test
// for it before calculating.
double ctrlGetValue(int32_t id) {
  // find leaves the map as it was; indexing with [] would insert a 0 that hides the default from
  // then on.
  if (const auto it = gSetOptions.find(id); it != gSetOptions.end())
    return it->second;
  const auto *row = std::find_if(std::begin(kDefaults), std::end(kDefaults),
                                 [id](const OptionDefault &d) { return d.id == id; });
  // The 0.0 for an unknown id looks the same as a real default of 0, such as that of 3025.
  return row == std::end(kDefaults) ? 0.0 : row->value;
}

// Replaces any earlier value for the id, with no check of range or of the id being in the table.
void ctrlStoreValue(int32_t id, double value) { gSetOptions[id] = value; }
// Defaults show through again: 3005 stored as 50 reads 400 after this.
void ctrlClearValues() { gSetOptions.clear(); }

} // namespace qjeng
