// The node-voltage-probe file of a circuit: its creation by the reader, its frequency section, and
// the opening and closing around the runs that record into it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/include/qjeng.h"
#include "qjeng.h"

namespace qjeng {

// Node-voltage-probe data. vpInit starts a circuit load: the tables go, the probe file of the
// circuit is deleted (a regular file only, never through a link) and the close counter is 0.
void vpInit();

// 1 when the loaded circuit's probes are on and their data load; close the file and give the close
// counter; fill the host's circuit list (1) or 0 when nothing can be loaded.
int32_t vpIsOn();
int32_t vpClose();
int32_t vpCircuitList(const char *circuit, ProbeCircuitList *record);

// A probe file of ours (of this version or another), by its first kVpDataStart bytes or more (all
// of them when `whole`): the version byte and three zeros, then the next free offset inside the
// file, past the header.
bool VpFileIsOurs(std::string_view head, bool whole);

// Opens the probe file for a linear run: 1, or 0 when it cannot be opened or no close followed
// the last load.
int32_t vpOpenForRun();

// Node-voltage-probe file of the reader: a fresh file for the current circuit (1, or 0 when it
// cannot be made), and its frequency section written once from `count` values (1 written, else 0).
int32_t vpCreate();
int32_t vpPutFrequencies(int32_t count, std::span<const double> values);

} // namespace qjeng
