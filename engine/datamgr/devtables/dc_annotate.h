// The DC operating-point annotation: after a DC pass the host shows, beside each nonlinear device
// and port element, its terminal voltages and currents ("Vbe(Q1)" with "   0.71234 V"). The pass
// (DcOpResultInit and DcOpAnnotate, declared in engine/core/seams/results.h) builds four parallel
// string lists: voltage names, voltage values, current names, current values. The sizing sweep
// counts the names exactly and each value at the longest its format can give, so the filling
// sweep always finds room; an item either adds its texts to all four lists or none.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/seams/results.h"
#include "engine/datamgr/tools/string_list.h"

namespace qjeng::dm {

enum DcAnnotList : int32_t {
  kDcVoltageNames = 0,
  kDcVoltageValues = 1,
  kDcCurrentNames = 2,
  kDcCurrentValues = 3,
};

// Bytes of one value text with its NUL at most: "%10.6g" gives at most 13 characters, then a
// blank, a prefix and the unit letter.
inline constexpr int32_t kDcValueBytes = 17;
// Characters of a device name the annotation takes.
inline constexpr int32_t kDcNameMax = 80;

struct DcListSize {
  int32_t count = 0;
  int32_t bytes = 0;   // every text with its NUL
  int32_t longest = 0; // the longest text with its NUL
};

// What the sizing sweep of the pass under way counted, per list.
struct DcAnnotSizing {
  std::array<DcListSize, 4> lists;
};
const DcAnnotSizing &dcAnnotSizing();

} // namespace qjeng::dm

namespace qjeng {

// Prepares the device tables for the user-defined families of devices 1 .. deviceCount of the
// current circuit: status 0; 1 when memory is short for the tables; -1 after a report.
void DcOpResultInit(int32_t deviceCount, int32_t &status);

// One item of a sweep; the last item of the filling sweep hands the four lists (voltage names and
// values, current names and values) to the host, whose answer becomes the status, and frees them.
// A refused item reports and sets status -1; 1 when memory is short for the tables; otherwise 0.
void DcOpAnnotate(const DcOpItem &item, int32_t mode, bool last, int32_t &status);

} // namespace qjeng
