// The start of a harmonic-balance run as its tests set it up: the run blocks cleared, built-in
// devices with their states numbered in order, one tone with its lines and the NVAR start entries
// written into the compiled circuit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/devices/records/dev_records.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/setup/init_guess.h"
#include "engine/hb/testing/record_fixture.h"
#include "engine/input/nlstore/circuit_setup.h"

namespace qjeng::testing {

// One sub-entry of an NVAR entry: voltage, indices, value and the two further numbers.
struct Sub {
  int32_t v = 1;
  LineIndices k{};
  double value = 0.0, further1 = 0.0, further2 = 0.0;
};
struct Nvar {
  int32_t device = 1;
  std::vector<Sub> subs;
};

class InitGuessFixture : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    SetArrayAllocHook({});
    ResetNlRunSteps();
  }
  static void Reset() {
    ResetRunBlocks();
    nlScan() = NlScan{};
    devParamRecs() = DevParamRecs{};
    circuit().ProbeMode = 0;
    circuit().HalfPoints = 0;
    circuit().nFreq = 0;
    ResetCompiledCircuitWords();
  }

  // Built-in devices of these families, their states numbered in order, each at tj.
  static void Devices(const std::vector<int32_t> &families, double tj = 300.0) {
    NlDevTab &tab = nlDevTab();
    tab.count = static_cast<int32_t>(families.size());
    tab.family = families;
    tab.ports.assign(families.size(), DevPorts{});
    int32_t state = 0;
    for (size_t d = 0; d < families.size(); ++d) {
      for (int32_t j = 0; j < devFamilyTable().row(families[d]).unknowns; ++j)
        tab.ports[d].volt[static_cast<size_t>(j)] = ++state;
      if (DevParamRec *rec = DeviceRecord(static_cast<int32_t>(d) + 1))
        rec->slot(kSlotTj) = tj;
    }
    nlScan().unknowns = state;
    hbDims().states = state;
  }

  // One tone with lines 1..H.
  static void Lines(int32_t H) {
    HbSpectrum &sp = hbSpectrum();
    sp.lines = H;
    for (int32_t j = 0; j <= H; ++j)
      sp.harmonics[static_cast<size_t>(j)] = {j, 0, 0};
    hbCtl().tones = 1;
  }

  // The NVAR record with these entries (the layout of the compiled record).
  void Entries(const std::vector<Nvar> &entries) {
    constexpr int32_t start = 9000;
    records.record(kRecStartValues, start);
    records.put(start - 1, {static_cast<double>(entries.size())});
    int32_t e = start + 100;
    for (size_t i = 0; i < entries.size(); ++i) {
      records.put(start - 2 - static_cast<int32_t>(i), {static_cast<double>(e)});
      records.put(e,
                  {static_cast<double>(entries[i].subs.size()), static_cast<double>(entries[i].device), 0});
      int32_t b = e + 3;
      for (const Sub &s : entries[i].subs) {
        records.put(b, {static_cast<double>(s.v), static_cast<double>(s.k[0]), static_cast<double>(s.k[1]),
                        static_cast<double>(s.k[2]), s.value, s.further1, s.further2});
        b += 7;
      }
      e += 100;
    }
  }

  static int32_t Guess() {
    int32_t status = -5;
    HbInitGuess(status);
    return status;
  }

  RecordFixture records;
};

} // namespace qjeng::testing
