// Test double of the solver's device blocks of the Newton-Krylov path: the linear block gathered
// from the devices' kept values (as the solver does), and user-model blocks that record their calls
// and take a chosen number of slots filled with the device number.
#pragma once

#include <cstdint>
#include <vector>

namespace qjeng::doubles {

struct NewtonBlockCalls {
  std::vector<int32_t> linBlocks;    // devices whose linear block was gathered
  std::vector<int32_t> initBlocks;   // user devices whose waveforms were placed
  std::vector<int32_t> convMatrices; // user devices whose product was added
  int32_t userSlots = 2;             // slots a user device takes
  int32_t initStatus = 0;            // what InitDevBlockStep answers
};
// Reset it with {}.
NewtonBlockCalls &newtonBlockCalls();

} // namespace qjeng::doubles
