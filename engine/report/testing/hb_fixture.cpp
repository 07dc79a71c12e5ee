// The named harmonic-balance states of the fixture kit.
#include "engine/report/testing/hb_fixture.h"

#include <algorithm>
#include <string>

#include "engine/core/results_format.h"

namespace qjeng::testing {

namespace {

using cplx = std::complex<double>;

HbResultsInput &fixture() {
  static HbResultsInput f;
  return f;
}

std::vector<int32_t> ints(std::string_view text) {
  std::vector<int32_t> v;
  for (char c : text)
    v.push_back(static_cast<unsigned char>(c));
  return v;
}

std::string padded(std::string_view text) {
  std::string s(text);
  s.resize(kResultsNameChars, ' ');
  return s;
}

// A spectrum of H lines whose values tell where they came from: dc = base, line l = base + l j/10.
ResultsSpectrum marked(double base, int32_t H) {
  ResultsSpectrum s;
  s.dc = base;
  for (int32_t l = 1; l <= H; ++l)
    s.lines.push_back({base + l, l / 10.0});
  return s;
}

void source(HbResultsInput &in) {
  in = fixture();
  in.sweep = fixture().sweep;
  for (ResultsSweepEntry &e : in.sweep)
    e.value = fixtureSweepValue(in.pointCounter);
}

void oneTone(HbResultsInput &in, int32_t H) {
  in = HbResultsInput{};
  in.errorValue = 1e-9;
  in.lines = H;
  for (int32_t l = 1; l <= H; ++l) {
    in.mixing.push_back({l, 0, 0});
    in.frequencies.push_back(1e9 * l);
    in.linePositions.push_back(l);
  }
  in.mixingListSize = H;
  in.planType = 10;
  in.output1Value = 1e-9;
  ResultsOutput power;
  power.descriptor = {1, 1, 1, 0, 0, 2}; // output power at port 1, line 1, in dB
  power.value = -3.0;
  in.outputs.push_back(power);
  if (H >= 1) {
    in.sourceEntries.push_back({1, 1, cplx{1.0, 0.0}, 1.0 / 400.0});
    in.sourceFirst = {1};
  }
  in.ports.push_back({1, 1, cplx{50.0, 0.0}});
  in.circuitPortCount = 1;
  in.excitedPorts = H >= 1 ? 1 : 0;
  ResultsDevice diode;
  diode.family = 1;
  diode.voltageStates = {1};
  diode.currents = {1};
  diode.yk = {cplx{0.02, 0.001}};
  diode.ykn = {cplx{1e-20, 0.0}};
  in.devices.push_back(diode);
  in.stateX = {marked(0.7, H), marked(0.01, H)};
  in.terminalT = {marked(0.71, H)};
  in.devicePortV = {marked(0.7, H)};
  in.stateNames = {padded("D1 V1"), padded("P1")};
  in.circuitName = ints("amp");
  in.nameList = {ints("amp"), ints("D1")};
}

bool build(std::string_view name, HbResultsInput &in) {
  if (name == "OneTone" || name == "OneToneSweep") {
    oneTone(in, 3);
    if (name == "OneToneSweep") {
      in.sweep.push_back({1, 2, 1, 3, 1, fixtureSweepValue(1)});
      in.sweepLoopCount = 1;
    }
    return true;
  }
  if (name == "DcOnly") {
    oneTone(in, 0);
    in.dcPorts = {1};
    in.dcValues = {2.0};
    return true;
  }
  if (name == "Udm") {
    oneTone(in, 3);
    in.devices.clear();
    in.terminalT.clear();
    in.stateX.clear();
    in.stateNames.clear();
    in.devicePortV.clear();
    int32_t state = 1;
    for (int32_t family : {25, 25, 26, 25}) {
      ResultsDevice d;
      d.family = family;
      const int32_t v = family == 26 ? 2 : 1;
      for (int32_t k = 0; k < v; ++k, ++state) {
        d.voltageStates.push_back(state);
        d.currents.push_back(state);
        in.terminalT.push_back(marked(state, 3));
        in.stateX.push_back(marked(state, 3));
        in.devicePortV.push_back(marked(state, 3));
        in.stateNames.push_back(padded("U" + std::to_string(state)));
      }
      in.devices.push_back(d);
    }
    in.stateX.push_back(marked(0.01, 3));
    in.stateNames.push_back(padded("P1"));
    in.registeredUdms = 2;
    in.udmFamilies = {{25, {'V', '1', 0}, {'P', '1', 0, 'P', '2', 0}},
                      {26, {'V', 'A', 0, 'V', 'B', 0}, {'A', 0, 'B', 0, 'C', 0}}};
    in.udmInstances = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {5, 5, 1}, {6, 6, 1}};
    return true;
  }
  if (name == "LinSsNoise") {
    oneTone(in, 3);
    in.linSs = true;
    in.noise = true;
    in.output1NoiseDev = {0.5};
    in.outputs[0].noiseD = 1.0;
    in.outputs[0].noiseE = 2.0;
    in.outputs[0].noiseDev = {3.0};
    in.outputs[0].noiseA = 4.0;
    ResultsCircuit amp;
    amp.name = ints("amp");
    amp.current = true;
    amp.ports = 2;
    amp.portNodes = {1, 0, 2, 0};
    amp.firstNodes = {1, 2};
    amp.secondNodes = {0, 0};
    amp.devices = {{1, 0}};
    amp.bias = {{ints("VB"), {3, 0}}};
    ResultsCircuit match;
    match.name = ints("match");
    match.ports = 2;
    match.sizeWord = 202;
    match.dataWord = 77;
    match.portNodes = {4, 0, 5, 0};
    match.firstNodes = {4, 5};
    match.secondNodes = {0, 0};
    match.devElements = {{4, 5, 0}};
    match.stored = {cplx{1, 0}, cplx{0, 1}, cplx{0, -1}, cplx{2, 0}};
    match.noise = {0.1, 0.2, 0.3};
    in.circuits = {amp, match};
    in.maxPortNodes = 4;
    return true;
  }
  if (name == "Acpr") {
    oneTone(in, 3);
    in.ports.push_back({0, 1, cplx{50.0, 0.0}});
    in.stateX.push_back(marked(0.02, 3));
    in.stateNames.push_back(padded("P2"));
    ResultsOutput a1, a2;
    a1.descriptor = {29, 1, 1, 0, 0, 2};
    a2.descriptor = {30, 2, 1, 0, 0, 2};
    in.outputs.push_back(a1);
    in.outputs.push_back(a2);
    return true;
  }
  return false;
}

} // namespace

bool loadHbFixture(std::string_view name) {
  HbResultsInput in;
  if (!build(name, in))
    return false;
  in.report.states = static_cast<int32_t>(in.stateX.size() - std::min(in.stateX.size(), in.ports.size()));
  for (size_t j = 0; j < in.devicePortV.size(); ++j) {
    in.report.linearI.push_back(marked(0.02 * static_cast<double>(j + 1), in.lines));
    in.report.deviceI.push_back(marked(-0.02 * static_cast<double>(j + 1), in.lines));
  }
  fixture() = in;
  SetHbResultsSource(source);
  return true;
}

HbResultsInput &hbFixture() { return fixture(); }

double fixtureSweepValue(int32_t point) { return -10.0 + (point > 0 ? point - 1 : 0); }

SubnetMatrices fixtureSubnet() {
  static std::vector<double> y0;
  static std::vector<cplx> y;
  const HbResultsInput &in = fixture();
  const size_t n = in.devicePortV.size();
  y0.assign(n * n, 0.0);
  y.assign(n * n * static_cast<size_t>(std::max(in.lines, 0)), cplx{});
  for (size_t i = 0; i < n; ++i) {
    y0[i * n + i] = 0.02;
    for (int32_t l = 1; l <= in.lines; ++l)
      y[static_cast<size_t>(l - 1) * n * n + i * n + i] = cplx{0.02, 0.01 * l};
  }
  return {y0, y, static_cast<int32_t>(n)};
}

void unloadHbFixture() { SetHbResultsSource(nullptr); }

} // namespace qjeng::testing
