// The results file's view of the engine's blocks: what the harmonic-balance set-up, control and
// solver have left at the call, the devices' package networks at every spectral line when the run
// converts through them, the registered nonlinear user models' names, the user-defined device
// elements' first indices, the circuit store's description and the devices' linearised blocks for
// the linearised small-signal analysis, and the per-output noise results.
#include <algorithm>
#include <utility>

#include "common/numeric/constants.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/results/results_format.h"
#include "engine/core/services/array_store.h"
#include "engine/devices/prst_abcd.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/hb/control/state_slots.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/solver/error_norms.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/unknown_vector.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/optim/var_place.h"
#include "engine/report/results_file.h"

namespace qjeng {

namespace {

ResultsSpectrum spectrumOf(const PortSpectrum &p, int32_t H) {
  ResultsSpectrum s;
  s.dc = p.dc;
  for (int32_t l = 1; l <= H; ++l)
    s.lines.push_back(p.line(l));
  return s;
}

std::vector<int32_t> intsOf(std::string_view text) {
  std::vector<int32_t> v;
  for (char c : common::trimmedRight(text))
    v.push_back(static_cast<unsigned char>(c));
  return v;
}

// The package network of device d at lines 0..H as the package routines give it: the four blocks in
// their positional order (the MOSFET: its four series resistances, each the first entry of one).
// Empty, the identity, for a family without one or a device without a parameter record.
std::vector<PackageCoefficients> packageOf(int32_t d, int32_t family, const HbSpectrum &sp, int32_t H) {
  std::vector<PackageCoefficients> lines;
  DevParamRec *rec = DeviceRecord(d);
  if (rec == nullptr || !HasFamilyRow(family) || family > kBuiltinFamilies)
    return lines;
  const int32_t nv = devFamilyTable().row(family).unknowns;
  for (int32_t l = 0; l <= H; ++l) {
    PackageCoefficients q;
    if (family == kFamilyMosfet) {
      q.n = 1;
      PrstAbcdMosRep(*rec, q.A[0], q.B[0], q.C[0], q.D[0]);
    } else {
      const double w = l == 0 ? 0.0 : common::kTwoPiFifteenDigits * sp.LineFreq[static_cast<size_t>(l)];
      Blk2 P1{}, P2{}, P3{}, P4{};
      if (!PrstAbcdOfFamily(family, *rec, w, P1, P2, P3, P4))
        return {};
      q.n = std::clamp(nv, 1, 2);
      for (const auto &[to, from] : {std::pair{&q.A, &P1}, {&q.B, &P2}, {&q.C, &P3}, {&q.D, &P4}})
        for (int32_t k = 0; k < 2; ++k)
          for (int32_t j = 0; j < 2; ++j)
            (*to)[static_cast<size_t>(3 * k + j)] = At(*from, k + 1, j + 1);
    }
    lines.push_back(q);
  }
  return lines;
}

// The report's words: the solver's counts and stop code, the error's DC part, the optimisation
// variables and the device ports' currents.
void gatherReportWords(HbReportWords &r, int32_t states, int32_t devicePorts, int32_t H) {
  r.verbose = hbCtl().verbosity;
  r.stopCode = hbState().stopCode;
  r.evaluations = hbResid().evaluations;
  r.objective = hbResid().F;
  r.harmonicUnknownCount = hbState().harmonicUnknowns;
  r.sweepStep = hbState().sweepStep;
  r.states = states;
  r.dcError = hbResid().EDC;
  if (hbReportOps().optValues != nullptr) {
    hbReportOps().optValues(r.optValues);
  } else {
    const HbSolVarView vars = HbSolVar();
    r.optValues.assign(vars.values.begin(), vars.values.end());
  }
  struct HbLinCurrents &lin = hbLinCurrents();
  for (int32_t j = 1; j <= devicePorts; ++j) {
    ResultsSpectrum c;
    c.dc = lin.C0(j);
    for (int32_t l = 1; l <= H; ++l)
      c.lines.push_back(lin.CK(l, j));
    r.linearI.push_back(c);
    r.deviceI.push_back(spectrumOf(portCurrent().at(j), H));
  }
}

// The optimisation variables with their display units (the variable table's entries in order).
void gatherOptVars(std::vector<ReportOptVar> &out) {
  std::vector<HbOptVar> vars;
  HbOptVars(vars);
  const VarTab &tab = varTab();
  for (size_t j = 0; j < vars.size(); ++j) {
    ReportOptVar v{vars[j].value, vars[j].lower, vars[j].upper, std::string(4, ' '), 1.0f};
    if (j < tab.unitWord.size()) {
      v.unit.assign(tab.unitWord[j].begin(), tab.unitWord[j].end());
      v.factor = tab.unitCode[j];
    }
    out.push_back(v);
  }
}

// The terminals: names, bias sources, the external ports' currents and powers and the loads the RF
// entries see. The view's ports, sources and states are gathered before.
void gatherTerminals(HbResultsInput &in, int32_t devicePorts) {
  ReportTerminals &t = in.report.terminals;
  const int32_t ports = static_cast<int32_t>(in.ports.size());
  for (int32_t j = 0; j < std::min(devicePorts + ports, kMaxHbPorts); ++j) {
    const PortName &n = portNames()[static_cast<size_t>(j)];
    t.portNames.emplace_back(n.begin(), n.end());
  }
  const BiasSourceTable &bias = biasSourceTable();
  t.biasCount = bias.count;
  t.biasMarker.assign(static_cast<size_t>(ports), 1);
  for (int32_t b = 0; b < std::clamp(bias.count, 0, kMaxBiasSources); ++b) {
    const int32_t q = bias.port[static_cast<size_t>(b)];
    if (q >= 1 && q <= ports)
      t.biasMarker[static_cast<size_t>(q - 1)] = 0;
    if (q >= 1 && q <= kMaxBiasSources) {
      t.biasVoltage[static_cast<size_t>(q - 1)] = BiasSourceValue(b);
      t.biasPower[static_cast<size_t>(q - 1)] = dcSupplyTable().at(q).PDC;
    }
  }
  t.biasTotal = dcSupplyTable().PDCT;
  for (int32_t e = 1; e <= ports; ++e) {
    t.externalI.push_back(PortVoltageOrCurrent(in, e, true));
    t.externalDcPower.push_back(PortPower(0, e));
    std::vector<double> lines;
    for (int32_t h = 1; h <= in.lines; ++h)
      lines.push_back(PortPower(h, e));
    t.portPower.push_back(lines);
  }
  for (const ResultsSourceEntry &s : in.sourceEntries) {
    std::complex<double> Z{kUnavailable, 0.0};
    PortImped(s.line, s.port, Z);
    t.loads.push_back(Z);
  }
  for (int32_t flag : rfSourceTable().optimised)
    t.sourceOptimised.push_back(IsOn(flag) ? 1 : 0);
}

// The name lists of the registered nonlinear user models: the controlling voltages (v names) and
// the ports, each name ended by 0, as the registry hands them over.
void gatherUdmFamilies(HbResultsInput &in) {
  in.udmFamilies.clear();
  int32_t count = 0;
  GetNumNLinUdm(count);
  for (int32_t i = 1; i <= count; ++i) {
    ResultsUdmFamily f;
    f.family = kFirstUserFamily - 1 + i;
    f.code = GetNLinUdmType(i);
    f.voltageNames.assign(static_cast<size_t>(kResultsMaxNameInts), 0);
    GetUdmVoltNames(i, f.voltageNames);
    // The voltage list ends after its v-th terminating 0.
    size_t end = 0;
    for (int32_t seen = 0, v = GetNLinUdmNV(i); seen < v && end < f.voltageNames.size(); ++end)
      seen += f.voltageNames[end] == 0;
    f.voltageNames.resize(end);
    int32_t total = 0;
    f.portNames.assign(static_cast<size_t>(kResultsMaxNameInts), 0);
    GetUdmPortNames(f.code, total, f.portNames);
    f.portNames.resize(static_cast<size_t>(std::clamp(total, 0, kResultsMaxNameInts)));
    in.udmFamilies.push_back(std::move(f));
  }
}

// The user-defined device elements: per instance its first port, state and auxiliary equation,
// and the entry after the last one, as the set-up of the unknowns numbered them.
void gatherUdmInstances(HbResultsInput &in) {
  for (const UserDevEntry &u : nlDevTab().userDevices)
    in.udmInstances.push_back({u.firstPort, u.firstState, u.firstAux});
}

// Integers up to the first 0 of a name the store handed over.
std::vector<int32_t> nameInts(std::span<const int32_t> text) {
  std::vector<int32_t> v;
  for (int32_t c : text) {
    if (c == 0)
      break;
    v.push_back(c);
  }
  return v;
}

// The current circuit's name list.
void gatherNameList(HbResultsInput &in) {
  std::array<int32_t, kResultsNameChars + 1> text{};
  for (int32_t i = 1; i <= nlckt_name_count(); ++i) {
    text.fill(0);
    nlckt_name_get(i, text);
    in.nameList.push_back(nameInts(text));
  }
  nlckt_max_port_nodes(in.maxPortNodes);
}

// The stored block of a port circuit of n ports at its definition's start word s in the compiled
// circuit: the data word at s, then n x n admittance pairs by rows, the n real noise values of the
// diagonal and the correlation pairs above it, row by row (3n^2 + 1 words in all). The noise list
// takes the diagonal and then the real parts of the correlation values (a passive reciprocal
// block's are real). A block that does not lie inside the array is described with none.
void storedBlockOf(ResultsCircuit &k, int32_t number) {
  const CircuitTable &t = circuitTable();
  if (number < 1 || number > std::min(t.count, kMaxCircuits))
    return;
  const auto row = static_cast<size_t>(number - 1);
  const float kind = t.kinds[row];
  if (!(kind >= static_cast<float>(kCktPortsFirst) && kind <= static_cast<float>(kCktPortsLast)))
    return;
  const auto n = static_cast<int32_t>(kind) - kStoredSizeBase;
  const float start = t.results[row];
  if (!(start >= 1.0f && start <= static_cast<float>(kCompiledCircuitWords)))
    return;
  const auto s = static_cast<int32_t>(start);
  if (!InCompiledCircuit(s + 3 * n * n))
    return;
  const CompiledCircuit &c = circuit();
  k.dataWord = CircuitIntWord(s);
  k.sizeWord = kStoredSizeBase + n;
  int32_t w = s;
  for (int32_t e = 0; e < n * n; ++e, w += 2)
    k.stored.emplace_back(c.at(w + 1), c.at(w + 2));
  for (int32_t i = 0; i < n; ++i)
    k.noise.push_back(c.at(++w));
  for (int32_t e = 0; e < n * (n - 1) / 2; ++e, w += 2)
    k.noise.push_back(c.at(w + 1));
}

// Circuit record i of the nonlinear circuit store as the linearised description walks it: its
// name, ports and port nodes, the terminal nodes of its element in the compiled circuit, and the
// mapped nodes of its devices, dev elements and bias elements; for a circuit other than the current
// one, its stored block.
ResultsCircuit circuitOf(int32_t i) {
  ResultsCircuit k;
  std::array<int32_t, kResultsNameChars + 1> text{};
  std::array<int32_t, 2 * kStoreMaxNodes> nodes{};
  int32_t position = 0, number = 0, current = 0, distinct = 0;
  nlckt_circuit_info(i, text, position, number, current, k.ports, distinct, nodes);
  k.ports = std::clamp(k.ports, 0, kStoreMaxNodes);
  k.name = nameInts(text);
  k.current = current != 0;
  k.sizeWord = kStoredSizeBase;
  k.portNodes.assign(nodes.begin(), nodes.begin() + 2 * k.ports);
  if (!k.current)
    storedBlockOf(k, number);
  std::array<int32_t, 2 * kStoreMaxNodes> pairs{};
  int32_t portCount = 0, status = 0;
  GetElmNodes(number, pairs, portCount, status);
  k.elementFound = status == 0;
  for (int32_t p = 0; p < k.ports; ++p) {
    k.firstNodes.push_back(pairs[static_cast<size_t>(2 * p)]);
    k.secondNodes.push_back(pairs[static_cast<size_t>(2 * p + 1)]);
  }
  std::array<int32_t, 8> terminals{}, mapped{};
  int32_t seq = 0, count = 0;
  for (int32_t j = 1; j <= nlckt_circuit_device_count(i); ++j) {
    nlckt_circuit_device_get(i, j, text, position, seq, count, std::span(terminals).first(5),
                             std::span(mapped).first(5));
    k.devices.emplace_back(mapped.begin(), mapped.begin() + std::clamp(count, 0, 5));
  }
  for (int32_t j = 1; j <= nlckt_circuit_dev_elem_count(i); ++j) {
    nlckt_circuit_dev_elem_get(i, j, text, position, count, terminals, mapped);
    k.devElements.emplace_back(mapped.begin(), mapped.begin() + std::clamp(count, 0, 8));
  }
  for (int32_t j = 1; j <= nlckt_circuit_bias_count(i); ++j) {
    text.fill(0);
    std::array<int32_t, 2> ends{}, biasMapped{};
    nlckt_circuit_bias_get(i, j, text, position, seq, ends, biasMapped);
    k.bias.push_back({nameInts(text), biasMapped});
  }
  return k;
}

// The linearised small-signal analysis's part of the view: the frequency that stands for line 1,
// the circuit store's walk and each device's admittance block (with its noise block under the
// noise analysis), rows of v x v for its v controlling voltages. The ambient temperature is looked
// up by the writer's call that starts the file (the lookup reports an invalid entry).
void gatherLinearised(HbResultsInput &in, const HbSpectrum &sp) {
  in.linSsFrequency = sp.LineFreq[1];
  for (int32_t i = 1; i <= nlckt_circuit_count(); ++i)
    in.circuits.push_back(circuitOf(i));
  for (size_t d = 0; d < in.devices.size(); ++d) {
    ResultsDevice &rd = in.devices[d];
    const auto v = static_cast<int32_t>(std::min<size_t>(rd.voltageStates.size(), kDevSlots));
    for (int32_t i = 1; i <= v; ++i)
      for (int32_t j = 1; j <= v; ++j) {
        std::complex<double> y;
        lin_yk_get(y, i, j, static_cast<int32_t>(d) + 1);
        rd.yk.push_back(y);
        if (in.noise) {
          lin_ykn_get(y, i, j, static_cast<int32_t>(d) + 1);
          rd.ykn.push_back(y);
        }
      }
  }
}

// The noise analysis's per-output results: for output k the fourth and fifth arrays' element k,
// the second array's element (k, d) per device and the first array's element k.
void gatherOutputNoise(HbResultsInput &in) {
  const auto fill = [&](int32_t k, double &d, double &e, std::vector<double> &dev, double &a) {
    devres_get_d(k, d);
    devres_get_e(k, e);
    dev.assign(in.devices.size(), 0.0);
    for (size_t j = 0; j < dev.size(); ++j)
      devres_get_dev(k, static_cast<int32_t>(j) + 1, dev[j]);
    devres_get_a(k, a);
  };
  fill(1, in.output1NoiseD, in.output1NoiseE, in.output1NoiseDev, in.output1NoiseA);
  for (size_t k = 0; k < in.outputs.size(); ++k) {
    ResultsOutput &o = in.outputs[k];
    fill(static_cast<int32_t>(k) + 2, o.noiseD, o.noiseE, o.noiseDev, o.noiseA);
  }
}

} // namespace

void GatherHbResults(HbResultsInput &in) {
  in = HbResultsInput{};
  const HbSpectrum &sp = hbSpectrum();
  const int32_t H = std::clamp(sp.lines, 0, kMaxSpectralLines);
  // The minimiser's iterations of the point (the linearised analysis counts at least one) and the
  // run's point counter: both 0 before the first point and when the oscillator search starts a
  // new file.
  in.iterations = hbState().iterationCounter;
  in.pointCounter = hbState().pointCounter;
  in.errorValue = hbResid().error;
  in.lines = H;
  for (int32_t l = 1; l <= H; ++l) {
    in.mixing.push_back(sp.harmonics[static_cast<size_t>(l)]);
    in.frequencies.push_back(sp.LineFreq[static_cast<size_t>(l)]);
    in.linePositions.push_back(l);
  }
  in.mixingListSize = std::max(sp.MixRowCount, H);
  in.planType = hbCtl().IMD;
  for (size_t t = 0; t < 3; ++t)
    in.deviation[t] = IsOn(sp.DevTone[t]) ? 1 : 0;

  OutputQuantityTable &out = outputQuantityTable();
  const int32_t outputs = std::clamp(out.count, 1, kMaxOutputs);
  in.output1Value = out.value(1);
  for (int32_t k = 2; k <= outputs; ++k) {
    const OutputQuantity &q = out.at(k);
    ResultsOutput o;
    o.descriptor = {q.code, q.p1, q.h1, q.p2, q.h2, q.unit};
    o.value = out.value(k);
    o.magnitude = out.OutMag[static_cast<size_t>(k - 1)];
    o.phase = out.OutPhase[static_cast<size_t>(k - 1)];
    o.harmonics = out.OutFreqDef[static_cast<size_t>(k - 1)];
    in.outputs.push_back(o);
  }

  for (const RfSourceValue &s : rfSourceValues().sources)
    if (s.line > 0)
      in.sourceEntries.push_back({s.port, s.line, s.E, s.PAV});
  in.sourceFirst = rfSourceTable().sourceFirst;
  const BiasSourceTable &bias = biasSourceTable();
  for (int32_t b = 0; b < std::clamp(bias.count, 0, kMaxBiasSources); ++b) {
    in.dcPorts.push_back(bias.port[static_cast<size_t>(b)]);
    in.dcValues.push_back(BiasSourceValue(b));
  }

  const HbDims &dims = hbDims();
  const int32_t states = std::clamp(dims.states, 0, kMaxNlPorts);
  const int32_t devicePorts = std::clamp(dims.devicePorts, 0, kMaxHbPorts);
  const int32_t ports = std::clamp(dims.externalPorts, 0, kMaxHbPorts - devicePorts);
  // The circuit's own ports are physical ports, driven or not; the ports added for the bias
  // elements behind them are not.
  int32_t circuitPorts = 0;
  nlckt_port_count(circuitPorts);
  for (int32_t e = 0; e < ports; ++e) {
    const HbPortTerm &t = hbPorts()[static_cast<size_t>(e)]; // by outer port
    in.ports.push_back({e < circuitPorts ? 1 : 0, t.flag == kCurrentSourcePort ? -1 : 1, t.value});
    in.excitedPorts += t.driven();
  }
  in.circuitPortCount = ports;
  for (int32_t j = 1; j <= states; ++j) {
    in.stateX.push_back(spectrumOf(portState().at(j), H));
    in.terminalT.push_back(spectrumOf(portAux().at(j), H));
  }
  // The readers take a device's currents from the state group (a device state's value there is the
  // current out of the device), while this engine's states are the port voltages, which the
  // terminal and device-port groups carry: the state of each device port holds its current. A port
  // whose state is its current (the current probe's) is written the same way, out of the device.
  const NonlinearPortTable &portTable = nonlinearPortTable();
  for (int32_t j = 1; j <= std::min(devicePorts, kNonlinearPorts); ++j) {
    const int32_t v = portTable.voltState[static_cast<size_t>(j - 1)];
    const int32_t k = v >= 1 ? v : portTable.currState[static_cast<size_t>(j - 1)];
    if (k >= 1 && k <= states)
      in.stateX[static_cast<size_t>(k - 1)] = spectrumOf(portCurrent().at(j), H);
  }
  // An external port's state is what the linear subnetwork gives at it: the current into the
  // subnetwork at a port driven through its impedance, the voltage at a current-source port.
  struct HbLinCurrents &lin = hbLinCurrents();
  for (int32_t e = 1; e <= ports; ++e) {
    const int32_t i = devicePorts + e;
    ResultsSpectrum x{0.0, std::vector<std::complex<double>>(static_cast<size_t>(H))};
    if (i <= kMaxLinPorts) {
      x.dc = lin.C0(i);
      for (int32_t l = 1; l <= H; ++l)
        x.lines[static_cast<size_t>(l - 1)] = lin.CK(l, i);
    }
    in.stateX.push_back(x);
  }
  for (int32_t j = 1; j <= std::min(devicePorts, kMaxNlPorts); ++j)
    in.devicePortV.push_back(spectrumOf(portState().at(j), H));
  for (int32_t j = 0; j < states + ports && j < kMaxHbPorts; ++j) {
    const PortName &n = portNames()[static_cast<size_t>(j < states ? j : devicePorts + j - states)];
    in.stateNames.emplace_back(n.begin(), n.end());
  }
  in.stateNames.resize(in.stateX.size(), std::string(kPortNameChars, ' '));

  const SwpTab &swp = swpTab();
  const int32_t point = std::clamp(hbState().storedPoints, 1, kMaxPathPoints);
  for (int32_t j = 1; j <= std::clamp(swp.count, 0, kMaxSweepEntries); ++j) {
    const SwpEntry &e = swp.entries[static_cast<size_t>(j - 1)];
    in.sweep.push_back({e.loop > 0 ? e.loop : j, e.kind, e.rfSource, e.form, e.index,
                        pathStore().at(point, j), e.spacing == kSpacingRatio ? 1 : 0});
    in.sweepLoopCount = std::max(in.sweepLoopCount, in.sweep.back().loop);
  }

  const NlDevTab &dev = nlDevTab();
  for (int32_t d = 1; d <= std::min<int32_t>(dev.count, static_cast<int32_t>(dev.family.size())); ++d) {
    ResultsDevice rd;
    rd.family = FamilyOfDevice(d);
    const DevPorts p = PortsOfDevice(d);
    for (int32_t v : p.volt)
      if (v > 0)
        rd.voltageStates.push_back(v);
    for (int32_t c : p.curr)
      if (c > 0)
        rd.currents.push_back(c);
    if (IsOn(analysisFlags().packageConversion))
      rd.package = packageOf(d, rd.family, sp, H);
    in.devices.push_back(rd);
  }
  in.registeredUdms = devFamilyTable().count() - kBuiltinFamilies;
  gatherUdmFamilies(in);
  gatherUdmInstances(in);

  const AnalysisFlags &f = analysisFlags();
  in.optim = IsOn(f.OPTIMFLAG);
  // A run the run entry optimises counts its variables and optimised sources in the file; each
  // point also carries their values, which no record of the layout holds otherwise.
  if (IsOn(f.OptByEntry) && in.optim) {
    const OptVarSlots slots = CurrentOptVarSlots();
    in.paramUnknownCount = slots.count;
    in.optVarValues.assign(slots.values.begin(), slots.values.begin() + slots.count);
  }
  in.circuitUpdate = IsOn(f.OptByEntry);
  in.osc = IsOn(f.OSCFLAG);
  in.oscDesign = IsOn(f.OSCDESIGN);
  in.noise = IsOn(f.NOISEFLAG);
  in.ssMixer = IsOn(f.SSMIXER);
  in.stability = IsOn(f.Stability);
  in.packageConversion = IsOn(f.packageConversion);
  in.linSs = IsOn(f.LinSSAna);
  if (in.linSs)
    gatherLinearised(in, sp);
  if (in.noise)
    gatherOutputNoise(in);
  gatherNameList(in);

  gatherReportWords(in.report, states, std::min(devicePorts, kMaxNlPorts), H);
  in.report.linSsAnalysis = IsOn(f.LinSSAna);
  gatherOptVars(in.report.optVars);
  gatherTerminals(in, devicePorts);

  std::array<char, kPortNameChars> name{};
  GetCktName(name);
  in.circuitName = intsOf(std::string_view(name.data(), name.size()));
}

} // namespace qjeng
