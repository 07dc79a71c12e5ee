// The excitation values of the RF sources: a level in volts (or amperes), available watts or dBm
// becomes the spectral entries of a sinusoid or of a periodic wave generator (square, triangle,
// sawtooth), and the level is read back from them (SetSourceValue and SourceValue). The
// spectral entries are rfSourceValues() (hb_outputs.h) with the first entry of each RF source and
// the entry count of each port beside them. SweepPoints (run_control.h) counts the points of the sweep
// table.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/setup/nl_records.h"

namespace qjeng {

// The RF spectral entries a run can hold.
inline constexpr int32_t kMaxRfEntries = 93;

// Kinds of a source entry.
enum SourceKind : int32_t {
  kSourceSinusoid = 1,
  kSourceSquare = 2,
  kSourceTriangle = 3,
  kSourceSawtooth = 4,
  kSourceNoLevel = 5,
};
// Forms of a level: the entry's own value in its own unit, a voltage amplitude, available power
// in watts, power in dBm, a current amplitude. Unit kinds of an entry use the positive codes.
enum LevelForm : int32_t {
  kLevelOwn = -1,
  kLevelVolts = 1,
  kLevelWatts = 2,
  kLevelDbm = 3,
  kLevelAmperes = 4,
};
// Phase units of SetSourceValue: the entry's own phase in degrees, a given phase in degrees; any
// other value a given phase in radians.
inline constexpr int32_t kPhaseOwn = -1;
inline constexpr int32_t kPhaseDegrees = 1;

// Beside the spectral entries, the first entry of each RF source (RfSourceTable::sourceFirst,
// entry i - 1, 0 until entered) and the entry count of each port (its source state, hbPorts()):
// the switch of the single-tone pre-solve of a mixer, during which an RF source is any entry off DC.
struct RfEntryBook {
  int32_t loPreSolve = 0;
};
RfEntryBook &rfEntryBook();

// Empties the spectral entries and the RF source list.
void ClearRfEntries();

// The entry of the i-th RF source of the NEXC block (kind 5 and DC entries passed over; in a
// small-signal run entries on tone 2 or 3 too). False, with the last entry read in src, when there
// are fewer than i; status -1 when a record cannot be read.
bool FindSource(int32_t i, NexcSource &src, int32_t &status);
// GetSrcTab answers from FindSource.

// Harmonics a generator on the line k1 (of tone 1) occupies: NH with one tone; with more, MAXOR for
// the intermodulation types, else NO on a tone-1 line and min(NO, NB) on another.
int32_t GeneratorHarmonics(int32_t k1);

// SetSourceValue with its status: the level of RF source i (value in `form`, phase in
// `phaseUnit`). The source's entries are taken at its first call; 0, or -1 after message 1013 when
// they do not fit (nothing is taken). A power at a port whose termination has no positive
// resistance gives level 0.
int32_t EnterSourceValue(double value, int32_t form, double phase, int32_t phaseUnit, int32_t i);
// SourceValue reads a generator's level from its fundamental entry and keeps `out` when
// the source has no entry.

// The sweep and optimisation values the run controller moves between points (TABSWP is the path
// store's entry rows, row 0 the start values; OptVarPath its optimisation rows):
// every sweep entry at its start value (tones relative to f1 kept so; the spectrum rebuilt when a
// tone moved after the first calculation): status 0, or -1 after a tone became negative (reported);
void SwpStart(int32_t &status);
// the present value of every sweep entry into row `step` (hbState().sweepStep) of the path store;
void RecordSwpValues();
// the probe quantity of a stability sweep: on line 0 the DC value of the port, else the magnitude
// of the port's spectral entry on the line (its phase kept; a zero entry becomes (value, 0));
void SetProbeAmp(int32_t line, int32_t port, double value);
// the optimisation variables and optimised source levels of a saved row: sel 0 the start row, -1
// the present row, 1 the present row only after a failed calculation; anything else loads nothing.
void LoadOptVars(int32_t sel);
// Points of the source-sweep grid: the product over its dimensions of the largest step count, at
// least 1.
int32_t SweepPoints();

// Available power of a dBm level, and the amplitude and power of a termination of resistance R
// (0 where R is not positive).
double DbmToWatts(double dbm);
double AmplitudeOfPower(double watts, double R);
double PowerOfAmplitude(double amplitude, double R);

// The level of RF source `source` in a form (1 voltage amplitude, 2 available power in watts, 3
// dBm, 4 current amplitude): (level, 0) for mode 1, (level, its phase in degrees) for mode 2.
void SourceValue(int32_t mode, int32_t form, int32_t source, std::complex<double> &out);
// Sets the level of RF source `source` from a value in a form and its phase (phaseUnit 1: degrees,
// -1: the source's own phase, any other value: radians).
void SetSourceValue(double value, int32_t form, double phase, int32_t phaseUnit, int32_t source);
// --- Sources, as the optimisation's variable placement reads them (the solution variables: hbsolve.h)
// Number of nonlinear sources: the entries of the source record 2100 and the element sources.
void GetNumSrc(int32_t &count);
// The kind of RF source i (1 sinusoid, 2 square-wave, 3 triangle-wave, 4 sawtooth-wave generator),
// its port and the harmonic indices of its line; kind 0 when there is none.
void GetSrcTab(int32_t i, int32_t &kind, int32_t &port, LineIndices &k);
// Element source k (a bias element) as a source: its port, value kind, unit kind, and its value
// with its lower and upper limits.
void GetElemSrc(int32_t k, int32_t &port, int32_t &valueKind, int32_t &unitKind, double &value, double &lower,
                double &upper);

} // namespace qjeng
