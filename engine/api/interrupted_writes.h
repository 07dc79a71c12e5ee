// The new texts that a run killed in the middle of a write left beside its circuit: each file of
// the list of files a run writes (engine/core/services/beside_files.h) that is written whole
// through a new text has the test that knows its contents bound here, so that the next run of the
// circuit removes what the killed one left and nothing of the user's.
#pragma once

#include <string_view>

#include "engine/core/services/beside_files.h"

namespace qjeng {

// The test of the contents of a staged file of the list and the bytes it reads; null for a
// pattern that has none.
struct StagedContents {
  std::string_view pattern;
  BesideOursTest ours = nullptr;
  std::size_t headBytes = 0;
};
const StagedContents *StagedContentsOf(std::string_view pattern);

// Removes from the current folder the new texts of the circuit file `file` and of every staged
// file of the list that a killed run left there.
void RemoveInterruptedWritesOf(const std::string &file);

} // namespace qjeng
