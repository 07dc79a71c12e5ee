// What the loaded nonlinear results offer a host's dialogs: their domains, running variables and
// values, subcircuits, devices and the characteristics of a device. The names are those the
// response expressions read back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qjeng::dm {

// Host text buffers of the lists (as those of the circuit lists): at most 1,023 characters and the
// NUL, cut at a name boundary.
inline constexpr int32_t kHostNameBufferBytes = 1024;
// Writes each name followed by a blank into the buffer while the whole name fits; the number of
// names written. A null buffer gets nothing (0).
int32_t WriteNamesToHostBuffer(const std::vector<std::string> &names, char *buffer);

// One spectral line of a response list: the line (0 for DC), its harmonic order (the sum of the
// magnitudes of its tone indices) and its label ("H1", "H2-H1", "H0+H0").
struct HarmonicListEntry {
  int32_t line = 0;
  int32_t order = 0;
  std::string label;
};
// The lines 0 .. lineCount of the loaded results whose order does not exceed orderLimit, in line
// order (none for a negative limit).
std::vector<HarmonicListEntry> HarmonicList(int32_t orderLimit);

// What a host asks of the time and spectrum responses: the flags in the order V, a reserved word,
// I, PO, A, B, OP, SV (non-zero to list the response) and the highest port number to name.
struct TimeSpectrumFilter {
  std::array<int32_t, 8> flags{};
  int32_t portLimit = 0;
};
// The names of the time (spectrum false) or spectrum responses of the loaded results the filter
// lets through, in the order V, I, PO, A, B, OP, SV, then the digital-modulation responses, and
// "DATA" last.
std::vector<std::string> TimeSpectrumResponseNames(bool spectrum, const TimeSpectrumFilter &filter);

// What a host asks of the sweep responses: the flags in the order TG, VG, PA, PO, GC, noise, RL,
// SP, EF, FO, V, a reserved word, I, A, B, OP, SV (non-zero to list the response), the highest
// port number and harmonic order to name, and the circuit whose port count applies (empty: the
// analysed circuit).
inline constexpr size_t kSweepFilterFlags = 17;
struct SweepResponseFilter {
  std::array<int32_t, kSweepFilterFlags> flags{};
  int32_t portLimit = 0;
  int32_t harmonicLimit = 0;
  std::string circuit;
};
// The sweep-response names of the loaded results the filter lets through, in the engine's order,
// and "DATA" last.
std::vector<std::string> SweepResponseNames(const SweepResponseFilter &filter);

// The domains of nonlinear results by id: 1 "Time", 2 "Spectral" (also "Spectrum"), 3 "Sweep",
// 5 "Network Function", 4 "Device". The id of a name (letter case ignored; 0 when unknown) and the
// first name of an id (empty when unknown).
inline constexpr int32_t kDomainTime = 1, kDomainSpectral = 2, kDomainSweep = 3, kDomainDevice = 4,
                         kDomainNetworkFunction = 5;
int32_t DomainId(std::string_view name);
std::string_view DomainName(int32_t id);

// The domains of the loaded results: "Time" and "Spectral" without port data, then "Sweep" with
// swept variables or else "Network Function", then "Device" when some entry has display data.
std::vector<std::string> NonlinearDomainNames();
// The characteristics a device offers; found is false for a name no device entry has.
std::vector<std::string> CharacteristicNames(std::string_view device, bool &found);
// The own names of the device entries other than probes.
std::vector<std::string> NonlinearDeviceNames();
// "VNA" first when instrument data are available, then the subcircuits of the results.
std::vector<std::string> SubCircuitNames();

// What the characteristic view of a device plots: its quantity ("V_d(D1)"), the parameter
// quantity of the family of curves, and both quantities of the device's display data joined
// (empty without display data). found is false when the device or type does not apply.
struct DeviceConstructionTexts {
  bool displayData = false;
  bool largeSignal = false;
  std::string quantity, parameter, both;
};
DeviceConstructionTexts DeviceConstructionOf(std::string_view device, int32_t type, bool &found);

// The axes a domain's view offers: the running variables of its first axis, the values of the
// first of them ("ALL" first), and the second axis's variable and values (its "ALL" only in the
// sweep domain). An unknown domain is taken as time after a warning; status 1 when there is
// nothing to offer (no swept variable, an unknown variable reported, results not loaded).
struct SweepSpecTexts {
  std::vector<std::string> names, firstValues;
  std::string secondName; // empty: no second axis
  std::vector<std::string> secondValues;
};
int32_t SweepSpecOf(std::string_view domain, const char *variable, SweepSpecTexts &spec);

// Reports that memory for a record handed to the host could not be had.
void ReportNoMemory();

// 1 when the results hold port data of a small-signal (not stability) analysis.
int32_t IsSSAC();
// 0 when IsSSAC is 0, else 2 with noise data and 1 without.
int32_t NLSmithtoolValid();

// The running variables' names, ok false when the results cannot be loaded.
std::vector<std::string> RunVarNames(bool &ok);
// The distinct values of running variable `index` (from 1): their number (0 outside the list or
// when the results cannot be loaded), and at most out.size() of them copied (the number copied;
// a negative count copies nothing).
int32_t RunVarValueCount(int32_t index);
int32_t CopyRunVarValues(int32_t index, std::span<float> out);

} // namespace qjeng::dm
