// The operations of the circuit-file input that the frame, the core services and the analyses
// call: the loaders and the pre-scan, the elaboration before a harmonic-balance run, the element
// walk and the type table's keywords. The circuit-file input fills them in.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng {

// Operations. The loaders return true when the circuit was read without error.
bool LoadLinCkt();
bool LoadNlCkt();
void PreScan();
void RdCktFile();
void CktSetup(int32_t &status);
void NxtElm();

// The keyword of an element type, trimmed; empty outside the type table.
std::string_view ElementKeyword(int32_t type);

} // namespace qjeng
