// ccdump's printers of the DATA and DIST blocks' own tables and of a data-file translation.
#pragma once

#include <cstdint>

namespace ccdump {

// The DIST tables when a DIST block was read: sizes, samples and the factored matrix.
void PrintDistTables();

// Classifies and translates a data file as the DATA reader does: prints the status, the name
// and the text of the translation, then removes it. The exit status: 0 when the file can be used.
int RunImport(const char *path);

// The record of a data item that a goal entry of `kind` (its data-form code) reaches at `pos`:
// the head words of an N-port table, then one line per analysis frequency.
void PrintGoalItem(int32_t kind, int32_t pos);

} // namespace ccdump
