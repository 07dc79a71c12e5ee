// Test support of the N-port data elements: writes a data set into the compiled circuit in the
// layout the DATA reader stores. The same words can be given to elmdump with --word, for example
// "--word 40001=1,50,0,0,1,0.5,0": kind 1, z0 50 ohm, no statistics, one record (code 1, S11 0.5
// at 0 degrees).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"

namespace qjeng::test {

// Writes a data set at k: reference impedance, the frequency records (format code then value
// pairs), the statistics references (two words per value; none when empty) and, for two-ports, the
// noise block (code, reference impedance, 9 words per frequency; none when empty). The index after
// its last word.
inline int32_t writeNPortSet(int32_t k, double z0, const std::vector<std::vector<double>> &records,
                             const std::vector<double> &statRefs = {},
                             const std::vector<double> &noise = {}) {
  auto &cc = circuit();
  int32_t p = k;
  auto put = [&](double v) { cc.at(p++) = static_cast<float>(v); };
  put(1.0);
  put(z0);
  put(0.0);
  const int32_t first = statRefs.empty() ? 0 : k + 4 + static_cast<int32_t>(statRefs.size());
  put(first);
  for (double v : statRefs)
    put(v);
  for (const auto &r : records)
    for (double v : r)
      put(v);
  for (double v : noise)
    put(v);
  return p;
}

} // namespace qjeng::test
