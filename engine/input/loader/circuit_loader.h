// Circuit-file loading: the two entry points, the pre-scan that collects the circuit names and the
// facts the reader needs in advance, and the reader itself.
#pragma once

namespace qjeng {

// The loaders return true when the circuit was read without error.
bool LoadLinCkt();
bool LoadNlCkt();
void PreScan();
void RdCktFile();

} // namespace qjeng
