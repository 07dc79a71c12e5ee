// The harmonic-balance results file "<work name>.out": WriteHBOut, which the run controller calls
// once per solved point (the first call of an analysis creates the file and writes the static
// description of the circuit, every later call appends one per-point block), and the view of the
// engine's state that the file is written from.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

// A quantity's DC value and its lines 1..H.
struct ResultsSpectrum {
  double dc = 0.0;
  std::vector<std::complex<double>> lines;
};

// An output quantity k >= 2: its descriptor, the harmonic numbers of its definition and its values
// at the point (magnitude and phase for kinds 3 and 5).
struct ResultsOutput {
  std::array<int32_t, 6> descriptor{}; // kind, port 1, line 1, port 2, line 2, unit flag
  std::array<int32_t, 4> harmonics{};  // h1, h1', h2, h2'
  double value = 0.0;
  double magnitude = 0.0;
  double phase = 0.0;
  // Per-output noise: the fourth and fifth arrays' element, the second's per device, the first's.
  double noiseD = 0.0, noiseE = 0.0, noiseA = 0.0;
  std::vector<double> noiseDev;
};

// A swept tone or source: its sweep loop (1..), what it sweeps, whether an RF source (1) or a bias
// source (0), the source's quantity (1 volts, 2 power in milliwatts, 3 power in dBm, 4 amperes),
// the tone or source index, its value at the current step and whether it steps by ratio (1: a
// logarithmic sweep).
struct ResultsSweepEntry {
  int32_t loop = 1;
  int32_t kind = 0; // 1 tone frequency, 2 source
  int32_t sourceFlag = 0;
  int32_t quantity = 0;
  int32_t index = 0;
  double value = 0.0; // at the current step
  int32_t logStep = 0;
};

struct ResultsSourceEntry {
  int32_t port = 0;
  int32_t line = 0;
  std::complex<double> E{};    // volts
  double availablePower = 0.0; // watts
};

struct ResultsPort {
  int32_t physical = 0;
  int32_t kind = 1; // -1: its state is the port voltage; 1: the port current
  std::complex<double> termination{50.0, 0.0};
};

// The package network of a device at one spectral line: A, B, C, D as n x n matrices (row k,
// column j at 3 k + j, 0-based), n the ports the family's routine covers.
struct PackageCoefficients {
  int32_t n = 0;
  std::array<std::complex<double>, 9> A{}, B{}, C{}, D{};
};

struct ResultsDevice {
  int32_t family = 0;
  std::vector<int32_t> voltageStates;       // state numbers of its controlling voltages (S18)
  std::vector<int32_t> currents;            // indices of its currents (S19)
  std::vector<PackageCoefficients> package; // per line 0..H; empty: the identity network
  // The linearised admittance block and its noise block, v x v rows (row-major).
  std::vector<std::complex<double>> yk, ykn;
};

// A registered user-model family: its device family code (25, 26), its element type code and its
// name lists, one integer per character, each name ended by 0.
struct ResultsUdmFamily {
  int32_t family = 0;
  int32_t code = 0;
  std::vector<int32_t> voltageNames;
  std::vector<int32_t> portNames;
};

// A user-defined device element: its first port, first state (its voltages) and first auxiliary
// equation. The list closes with the entry after the last instance.
struct ResultsUdmInstance {
  int32_t firstPort = 0, firstVoltage = 0, firstAux = 0;
};

// A compiled circuit entry's kind word: 200 + its stored size.
inline constexpr int32_t kStoredSizeBase = 200;

// A circuit record of the nonlinear circuit store, as the linearised analysis's description reads it.
struct ResultsCircuit {
  std::vector<int32_t> name; // one integer per character
  bool current = false;
  int32_t ports = 0;
  int32_t sizeWord = 0; // kind word of its compiled entry (200 + its stored size)
  int32_t dataWord = 0;
  std::vector<int32_t> portNodes; // 2 n
  bool elementFound = true;
  std::vector<int32_t> firstNodes, secondNodes; // n each when found
  std::vector<std::vector<int32_t>> devices, devElements;
  struct Bias {
    std::vector<int32_t> name;
    std::array<int32_t, 2> nodes{};
  };
  std::vector<Bias> bias;
  std::vector<std::complex<double>> stored; // m x m rows (row-major), m = sizeWord - 200
  std::vector<double> noise;                // m real values then the correlation rows m-1 .. 1
};

// An optimisation variable as the report shows it: value and bounds in internal units, its display
// unit (4 characters) and the unit's factor.
struct ReportOptVar {
  double value = 0.0, lower = 0.0, upper = 0.0;
  std::string unit;
  float factor = 1.0f;
};

// The circuit's terminals as the port tables read them: the names of the device ports and then of
// the external ports; per external port the bias marker (0: a bias source drives it), its current
// (DC and lines 1..H), the DC power delivered there and its active power at lines 1..H (watts);
// the bias voltages and delivered powers of external ports 1..8 and their total; per RF entry the
// load impedance at its port and line; per RF source whether it is optimised.
struct ReportTerminals {
  std::vector<std::string> portNames;
  int32_t biasCount = 0;
  std::vector<int32_t> biasMarker;
  std::array<double, kMaxBiasSources> biasVoltage{}, biasPower{};
  double biasTotal = 0.0;
  std::vector<ResultsSpectrum> externalI;
  std::vector<double> externalDcPower;
  std::vector<std::vector<double>> portPower;
  std::vector<std::complex<double>> loads;
  std::vector<int32_t> sourceOptimised;
};

// What the text report reads beyond the file's words: the print level, the stop code of the
// minimiser or Newton stage, the objective's evaluation count and value, the harmonic-unknown
// count (positive when the spectral values themselves are optimisation unknowns), the sweep step
// counter, the number of state variables (the leading entries of stateX), the DC part of the
// harmonic-balance error, the optimisation variables' values and, per device port, the currents
// of the linear part (flowing into it) and of the devices.
struct HbReportWords {
  int32_t verbose = 0;
  int32_t stopCode = 0;
  int32_t evaluations = 0;
  double objective = 0.0;
  int32_t harmonicUnknownCount = 0;
  int32_t sweepStep = 0;
  int32_t states = 0;
  double dcError = 0.0;
  std::vector<double> optValues;
  std::vector<ResultsSpectrum> linearI, deviceI;
  // The linearised small-signal analysis flag, the optimisation variables with their bounds and
  // units, and the terminals.
  bool linSsAnalysis = false;
  std::vector<ReportOptVar> optVars;
  ReportTerminals terminals;
};

// Everything one call writes. The writer derives the counts from the tables; the words below the
// tables are the engine's own.
struct HbResultsInput {
  // Solver state of the point.
  int32_t iterations = 0;
  int32_t pointCounter = 0;
  double errorValue = 0.0;
  // Spectrum plan.
  int32_t lines = 0;                          // H
  std::vector<std::array<int32_t, 3>> mixing; // per line 1..H
  std::vector<double> frequencies;            // per line 1..H (hertz)
  double linSsFrequency = 0.0;                // H = 0 with the linearised analysis
  int32_t mixingListSize = 0;
  std::vector<int32_t> linePositions; // per line 1..H
  int32_t planType = 0;
  std::array<int32_t, 3> deviation{};
  // Outputs 2..N (output 1, the harmonic-balance error, has no descriptor) and output 1's value.
  double output1Value = 0.0;
  double output1NoiseD = 0.0, output1NoiseE = 0.0, output1NoiseA = 0.0;
  std::vector<double> output1NoiseDev;
  std::vector<ResultsOutput> outputs;
  // Sources and ports.
  std::vector<ResultsSourceEntry> sourceEntries;
  std::vector<int32_t> sourceFirst; // per source, its first entry (1-based)
  std::vector<int32_t> dcPorts;     // ports with a DC source
  std::vector<double> dcValues;     // their DC values
  std::vector<ResultsPort> ports;   // circuit ports, then element-source ports
  int32_t circuitPortCount = 0;
  int32_t elementSourceCount = 0;
  int32_t excitedPorts = 0;
  // Sweep.
  std::vector<ResultsSweepEntry> sweep;
  int32_t sweepLoopCount = 0;
  // Devices, user models, states.
  std::vector<ResultsDevice> devices;
  int32_t registeredUdms = 0;
  std::vector<ResultsUdmFamily> udmFamilies;
  std::vector<ResultsUdmInstance> udmInstances; // with the closing entry after the last instance
  std::vector<ResultsSpectrum> stateX;          // stateCount + portCount
  std::vector<ResultsSpectrum> terminalT;       // stateCount
  std::vector<ResultsSpectrum> devicePortV;
  std::vector<ResultsSpectrum> aux;
  std::vector<std::string> stateNames; // stateCount + portCount, in the file's order
  bool packageConversion = false;
  // Unknown counts and words of the set-up.
  int32_t paramUnknownCount = 0, sourceUnknownCount = 0, portUnknownCount = 0;
  // The optimisation variables' values at the point, in the path's slot order (plain values as
  // (value, 0), optimised source levels as phasors); paramUnknownCount of them go to the file.
  std::vector<std::complex<double>> optVarValues;
  int32_t maxPortNodes = 0;
  bool circuitUpdate = false;
  // Analysis flags.
  bool optim = false, osc = false, oscDesign = false, noise = false, ssMixer = false, linSs = false,
       stability = false;
  // Names and the linearised analysis's description.
  std::vector<int32_t> circuitName;
  std::vector<std::vector<int32_t>> nameList;
  float tAmbient = 298.0f;
  int32_t tAmbientStatus = 0;
  std::vector<ResultsCircuit> circuits;
  HbReportWords report;
};

// Where WriteHBOut takes its view from: the engine's blocks unless a source is set (the fixture
// kit and the scripted library set one). nullptr restores the engine's blocks.
using HbResultsSource = void (*)(HbResultsInput &in);
void SetHbResultsSource(HbResultsSource source);
// What the report side asks of the harmonic-balance solver and control: a fresh evaluation of the
// error norms (mode 0: every output; status 0 or the failure's), the optimisation variables' values
// and an RF source's kind, port and harmonic indices. An operation left unbound is the engine's own
// (HbErrNorm, HbSolVar, GetSrcTab); tests and the fixture kit bind their own.
struct HbReportOps {
  void (*errNorm)(int32_t mode, int32_t &status) = nullptr;
  void (*optValues)(std::vector<double> &values) = nullptr;
  void (*srcTab)(int32_t source, int32_t &kind, int32_t &port, LineIndices &k) = nullptr;
};
void BindHbReportOps(const HbReportOps &ops);
const HbReportOps &hbReportOps();

// The view over the engine's blocks.
void GatherHbResults(HbResultsInput &in);
// The view in force: the source's when one is set, else the engine's blocks.
void HbResultsView(HbResultsInput &in);

// WriteHBOut, which the run controller calls, is declared in its seam (run_services.h).

// The voltage (current false) or the current of external port j (1-based) as P6 and P8 write it:
// from its state, its termination, its DC source and its source entries.
ResultsSpectrum PortVoltageOrCurrent(const HbResultsInput &in, int32_t j, bool current);

// The path the file is written to: the work name with "out", beside the circuit.
std::string ResultsFilePath();

// Writes the static part of the results file (the first call of an analysis) or one per-point
// block. portMatrix and portNoiseMatrix are stacks of square column-major matrices with leading
// dimensions portLd and noiseLd; vector1 and vector2 the two real vectors of the adjacent-channel
// records. failed: 0, or 1 (the file could not be written; a count beyond its table; an invalid
// "tambient"), or -1 (a circuit element of the description was not found): the first non-zero
// value of the call.
void WriteHBOut(std::span<const std::complex<double>> portMatrix, int32_t portLd,
                std::span<const std::complex<double>> portNoiseMatrix, int32_t noiseLd,
                std::span<const double> vector1, std::span<const double> vector2, int32_t &failed);

} // namespace qjeng
