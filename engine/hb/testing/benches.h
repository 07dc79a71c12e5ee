// Named harmonic-balance benches: a linear subnetwork (device ports first, then the external
// ports) with the source kind of each external port and a one-tone spectrum, and the solver state
// of a fresh first evaluation that ApplyBench sets.
//   tee        two device ports joined to a voltage-source port by R and L, C to ground there
//   isource    a device port, 100 ohms to node 2, 50 ohms from node 2 to ground, a current source
//              at node 2
//   capsource  as isource, plus a second current source that reaches the device port only
//              through a capacitor
//   layout3    two one-state devices (diodes) and one two-state device (a FET) on four device
//              ports, each fed from a voltage-source port through a resistor, the diodes joined
//              by a capacitor: the devices' table is set, nothing is evaluated
// A bench's devices are given by their families; their states follow one another from 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/solver/unknown_vector.h"
#include "engine/hb/testing/fake_port_network.h"

namespace qjeng::testing {

struct HbBench {
  std::string_view name;
  int32_t devicePorts = 0;
  std::vector<int32_t> sourceKind; // per external port: -1 current, 1 voltage, 0 none
  double f1 = 1e9;                 // hertz
  int32_t lines = 3;               // harmonics of f1
  FakePortNetwork network;
  std::vector<int32_t> families{}; // the nonlinear devices' families, in device order

  int32_t externalPorts() const { return static_cast<int32_t>(sourceKind.size()); }
  int32_t ports() const { return devicePorts + externalPorts(); }
};

inline std::vector<HbBench> Benches() {
  using B = Branch;
  std::vector<HbBench> all;
  all.push_back({"tee",
                 2,
                 {kVoltageSourcePort},
                 1e9,
                 3,
                 FakePortNetwork(3, {{B::kR, 1, 3, 50.0},
                                     {B::kG, 1, 0, 1e-3},
                                     {B::kL, 2, 3, 1e-9, 0.5},
                                     {B::kC, 2, 0, 0.5e-12},
                                     {B::kC, 3, 0, 1e-12}}),
                 {}});
  all.push_back({"isource",
                 1,
                 {kCurrentSourcePort},
                 1e9,
                 2,
                 FakePortNetwork(2, {{B::kR, 1, 2, 100.0}, {B::kR, 2, 0, 50.0}}),
                 {}});
  all.push_back(
      {"capsource",
       1,
       {kCurrentSourcePort, kCurrentSourcePort},
       1e9,
       2,
       FakePortNetwork(
           3, {{B::kR, 1, 2, 100.0}, {B::kR, 2, 0, 50.0}, {B::kC, 1, 3, 1e-12}, {B::kC, 3, 0, 2e-12}}),
       {}});
  all.push_back({"layout3",
                 4,
                 {kVoltageSourcePort},
                 1e9,
                 6,
                 FakePortNetwork(5, {{B::kR, 1, 5, 50.0},
                                     {B::kR, 2, 5, 50.0},
                                     {B::kR, 3, 5, 100.0},
                                     {B::kR, 4, 0, 200.0},
                                     {B::kC, 1, 2, 1e-12},
                                     {B::kC, 3, 4, 0.2e-12},
                                     {B::kG, 3, 0, 1e-3}}),
                 {1, 1, 2}});
  return all;
}

inline std::optional<HbBench> FindBench(std::string_view name) {
  for (HbBench &b : Benches())
    if (b.name == name)
      return std::move(b);
  return std::nullopt;
}

// The solver state of the bench's first evaluation: its sizes, port kinds (every external port
// carries its source), one-tone spectrum, the DC line and matrix wanted, fresh classes, no
// analysis flag, the first point outside the minimiser's iterations; the solver's own tables
// cleared.
inline void ApplyBench(const HbBench &b) {
  hbDims() = HbDims{};
  HbDims &d = hbDims();
  d.devicePorts = b.devicePorts;
  d.externalPorts = b.externalPorts();
  d.noisePorts = 1;
  hbPorts().fill(HbPortTerm{});
  for (int32_t k = 1; k <= b.externalPorts(); ++k) {
    HbPortTerm &t = hbPorts()[static_cast<size_t>(k - 1)];
    t.flag = b.sourceKind[static_cast<size_t>(k - 1)];
    t.state = t.flag != 0 ? 1 : kNoSourceState;
  }
  hbSpectrum() = HbSpectrum{};
  HbSpectrum &sp = hbSpectrum();
  sp.lines = b.lines;
  for (int32_t k = 1; k <= b.lines; ++k) {
    sp.harmonics[static_cast<size_t>(k)] = {k, 0, 0};
    sp.LineFreq[static_cast<size_t>(k)] = k * b.f1;
  }
  hbCtl().IMD = 10;
  hbState() = HbState{};
  HbState &hs = hbState();
  hs.toneFreq[0] = b.f1;
  hs.NH = b.lines;
  hs.pointCounter = 1;
  hs.dcLine = -1;
  hs.dcMatrix = -1;
  analysisFlags() = AnalysisFlags{};
  hbResid() = HbResid{};
  oscSearchState() = OscSearchState{};
  switchedContinuation() = SwitchedContinuation{};
  circuit().ProbeMode = 0;
  circuitTable().probeSwitch = 0;
  nlDevTab() = NlDevTab{};
  NlDevTab &devices = nlDevTab();
  devices.count = static_cast<int32_t>(b.families.size());
  devices.family = b.families;
  devices.ports.assign(b.families.size(), DevPorts{});
  for (const int32_t f : b.families)
    d.states += HasFamilyRow(f) ? devFamilyTable().row(f).unknowns : 0;
  linCalcTables() = LinCalcTables{};
  unknownIndexTable() = UnknownIndexTable{};
}

} // namespace qjeng::testing
