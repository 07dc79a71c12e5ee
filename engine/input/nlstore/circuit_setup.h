// The elaboration of a read circuit before a harmonic-balance run, as far as the circuit store
// holds it: the device scan, the terminal pairs at which the nonlinear devices, circuit ports and
// bias elements meet the linear network, the size limits, the port names, the instance names and
// the cleared spectra and work arrays. The harmonic-balance set-up (hb/setup/run_setup.h, CktSetup)
// runs these among its own steps.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

inline constexpr int32_t kMaxNlDevicesInRun = 4; // devices (and, apart, probes) of a circuit
inline constexpr int32_t kMaxNlUnknowns = 10;
inline constexpr int32_t kMaxDevicePorts = 10;
inline constexpr int32_t kMaxOuterPorts = 8;
inline constexpr int32_t kMaxPortPairs = 23;
inline constexpr int32_t kMaxAllPorts = 18;
inline constexpr int32_t kStatusStopped = 1501; // a step stopped by the host

// Results of the device scan, read by the harmonic-balance set-up.
struct NlScan {
  int32_t devices = 0;          // devices counted against their limit (not probes, not oscptr)
  int32_t probes = 0;           // vprb and iprb
  int32_t deviceUnknowns = 0;   // unknowns of the counted devices
  int32_t devicePorts = 0;      // port total of the devices and dev elements
  int32_t unknowns = 0;         // unknown total
  int32_t auxUnknowns = 0;      // unknowns minus ports
  int32_t circuitPorts = 0;     // ports of the top-level circuit
  int32_t biasElements = 0;     // bias elements of the top-level circuit
  int32_t outerPorts = 0;       // their sum
  int32_t devElements = 0;      // dev elements of the top-level circuit
  int32_t devElemPorts = 0;     // their port total
  int32_t devElemFirst = 0;     // first unknown of the dev elements
  int32_t oscProbes = 0;        // oscillator probes
  int32_t firstOscUnknown = -1; // unknown total after the first oscillator probe, -1 for none
};
NlScan &nlScan();

// The elaboration count of the run: 0 at every run entry, one more after each successful set-up.
int32_t &elabCount();

void ScanNlDevices(int32_t &status);
// Registers a device (family 0 for a dev element) with its unknowns and ports and appends its
// branch pairs from nodes.
void AddDevBranches(int32_t family, int32_t unknowns, int32_t ports, int32_t branches,
                    std::span<const int32_t> nodes, int32_t &status);
// The names of the circuit ports and bias ports after the device ports, the circuit's own name
// (blank-padded) before each circuit port's.
void NameNlPorts(const PortName &circuitName);
void BiasNameTxt(int32_t bias, std::span<char, 80> text, int32_t &length);
void ClrHbSpectra(int32_t &status);
void ListInstNames(int32_t &status);
void InitElabArrays(int32_t &status);
// Loads the element whose pointer slot the nonlinear circuit store gives (nlckt_bias_get,
// nlckt_dev_elem_pos) as the current element, with the walk left where it was: its type, or 0
// when the walk failed.
int32_t LoadElementAt(int32_t position);
// Parameter `name` (case-blind) of the current element's list, 0 when the list has none.
float CurrentPar(std::string_view name);
// With the word three before position at 0 or less, every one of count words from position must be
// 0 or more (else status -1); with that word positive the check passes.
void ChkNonNegTab(int32_t position, int32_t count, int32_t &status);

} // namespace qjeng
