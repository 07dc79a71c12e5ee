// Accessors of the circuit data: bounds, bit patterns and the element-matrix copies.
#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <cstring>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/linear/nodal/accessors.h"
#include "engine/network/element_matrix.h"

namespace qjeng {
namespace {

TEST(Accessors, CircuitWordsAndNames) {
  circuit().words[10] = 201.0f;
  uint32_t word = 1;
  GetCktWord(10, word);
  EXPECT_EQ(word, 0x43490000u);
  for (int32_t i : {-1, kCompiledCircuitWords}) {
    GetCktWord(i, word);
    EXPECT_EQ(word, 0u);
  }
  auto &table = circuitTable();
  table.names[1].fill(' ');
  std::memcpy(table.names[1].data(), "AMP", 3);
  EXPECT_EQ(CktNamChr(1, 0), 'A');
  EXPECT_EQ(CktNamChr(1, 3), 32);
  EXPECT_EQ(CktNamChr(1, 64), 32);
  EXPECT_EQ(CktNamChr(20, 0), 32);
  EXPECT_EQ(CktNamChr(-1, 0), 32);
  table.probeSwitch = 3;
  EXPECT_EQ(VPOnFlag(), 1);
  table.probeSwitch = 2;
  EXPECT_EQ(VPOnFlag(), 0);
}

TEST(Accessors, CodeLimits) {
  std::array<int32_t, kCodeLimCount> limits{};
  GetCodeLims(limits);
  EXPECT_EQ(limits, (std::array<int32_t, kCodeLimCount>{1115, 1115, 23, 2, 50, 310527, 200, 200, 201, 223,
                                                        224, 225, 247, 20, 4}));
}

TEST(Accessors, ElementMatrixCopies) {
  auto &em = elementMatrix();
  em = ElementMatrix{};
  for (int32_t j = 1; j <= kMatDim; ++j)
    for (int32_t i = 1; i <= kMatDim; ++i)
      em.Y(i, j) = Cplx(i, j);
  em.kind = 52;
  em.nTerm = 3;
  std::array<std::complex<float>, 23 * 23> out{};
  int32_t kind = 0;
  GetYeM(kind, out);
  EXPECT_EQ(kind, 52);
  EXPECT_EQ(out[5 * 23 + 4], std::complex<float>(6.0f, 5.0f)); // Y(6, 5): 6 x 6 copied
  EXPECT_EQ(out[6 * 23 + 6], std::complex<float>(0.0f));

  em.nTerm = 40; // never more than 23 rows
  GetYeM(kind, out);
  EXPECT_EQ(out[22 * 23 + 22], std::complex<float>(23.0f, 23.0f));

  std::array<std::complex<float>, 23 * 23> in{};
  in[0 * 23 + 1] = {7.0f, 8.0f};
  em.nTerm = 2;
  PutYeM(2, in);
  EXPECT_EQ(em.kind, 2);
  EXPECT_EQ(em.Y(1, 2), Cplx(7.0, 8.0));
  EXPECT_EQ(em.Y(3, 3), Cplx(3.0, 3.0)); // outside the terminal count: untouched
  EXPECT_GT(GetTimeSeed(), 1'700'000'000);
}

} // namespace
} // namespace qjeng
