// The DC operating point of a nonlinear run: the prepared analysis turned into a DC-only problem,
// solved once with the point solve, every setting put back, small DC start values floored, and,
// when the run asks for it, each device's operating point handed to the host (DCAnnot,
// DcOpDevInfo).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/seams/results.h"

namespace qjeng {

// Below this magnitude a solved DC value starts the harmonic-balance solve at +kDcFloor.
inline constexpr double kDcFloor = 0.001;
// The verbosity from which the point reports stay on during the DC pass.
inline constexpr int32_t kDcPassReportVerbosity = 3;
// The most voltages and currents of one annotation row.
inline constexpr int32_t kDcRowEntries = 4;

// The outside steps of the DC pass, replaceable as a whole (the engine's own by default): the array
// store's allocate-and-solve call and the results side's annotation calls.
struct DcAnnotOps {
  void (*runWithArrays)(std::span<const int32_t, 18> sizes, int32_t first, int32_t last, int32_t mode,
                        int32_t &status);
  void (*resultInit)(int32_t deviceCount, int32_t &status);
  void (*annotate)(const DcOpItem &item, int32_t mode, bool last, int32_t &status);
};
DcAnnotOps &dcAnnotOps();
void ResetDcAnnotOps();

// The settings the DC pass changes and puts back: control words, spectrum and sampling sizes, the
// goal count and hbtol.
struct DcAnnotSaved {
  int32_t IMD = 0, tones = 0, OptByEntry = 0, OPTIMFLAG = 0, resultsEachPoint = 0, reportEachPoint = 0,
          dcAnnotWord = 0, OSCFLAG = 0;
  int32_t lines = 0, distinct = 0, NH = 0, mixRows = 0;
  int32_t NHJ = 0, NP = 0, NPJ = 0;
  int32_t goalCount = 0;
  int32_t planTones = 0, planLines = 0; // the transforms' view of the spectrum
  double hbtol = 0.0;
  static DcAnnotSaved Take();
  void Restore() const;
};

// Hands every device's and user-defined instance's DC operating point to the host. status: the
// host's answer to the last row (0 when it has no annotation slot), or -1 when an earlier call of
// the annotation failed (then nothing more is sent).
void DcAnnotOut(int32_t &status);

// Annotation entries of family f (1..26; 0 for any other code).
int32_t DcOpEntryCount(int32_t family);

// The DC operating-point pass for the host's annotation; status non-zero on failure.
void DCAnnot(int32_t &status);
// Device `device` (1-based) of the current circuit for the DC annotation: its family code (0 for a
// device outside the list) and the family's annotation entry count c (0 for the user-defined
// families); for a user-defined family (code above 24) also its model's voltage names and port
// names, one integer per character with a 0 after each name (empty when no model carries the
// family's element code). A built-in family leaves the lists as they are. Status 0.
void DcOpDevInfo(int32_t device, int32_t &family, int32_t &nameCount, std::vector<int32_t> &voltageNames,
                 std::vector<int32_t> &currentNames, int32_t &status);

} // namespace qjeng
