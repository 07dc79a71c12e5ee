// The built-in element types as data: keyword, node counts, reference kind, variant count and
// whether the engine provides the element (see element_types.h). A header, so that the compiler
// can fill the type table from them when it builds the library.
#pragma once

#include "engine/input/elements/element_types.h"

namespace qjeng {

// Supplies the fixed data of the built-in types; a row's place is its type code, so res is 1, fet
// is 66 and rcbpf is 128. A row put in before the end would shift the codes after it. A variant
// number of -22 stands for 22 alternative parameter lists, 1 or -1 for a single list, and 0, at
// sho, for none. The magnitudes add up to 239, the number of list rows; five of those are shared
// with the type before, which leaves 234 variants. A changed variant number therefore has to agree
// with the lists, kBuiltinListRows and kBuiltinVariants.
inline constexpr std::array<BuiltinType, kBuiltinTypes> kBuiltinTypeRows = {{
    {"res", 1, 2, 0, -6, true},     {"ind", 1, 2, 0, -12, true},      {"cap", 1, 2, 0, -11, true},
    {"srl", 1, 2, 0, 1, true},      {"prl", 1, 2, 0, 1, true},        {"src", 1, 2, 0, 1, true},
    {"prc", 1, 2, 0, 1, true},      {"slc", 1, 2, 0, 1, true},        {"plc", 1, 2, 0, 1, true},
    {"srx", 1, 2, 0, 1, true},      {"prx", 1, 2, 0, 1, true},        {"rjx", 1, 2, 0, 1, true},
    {"imp", 1, 2, 12, 1, false},    {"one", 1, 2, 7, 1, true},        {"sho", 1, 2, 0, 0, true},
    {"trf", 1, 20, 11, -4, true},   {"ccg", 1, 4, 0, 1, true},        {"vcg", 1, 4, 0, 1, true},
    {"vvg", 1, 4, 0, 1, true},      {"cvg", 1, 4, 0, 1, true},        {"bias", 1, 2, 0, -2, true},
    {"opa", 2, 4, 0, 1, true},      {"two", 1, 3, 8, -2, true},       {"thr", 1, 4, 9, 1, true},
    {"kez", 1, 4, 11, -17, true},   {"ost", 1, 2, 11, -3, true},      {"sst", 1, 2, 11, -3, true},
    {"tap", 1, 4, 11, -2, true},    {"cab", 1, 4, 0, -3, true},       {"rwg", 1, 3, 11, 1, false},
    {"cst", 1, 2, 11, 1, false},    {"cpl", 1, 5, 11, -10, true},     {"qlae", 1, 3, 0, 1, false},
    {"dstb", 2, 4, 11, 1, false},   {"nsrc", 1, 12, 0, 1, false},     {"circ", 2, 3, 0, -2, true},
    {"dev", 1, 8, 0, 1, true},      {"ld", 2, 4, 0, 1, false},        {"fou", 1, 5, 10, 1, true},
    {"cros", 4, 5, 11, 1, false},   {"tee", 3, 4, 11, 1, false},      {"bend", 2, 3, 11, -12, true},
    {"gap", 2, 3, 11, 1, false},    {"wire", 1, 2, 11, 1, false},     {"jump", 1, 2, 11, 1, false},
    {"slit", 2, 3, 11, 1, false},   {"step", 2, 3, 11, 1, false},     {"open", 1, 2, 11, -2, true},
    {"imn", 2, 2, 0, 1, false},     {"omn", 2, 2, 0, 1, false},       {"lang", 4, 4, 11, 1, false},
    {"spi", 1, 2, 11, 1, false},    {"icap", 1, 2, 11, 1, false},     {"tfr", 1, 2, 11, 1, false},
    {"bpad", 1, 1, 11, 1, false},   {"mim", 1, 2, 11, 1, false},      {"cro", 4, 4, 11, 1, false},
    {"yjun", 3, 4, 11, 1, false},   {"drms", 2, 3, 11, 1, false},     {"dly", 1, 2, 0, 1, true},
    {"led", 2, 4, 0, 1, false},     {"pin", 2, 4, 0, 1, false},       {"fbr", 2, 4, 0, -2, false},
    {"oatt", 2, 4, 0, 1, false},    {"gyr", 2, 4, 0, 1, false},       {"fet", 1, 4, 100, -22, true},
    {"bip", 1, 5, 0, -3, true},     {"yig", 1, 4, 0, 1, false},       {"nic", 1, 4, 0, -2, true},
    {"drc", 1, 4, 0, 1, false},     {"bcl", 1, 4, 11, 1, false},      {"ocl", 1, 4, 11, 1, false},
    {"tfc", 1, 2, 11, 1, false},    {"ap1", 2, 4, 0, 1, false},       {"ap2", 2, 4, 0, 1, false},
    {"mui", 1, 18, 0, -6, true},    {"reci", 1, 2, 11, 1, false},     {"dfet", 1, 4, 100, 1, false},
    {"diod", 1, 2, 0, -4, true},    {"via", 1, 5, 11, 1, false},      {"wrap", 1, 2, 11, 1, false},
    {"coup", 4, 5, 11, 1, false},   {"mcpl", 2, 40, 11, 1, false},    {"ocpl", 2, 2, 11, 1, false},
    {"iprb", 1, 2, 0, 1, true},     {"vprb", 1, 2, 0, 1, true},       {"gain", 1, 2, 0, 1, true},
    {"ocvg", 1, 4, 0, 1, true},     {"npor", 1, 8, 500, 1, true},     {"psh", 1, 2, 0, 1, true},
    {"twc", 1, 5, 0, 1, false},     {"ante", 1, 4, 0, 1, false},      {"link", 1, 4, 0, 1, false},
    {"jfet", 1, 4, 0, -2, true},    {"capd", 1, 2, 0, 1, false},      {"capq", 1, 2, 0, 1, true},
    {"capr", 1, 2, 0, 1, false},    {"indd", 1, 2, 0, 1, false},      {"indq", 1, 2, 0, 1, true},
    {"indr", 1, 2, 0, 1, false},    {"chpr", 1, 2, 0, 1, true},       {"hbt", 1, 3, 0, -1, false},
    {"hbte", 1, 3, 0, -1, false},   {"cplo", 2, 2, 11, -1, true},     {"cryr", 1, 2, 0, -1, false},
    {"cryq", 1, 2, 0, -1, false},   {"oscptr", 1, 1, 0, 1, true},     {"choke", 1, 2, 0, -1, true},
    {"indt", 1, 10, 500, -3, true}, {"stateckt", 1, -1, 14, 1, true}, {"btlpf", 1, 2, 0, 1, true},
    {"bthpf", 1, 2, 0, 1, true},    {"btbpf", 1, 2, 0, 1, true},      {"btbrf", 1, 2, 0, 1, true},
    {"blpf", 1, 2, 0, 1, true},     {"bhpf", 1, 2, 0, 1, true},       {"bbpf", 1, 2, 0, 1, true},
    {"bbrf", 1, 2, 0, 1, true},     {"clpf", 1, 2, 0, 1, true},       {"chpf", 1, 2, 0, 1, true},
    {"cbpf", 1, 2, 0, 1, true},     {"cbrf", 1, 2, 0, 1, true},       {"ellpf", 1, 2, 0, 1, false},
    {"elhpf", 1, 2, 0, 1, false},   {"elbpf", 1, 2, 0, 1, false},     {"elbrf", 1, 2, 0, 1, false},
    {"rclpf", 1, 2, 0, 1, false},   {"rcbpf", 1, 2, 0, 1, false},
}};

} // namespace qjeng
