// The previous solution of a harmonic-balance run and the variables file that keeps it between
// runs: "<work>.var" beside the circuit, written after every successful run and read back when
// option "prevsol" is on. A user may edit it (mark an entry fixed, give a DC value its limits).
//
// The file, one group per state:
//   V   1
//      H   0   0   0   OPT  <DC value>               (or: <lower> <upper> <DC value>)
//      H   1   0   0   OPT  <magnitude>  <phase in degrees>
//   F  <f1>
//   END
// The reader takes keywords in any case, cuts ";" comments and ignores lines of other first words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

// The unit the variables file is read through and its suffix.
inline constexpr int32_t kVarFileUnit = 94;
inline constexpr char kVarFileSuffix[] = "var";

// The head of a solution file, as the run writes it and a user may edit it: a first line that
// opens a state's group ("V" and its number) or gives the frequency ("F" and a number).
bool VarFileIsOurs(std::string_view head, bool whole);
// The bytes of a file that VarFileIsOurs looks at.
inline constexpr std::size_t kVarHeadBytes = 256;

// Kinds of an entry: fixed by the user, or free for the solver.
inline constexpr int32_t kEntryFixed = 1;
inline constexpr int32_t kEntryOptimised = -1;

// Bounds of the store: states 1..10, a group holds the DC entry and at most 31 lines, at most 10
// groups.
inline constexpr int32_t kMaxPrevSolState = kMaxHbStates;
inline constexpr int32_t kMaxPrevSolEntries = kMaxSpectralLines + 1;
inline constexpr int32_t kMaxPrevSolGroups = kMaxHbStates;

struct PrevSolHarm {
  int32_t position = 0; // from 1 within its group
  int32_t kind = kEntryOptimised;
  LineIndices k{};
  double value = 0.0;  // the DC value, or a line's magnitude
  double second = 0.0; // a line's phase in degrees, or the lower limit of a DC value
  double third = 0.0;  // the upper limit of a DC value
};
struct PrevSolGroup {
  int32_t state = 0;
  std::vector<PrevSolHarm> entries;
};
struct PrevSolutionStore {
  double frequency = -1.0; // f1 of the stored solution; -1 none
  std::vector<PrevSolGroup> groups;
};
PrevSolutionStore &prevSolutionStore();

// Every group and entry gone, the frequency -1.
void prevsol_clear();
void prevsol_reset();
// Appends a group for state n: 0, or -1 when the store is full or n lies outside 1..10.
int32_t prevsol_add_var(int32_t n);
// Appends an entry to the first group of state n: 0, or -1 when there is no such group or it is full.
int32_t prevsol_add_harm(int32_t n, int32_t kind, int32_t k1, int32_t k2, int32_t k3, double value,
                         double second, double third);
void prevsol_set_freq(double f);
// The number of groups; hasFrequency 1 when a frequency (>= 0) is stored; status 0.
void prevsol_count(int32_t &groups, int32_t &hasFrequency, int32_t &status);
// The entry count of group i (from 1); status -1 when there is none.
void prevsol_var_size(int32_t i, int32_t &count, int32_t &status);
// Entry j of group i, its second value given back twice (second and secondAgain); status -1 when
// absent.
void prevsol_get_harm(int32_t i, int32_t j, int32_t &n, int32_t &kind, int32_t &k1, int32_t &k2, int32_t &k3,
                      double &second, double &value, double &third, double &secondAgain, int32_t &status);
// The stored frequency (-1.0 when none); status 0.
void prevsol_get_freq(double &f, int32_t &status);

// The path of the variables file of the run (the work-file name with the suffix "var").
std::string VarFilePath();
// The text of the variables file for the present solution (its DC limits widened to hold their
// values first).
std::string VarFileText();
// Writes the variables file: status 0, or 1 after a reported failure (the old file stays whole).
void WriteVarFile(int32_t &status);
// Reads the variables file into the store when option "prevsol" is on: status 0, or -1 after a
// reported failure (what was read before the bad line stays in the store).
void ReadVarFile(int32_t &status);

// The previous solution that option "prevsol" loads from the variables file: groups of entries,
// each a state (1-based), the harmonic indices of a line and two values (magnitude and phase in
// degrees; the DC value first when all indices are 0), and the frequency it was solved at when the
// file holds one (frequencies > 0).
struct PrevSolEntry {
  int32_t state = 0;
  LineIndices k{};
  double first = 0.0;
  double second = 0.0;
};
struct PrevSolStore {
  std::vector<std::vector<PrevSolEntry>> groups;
  int32_t frequencies = 0;
  double frequency = 0.0;
};
// Reads the variables file of the run into the store; status 0, 1501 when the host stopped it,
// any other value on failure (reported).
void ReadVarFile(PrevSolStore &store, int32_t &status);
} // namespace qjeng
