// The operations of the results side that the frame, the circuit-file input and the linear run
// call: the harmonic vector of a source, the instrument link and the node-voltage-probe data. The
// results side fills them in; until it does, the stand-ins answer "nothing there".
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

// The harmonic index per tone (one to three entries) of a source of the loaded nonlinear results;
// zeros when the source is out of range.
void GetSourceHarmNo(std::span<int32_t> harmonics, int32_t source);
// Non-zero when the instrument link is enabled and its data functions were found.
int32_t LoadVNAFunctions();
// Re-reads the measured data into the buffers.
void ReadVNAData();

// Node-voltage-probe data: 1 when they exist; close and give the close counter; fill the
// 6,404-byte circuit-list record (1) or 0 when there are none.
int32_t vpIsOn();
int32_t vpClose();
int32_t vpCircuitList(const char *circuit, void *record);
// Opens the probe file for a linear run: 1, or 0 when it cannot be opened.
int32_t vpOpenForRun();

// Node-voltage-probe file of the reader: a fresh file for the current circuit (1, or 0 when it
// cannot be made), and its frequency section written once from `count` values (1 written, else 0).
int32_t vpCreate();
int32_t vpPutFrequencies(int32_t count, std::span<const double> values);

// Marks the results as not loaded: the next results request reads the results file again.
void clearResultsLoaded();

} // namespace qjeng
