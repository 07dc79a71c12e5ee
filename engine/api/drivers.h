// The run drivers behind the exports and the run set-up they share: state reset, standard and
// scratch units, the audit unit, the circuit text and the load of the circuit.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/core/services/run_names.h"

namespace qjeng {

// Load drivers: 1 when the circuit was loaded, else 0. LinAnaDrv and StatAnaDrv run and close.
int32_t LinAnaDrv(const RunNames &names, int32_t runWord);
int32_t LinOptLoadDrv(const RunNames &names);
int32_t LinTuneLoadDrv(const RunNames &names);
int32_t BbLoadDrv(const RunNames &names);
int32_t NlLoadDrv(const RunNames &names, int32_t tuning);
int32_t StatAnaDrv(const RunNames &names);
// The interactive synthesis of the file (command level 5 with `standalone` as its first
// argument): the circuit is loaded unless standalone; a status left non-zero is reported. Closes.
int32_t SynRunDrv(const RunNames &names, int32_t standalone);

// Step drivers on the loaded circuit.
int32_t LinOptRunDrv(int32_t kind, int32_t iterations, int32_t iterLimit, int32_t s3, int32_t s4, int32_t s5,
                     const std::array<int32_t, 7> &phase);
int32_t YieldOptDrv(int32_t kind, int32_t iterations, int32_t limit, int32_t s3, int32_t s4);
int32_t BbRunDrv(int32_t kind, int32_t iterations, int32_t iterLimit, int32_t s3, int32_t s4, int32_t s5,
                 int32_t s6, int32_t runWord);
int32_t NlRunDrv(int32_t kind, int32_t s1, int32_t s2, int32_t s3, int32_t s4, int32_t s5, int32_t s6,
                 int32_t s7, int32_t runWord);
int32_t NlTuneRunDrv(int32_t kind, int32_t s1, int32_t s2, int32_t s3, int32_t quickDc, int32_t runWord);

int32_t LinOptEndDrv();
int32_t BbEndDrv();
int32_t NlTuneEndDrv();
int32_t CloseScratch(); // units 21, 25 and 22, deleted
void CloseRunUnits();   // the audit unit (kept), then the scratch units

// Run set-up.
void RunInit();
// Drops what the last run left for the exports that read results (its stored points, its
// performance lines): each run starts with none, so that a run that stops or fails early never
// answers with an earlier run's values.
void ForgetRunResults();
void OpenScratch();
void RunReset();
void StatAnaRun();

} // namespace qjeng
