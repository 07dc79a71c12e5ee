// Test doubles of the operations that no area fills yet, with the switches a test sets: the
// harmonic vector of the loaded results, the noise
// hooks of the device evaluation and the harmonic-balance sources. A test that uses a switch links
// the double's source (engine/core/testing/<name>_double.cpp) in place of the stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qjeng::doubles {

// The harmonic vector every source reports; empty: DC of each tone. results_double.cpp
void SetHarmonicVector(std::vector<int32_t> harmonics);

// The calls the noise hooks of the device evaluation received; reset it with {}.
// noise_hooks_double.cpp
struct NoiseHookCalls {
  int32_t par = 0;    // DevNoisePar calls
  int32_t src = 0;    // DevNoiseSrc calls
  int32_t family = 0; // the last DevNoiseSrc's family, device and third voltage port
  int32_t device = 0;
  int32_t voltPort3 = 0;
  size_t xSize = 0; // and the sizes of the caller's work arrays it passed through
  size_t ySize = 0;
};
NoiseHookCalls &noiseHookCalls();

// The devices DcOpDevInfo describes, device 1 first (a device past the list: family 0, no names);
// status is what the query answers for it. dc_dev_info_double.cpp
struct DcDevice {
  int32_t family = 0;
  int32_t nameCount = 0;
  std::vector<std::string> voltageNames, currentNames;
  int32_t status = 0;
};
void SetDcDevices(std::vector<DcDevice> devices);

// What HbSolVar, GetNumSrc and GetElemSrc answer (element source k has the value elemValues[k - 1])
// and the SetSourceValue calls received, one text each. hb_sources_double.cpp
struct HbSourcesDouble {
  std::vector<double> variables;
  int32_t paramCount = 0;
  std::vector<int32_t> varDevices;
  std::vector<double> sourceR;
  std::vector<int32_t> sourceUnit;
  std::vector<double> sourceValues;
  int32_t numSrc = 0;
  std::vector<double> elemValues;
  std::vector<std::string> calls;
};
HbSourcesDouble &HbSources();

} // namespace qjeng::doubles
