// The named harmonic-balance states of the fixture kit.
#include "engine/report/testing/hb_fixture.h"

#include <algorithm>
#include <string>

#include "common/numeric/constants.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/nonlinear/report_views.h"
#include "engine/core/results/results_format.h"
#include "engine/core/seams/report.h"
#include "engine/report/solution_path.h"

namespace qjeng::testing {

namespace {

using cplx = std::complex<double>;

// The one state behind loadHbFixture, hbFixture, fixtureSubnet and source. It is created on first
// use, and later loads assign to it in place, so references to it stay valid.
HbResultsInput &fixture() {
  static HbResultsInput f;
  return f;
}

std::vector<int32_t> ints(std::string_view text) {
  std::vector<int32_t> v;
  // Going through unsigned char keeps bytes above 127 from becoming negative words.
  for (char c : text)
    v.push_back(static_cast<unsigned char>(c));
  return v;
}

std::string padded(std::string_view text) {
  std::string s(text);
  // resize also cuts a name that is longer than the field, so each result has exactly
  // kResultsNameChars characters.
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

// The view as a test set it: what the gathering of the engine's blocks would hand over.
void source(HbResultsInput &in) { in = fixture(); }

// The swept value of OneToneSweep at point p: -10 dBm at point 1, one dB a point.
double sweepValue(int32_t point) { return -10.0 + (point > 0 ? point - 1 : 0); }

// The base of all the other states: one diode, one 50 ohm port and H lines at 1 GHz steps. H = 0
// leaves the line lists empty and the port without excitation.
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
  // Device states come first and one state per external port last. stateNames has the same order,
  // and loadHbFixture derives the number of device states from it.
  in.stateX = {marked(0.7, H), marked(0.01, H)};
  in.terminalT = {marked(0.71, H)};
  in.devicePortV = {marked(0.7, H)};
  in.stateNames = {padded("D1 V1"), padded("P1")};
  in.circuitName = ints("amp");
  in.nameList = {ints("amp"), ints("D1")};
}

// Five external ports (bias sources at 2 and 4, RF sources at 1 and 5, physical ports at 1, 2 and
// 5), five device ports and outputs of kinds 1, 3, 8, 13 and 5, with values whose table entries
// have closed forms.
void terminals(HbResultsInput &in) {
  // Starts from the one-tone state and replaces the outputs, ports, sources and states; the diode
  // and the three lines stay.
  oneTone(in, 3);
  in.output1Value = 0.0025;
  ResultsOutput power, loss, noise, none, gain;
  power.descriptor = {1, 2, 1, 0, 0, 1};
  power.value = 0.0125;
  loss.descriptor = {3, 1, 1, 0, 0, 2};
  // The decibel value and the magnitude agree: -20 log10(1/3) = 9.54243. The gain below does so
  // too, with 20 log10(3.16228) = 10.
  loss.value = 9.54243;
  loss.magnitude = 1.0 / 3.0;
  noise.descriptor = {8, 1, 1, 2, 1, 2};
  noise.harmonics = {1, 0, 1, 0};
  noise.value = 2.0;
  none.descriptor = {13, 1, 1, 0, 0, 0};
  gain.descriptor = {5, 1, 1, 2, 2, 2};
  gain.value = 10.0;
  gain.magnitude = 3.16228;
  gain.phase = 45.0;
  in.outputs = {power, loss, noise, none, gain};
  constexpr int32_t kPorts = 5;
  in.ports.clear();
  for (int32_t e = 1; e <= kPorts; ++e)
    in.ports.push_back({e == 1 || e == 2 || e == 5 ? 1 : 0, 1, cplx{50.0, 0.0}});
  in.circuitPortCount = kPorts;
  in.excitedPorts = 2;
  // The first source is 2 V peak at 30 degrees, with 4 / (8 * 50) = 0.01 W available. The second
  // has zero amplitude and power, which gives the tables a source without drive.
  in.sourceEntries = {{1, 1, std::polar(2.0, common::kPi / 6.0), 0.01}, {5, 2, cplx{}, 0.0}};
  in.sourceFirst = {1, 2};
  in.dcPorts = {2, 4};
  in.dcValues = {5.0, 3.0};
  in.stateX = {marked(0.7, 3)};
  in.stateNames = {padded("D1 V1")};
  // One device state followed by five port states makes six, with the names in step.
  for (int32_t e = 1; e <= kPorts; ++e) {
    in.stateX.push_back(marked(0.01 * e, 3));
    in.stateNames.push_back(padded("P" + std::to_string(e)));
  }
  ReportTerminals &t = in.report.terminals;
  in.devicePortV.clear();
  // All spectra start at zero, so just the few values set below contribute to the device powers.
  for (int32_t i = 1; i <= kPorts; ++i) {
    in.devicePortV.push_back({0.0, std::vector<cplx>(3)});
    in.report.linearI.push_back({0.0, std::vector<cplx>(3)});
    in.report.deviceI.push_back({0.0, std::vector<cplx>(3)});
    t.portNames.push_back(padded("D" + std::to_string(i) + " DEVICE PORT"));
  }
  // Device port 1: 2 V against -5 mA at DC and 1 V against -20 mA at line 1 (10 mW into the
  // device each); device port 2: -2 mW at line 1.
  in.devicePortV[0].dc = 2.0;
  in.report.linearI[0].dc = -0.005;
  // With peak amplitudes the power is half the product: 0.5 * 1 V * 20 mA = 10 mW. The linear
  // current is negative where the device takes power, so the positive 4 mA at port 2 gives -2 mW.
  in.devicePortV[0].lines[0] = 1.0;
  in.report.linearI[0].lines[0] = -0.02;
  in.devicePortV[1].lines[0] = 1.0;
  in.report.linearI[1].lines[0] = 0.004;
  // Added after the five device-port names, so external port 1 is name 6, the order terminalName
  // expects.
  for (int32_t e = 1; e <= kPorts; ++e)
    t.portNames.push_back(padded("EXTERNAL PORT " + std::to_string(e) + " OF THE AMPLIFIER"));
  t.biasCount = 2;
  // 0 marks the ports that carry a bias source, 2 and 4; the others have 1, which is also the
  // default in defaultTerminals.
  t.biasMarker = {1, 0, 1, 0, 1};
  // The bias words agree with the port currents below: 5 V * 0.1 A = 0.5 W and 3 V * 0.02 A = 0.06
  // W, 0.56 W in all. externalDcPower holds the same powers with a minus sign.
  t.biasVoltage[1] = 5.0;
  t.biasPower[1] = 0.5;
  t.biasVoltage[3] = 3.0;
  t.biasPower[3] = 0.06;
  t.biasTotal = 0.56;
  for (int32_t e = 1; e <= kPorts; ++e)
    t.externalI.push_back({0.0, std::vector<cplx>(3)});
  t.externalI[0].lines = {std::polar(0.02, common::kPi / 4.0), cplx{0.0, -0.001}, cplx{}};
  t.externalI[1].dc = 0.1;
  t.externalI[3].dc = 0.02;
  t.externalI[4].lines[1] = cplx{-0.004, 0.0};
  t.externalDcPower = {0.0, -0.5, 0.0, -0.06, 0.0};
  t.portPower = {{0.01, -0.002, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.001, 0.0, 0.0}};
  // One load per entry of sourceEntries: 100 ohm for the first, the unavailable mark for the
  // second.
  t.loads = {cplx{100.0, 0.0}, cplx{kUnavailable, 0.0}};
  t.sourceOptimised = {0, 1};
  in.report.optVars = {{1e-9, 1e-9, 1e-8, "NH  ", 1e-9f}, {2e-12, 1e-12, 1e-11, "PF  ", 1e-12f}};
}

// Fills in with the named state. An unknown name returns false and leaves in as it was.
bool build(std::string_view name, HbResultsInput &in) {
  if (name == "OneTone" || name == "OneToneSweep") {
    oneTone(in, 3);
    if (name == "OneToneSweep") {
      in.sweep.push_back({1, 2, 1, 3, 1, sweepValue(1)});
      in.sweepLoopCount = 1;
    }
    return true;
  }
  if (name == "DcOnly") {
    // Without lines there is no RF source entry and each spectrum is its DC value alone; the bias
    // at port 1 takes the place of the excitation.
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
    // The state number runs on across the devices. Families 25, 25, 26 and 25 take 1, 1, 2 and 1
    // states, so they own state 1, state 2, states 3 and 4, and state 5.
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
    // The external port's state must come last, after the five device states.
    in.stateX.push_back(marked(0.01, 3));
    in.stateNames.push_back(padded("P1"));
    in.registeredUdms = 2;
    // The names are packed end to end, each closed by a zero: family 26 has two in its first list,
    // matching its two voltage states, and three in its second.
    in.udmFamilies = {{25, 25, {'V', '1', 0}, {'P', '1', 0, 'P', '2', 0}},
                      {26, 26, {'V', 'A', 0, 'V', 'B', 0}, {'A', 0, 'B', 0, 'C', 0}}};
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
    // Two ports give a 2 x 2 matrix, hence four values.
    match.stored = {cplx{1, 0}, cplx{0, 1}, cplx{0, -1}, cplx{2, 0}};
    match.noise = {0.1, 0.2, 0.3};
    in.circuits = {amp, match};
    in.maxPortNodes = 4;
    return true;
  }
  if (name == "Acpr") {
    oneTone(in, 3);
    // The second output below refers to port 2, so a second port is added together with its state
    // and name.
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
  if (name == "Terminals" || name == "PathWide") {
    terminals(in);
    if (name == "PathWide") {
      in.sweep = {{1, 1, 0, 0, 1, 1e9}, {2, 2, 0, 0, 1, 5.0}};
      in.sweepLoopCount = 2;
      in.optim = true;
    }
    return true;
  }
  return false;
}

// What a state leaves of its terminals unset: blank names, no bias source, no current or power at
// the external ports, open loads and fixed sources.
void defaultTerminals(HbResultsInput &in) {
  // resize fills only the missing elements, so values a state has set are kept and the lists end
  // up with the lengths checkTerminalView asks for.
  ReportTerminals &t = in.report.terminals;
  const size_t ports = in.ports.size();
  const size_t lines = static_cast<size_t>(in.lines);
  t.portNames.resize(in.devicePortV.size() + ports, std::string(kResultsNameChars, ' '));
  t.biasMarker.resize(ports, 1);
  t.externalI.resize(ports, ResultsSpectrum{0.0, std::vector<cplx>(lines)});
  t.externalDcPower.resize(ports, 0.0);
  t.portPower.resize(ports, std::vector<double>(lines));
  t.loads.resize(in.sourceEntries.size(), cplx{kUnavailable, 0.0});
  t.sourceOptimised.resize(in.sourceFirst.size(), 0);
}

} // namespace

// Builds into a local view first, so an unknown name leaves the current fixture and its source
// untouched. The missing currents and terminal words are filled in before the result is stored.
bool loadHbFixture(std::string_view name) {
  HbResultsInput in;
  if (!build(name, in))
    return false;
  // The states left after one per external port: OneTone has 2 - 1 = 1, Udm 6 - 1 = 5. The min
  // keeps the unsigned difference from going below zero.
  in.report.states = static_cast<int32_t>(in.stateX.size() - std::min(in.stateX.size(), in.ports.size()));
  // Starts behind the currents already present, so Terminals keeps its own. OneTone gets a DC
  // value of 0.02 for the linear side and -0.02 for the device side.
  for (size_t j = in.report.linearI.size(); j < in.devicePortV.size(); ++j) {
    in.report.linearI.push_back(marked(0.02 * static_cast<double>(j + 1), in.lines));
    in.report.deviceI.push_back(marked(-0.02 * static_cast<double>(j + 1), in.lines));
  }
  defaultTerminals(in);
  fixture() = in;
  // source copies the fixture when it is called, so changes a test makes through hbFixture after
  // loading still reach the view.
  SetHbResultsSource(source);
  return true;
}

HbResultsInput &hbFixture() { return fixture(); }

// Builds diagonal matrices for the fixture as it stands, so the port and line counts must be set
// before the call. The result refers to the two static vectors, and the next call overwrites what
// an earlier result refers to.
SubnetMatrices fixtureSubnet() {
  static std::vector<double> y0;
  static std::vector<cplx> y;
  const HbResultsInput &in = fixture();
  const size_t n = in.devicePortV.size();
  y0.assign(n * n, 0.0);
  y.assign(n * n * static_cast<size_t>(std::max(in.lines, 0)), cplx{});
  for (size_t i = 0; i < n; ++i) {
    // 0.02 S inverts to 50 ohm at DC. Line l adds 0.01 * l siemens of susceptance and starts at (l
    // - 1) * n * n.
    y0[i * n + i] = 0.02;
    for (int32_t l = 1; l <= in.lines; ++l)
      y[static_cast<size_t>(l - 1) * n * n + i * n + i] = cplx{0.02, 0.01 * l};
  }
  return {y0, y, static_cast<int32_t>(n)};
}

void unloadHbFixture() { SetHbResultsSource(nullptr); }

namespace {

// The RF sources of PathWide as the control's source records give them: both sinusoids, the first
// at port 1 on line 1, the second at port 5 on line 2.
void pathWideSources(int32_t source, int32_t &kind, int32_t &port, LineIndices &k) {
  kind = source == 1 || source == 2 ? 1 : 0;
  port = source == 1 ? 1 : source == 2 ? 5 : 0;
  k = source == 1 ? LineIndices{1, 0, 0} : source == 2 ? LineIndices{2, 0, 0} : LineIndices{};
}

// Spreads a view over the engine's global blocks. Some tables are only partly written here, so
// loadPathFixture resets the blocks first.
void pathBlocks(const HbResultsInput &in) {
  hbCtl().tones = 1;
  HbSpectrum &sp = hbSpectrum();
  sp.lines = in.lines;
  sp.DevTone = {};
  for (int32_t l = 1; l <= in.lines; ++l)
    sp.harmonics[static_cast<size_t>(l)] = in.mixing[static_cast<size_t>(l - 1)];
  rfSourceValues().sources.clear();
  for (const ResultsSourceEntry &e : in.sourceEntries)
    rfSourceValues().sources.push_back({e.port, e.line, e.E, e.availablePower});
  RfSourceTable &rf = rfSourceTable();
  rf = RfSourceTable{};
  rf.sourceFirst = in.sourceFirst;
  for (int32_t flag : in.report.terminals.sourceOptimised)
    rf.optimised.push_back(flag != 0 ? -1 : 0);
  BiasSourceTable &bias = biasSourceTable();
  bias = BiasSourceTable{};
  for (int32_t port : in.dcPorts)
    bias.port[static_cast<size_t>(bias.count++)] = port;
  OutputQuantityTable &out = outputQuantityTable();
  // Slot 0 is counted but not filled from the view's outputs, which start at slot 1. PathWide's
  // five outputs therefore give a count of 6, matching the six values per path row.
  out.count = static_cast<int32_t>(in.outputs.size()) + 1;
  for (size_t k = 0; k < in.outputs.size(); ++k) {
    const auto &d = in.outputs[k].descriptor;
    out.outputs[k + 1] = {d[0], d[1], d[2], d[3], d[4], d[5]};
  }
  SwpTab &sw = swpTab();
  sw = SwpTab{};
  sw.count = static_cast<int32_t>(in.sweep.size());
  for (size_t j = 0; j < in.sweep.size(); ++j) {
    const ResultsSweepEntry &e = in.sweep[j];
    SwpEntry &s = sw.entries[j];
    s.kind = e.kind;
    s.rfSource = e.sourceFlag;
    s.form = e.quantity;
    s.index = e.index;
    s.loop = e.loop;
    s.spacing = e.logStep != 0 ? kSpacingRatio : 0;
  }
  SetFlag(analysisFlags().OPTIMFLAG, in.optim);
  // Without optimisation both this count and the variable table stay at zero, even if the view
  // lists variables.
  hbDims().NOptVar = in.optim ? static_cast<int32_t>(in.report.optVars.size()) : 0;
  VarTab &vars = varTab();
  vars.count = 0;
  if (in.optim) {
    for (const ReportOptVar &v : in.report.optVars) {
      // The old count is the index of the new variable and is raised in the same step.
      const size_t j = static_cast<size_t>(vars.count++);
      std::copy_n(v.unit.begin(), std::min<size_t>(v.unit.size(), 4), vars.unitWord[j].begin());
      vars.unitCode[j] = v.factor;
    }
    // The source variables are counted behind the named ones but get no unit here.
    vars.count += hbOptCounts().sources;
  }
}

} // namespace

void resetPathBlocks() {
  hbCtl() = HbCtl{};
  hbDims() = HbDims{};
  hbState() = HbState{};
  hbSpectrum() = HbSpectrum{};
  swpTab() = SwpTab{};
  analysisFlags() = AnalysisFlags{};
  rfSourceTable() = RfSourceTable{};
  rfSourceValues() = RfSourceValues{};
  biasSourceTable() = BiasSourceTable{};
  outputQuantityTable() = OutputQuantityTable{};
  dcLimitTable() = DcLimitTable{};
  portState() = PortSpectrumSet{};
  varTab() = VarTab{};
  pathColumns() = PathColumns{};
  PathStore &path = pathStore();
  // One index clears four tables, so they must have the same number of rows.
  for (size_t r = 0; r < path.value.size(); ++r)
    path.value[r] = {}, path.outputs[r] = {}, path.magnitude[r] = {}, path.phase[r] = {};
  path.optVars.fill({});
  // The table of operations is read, changed and bound again, so just srcTab is dropped and the
  // other entries stay bound.
  HbReportOps ops = hbReportOps();
  ops.srcTab = nullptr;
  BindHbReportOps(ops);
}

// Accepts the two swept states and refuses other names before touching any block. The view it
// builds is local: the fixture that hbFixture returns does not change.
bool loadPathFixture(std::string_view name) {
  if (name != "OneToneSweep" && name != "PathWide")
    return false;
  resetPathBlocks();
  HbResultsInput in;
  build(name, in);
  pathBlocks(in);
  PathStore &path = pathStore();
  const bool wide = name == "PathWide";
  HbReportOps ops = hbReportOps();
  // Bound after the reset, which clears it. OneToneSweep runs without a source table.
  ops.srcTab = wide ? pathWideSources : nullptr;
  BindHbReportOps(ops);
  for (int32_t p = 1; p <= kMaxPathPoints; ++p) {
    const size_t r = static_cast<size_t>(p - 1);
    const double step = p - 1;
    PathStore::OutputRow &f = path.outputs[r];
    f = {};
    if (!wide) {
      // Point 3 has -8 dBm, 3e-6 in column 0 and -1 in column 1, so a value shows which point it
      // came from.
      path.value[r][0] = sweepValue(p);
      f[0] = 1e-6 * p;
      f[1] = -3.0 + step;
      continue;
    }
    // The two swept values move together: point 3 has 1.2e9 and 6.0.
    path.value[r][0] = 1e9 + 1e8 * step;
    path.value[r][1] = 5.0 + 0.5 * step;
    f = {1e-6 * p, 0.01 * p, 9.54243, 2.0, 0.0, 10.0};
    // At point 1 the loss has magnitude 1/3 and phase -10 degrees. The magnitude falls with p
    // while the value above stays at 9.54243.
    path.magnitude[r] = {0.0, 0.0, 1.0 / (p + 2), 0.0, 0.0, 3.0 + p};
    path.phase[r] = {0.0, 0.0, -10.0 * p, 0.0, 0.0, 45.0};
    // This table is indexed by the point number itself, unlike the rows above, which use p - 1.
    // Point 1 holds 1.1e-9, 2e-12, a complex value of magnitude 0.5 at 30 degrees, and zero.
    path.optVars[static_cast<size_t>(p)] = {std::complex<double>{1e-9 * (1.0 + 0.1 * p), 0.0},
                                            std::complex<double>{2e-12, 0.0},
                                            std::polar(0.5 * p, common::kPi / 6.0), std::complex<double>{}};
  }
  return true;
}

} // namespace qjeng::testing
