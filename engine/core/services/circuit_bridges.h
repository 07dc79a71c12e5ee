// C-text bridges of the circuit-table queries, for the results-side exports: names in as
// zero-terminated texts, lists out into the caller's buffers of 1,024 bytes.
#pragma once

#include <cstdint>

namespace qjeng {

inline constexpr int32_t kCircuitListBytes = 1024;
inline constexpr int32_t kCircuitNameBytes = 260;

int32_t cGetCktIndex(const char *name);
int32_t cGetPortCktIndex(const char *name);
int32_t cIsRefTermCkt(const char *name);
// The name of the last port circuit of the table into 260 bytes; empty when there is none.
void cGetPortCktName(char *name);
// Whole names only, at most 1,023 characters; the count says how many were delivered.
void cGetOneportList(int32_t *count, char *list);
void cGetKind8List(int32_t *count, char *list);

} // namespace qjeng
