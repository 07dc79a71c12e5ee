// The metal table and the resistivity of a metal layer of a given thickness (thin-film laws of
// gold and chromium).
#include <bit>
#include <cmath>
#include <cstring>

#include "common/msgkeys.h"
#include "common/special/hyperbolic.h"
#include "linephys/metals.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"

namespace linephys {

namespace {

constexpr int32_t kGold = 1;
constexpr int32_t kChromium = 2;
constexpr double kGoldMinThickness = 300.0; // angstrom; thinner gold films are not modelled
constexpr double kGoldMeanFreePath = 525.0; // angstrom
constexpr double kGoldBulkRho = sp(2.44);
constexpr double kChromiumThinFilm = 1000.0; // angstrom

} // namespace

uint32_t MetalTable::codeBits(int32_t index) const {
  std::array<char, 4> cell{};
  std::memcpy(cell.data(), code(index).data(), cell.size());
  return std::bit_cast<uint32_t>(cell);
}

int32_t MetalTable::find(uint32_t bits) const {
  for (int32_t k = 1; k <= kCount; ++k) {
    if (codeBits(k) == bits)
      return k;
  }
  return 0;
}

const MetalTable &metalTable() {
  static const MetalTable table;
  return table;
}

void Resis(double &thick, int32_t index, double &rho) {
  if (index < 1 || index > MetalTable::kCount) {
    reportModelError("Resis", common::msgkey::kMsMetalIndex);
    return;
  }
  if (index == kGold) {
    if (thick < kGoldMinThickness)
      thick = kGoldMinThickness;
    const double x = sp(thick / kGoldMeanFreePath);
    if (x >= 15.0) {
      rho = kGoldBulkRho / (1.0 - sp(0.375) / x);
      return;
    }
    // Fuchs-Sondheimer ratio for diffuse scattering at both film surfaces.
    float e1 = 0.0F;
    int32_t overflow = 0;
    common::ExpInt(static_cast<float>(x), e1, overflow);
    if (overflow != 0) {
      reportModelError("Resis", common::msgkey::kMsGoldFilm);
      return;
    }
    rho = kGoldBulkRho / ((1.0 - sp(0.375) / x) + (6.0 / x + (x - 1.0) * x - 10.0) / (16.0 * std::exp(x)) +
                          sp(0.75) * x * (1.0 - x * x / 12.0) * static_cast<double>(e1));
    return;
  }
  if (index == kChromium && thick < kChromiumThinFilm) {
    rho = 96.0 - 26.0 * std::log10(thick);
    return;
  }
  rho = metalTable().rho[static_cast<size_t>(index - 1)];
}

} // namespace linephys
