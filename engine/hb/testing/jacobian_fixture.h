// A harmonic-balance problem for the Jacobian's tests: devices of given families (their states
// following one another from 1), a one- or two-tone line set, the unknown order, options, and the
// tables HbJacob fills, with everything reset afterwards.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "common/linalg/band_solve.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/unknown_vector.h"

namespace qjeng::testing {

class JacobianFixture : public ::testing::Test {
protected:
  ~JacobianFixture() override {
    ResetRunBlocks();
    jacobPlanWords() = JacobPlanWords{};
    unknownIndexTable() = UnknownIndexTable{};
    jacobianArray() = JacobianArray{};
    common::spectrumPlan() = common::SpectrumPlan{};
    common::conversionPlan() = common::ConversionPlan{};
  }

  // Devices of the families (1: one state, 2: two, 9: three), one tone of H harmonics.
  void Devices(const std::vector<int32_t> &families, int32_t H, bool lineMajor = false) {
    NlDevTab &t = nlDevTab();
    t.count = static_cast<int32_t>(families.size());
    t.family = families;
    t.ports.assign(families.size(), DevPorts{});
    int32_t states = 0;
    for (const int32_t f : families)
      states += devFamilyTable().row(f).unknowns;
    hbDims().states = states;
    hbDims().devicePorts = states;
    OneTone(H);
    SetFlag(analysisFlags().LineMajorOrder, lineMajor);
    y_.clear();
  }
  void OneTone(int32_t H) {
    HbSpectrum &sp = hbSpectrum();
    sp.lines = H;
    for (int32_t k = 1; k <= H; ++k) {
      sp.harmonics[static_cast<size_t>(k)] = {k, 0, 0};
      sp.LineFreq[static_cast<size_t>(k)] = k * 1e9;
    }
    hbState().toneFreq[0] = 1e9;
    hbCtl().tones = 1;
    hbCtl().IMD = 10;
  }
  // Y of the device ports at every line: ones on the diagonal, `cross` elsewhere.
  void Admittance(double cross) {
    const int32_t np = hbDims().devicePorts, H = hbSpectrum().lines;
    y_.assign(static_cast<size_t>(np * np * std::max(H, 1)), cross);
    for (int32_t k = 0; k < H; ++k)
      for (int32_t i = 0; i < np; ++i)
        y_[static_cast<size_t>((k * np + i) * np + i)] = 1.0;
  }
  // Runs HbJacob with maps of the right size.
  int32_t Jacob() {
    if (y_.empty())
      Admittance(0.1);
    const int32_t N = Order();
    map_.assign(static_cast<size_t>(N + kExtraJacobEntries), -7);
    offsetData_.assign(static_cast<size_t>(4 * std::max(N, 1)), -7);
    int32_t status = 9;
    HbJacob(y_, map_, offsets(), runOptions(), status);
    return status;
  }
  JacColumnOffsets offsets() { return {offsetData_, std::max(Order(), 1)}; }
  // The order HbJacob will find: 2H entries per state plus the DC entries.
  int32_t Order() const {
    int32_t entries = 0;
    for (const UserElementRange &e : hbUserElements().elements)
      entries += e.ports + e.aux;
    return (2 * hbSpectrum().lines + 1) * hbDims().states + 2 * hbSpectrum().lines * entries;
  }
  int32_t map(int32_t n) const { return map_[static_cast<size_t>(n - 1)]; }

  std::vector<std::complex<double>> y_;
  std::vector<int32_t> map_;
  std::vector<int32_t> offsetData_;
};

} // namespace qjeng::testing
