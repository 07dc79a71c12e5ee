// The operating-point print of a device for diagnosing the linearised small-signal analysis: the
// device's small-signal equivalent circuit as continuation-style lines on the report unit. A
// marker line ("%%%LinSS", the device number, its element's full name), then as the family's row says
// (a diode or a FET) the intrinsic values its evaluator left in DevOut and the
// parasitic elements of its record; each line one group, each label followed by its value.
#pragma once

#include <cstdint>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

// How a family's operating point is printed (its row says): not at all, as a diode, or as a FET
// with the record word of its temperature print T and whether its gate resistance and inductance
// scale with the gate when the gate model asks.
enum class OpPrintForm { kNone, kDiode, kFet };
struct OpPrint {
  OpPrintForm form = OpPrintForm::kNone;
  int32_t tempWord = 0;
  bool gateScales = false;
};
inline constexpr int32_t kOpPrintTemp = 38;   // the FETs' temperature word
inline constexpr int32_t kOpPrintTemp16 = 17; // family 16's

void PrDevOP(int32_t d, int32_t family, const DevParamRec &rec);

} // namespace qjeng
