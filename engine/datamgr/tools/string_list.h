// The string list: the record in which the engine hands lists of texts to the host (the record of
// qjeng.h). A producer sizes it first (number of texts, pool bytes with every NUL), then appends;
// the host gives it back to the export freeStringList. Record and blocks lie on the C heap.
#pragma once

#include <cstdint>

#include "qjeng.h"

namespace qjeng::dm {

using StringList = ::StringList;

// A list for n texts with a pool of b bytes; null (after reporting no memory) when a block cannot
// be had or a size is negative.
StringList *newStringList(int32_t n, int32_t b);
// Appends the text with its NUL: 1, or 0 with the list unchanged when the pool or the slots are
// full (or the list or text is null).
int32_t addString(StringList *list, const char *text);
// Frees the pool, the slots and the record: 0 for null, else 1. The export of qjeng.h has the same
// name and answers through it; engine code calls this one qualified, dm::freeStringList.
int32_t freeStringList(StringList *list);
// The 1-based position of the first c in the text; -1 when it does not occur before the NUL (and
// for the NUL itself, and for a null text).
int32_t charPos(const char *text, char c);

} // namespace qjeng::dm
