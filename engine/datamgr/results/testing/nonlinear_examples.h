// Two small nonlinear results of the circuit "amp", written by hand: one analysis point with the
// spectrum of the node "out", and a sweep of the input power of a 10 dB linear amplifier. The files
// testdata/amp_spectrum.out and testdata/amp_sweep.out hold them for the host tool.
#pragma once

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "engine/datamgr/results/testing/results_fixture.h"

namespace qjeng::dm::testing {

// Port 1 and the node "out" (kind word -1: its voltages are its group A values) on lines 1 and 2
// (1 and 2 GHz): V(out) = 0.25 at DC, 0.5 - 0.5j at 1 GHz, 0.1 + 0.05j at 2 GHz.
inline Fixture AmpSpectrum() {
  Fixture f;
  f.ports = 2;
  f.origPorts = 1;
  f.nodes = 1;
  f.kinds2 = {0, -1};
  f.waveNames = {"P1", "out"};
  f.points = {FixturePoint{}};
  f.points[0].a = {{0.0, 1.0, 0.0}, {0.25, {0.5, -0.5}, {0.1, 0.05}}};
  return f;
}

// Ports 1 and 2 (50 ohms), a source at port 1 on line 1 whose available power is swept over 1, 2
// and 4 mW; port 2 delivers ten times the available power: |I2| = sqrt(2 P / 50).
inline Fixture AmpSweep() {
  Fixture f;
  f.ports = f.origPorts = 2;
  f.waveNames = {"P1", "P2"};
  f.sources = {{1, 1}};
  f.sweepVars = {{2, 2, 0, 1, 1}};
  f.points.clear();
  int32_t n = 0;
  for (double p : {1e-3, 2e-3, 4e-3}) {
    FixturePoint point(++n, {p});
    const double i2 = std::sqrt(2.0 * 10.0 * p / 50.0);
    point.a = {{0.0, 1.0, 0.0}, {0.0, 50.0 * i2, 0.0}};
    point.b = {{0.0, 0.02, 0.0}, {0.0, i2, 0.0}};
    point.pairComplex = {2.0 * std::sqrt(2.0 * 50.0 * p)};
    point.pairReal = {p};
    f.points.push_back(point);
  }
  return f;
}

// Small-signal results of one circuit "amp" of the given ports swept over tone 1 at two
// frequencies; the stored matrix (of that kind) of each point is given.
inline Fixture SmallSignal(int32_t kind, std::vector<std::complex<double>> matrix, int32_t ports = 2) {
  Fixture f;
  f.ports = f.origPorts = ports;
  f.waveNames.clear();
  for (int32_t p = 1; p <= ports; ++p)
    f.waveNames.push_back("P" + std::to_string(p));
  f.portData = true;
  f.circuits = {{"amp", ports, ports, 0, 0, kind}};
  f.sweepVars = {{1, 0, 0, 1, 1}};
  f.points = {{1, {1e9}}, {2, {2e9}}};
  for (FixturePoint &p : f.points)
    p.matrices = {matrix};
  return f;
}

} // namespace qjeng::dm::testing
