// Test support of the synthesis driver: the levels past the options dialogue. The gain-bandwidth
// calculation hands on at once; the automatic synthesis saves the next network of the script (or
// nothing when the script is empty) and leaves; every other level leaves.
#pragma once

#include <deque>
#include <vector>

#include "engine/synthesis/syn_store.h"

namespace qjeng::testing {

std::deque<std::vector<SavedEntry>> &scriptedNetworks();

} // namespace qjeng::testing
