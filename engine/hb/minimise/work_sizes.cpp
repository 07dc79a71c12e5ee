/*
 * Adds up controlling voltages and derivative entries over the device list and turns the totals
 * into the work sizes stored in the shared HbDims, whose inputs must be set first.
 */
#include "engine/hb/minimise/work_sizes.h"

#include <algorithm>
#include <array>
#include <climits>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

int32_t DerivEntries(int32_t voltages, bool userFamily) {
  constexpr std::array<int32_t, 4> kBuiltin{0, 4, 19, 35};
  if (!userFamily && voltages >= 0 && voltages <= 3)
    return kBuiltin[static_cast<size_t>(voltages)];
  return 4 * voltages * voltages;
}

void CntStVar() {
  HbDims &d = hbDims();
  const NlDevTab &tab = nlDevTab();
  int64_t s = 0, e = 0;
  for (int32_t i = 1; i <= tab.count && static_cast<size_t>(i) <= tab.family.size(); ++i) {
    const int32_t f = tab.family[static_cast<size_t>(i - 1)];
    if (!HasFamilyRow(f))
      continue;
    const DevFamilyRow &row = devFamilyTable().row(f);
    const bool user = f >= kFirstUserFamily;
    // User families count ports, built-in ones unknowns: a count of 2 gives 16 or 19 entries.
    const int32_t v = std::max(user ? row.ports : row.unknowns, 0);
    s += v;
    e += DerivEntries(v, user);
  }
  // The products are formed in 64 bits and narrowed only by HbWorkSize. For N = 10 and K = 4,
  // krylovWork is 13 * 6 + 10 = 88.
  const int64_t M = std::max(d.samples, 0), K = std::max(d.krylov, 0), N = std::max(d.N, 0);
  d.devStates = HbWorkSize(s);
  d.devEntries = HbWorkSize(e);
  d.halfSamples = HbWorkSize(M / 2);
  d.entryWork = HbWorkSize(e * (M + 1));
  d.stateWork = HbWorkSize(s * s * (4 * int64_t{HbLineCount()} + 1) + 1);
  d.krylovWork = HbWorkSize((N + 3) * (K + 2) + K * (K + 1) / 2);
}

} // namespace qjeng
