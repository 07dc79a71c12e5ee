// The elaboration of a read circuit before a harmonic-balance run: the device scan, the terminal
// pairs at which the nonlinear devices, circuit ports and bias elements meet the linear network,
// the size limits, the port names and the set-up steps of the harmonic-balance control in their
// fixed order. The first call after a read does the whole work; later calls of the same run repeat
// only the steps that depend on option and source values.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

inline constexpr int32_t kMaxNlDevicesInRun = 4; // devices (and, apart, probes) of a circuit
inline constexpr int32_t kMaxNlUnknowns = 10;
inline constexpr int32_t kMaxDevicePorts = 10;
inline constexpr int32_t kMaxOuterPorts = 8;
inline constexpr int32_t kMaxPortPairs = 23;
inline constexpr int32_t kMaxAllPorts = 18;
inline constexpr int32_t kStatusStopped = 1501;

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

// The set-up steps that the elaboration runs, in this order, named for what the elaboration wants
// done: the harmonic-balance set-up stands above this floor and the engine's initialisation binds
// its routines; replaceable as a whole, ResetSetupSteps returns to the binding.
using SetupStep = void (*)(int32_t &status);
struct SetupSteps {
  SetupStep checkAnalysisOptions; // the analysis flags, orders, tones and spectrum of the run
  SetupStep readIterationOptions; // the solvers' iteration options (full set-up only)
  SetupStep assignUnknowns;       // the states of the devices and their links to the ports
  SetupStep terminatePorts;       // the port terminations
  SetupStep placeSources;         // the sources on their spectral lines
  SetupStep buildOutputTables;    // the outputs, goals and sweep entries
  SetupStep planSampling;         // the transform lengths and the sampling plan
  SetupStep setStartState;        // the start state of every state (full set-up only)
  SetupStep clearRunCounts;       // the run's solve and pass counts (full set-up only)
  SetupStep orderSweepDimensions; // the swept tones and sources in their order (full set-up only)
  void (*circuitName)(std::span<char, 80> text);
};
SetupSteps &setupSteps();
void BindSetupSteps(const SetupSteps &steps);
void ResetSetupSteps();

// status 0 on success, 1501 when a step was stopped by the host, -1 for every other failure.
void CktSetup(int32_t &status);
void ScanNlDevices(int32_t &status);
// Registers a device (family 0 for a dev element) with its unknowns and ports and appends its
// branch pairs from nodes.
void AddDevBranches(int32_t family, int32_t unknowns, int32_t ports, int32_t branches,
                    std::span<const int32_t> nodes, int32_t &status);
void NameNlPorts();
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
