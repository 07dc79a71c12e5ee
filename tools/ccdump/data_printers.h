// ccdump's printers of the DATA and DIST blocks' own tables and of a data-file translation.
#pragma once

namespace ccdump {

// The DIST tables when a DIST block was read: sizes, samples and the factored matrix.
void PrintDistTables();

} // namespace ccdump
