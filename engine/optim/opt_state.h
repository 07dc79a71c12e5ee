// The optimisation state as the optimisation area reads it: the blocks of engine/core/blocks/optim_blocks.h
// (OptimiserKind, VarTab, OptSpec, OptCtl, StartPoint, OptWork, StatOpt, RandState) and the checked
// layout of the statistics store that the sampler and the stepper walk.
//
// The statistics store's elements 23, 26-29 and 33 belong to a statistics block that no reader
// writes; ResetStatForInit keeps what it always did (the distribution arrays and the four
// settings) and also sets StatOpt := 0, then element 26 := 1.0, 28 := 0.01, 60 := -1 and F := 101.
#pragma once

#include <cstdint>

#include "engine/core/blocks/optim_blocks.h"

namespace qjeng {

// Where the reader put the toleranced parameters: m records from `firstRecord` (8 elements each),
// m2 further parameters whose positions are listed from `furtherList`, and the nominal and sample
// areas, each holding the values of the records that name a position (`placed` of them) and then
// those of the further parameters.
struct StatLayout {
  int32_t records = 0;
  int32_t further = 0;
  int32_t firstRecord = 0;
  int32_t furtherList = 0;
  int32_t nominalArea = 0;
  int32_t sampleArea = 0;
  int32_t placed = 0;

  int32_t recordAt(int32_t t) const { return firstRecord + kStatRecordWords * (t - 1); } // t from 1
};

// Reads elements 41, 42 and 45 to 48 and checks that every record, list and area lies in the
// store and every position it names in the compiled circuit. False, with the message given (the
// store index, or the circuit position outside 1..50,000), when one does not.
bool ReadStatLayout(StatLayout &layout);

// Position of further parameter f (from 0) in the compiled circuit; the layout is checked.
int32_t FurtherPosition(const StatLayout &layout, int32_t f);

} // namespace qjeng
