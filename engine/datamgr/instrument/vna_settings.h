// The instrument-link settings and the lookup of the instrument library's functions: the link's
// own settings file (platform/link_settings.h), section [VNASettings], keys VNAEnabled (1 on),
// VNAPorts (1 to 23), VNARefZ (ohms, above 0) and VNALib (an absolute path; by default
// libvantor.so beside the engine library). The library is loaded only from that path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qjeng::dm {

inline constexpr std::string_view kVnaEnabledKey = "VNAEnabled";
inline constexpr std::string_view kVnaPortsKey = "VNAPorts";
inline constexpr std::string_view kVnaRefZKey = "VNARefZ";
inline constexpr std::string_view kVnaLibKey = "VNALib";
inline constexpr std::string_view kVnaDefaultLibrary = "libvantor.so";
inline constexpr int32_t kVnaMaxPorts = 23;

// Non-zero when the settings switch the link on (VNAEnabled=1).
int32_t IsVNAEnabled();
// The settings: the third output the port count, the fourth the reference impedance; the others
// are written 0. Answers 0 when every setting present is valid, else 1 after one message naming
// the first invalid key (the outputs then 0).
int32_t InitReadVNASettings(int32_t &out1, int32_t &out2, int32_t &ports, double &refZ, int32_t &out5,
                            int32_t &out6);
// The address of a function of the configured instrument library, or null (no valid library, not
// loadable, no such function). The library is opened once per path and stays loaded.
void *GetVNAFunctionPointer(const char *name);

} // namespace qjeng::dm
