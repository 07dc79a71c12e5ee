// The levels double of the driver's tests.
#include "engine/synthesis/testing/levels_double.h"

#include <algorithm>

#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"

namespace qjeng {

namespace {
constexpr int32_t kGainBandwidthDone = 3;
} // namespace

// The deque is created on first use and outlives each test, so networks one test leaves unread are
// served to the next unless that test clears them.
std::deque<std::vector<SavedEntry>> &testing::scriptedNetworks() {
  static std::deque<std::vector<SavedEntry>> networks;
  return networks;
}

void GbwCalc(int32_t &levelCode) { levelCode = kGainBandwidthDone; }

void AutoSynth(int32_t &levelCode) {
  auto &script = testing::scriptedNetworks();
  if (!script.empty()) {
    SavedNetwork &saved = synNet().saved;
    // Resetting first means a script shorter than the table leaves default entries behind its last
    // one, not remains of the previous network; script entries beyond the table's size are not
    // copied.
    saved = SavedNetwork{};
    const std::vector<SavedEntry> &n = script.front();
    std::copy_n(n.begin(), std::min(n.size(), saved.entries.size()), saved.entries.begin());
    script.pop_front();
  }
  levelCode = kLevelLeave;
}

void SynNetLevel(int32_t &levelCode) { levelCode = kLevelLeave; }
void SynExtractLevel(int32_t &levelCode) { levelCode = kLevelLeave; }
void NortonLevel(int32_t &levelCode) { levelCode = kLevelLeave; }
void DistributedEditor(int32_t &levelCode) { levelCode = kLevelLeave; }

} // namespace qjeng
