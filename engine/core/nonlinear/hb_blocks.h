// The shared blocks of a harmonic-balance run: the control words, the elaboration's sizes, the
// port names and terminations, the spectrum and state words, the sweep table and solution path,
// the source tables, the analysis flags, and what the reports read of the solver, the oscillator
// search and the stability analysis. The harmonic-balance set-up, control and solver fill them.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "engine/core/options/control_options.h"

namespace qjeng {

// The harmonic-balance control block: its words in their fixed order (the number after each), all
// 0 at load. The analysis flags among them (20 OptByEntry, 21 OPTIMFLAG, 28 OSCFLAG, 32 OSCDESIGN,
// 33 NOISEFLAG, 35 SSMIXER, 39 LinSSAna, 44 Stability, 47 NyqPlot) are AnalysisFlags' words, word 30
// (OscSearchOn) is AnalysisFlags::freqSearch, word 34 (DcAnnotPass) AnalysisFlags::dcAnnotation
// and word 41 (the oscillator search failed) OscSearchState::searchFailed. Logical words hold -1 for
// true and 0 for false and are read by bit 0 (IsOn). Their meanings belong to the steps that write
// them; the set-up resets the per-run words.
struct HbCtl {
  int32_t solverMode = 0;       // 1: mode of the error evaluation
  int32_t solverMode2 = 0;      // 3: its second mode word
  int32_t IMD = 0;              // 4: analysis type code (10, 15, 21, 22, 26, 27, 31, 32, 36, 37)
  int32_t istart = 0;           // 6: option "istart" (no reader)
  int32_t istop = 0;            // 7: option "istop"
  int32_t verbosity = 0;        // 9: option "verbose", 0..7
  int32_t solverWord = 0;       // 10: set by the point solve, read by the objective
  int32_t tones = 1;            // 11: NTD, the number of tones
  int32_t gatherWord = 0;       // 12: state gather
  int32_t scatterWord = 0;      // 13: state scatter
  int32_t deviceSetup = 0;      // 14: set by the elaboration and the unknowns' set-up
  int32_t sourceWord = 0;       // 15: set by the sources and the small-signal analyses
  int32_t newtonChoice = 0;     // 16: option "newton", 1 with OSCFLAG or Stability
  int32_t elaborationWord = 0;  // 17: set by the elaboration, read by the unknowns' set-up
  int32_t newtonChoiceRun = 0;  // 18: the run controller's copy of word 16
  int32_t bipolarOpPoint = 0;   // 19: bipolar operating-point outputs (never set)
  int32_t resultsEachPoint = 0; // 22: write the results file at each point
  int32_t reportEachPoint = 0;  // 23: the path-report switch: the solution path report follows each point
  int32_t pointState = 0;       // 25: point state of the run controller
  int32_t dcAnnotWord = 0;      // 26: DC annotation
  int32_t gradientWord = 0;     // 27: read by the harmonic-balance gradient
  int32_t PrevSolOn = 0;        // 29: the previous solution was loaded
  int32_t oscWord = 0;          // 31: oscillator search and run controller
  int32_t oscWord2 = 0;         // 36: oscillator search and run controller
  int32_t newtonWord = 0;       // 37: Newton drivers and run controller
  int32_t foldedParams = 0;     // 38: bipolar extrinsic parameters folded
  int32_t bipolarPresent = 0;   // logical: a fold or restore met a bipolar device
  int32_t bipolarFold = 0;      // logical: the bipolar-fold switch (fold once the point is solved)
  int32_t errorEvalWord = 0;    // 40: cleared by the set-up
  int32_t linearisedWord = 0;   // 42: read by the subnetwork reduction and the port noise
  int32_t optimiserWord = 0;    // 43: written by the gradient optimiser
  int32_t newtonWord2 = 0;      // 45: read by the Newton drivers
  int32_t linearisedWord2 = 0;  // 46: read by the subnetwork reduction
  int32_t newtonWord3 = 0;      // 48: set by the Newton drivers and the run controller
  int32_t modulationOutput = 0; // 49: modulation outputs (never set)
  int32_t runWord = 0;          // 50: cleared around runs by the drivers (ClrRunWord); no reader
  int32_t sweepBookkeeping = 0; // 51: sweep bookkeeping of the run controller
  int32_t AnaDer = 0;           // logical: analytic derivatives (option "anader"), set by the set-up

  // Further words of the harmonic-balance runs.
  int32_t stateWord = 0;  // reset by each tuning run
  int32_t elabArrays = 0; // logical: the elaboration arrays are sized by the set-up itself
  // Logical: the linear-calculation mode word LINCALC consults; the linearised analysis clears it
  // for its own LINCALC call and sets it (true) afterwards.
  int32_t linCalcMode = 0;
  // Both set when an optimisation changed variables of a nonlinear circuit: the run sequence then
  // offers to save them.
  int32_t varsChanged = 0;
  int32_t varsChangedNl = 0;
  // The state at which an oscillation is referenced (0: none chosen).
  int32_t oscReference = 0;
};
HbCtl &hbCtl();

// The sizes of the elaboration work arrays and the marker word that the elaboration sets.
struct HbDims {
  int32_t n = 0, m = 0, r = 0;
  int32_t marker = 0;
  // The harmonic-balance problem the set-up sizes: the device ports of the linear subnetwork
  // (at most 10), its external ports (circuit ports then bias ports, at most 8), the order of the
  // noise-correlation matrices (the port count when the noise or linearised analysis asks for
  // them, else 1), the states (at most 10) and the first state of the user-defined device
  // elements (one past the device states); then the counts of the unknown vector.
  int32_t devicePorts = 0;
  int32_t externalPorts = 0;
  int32_t noisePorts = 1;
  int32_t states = 0;
  int32_t firstExtraState = 0;
  int32_t NStateUnknowns = 0; // states x (2H + 1)
  int32_t NUnknowns = 0;      // the whole vector
  int32_t NActive = 0;        // its leading part the minimiser varies
  int32_t NOptVar = 0;        // optimisation variables after the state part
  int32_t NExtraVar = 0;
  int32_t NewtonRetries = 0; // the Newton drivers' retry counter; cleared before a run
  // The work arrays of a run, as the array sizing derives them: the real unknowns N ((2H + 1) x
  // states) and the copy the store sizes its vectors by; the lines of the work arrays; the packed
  // matrix; the two Jacobian stores A (dimension, count) and B (dimension, lines, count); the noise
  // block (dimension, lines); the mixer samples 2 NH + 1 and four times that, the devices (built-in
  // and user-defined), the port-by-sample count and the noise multiplier (6 for an oscillator);
  // the modulation factor (1 with a modulated source, else 2).
  int32_t N = 0;
  int32_t NCopy = 0;
  int32_t Hl = 0;
  int32_t packedLength = 1;
  int32_t aDim = 1, aCount = 1;
  int32_t bDim = 1, bLines = 1, bCount = 1;
  int32_t noiseDim = 1, noiseLines = 1;
  int32_t mixSamples = 1, mixSamples4 = 1, deviceCount = 1, portBySample = 1, noiseMultiplier = 1;
  int32_t modulation = 2;
  // The minimiser's sizes: the sample count M and the Krylov dimension K its caller sets, then what
  // CntStVar derives from them: the states s and derivative entries e of the devices, M/2, e (M + 1),
  // s^2 (4H + 1) + 1 and (N + 3)(K + 2) + K(K + 1)/2. A size past the 32-bit range is held as the
  // largest one, which no allocation grants.
  int32_t samples = 0, krylov = 0;
  int32_t devStates = 0, devEntries = 0;
  int32_t halfSamples = 0, entryWork = 0, stateWork = 0, krylovWork = 0;
};
HbDims &hbDims();
// The optimisation variables a point of the solution path records as plain values: the unknowns
// after the state when the solve carries them (NOptVar), else the circuit-parameter variables
// (nonlinear code 0) that the optimisers place into the circuit.
int32_t PlainOptVars();

// The directory code of the goals record the NOPT block writes (none: the file has no NOPT block).
inline constexpr int32_t kRecGoals = 2400;

// The names of the harmonic-balance ports: the device ports first, then the circuit ports and the
// bias ports; each blank-padded.
inline constexpr int32_t kMaxHbPorts = 20;
inline constexpr int32_t kPortNameChars = 80;
using PortName = std::array<char, kPortNameChars>;
std::array<PortName, kMaxHbPorts> &portNames();

// The large-signal sources by outer port (1..NP, entry p - 1; the first NT carry terminations):
// the termination, an impedance at a voltage-source port and an admittance at a current-source port
// (flag -1); the port's source kind; its source state (-1 no source, 0 a DC-line source or an RF
// source being entered, above 0 the RF spectral entries at the port); its DC value and whether that
// value is an optimisation variable (logical).
inline constexpr int32_t kCurrentSourcePort = -1;
inline constexpr int32_t kVoltageSourcePort = 1;
inline constexpr int32_t kNoSourceState = -1;
struct HbPortTerm {
  std::complex<double> value{50.0, 0.0};
  int32_t flag = 0; // -1 current source, 1 voltage or power source, 0 none
  int32_t state = kNoSourceState;
  double dc = 0.0;
  int32_t dcOptimised = 0;
  // A source drives the port.
  bool driven() const { return state >= 0; }
};
using SourcePortTab = std::array<HbPortTerm, kMaxHbPorts>;
SourcePortTab &hbPorts();

// What the parasitic stamping reads beside the port terminations: the LO port of the nonlinear
// circuit (0: none), which the source set-up keeps, and the number of entries the circuit
// elaboration wrote into the device-port pair list for the devices (its device-port count, the sum
// of NV over the built-in devices, is HbDims::devicePorts). Both 0 until their writers fill them.
struct NlPortWords {
  int32_t loPort = 0;
  int32_t elabEntries = 0;
};
NlPortWords &nlPortWords();

// The spectrum plan of a harmonic-balance run: the line table (line 0 is DC), the mixing rows of
// the Jacobian grid, the sideband set of single-tone noise and small-signal mixer runs and the
// tone words. `lines` (H) and `solverStatus` are also what the numerical library's band solver
// reads. The spectrum plan (engine/hb/setup/tone_lines.h) is its writer.
inline constexpr int32_t kMaxSpectralLines = 31;
// The least orders of a plan: a one-tone plan's harmonics (0: DC alone), a mixer's harmonics and
// sidebands, and the intermodulation order of a two-tone plan.
inline constexpr int32_t kMinHarmonics = 0;
inline constexpr int32_t kMinMixerOrder = 1;
inline constexpr int32_t kMinImdOrder = 2;
// The tones a FREQ block may number (the third is refused as not available).
inline constexpr int32_t kMaxTones = 3;
inline constexpr int32_t kMaxMixRows = 240;
inline constexpr int32_t kMaxSidebands = 21;
using LineIndices = std::array<int32_t, 3>; // harmonic indices (k1, k2, k3) of a mixing product
struct HbSpectrum {
  int32_t lines = 0;        // spectral-line count H: lines 0 .. H
  int32_t solverStatus = 0; // 2 or more: the band solver couples D and E
  int32_t pointIndex = 0;   // analysis point the set-up prepares (halved with half-points)
  // K1, K2, K3 of each line: harmonics[i] = (K1[i], K2[i], K3[i]).
  std::array<LineIndices, kMaxSpectralLines + 1> harmonics{};
  std::array<double, kMaxSpectralLines + 1> LineFreq{};   // hertz; LineFreq[0] = 0 (DC)
  std::array<int32_t, kMaxSpectralLines + 1> LineMap{};   // the distinct line a line coincides with
  std::array<int32_t, kMaxSpectralLines + 1> SortOrder{}; // lines by ascending frequency
  std::array<LineIndices, kMaxSpectralLines + 1> saved{}; // SavedK1..3: the previous line table
  int32_t DistinctCount = 0; // H2: lines 0 .. H2 are distinct, H2 + 1 .. H duplicates
  int32_t ReportCount = 0;   // lines the reports use; -1 while the circuit file is read
  int32_t PointCount = 0;    // 1 at the first analysis point of a run
  double FreqTol = 0.0;      // hertz: two line frequencies closer than this are one line
  // Angular frequency of line i (0 .. H), then of the mixing rows H + 1 .. MixRowCount.
  std::array<double, kMaxMixRows + 1> LineOmega{};
  std::array<int32_t, kMaxMixRows + 1> MixK1{}, MixK2{}, MixK3{};
  int32_t MixRowCount = 0;
  // Sidebands fc, fc -/+ k f1 of the single-tone noise and small-signal mixer set (SideFreq[0] is
  // the carrier fc); SidebandOff set: the plain harmonic set even in those runs.
  std::array<double, kMaxSidebands + 1> SideFreq{};
  std::array<double, kMaxSidebands + 1> SideOmega{};
  int32_t SidebandOff = 0;
  // Per tone (0..2 for tones 1..3): stored as a deviation from f1 (logical); the oscillator's
  // search range (start, end) of f1.
  std::array<int32_t, 3> DevTone{};
  std::array<double, 2> OscRange{};
};
HbSpectrum &hbSpectrum();
// The spectrum's lines above DC as the blocks hold them (0 .. kMaxSpectralLines).
int32_t HbLineCount();
// A work size from a product held in 64 bits: beyond the 32-bit range it is the largest one.
int32_t HbWorkSize(int64_t v);

// The words of a stability sweep (the run start clears them, the stability sweep sets them; the
// switched quantities themselves are SwitchedContinuation's, CALDET is AnalysisFlags::stabilitySolve
// and DET HbState::jacDet). Per path row 0 .. 1001 whether it was calculated switched; the sweep
// is stepped by XSTEP (stepMode, logical) instead of its value list; XSTEP a difference (linear
// steps) or a ratio (ratio steps); the parameter's step kept while switched; the limit of the
// swept quantity while switched (the stop value in the Nyquist variant); the window the parameter
// may take while switched; the probe's change between the last two accepted points (DSVSW) and
// the one before; the probe value of the last accepted point and where the switch happened
// (PSWTCH); sweep entry 1 and the reduced line count kept while switched.
inline constexpr double kOpenWindow = 1e300;
// Points of a solution path (rows 1 .. 1001; row 0 holds the start values).
inline constexpr int32_t kMaxPathPoints = 1001;
inline constexpr int32_t kMaxPathRows = kMaxPathPoints + 1;
struct StabilityWords {
  std::array<int32_t, kMaxPathRows> switched{};
  int32_t stepMode = 0;
  double XSTEP = 0.0;
  double savedStep = 0.0;
  double XLIM = 0.0;
  double windowLow = -kOpenWindow, windowHigh = kOpenWindow;
  double DSVSW = 0.0, DSVSWPrev = 0.0;
  double probeValue = 0.0;
  double PSWTCH = 0.0;
  int32_t savedKind = 0, savedRfSource = 0, savedForm = 0, savedIndex = 0, savedSpacing = 0;
  int32_t savedK = 0;
  // The determinant of the point before (mantissa, power of ten); the direction of the last
  // parameter steps (+1, -1, 0 until known); the step of the last determinant sign change (0:
  // none); the turning points: the steps at which the direction reversed.
  std::array<double, 2> prevDet{1.0, 0.0};
  int32_t direction = 0;
  int32_t signChangeStep = 0;
  int32_t turnCount = 0;
  std::array<int32_t, kMaxPathRows> turns{};
  // The Nyquist variant: phase and magnitude of the monitored value at the last accepted point,
  // the phase change and the one before, the accepted-step counter, the accumulated phase change
  // in units of pi (TPHDEL) and the sweep value of the point (FSWEEP, in units of f1 in a mixer).
  double prevPhase = 0.0, prevMagnitude = 0.0;
  double phaseChange = 0.0, prevPhaseChange = 0.0;
  int32_t accepted = 0;
  double TPHDEL = 0.0;
  double FSWEEP = 0.0;
};

// The harmonic-balance state; bit 0 of its first word asks the band solver to reuse its factors.
// The tone frequencies, the number of solution points stored and the sweep step counter are read by
// the step reports.
struct HbState {
  int32_t word0 = 0;
  std::array<double, 3> toneFreq{}; // f1, f2, f3 in hertz
  int32_t storedPoints = 0;
  int32_t sweepStep = 0;
  // The harmonic orders of the plan: harmonics of one tone, the intermodulation order, the
  // harmonics of tone 1 and the sidebands of tone 2 in a mixer plan, the reduction order of a
  // multi-tone line set (100 = the full set).
  int32_t NH = 0, MAXOR = 0, NO = 0, NB = 0, SpecReduce = 0;
  int32_t NLGCOUNT = 0; // points solved by the run controller
  // Run words the solver reads (logical words: bit 0). The DC line and the DC matrix of the linear
  // subnetwork are wanted; the DC start runs; the current-source classes of the linear subnetwork
  // hold until the source set-up clears this word (positive: frozen); the unknown layout is
  // refreshed at every point; the point's results (and node-voltage probes) are recorded.
  int32_t dcLine = 0;
  int32_t dcMatrix = 0;
  int32_t dcStart = 0;
  int32_t classFrozen = 0;
  int32_t forceRefresh = 0;
  int32_t writeResults = 0;
  // The pass's coupling width may come from the spectrum plan's order words: the reduced-start
  // request (cleared once a width was chosen from it) and the tone-order word; the source table is
  // in its spread form (its groups answer GetSrcGroup). Nothing in the set-up sets them yet.
  int32_t reducedStart = 0;
  int32_t toneOrder = 0;
  int32_t spreadSources = 0;

  // The words of the nonlinear run entry and its wrapper.
  int32_t pointCounter = 0;     // calculations since the analysis options were read (1 at the first)
  int32_t iterationCounter = 0; // the minimiser's iterations; cleared by each harmonic-balance run
  double runTime = 0.0;         // seconds spent in harmonic-balance runs, summed over runs
  int32_t sweepWarning = 0;     // logical: a sweep point after the second failed (run controller)
  int32_t lmSolverState = 1;    // cleared while the least-squares optimiser runs, 1 otherwise

  // The solvers' iteration options (GetIterOpts): iteration limit, the Newton and minimiser
  // parameters q and pth, the minimum quasi-Newton iterations, the Newton step factor, the
  // quasi-Newton limit, the print step, the iteration counts nitc and nith and the diagonal order
  // of the Jacobian (-1: the diagonal only).
  int32_t maxIter = 0;
  double q = 0.0;
  double pth = 0.0;
  int32_t itqmin = 0;
  double cfnewt = 0.0;
  double qnmax = 0.0;
  int32_t printStep = 0;
  int32_t nitc = 0;
  int32_t nith = 0;
  int32_t DiagOrder = 0;
  // The normalising impedance (option "rnorm") and its inverse; the print level ("iprint").
  double RNorm = 50.0;
  double RNormInv = 0.02;
  int32_t printLevel = 0;
  int32_t secondPointWord = 0; // set to 1 with PointCount at the start of a run
  // The run controller's verdict of the last calculation (logical): it failed; it jumped too far.
  int32_t pointFailed = 0;
  int32_t pointTooFar = 0;
  // Logical: the failed calculation is made once more from the run's start state (its step is not
  // halved).
  int32_t retryFromStart = 0;
  // The stop code of the minimiser or Newton stage (1..4 and 11..14 a reason, 5 and 13 a
  // keystroke) and the harmonic-unknown count of the solve (positive when the spectral values
  // themselves are optimisation unknowns); the minimisers and the Newton drivers set them.
  int32_t stopCode = 0;
  int32_t harmonicUnknowns = 0;
  // The number of the sweep entry that stopped the sweep (run controller).
  int32_t stopParameter = 0;
  // The minimisers' run words: the state-variable table is printed at each iteration; the point's
  // results go to the results file (no iteration prints); the point starts afresh (cleared by the
  // Newton stages); the time samples are to be planned again; the coupling was reset by a damping
  // search; the seconds spent in iteration prints; the Newton damping factor (lambda), which the
  // error evaluation's report reads beside the Jacobian-reuse bit (bit 0 of word0).
  int32_t printState = 0;
  int32_t resultsFile = 0;
  int32_t freshStart = 0;
  int32_t resample = 0;
  int32_t couplingReset = 0;
  double reportTime = 0.0;
  double lambda = 1.0;
  // Logical: the analysis wants messages from the Newton stages (off: a singular Jacobian fails
  // silently with status -101).
  int32_t solverMessages = -1;

  // The run controller's words (step is sweepStep, FAIL and FAR are pointFailed and pointTooFar,
  // PointCount is HbSpectrum's): runs since the counters were cleared; the calculation attempt
  // (the frequency-point index in probe-linear mode); halvings of the step towards the present
  // target and their largest allowed number; targets given up; the large-signal solution is to be
  // recomputed (logical); the next accepted point starts a sweep line (logical); the warm-start
  // flag (1: from the latest accepted solution, 0: from slot 1); the failed target lay at or beyond
  // the sweep's end (logical); the point's verdict code and the run's termination code (above 100).
  int32_t runCounter = 0;
  int32_t IPCALC = 0;
  int32_t halvings = 0;
  int32_t NHMAX = 2;
  int32_t skippedPoints = 0;
  int32_t solveLS = 0;
  int32_t restart = 0;
  int32_t warmStart = 1;
  int32_t sweepEnd = 0;
  int32_t code = 0;
  int32_t termination = 0;
  // Per run: a tone frequency or a bias value moved since the last point (logical); the mixer's
  // LO pre-solve is to run at the first calculation, the LO was pre-solved for this solve
  // (logical; the single-tone switch while it runs is RfEntryBook's); the optimiser asks for its
  // goal table to be rebuilt (cleared by the run controller); the noise analysis is an
  // oscillator's (logical); the per-tone state norms of the run's first point.
  int32_t ToneChanged = 0;
  int32_t BiasChanged = 0;
  int32_t mixPreSolve = 0;
  int32_t loPreSolved = 0;
  int32_t LmGoalRebuild = 0;
  int32_t oscNoise = 0;
  std::array<double, 3> toneNorms{};
  // What the run controller tells the point solve (logical words): this is the first calculation
  // of the run; retry with the other Newton choice; the linear subnetwork is to be printed at this
  // point. Whether the Newton stage may reuse what it prepared is bit 0 of word0.
  int32_t firstCalculation = 0;
  int32_t solverRetry = 0;
  int32_t printRequest = 0;
  // f1 saved with each state slot (oscillator analyses, whose f1 is an unknown).
  std::array<double, 2> FoscSlots{};
  // The stability run's measures of the Newton Jacobian: the reciprocal condition estimate of its
  // later points, and the determinant at the solution as mantissa and power of ten.
  double jacRcond = 1.0;
  std::array<double, 2> jacDet{1.0, 0.0};
  // The complex value the linearised analysis leaves after each point of a Nyquist stability
  // sweep, and the stability sweep's own words.
  std::complex<double> nyquistValue{};
  StabilityWords stab{};
};
HbState &hbState();
// The Newton stage may no longer reuse the Jacobian it factored last (bit 0 of word0): the run
// controller's word for a new run, a changed tone and a calculation that failed.
inline void ClearJacobianReuse(HbState &s) { s.word0 &= ~1; }

// The transform-length exponents of the tones (options xsamp, ysamp, zsamp; NotSetMarker when not
// given, 2 once the sampling plan used it).
struct HbSampOpt {
  static constexpr int32_t kNotSet = static_cast<int32_t>(NotSetMarker);
  std::array<int32_t, 3> exponent{kNotSet, kNotSet, kNotSet};
};
HbSampOpt &hbSampOpt();

// The sampling plan: residual transform lengths per tone and their product, the Jacobian lengths
// (the length of every sampled waveform), the Jacobian orders and the reduced-order words. The
// sampling plan (engine/hb/setup/sampling_plan.h) is its writer.
struct HbSampl {
  int32_t NP1 = 1, NP2 = 1, NP3 = 1, NP = 1;
  int32_t NPJ1 = 1, NPJ2 = 1, NPJ3 = 1, NPJ = 1;
  int32_t NHJ = 0, NOJ = 0, NBJ = 0, MAXORJ = 0;
  int32_t ReducedH = 0;    // Hr, the reduced harmonic order of the Jacobian
  int32_t UseReduced = 0;  // logical
  int32_t ReducedMode = 0; // 2 when UseReduced, else 0
  int32_t SampleExtra = 0; // the largest extra doubling exponent since SamplePlan
  int32_t multiToneNoise = 0;
  // The per-port words of the noise and small-signal mixer runs (one per harmonic-balance port).
  static constexpr int32_t kPortWords = 18;
  std::array<int32_t, kPortWords> portWord{};
  // Per model family f (entry f - 1): the family's analytic derivatives are used (logical).
  std::vector<int32_t> familyAnaDer;
  int32_t UnknownCount = 0; // real unknowns: per state 2H + 1 (1 when H = 0)
  // Two progress counters of the solve; cleared before a run.
  int32_t solveCount = 0;
  int32_t passCount = 0;
};
HbSampl &hbSampl();

// The sweep table: at most 6 entries, each a tone frequency (kind 1) or a source (kind 2); a
// source is a bias source (rfSource 0) or an RF source, given in one of four forms (1 volt, 2
// watt, 3 dBm, 4 ampere) and selected by its index (bias-source or RF source number). With the
// estimated-steps flag set the run controller's estimate is the expected number of points.
inline constexpr int32_t kMaxSweepEntries = 6;
// Kinds of a sweep entry: a tone frequency, a source level, the probe amplitude of a stability sweep.
inline constexpr int32_t kToneEntry = 1;
inline constexpr int32_t kSourceEntry = 2;
inline constexpr int32_t kProbeEntry = 4;
// Each entry also holds its step index, the position and length of its value list in the compiled
// circuit, its sweep dimension (1 or 2), its spacing (1 difference steps, 2 ratio steps, 0 a list),
// its first and last value and a word of the run controller. At most 3 tone entries.
inline constexpr int32_t kMaxToneSweeps = 3;
inline constexpr int32_t kSpacingLinear = 1;
inline constexpr int32_t kSpacingRatio = 2;
struct SwpEntry {
  int32_t kind = 0;
  int32_t rfSource = 0;
  int32_t form = 0;
  int32_t index = 0;
  int32_t step = 0;
  int32_t position = 0;
  int32_t points = 0;
  int32_t dimension = 0;
  int32_t spacing = 0;
  double start = 0.0, stop = 0.0;
  int32_t runWord = 0;
  int32_t loop = 0; // the sweep loop the entry steps with (1..); 0 until the sweep set-up numbers it
};
struct SwpTab {
  int32_t count = 0;
  std::array<SwpEntry, kMaxSweepEntries> entries{};
  int32_t estimate = 0;
  int32_t estimatedSteps = 0;
  int32_t toneCount = 0;   // entries of kind 1
  int32_t sourceCount = 0; // entries of kind 2
  int32_t dimensions = 0;  // 0..2 (OrderSources)
  int32_t runCount = 0;    // the run controller's count
  int32_t restart = 0;     // logical: option "hreset" (the path restarts at each point)
};
SwpTab &swpTab();

// The solution path: the value of each sweep entry at each stored point p = 1 .. kMaxPathPoints.
// Output quantities of a run (output 1 the harmonic-balance error).
inline constexpr int32_t kMaxOutputs = 6;
// Beside them the entry values at the start of the run (row 0), and per row 0 .. 1001 the values of
// the optimisation variables followed by the amplitudes of the optimised source levels.
inline constexpr int32_t kMaxPathOptVars = 4;
struct PathStore {
  using Row = std::array<double, kMaxSweepEntries>;
  std::array<Row, kMaxPathPoints> value{};
  Row start{};
  std::array<std::array<std::complex<double>, kMaxPathOptVars>, kMaxPathPoints + 1> optVars{};
  // Per stored point the value of every output (output 1 the harmonic-balance error in amperes)
  // and, for outputs 2.. with a large-signal coefficient, its magnitude and phase in degrees.
  using OutputRow = std::array<double, kMaxOutputs>;
  std::array<OutputRow, kMaxPathPoints> outputs{}, magnitude{}, phase{};
  // Per row 0 .. 1001 the state norm of the point (row 0 unused).
  std::array<double, kMaxPathPoints + 1> norm{};
  // Entry j (1-based) at point p; callers check both ranges first.
  double at(int32_t p, int32_t j) const {
    return value[static_cast<size_t>(p - 1)][static_cast<size_t>(j - 1)];
  }
  static bool HasRow(int32_t r) { return r >= 0 && r <= kMaxPathPoints; }
  // Row r (0 the start values, 1 .. 1001 the points); callers keep r in range (HasRow).
  Row &row(int32_t r) { return r == 0 ? start : value[static_cast<size_t>(r - 1)]; }
};
PathStore &pathStore();

// The DC-line sources (at most 8) in the order they were entered: the port each drives. Their DC
// values are held at the ports (hbPorts()).
inline constexpr int32_t kMaxBiasSources = 8;
struct BiasSourceTable {
  int32_t count = 0;
  std::array<int32_t, kMaxBiasSources> port{};
};
BiasSourceTable &biasSourceTable();
// The DC value of DC-line source s (0-based), at its port; a scratch value for a source whose port
// lies outside the port table.
double &BiasSourceValue(int32_t s);

// The RF sources in the order they were entered: per source its first spectral entry (1-based, 0
// until entered; the spectral entries with their ports and lines are rfSourceValues(),
// hb_outputs.h), whether its level is an optimisation variable (logical) and then the level's
// lower and upper limit (as amplitudes for a level in watts or dBm); the port of the latest.
struct RfSourceTable {
  std::vector<int32_t> sourceFirst;
  std::vector<int32_t> optimised;
  std::vector<std::array<double, 2>> limits;
  int32_t lastPort = 0;
};
RfSourceTable &rfSourceTable();

// Analysis flags as logical words: true is -1 (all bits set); readers test bit 0.
// The nonlinear run entry sets nine of them from the analysis kind (OPTIMFLAG, OptByEntry, OSCFLAG,
// OSCDESIGN, NOISEFLAG, SSMIXER, LinSSAna, Stability, DCTRACK); the option validation derives NyqPlot.
struct AnalysisFlags {
  int32_t OPTIMFLAG = 0;
  int32_t OptByEntry = 0; // optimisation asked for by the run entry: the values go back into the circuit
  int32_t OSCFLAG = 0;
  int32_t OSCDESIGN = 0;
  int32_t freqSearch = 0; // the oscillation frequency is being searched
  int32_t NOISEFLAG = 0;
  int32_t SSMIXER = 0;
  int32_t LinSSAna = 0;
  int32_t Stability = 0;
  int32_t stabilitySolve = 0; // the stability run wants the Newton Jacobian's determinant at the solution
  int32_t DCTRACK = 0;        // the DC-tracking variant of the stability analysis
  int32_t NyqPlot = 0;        // (LinSSAna or SSMIXER) and Stability
  int32_t dcAnnotation = 0;   // the DC operating-point pass for the host's annotation
  int32_t sourceHold = 0;     // source values are not to be reported
  int32_t pathPrint = 0;
  // The large-signal solve itself (not the linearised or noise analysis around it): the port
  // terminations then carry the ambient temperature.
  int32_t largeSignal = 0;
  // Read by the device evaluation.
  int32_t DeviceDerivMode = 0; // derivatives wanted (Newton, linearised analysis, all-device pass)
  int32_t devNoisePass = 0;    // noise evaluation of the current device
  int32_t keepFlag = 0;        // keep the bipolar average per device (linearised analysis)
  // The devices are linearised about the solved state (the linearised small-signal analysis): their
  // charges count in the derivatives although the solved plan may hold DC alone.
  int32_t linearisedEval = 0;
  int32_t DcPreMode = 0;      // the DC pre-analysis solves: evaluators store their DC point in DevEval
  int32_t NoiseSrcFlag = 0;   // the noise analysis asks for the noise reference (normalised) current
  int32_t RbbAverage = 0;     // the bipolar evaluator averages its base resistance over the samples
  int32_t pointFlag = 0;      // the run controller's point flag
  int32_t OscProbeMode = 0;   // the oscillator search analyses with its probe: no frequency unknown
  int32_t LineMajorOrder = 0; // the unknowns are laid out line by line
  int32_t SWTCON = 0;         // switched continuation
  int32_t broadbandMode = 0;  // a broadband optimisation: a failed minus trial of the random search
                              // falls back on the plus trial
  // Set by the run controller at the start of a run: the results file converts each device's
  // values through its package network before writing them.
  int32_t packageConversion = 0;
};
AnalysisFlags &analysisFlags();

// The noise-analysis flag cleared for a scope (a solve of the linear subnetwork or a pass over the
// devices that must not gather noise) and put back as it was at the scope's end.
class NoiseFlagOff {
public:
  NoiseFlagOff() : saved_(analysisFlags().NOISEFLAG) { analysisFlags().NOISEFLAG = 0; }
  ~NoiseFlagOff() { analysisFlags().NOISEFLAG = saved_; }
  NoiseFlagOff(const NoiseFlagOff &) = delete;
  NoiseFlagOff &operator=(const NoiseFlagOff &) = delete;

private:
  int32_t saved_;
};
inline bool IsOn(int32_t flag) { return (flag & 1) != 0; }
inline void SetFlag(int32_t &flag, bool on) { flag = on ? -1 : 0; }

// The solver's harmonic-balance error norm EHB and its iteration and evaluation counts; the DC
// error norm EDC, the objective F and its term values T(k) of the latest evaluation; the error
// normaliser sqrt(NS (H + 1)) stored by the output set-up.
inline constexpr int32_t kMaxGoalTerms = 12;
struct HbResid {
  double error = 0.0;
  int32_t iterations = 0;
  int32_t evaluations = 0;
  double EDC = 0.0;
  double F = 0.0;
  std::array<double, kMaxGoalTerms> T{};
  double ErrNormDiv = 1.0;
};
HbResid &hbResid();

inline constexpr int32_t kMaxHbStates = 10;

// The oscillator search: trial oscillation frequency (hertz), probe voltage amplitude, probe
// current and the search step counter.
struct OscSearchState {
  double trialFreq = 0.0;
  double probeVoltage = 0.0;
  double probeCurrentRe = 0.0;
  double probeCurrentIm = 0.0;
  int32_t step = 0;
  int32_t solves = 0; // point solves of the search
  // The phase reference: the line of harmonic (1, 0, 0) of the reference state, whose imaginary
  // entry in the unknown vector holds the frequency (position OscFreqPos, in units of FreqRef).
  int32_t OscRefLine = 0;
  int32_t OscRefState = 0;
  int32_t OscFreqPos = 0;
  double FreqRef = 0.0;     // hertz
  int32_t searchFailed = 0; // logical: the last search failed (the convergence verdict reads it)
  // The amplitude norm of the first points: the reference amplitude and, per state, its flag (1:
  // the state's reference-line amplitude enters the norm).
  double ampRef = 0.0;
  std::array<int32_t, kMaxHbStates> ampFlag{};
  // The ratio of the search's latest frequency step (the frequency column's difference step
  // follows it; 0 before the search stepped).
  double stepRatio = 0.0;
  // Logical: the probe stays on while the frequency is an unknown (the search follows the
  // oscillation in the probe's amplitude: the probe sets the amplitude, the solve the frequency).
  int32_t probeFollows = 0;
};
OscSearchState &oscSearchState();
// Whether the oscillation frequency is an unknown of the point solve: in an oscillator analysis
// without the probe, or with the probe while the search follows the oscillation in its amplitude.
bool OscFrequencyUnknown();

// The stability analysis: its accumulated measure and the count of points it marked.
struct StabilityMeasure {
  double measure = 0.0;
  int32_t count = 0;
};
StabilityMeasure &stabilityMeasure();

// Switched continuation: the controlling entry (kind 4: a line of a state; KSWTCH its line, 0 or
// less for its DC value; SwitchState its state) whose unknown positions IRSWTCH and IMSWTCH the
// swept quantity and the entry's phase take over (both -1 when a new entry is chosen), the swept
// quantity (kind 1 the frequency of tone `index`, kind 2 the value of source `index`, a bias source
// when rfSource is 0) and the magnitude pathValue the entry is held at in the current step.
struct SwitchedContinuation {
  int32_t kind = 0;
  int32_t KSWTCH = 0;
  int32_t SwitchState = 0;
  int32_t IRSWTCH = -1;
  int32_t IMSWTCH = -1;
  int32_t sweptKind = 0;
  int32_t index = 0;
  int32_t rfSource = 0;
  double pathValue = 0.0;
};
SwitchedContinuation &switchedContinuation();

// The states of the harmonic-balance solution (at most 10; their DC values and spectra are
// portState(), dev_lines.h) and the box each state's DC value is scaled into: lo and hi, and
// whether the user gave them (only such limits are enforced by a penalty).
struct DcLimit {
  double lo = -10.0;
  double hi = 10.0;
  int32_t limited = 0;
};
struct DcLimitTable {
  std::array<DcLimit, kMaxHbStates> state{};
  DcLimit &at(int32_t s) { return state[static_cast<size_t>(s - 1)]; }
};
DcLimitTable &dcLimitTable();

// The currents of the linear subnetwork at its n = N + S ports (at most 18): the DC current C0(i)
// and the current CK(k, i) at line k, into the subnetwork. The error evaluation fills them; the
// devices' own currents are portCurrent() (dev_lines.h).
inline constexpr int32_t kMaxLinPorts = 18;
struct HbLinCurrents {
  std::array<double, kMaxLinPorts> dc{};
  std::array<std::array<std::complex<double>, kMaxLinPorts>, kMaxSpectralLines> lines{};
  // C0(i) and CK(k, i), 1-based; callers keep i within 1..18 and k within 1..31.
  double &C0(int32_t i) { return dc[static_cast<size_t>(i - 1)]; }
  std::complex<double> &CK(int32_t k, int32_t i) {
    return lines[static_cast<size_t>(k - 1)][static_cast<size_t>(i - 1)];
  }
};
HbLinCurrents &hbLinCurrents();

// Per device port j (1..10), the state that carries its voltage and the state that carries its
// current (0: none). Until the unknowns' set-up fills it, each port's voltage is its own state and
// no current is a state.
inline constexpr int32_t kNonlinearPorts = 10;
// A port of a user-defined device element may be marked voltage-defined or current-defined (not
// 0): it then gives no voltage-side or no current-side output of its own.
struct NonlinearPortTable {
  std::array<int32_t, kNonlinearPorts> voltState{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::array<int32_t, kNonlinearPorts> currState{};
  std::array<int32_t, kNonlinearPorts> voltDefined{};
  std::array<int32_t, kNonlinearPorts> currDefined{};
};
NonlinearPortTable &nonlinearPortTable();

// The user-defined device elements of the run in element order: each one's ports (states after
// the device states) and auxiliary equations, with the auxiliary residuals of the last evaluation
// (equation after equation over all elements: the DC residual and those of lines 1..31). The
// user-device set-up and evaluation fill it.
struct UserElementRange {
  int32_t ports = 0;
  int32_t aux = 0;
};
struct HbUserElements {
  std::vector<UserElementRange> elements;
  std::vector<double> auxDc;
  std::vector<std::array<std::complex<double>, kMaxSpectralLines>> auxLines;
};
HbUserElements &hbUserElements();

} // namespace qjeng
