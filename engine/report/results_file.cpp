// WriteHBOut: the harmonic-balance results file, record by record in the file's order, from a
// view of the engine's state taken at the call.
#include "engine/report/results_file.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/results/results_format.h"
#include "engine/core/results/results_record.h"
#include "engine/core/results/results_stage.h"
#include "engine/core/services/run_names.h"
#include "engine/input/elements/element_loader.h"

namespace qjeng {

namespace {

using cplx = std::complex<double>;

// Holds the function that supplies the view in place of GatherHbResults; null means that the
// engine's own state is gathered. A function-local static is set up on first use, so it can be set
// before other statics of the program exist. WriteHBOut also tests it to decide whether to look up
// the ambient temperature.
HbResultsSource &source() {
  static HbResultsSource s = nullptr;
  return s;
}

// Outputs whose kind is adjacent-channel power.
constexpr int32_t kFirstAcprKind = 29;
// The range is inclusive at both ends: countsOf takes an output as one of these when descriptor[0]
// is 29 to 37.
constexpr int32_t kLastAcprKind = 37;
// Outputs of this kind and the next one carry a magnitude and a phase after their value in P3, so
// a reader needs the kinds from S9 to know the record's length.
constexpr int32_t kKindReturnLoss = 3;
constexpr int32_t kKindTransferEfficiency = 5;

// Turns a name held as one character per integer into a string. It stops at the first zero or at
// kResultsNameChars characters, and keeps the low byte of each integer: {65, 66, 0, 67} gives
// "AB".
std::string nameText(std::span<const int32_t> ints) {
  std::string s;
  for (int32_t c : ints) {
    if (c == 0 || s.size() >= static_cast<size_t>(kResultsNameChars))
      break;
    s.push_back(static_cast<char>(c & 0xFF));
  }
  return s;
}

// The five words of a sweep entry as the file holds them: what it sweeps (1 tone, 2 source), the
// quantity of a source (0 for a tone), 1 when it steps by ratio, the tone or source index and its
// sweep loop (results_format.h names their positions). Whether a source is an RF or a bias
// source is not kept.
constexpr std::array<int32_t (*)(const ResultsSweepEntry &), 5> kSweepWords = {
    [](const ResultsSweepEntry &e) { return e.kind; },
    [](const ResultsSweepEntry &e) { return e.kind == kSourceEntry ? e.quantity : 0; },
    [](const ResultsSweepEntry &e) { return e.logStep != 0 ? 1 : 0; },
    [](const ResultsSweepEntry &e) { return e.index; },
    [](const ResultsSweepEntry &e) { return e.loop; },
};

// The counts the writer derives from the view.
struct Counts {
  // The outputs start at 1 because the first output is kept apart from the view's list, in fields
  // such as output1Value.
  int32_t outputs = 1, H = 0, states = 0, ports = 0, aux = 0, devicePorts = 0, entries = 0, dcPorts = 0;
  int32_t sweeps = 0, sweepTones = 0, sweepSources = 0, devices = 0, udmInstances = 0, sources = 0;
  int32_t circuits = 0, names = 0;
  std::vector<int32_t> acprPorts;
  // countsOf leaves both lengths at 1. The first one also sets how many values S25 takes from each
  // caller vector, so the number in S2 and the data stay in step.
  int32_t vectorLength = 1, vectorLength2 = 1;
};

// Takes the counts from the sizes of the view's lists, so that the numbers in S2 match the records
// written from the same lists. The line count is the exception: it comes from in.lines, and
// checkCounts compares the line tables with it.
Counts countsOf(const HbResultsInput &in) {
  Counts c;
  c.outputs = 1 + static_cast<int32_t>(in.outputs.size());
  c.H = in.lines;
  c.states = static_cast<int32_t>(in.terminalT.size());
  c.ports = static_cast<int32_t>(in.ports.size());
  c.aux = static_cast<int32_t>(in.aux.size());
  c.devicePorts = static_cast<int32_t>(in.devicePortV.size());
  c.entries = static_cast<int32_t>(in.sourceEntries.size());
  c.dcPorts = static_cast<int32_t>(in.dcPorts.size());
  c.sweeps = static_cast<int32_t>(in.sweep.size());
  for (const ResultsSweepEntry &e : in.sweep) {
    // A comparison adds 1 when it holds. An entry of another kind would count in sweeps but in
    // neither of these two.
    c.sweepTones += e.kind == 1;
    c.sweepSources += e.kind == 2;
  }
  c.devices = static_cast<int32_t>(in.devices.size());
  // The instance list closes with the entry after the last instance.
  c.udmInstances = std::max(static_cast<int32_t>(in.udmInstances.size()) - 1, 0);
  c.sources = static_cast<int32_t>(in.sourceFirst.size());
  c.circuits = static_cast<int32_t>(in.circuits.size());
  c.names = static_cast<int32_t>(in.nameList.size());
  // Collects the distinct ports in the order in which they first appear. Two outputs of kinds 29
  // and 30 that both name port 3 give one entry. The number of entries decides whether S3, S4,
  // S23, S25 and P13 are written.
  for (const ResultsOutput &o : in.outputs)
    if (o.descriptor[0] >= kFirstAcprKind && o.descriptor[0] <= kLastAcprKind &&
        std::find(c.acprPorts.begin(), c.acprPorts.end(), o.descriptor[1]) == c.acprPorts.end())
      c.acprPorts.push_back(o.descriptor[1]);
  return c;
}

// The first check that failed, as WriteHBOut puts it into its message. Where a table is too short,
// value is what it holds and limit is what it needs, so value can be the smaller of the two.
struct Violation {
  std::string_view name;
  int32_t value = 0;
  int32_t limit = 0;
};

// Compares as size_t, so a size too large for int32_t is still caught; the reported value is then
// cut to INT32_MAX. The limit must not be negative, since the cast would make it a huge bound.
std::optional<Violation> over(std::string_view name, size_t value, int32_t limit) {
  if (value > static_cast<size_t>(limit))
    return Violation{name, static_cast<int32_t>(std::min<size_t>(value, INT32_MAX)), limit};
  return std::nullopt;
}

// Every count against what it indexes, before anything is opened.
std::optional<Violation> checkCounts(const HbResultsInput &in, const Counts &c,
                                     std::span<const cplx> portMatrix, int32_t portLd,
                                     std::span<const cplx> noiseMatrix, int32_t noiseLd, size_t vectorSize) {
  const auto sz = [](const auto &v) { return v.size(); };
  std::optional<Violation> v;
  // A negative count is raised to zero for this test, because as size_t it would look enormous.
  // The next test reports it with its own value.
  if ((v = over("lineCount", static_cast<size_t>(std::max(c.H, 0)), kMaxSpectralLines)))
    return v;
  if (c.H < 0)
    return Violation{"lineCount", c.H, kMaxSpectralLines};
  if ((v = over("portCount", sz(in.ports), kResultsMaxPorts)) ||
      (v = over("sweepCount", sz(in.sweep), kMaxSweepEntries)) ||
      (v = over("deviceCount", sz(in.devices), kResultsMaxDevices)) ||
      (v = over("outputCount", static_cast<size_t>(c.outputs), kMaxOutputs)))
    return v;
  // The tables must hold what the counts say they hold.
  const auto lineTable = [&](std::string_view name, size_t have) -> std::optional<Violation> {
    // Longer tables are accepted, because the writer reads just the first H entries.
    if (have < static_cast<size_t>(c.H))
      return Violation{name, static_cast<int32_t>(have), c.H};
    return std::nullopt;
  };
  if ((v = lineTable("lineCount (mixing)", sz(in.mixing))) ||
      (v = lineTable("lineCount (frequencies)", sz(in.frequencies))) ||
      (v = lineTable("lineCount (positions)", sz(in.linePositions))))
    return v;
  // The state list holds the device states first and one state per port after them.
  // PortVoltageOrCurrent finds a port's state by that offset, so the size has to match exactly.
  if (in.stateX.size() != static_cast<size_t>(c.states + c.ports))
    return Violation{"stateCount", static_cast<int32_t>(in.stateX.size()), c.states + c.ports};
  if (in.stateNames.size() != in.stateX.size())
    return Violation{"stateCount (names)", static_cast<int32_t>(in.stateNames.size()),
                     static_cast<int32_t>(in.stateX.size())};
  // The two lists run in parallel: the position of a port in dcPorts is the index of its value in
  // dcValues.
  if (in.dcValues.size() != in.dcPorts.size())
    return Violation{"dcSourcePortCount", static_cast<int32_t>(in.dcValues.size()), c.dcPorts};
  for (const ResultsDevice &d : in.devices) {
    // A package's blocks cover at most two controlling ports; the MOSFET's series resistances
    // cover each of its own.
    const int32_t limit = d.family == kFamilyMosfet ? devFamilyTable().row(kFamilyMosfet).unknowns : 2;
    // The bound keeps the block order within what convertPackages handles for the family. A
    // negative order counts as zero here.
    for (const PackageCoefficients &p : d.package)
      if ((v = over("package ports", static_cast<size_t>(std::max(p.n, 0)), limit)))
        return v;
    // convertPackages reads one set of coefficients for DC and one per line, so H = 4 needs five
    // of them.
    if (!d.package.empty() && IsPackagedFamily(d.family) && d.package.size() < static_cast<size_t>(c.H + 1))
      return Violation{"package lines", static_cast<int32_t>(d.package.size()), c.H + 1};
    // State numbers count from 1 and must name a device state. convertPackages subtracts 1 and
    // indexes both the state and the terminal lists with the result, with no test of its own.
    for (int32_t s : d.voltageStates)
      if (s < 1 || s > c.states)
        return Violation{"controlling state", s, c.states};
  }
  for (const ResultsUdmFamily &f : in.udmFamilies)
    if ((v = over("user-model voltage names", sz(f.voltageNames), kResultsMaxNameInts)) ||
        (v = over("user-model port names", sz(f.portNames), kResultsMaxNameInts)))
      return v;
  for (const ResultsSourceEntry &e : in.sourceEntries)
    if (e.port < 1 || e.port > c.ports)
      return Violation{"source entry port", e.port, c.ports};
  // The vectors matter only when S25 is written, which needs at least one adjacent-channel port.
  // vectorSize is the length of the shorter vector.
  if (!c.acprPorts.empty() && vectorSize < static_cast<size_t>(c.vectorLength))
    return Violation{"vectorLength", static_cast<int32_t>(vectorSize), c.vectorLength};
  // The caller's matrices against the linearised description's current circuit.
  if (in.linSs)
    for (const ResultsCircuit &k : in.circuits) {
      // A circuit that is not the current one brings its own m by m matrix. Its order is stored
      // with kStoredSizeBase added, so a smaller word gives a negative m, which is refused before
      // the multiplication.
      if (!k.current) {
        const int32_t m = k.sizeWord - kStoredSizeBase;
        if (m < 0 || k.stored.size() < static_cast<size_t>(m) * static_cast<size_t>(m))
          return Violation{"stored circuit size", m, static_cast<int32_t>(k.stored.size())};
        // The caller's matrices describe the current circuit, so they are not compared with a
        // stored one.
        continue;
      }
      const int32_t n = k.ports;
      // The matrices are stored by columns with ld values from one column to the next. The last
      // column needs just n values: n = 3 and ld = 5 need 2 * 5 + 3 = 13. An order of zero or less
      // fits whatever is passed.
      const auto fits = [n](std::span<const cplx> m, int32_t ld) {
        return n <= 0 || (ld >= n && m.size() >= static_cast<size_t>(ld) * static_cast<size_t>(n - 1) +
                                                     static_cast<size_t>(n));
      };
      if (!fits(portMatrix, portLd))
        return Violation{"port matrix order", n, portLd};
      if (in.noise && !fits(noiseMatrix, noiseLd))
        return Violation{"noise matrix order", n, noiseLd};
      // P15 writes a square block per device under the current circuit, with one row and one
      // column per controlling state. A device with two such states needs four values, and as many
      // again for noise when that is on.
      for (const ResultsDevice &d : in.devices) {
        const size_t vv = d.voltageStates.size() * d.voltageStates.size();
        if (d.yk.size() < vv || (in.noise && d.ykn.size() < vv))
          return Violation{"device block size", static_cast<int32_t>(d.yk.size()), static_cast<int32_t>(vv)};
      }
    }
  return std::nullopt;
}

// Where the records go: the unit, with the first failure kept.
class Sink {
public:
  // The unit must be open already and stays the caller's to close.
  explicit Sink(int32_t unit) : unit_(unit) {}
  bool ok() const { return status_ == 0; }
  // After a failure the remaining records are dropped, so the writers can run to their end without
  // testing anything. WriteHBOut asks ok() once when they are done.
  void put(const RecordBuilder &r) {
    if (ok())
      status_ = r.write(unit_);
  }
  // The fill function puts the items in file order and the builder goes out as one record. The
  // function is called even after a failure, so it must not rely on the write taking place.
  template <class F> void record(F &&fill) {
    RecordBuilder r;
    fill(r);
    put(r);
  }
  // An empty list still goes out as a record without items. Callers that want no record at all
  // have to test for that first.
  void i4s(std::span<const int32_t> values) {
    record([&](RecordBuilder &r) {
      for (int32_t v : values)
        r.putI4(v);
    });
  }

private:
  int32_t unit_;
  int32_t status_ = 0;
};

// Builds S2 as one record. The positions are the format, so the constant zeros have to stay:
// dropping one would shift the items after it. circuitUpdate goes in twice, first as a logical and
// later as an integer.
void writeCounts(Sink &s, const HbResultsInput &in, const Counts &c) {
  RecordBuilder r;
  const int32_t items[] = {
      c.outputs,           c.H,      in.paramUnknownCount, c.states,  c.ports,
      in.circuitPortCount, c.aux,    c.devicePorts,        c.entries, in.sourceUnknownCount,
      c.dcPorts,           0,        in.portUnknownCount,  c.sweeps,  c.sweepTones,
      c.sweepSources,      c.devices};
  for (int32_t v : items)
    r.putI4(v);
  r.putL4(in.circuitUpdate);
  const int32_t items2[] = {in.planType,
                            in.sweepLoopCount,
                            c.udmInstances,
                            c.sources,
                            in.excitedPorts,
                            c.circuits,
                            c.names,
                            in.elementSourceCount,
                            in.maxPortNodes,
                            in.optim,
                            in.circuitUpdate,
                            in.osc,
                            in.oscDesign,
                            in.noise,
                            in.ssMixer,
                            in.linSs,
                            in.stability,
                            0,
                            0};
  for (int32_t v : items2)
    r.putI4(v);
  r.putR8(0.0);
  r.putI4(static_cast<int32_t>(c.acprPorts.size()));
  r.putI4(c.vectorLength);
  r.putI4(c.vectorLength2);
  s.put(r);
}

// The distinct user-model families, in the order of their first device.
std::vector<const ResultsUdmFamily *> distinctFamilies(const HbResultsInput &in) {
  // S5, S6 and S7 are built from this one list, which keeps the family count and the family
  // records in agreement.
  std::vector<int32_t> seen;
  std::vector<const ResultsUdmFamily *> out;
  // Stands in for a family that a device uses but the view does not describe, so that the family
  // keeps its place in the list. It is static because the returned pointers outlive the call; the
  // others point into the view, which must outlive the list.
  static const ResultsUdmFamily kNone{};
  for (const ResultsDevice &d : in.devices) {
    if (d.family <= kBuiltinFamilies || std::find(seen.begin(), seen.end(), d.family) != seen.end())
      continue;
    seen.push_back(d.family);
    auto it = std::find_if(in.udmFamilies.begin(), in.udmFamilies.end(),
                           [&](const ResultsUdmFamily &f) { return f.family == d.family; });
    out.push_back(it == in.udmFamilies.end() ? &kNone : &*it);
  }
  return out;
}

// Takes the number from the first device of the family and gives zero when no device belongs to
// it.
int32_t familyVoltages(const HbResultsInput &in, int32_t family) {
  for (const ResultsDevice &d : in.devices)
    if (d.family == family)
      return static_cast<int32_t>(d.voltageStates.size());
  return 0;
}

// Writes S24, the description of the linearised circuits. The matrices that belong to it follow in
// P15 of the points, with the circuits in the same order. Short lists are filled with zeros
// instead of shortening a record.
void writeS24(Sink &s, const HbResultsInput &in, const Counts &c, int32_t &failed) {
  s.record([&](RecordBuilder &r) { r.putR8(in.tAmbient); });
  if (c.devices > 0)
    s.record([&](RecordBuilder &r) {
      for (const ResultsDevice &d : in.devices)
        r.putI4(static_cast<int32_t>(d.voltageStates.size()));
    });
  for (const ResultsCircuit &k : in.circuits) {
    s.record([&](RecordBuilder &r) { r.putCh80(nameText(k.name)); });
    const int32_t n = std::max(k.ports, 0);
    s.record([&](RecordBuilder &r) {
      // The third word is the order of the matrices in P15: the port count for the current
      // circuit, and the stored order without its base for another one.
      r.putI4(k.current ? 1 : 0);
      r.putI4(k.ports);
      r.putI4(k.current ? k.ports : k.sizeWord - kStoredSizeBase);
    });
    if (n > 0) {
      // Each port has two nodes, so three ports give six integers. Nodes that the view lacks go
      // out as zeros.
      s.record([&](RecordBuilder &r) {
        for (int32_t i = 0; i < 2 * n; ++i)
          r.putI4(static_cast<size_t>(i) < k.portNodes.size() ? k.portNodes[static_cast<size_t>(i)] : 0);
      });
      // A circuit whose element is not found still gets its n pairs, as zeros, so that a reader
      // stays in step.
      if (!k.elementFound) {
        common::msg_report_key_plain(common::kSevError, common::msgkey::kResultsElementMissing,
                                     nameText(k.name));
        // A missing element does not stop the writing, so it gets -1 rather than 1. A failure
        // noted earlier, such as that of the ambient temperature, is kept.
        if (failed == 0)
          failed = -1;
      }
      // The first nodes of all n elements come before the second ones: two elements give first,
      // first, second, second.
      s.record([&](RecordBuilder &r) {
        for (const auto *list : {&k.firstNodes, &k.secondNodes})
          for (int32_t i = 0; i < n; ++i)
            r.putI4(k.elementFound && static_cast<size_t>(i) < list->size() ? (*list)[static_cast<size_t>(i)]
                                                                            : 0);
      });
    }
    // These three counts tell a reader how many groups of device, element and bias records follow.
    s.record([&](RecordBuilder &r) {
      r.putI4(static_cast<int32_t>(k.devices.size()));
      r.putI4(static_cast<int32_t>(k.devElements.size()));
      r.putI4(static_cast<int32_t>(k.bias.size()));
    });
    for (const auto *group : {&k.devices, &k.devElements})
      for (const std::vector<int32_t> &nodes : *group) {
        // The length goes ahead in a record of its own. When it is zero no node record follows, so
        // a reader must not look for one.
        s.record([&](RecordBuilder &r) { r.putI4(static_cast<int32_t>(nodes.size())); });
        if (!nodes.empty())
          s.i4s(nodes);
      }
    for (const ResultsCircuit::Bias &b : k.bias) {
      // A name precedes the nodes in the current circuit only. A reader therefore needs the
      // current flag written above, and unlike the device lists these nodes have no length record.
      if (k.current)
        s.record([&](RecordBuilder &r) { r.putCh80(nameText(b.name)); });
      s.i4s(b.nodes);
    }
  }
}

// The line table (S10 and P4), or the single frequency that stands for it when H is 0 (S10').
void writeLines(Sink &s, const HbResultsInput &in, int32_t H) {
  if (H >= 1)
    s.record([&](RecordBuilder &r) {
      for (int32_t l = 0; l < H; ++l) {
        for (int32_t k : in.mixing[static_cast<size_t>(l)])
          r.putI4(k);
        r.putR8(in.frequencies[static_cast<size_t>(l)]);
      }
    });
  else if (in.linSs)
    s.record([&](RecordBuilder &r) { r.putR8(in.linSsFrequency); });
}

// Writes the part that stands once at the head of the file. The records follow each other in a
// fixed order, and many depend on counts or flags that S2 has already given, so a condition here
// must agree with what writeCounts puts out.
void writeStatic(Sink &s, const HbResultsInput &in, const Counts &c, std::span<const double> vector1,
                 std::span<const double> vector2, int32_t &failed) {
  s.record([&](RecordBuilder &r) { // S1
    r.putI4(kResultsYear);
    r.putR8(kResultsVersion);
    r.putI4(kResultsPointsPending);
  });
  writeCounts(s, in, c); // S2
  const int32_t acpr = static_cast<int32_t>(c.acprPorts.size());
  if (acpr > 0) {
    s.record([](RecordBuilder &r) { // S3
      r.putI4(1);
      r.putR8(0.0);
      r.putR8(0.0);
    });
    s.record([](RecordBuilder &r) { // S4
      for (int i = 0; i < 4; ++i)
        r.putR8(0.0);
    });
  }
  const std::vector<const ResultsUdmFamily *> families = distinctFamilies(in);
  s.record([&](RecordBuilder &r) { // S5
    r.putI4(in.registeredUdms);
    r.putI4(static_cast<int32_t>(families.size()));
  });
  // The default entry of distinctFamilies goes out like the others, which keeps the number of
  // records equal to the count in S5.
  for (const ResultsUdmFamily *f : families) // S6
    s.record([&](RecordBuilder &r) {
      r.putI4(f->family);
      r.putI4(familyVoltages(in, f->family));
    });
  for (const ResultsUdmFamily *f : families) { // S7
    s.record([&](RecordBuilder &r) {
      r.putI4(static_cast<int32_t>(f->voltageNames.size()));
      r.putI4(static_cast<int32_t>(f->portNames.size()));
    });
    // Each integer of a name list becomes a record of its own, with the voltage names before the
    // port names. The two lengths written just above tell where one list ends.
    for (const auto *list : {&f->voltageNames, &f->portNames})
      for (int32_t ch : *list)
        s.record([&](RecordBuilder &r) { r.putChar4(ch); });
  }
  for (const std::vector<int32_t> &entry : in.nameList) // S8
    s.record([&](RecordBuilder &r) { r.putCh80(nameText(entry)); });
  for (const ResultsOutput &o : in.outputs) // S9
    s.record([&](RecordBuilder &r) {
      for (int32_t v : o.descriptor)
        r.putI4(v);
      for (int32_t v : o.harmonics)
        r.putI4(v);
    });
  writeLines(s, in, c.H); // S10, S10'
  if (c.entries > 0)      // S11
    s.record([&](RecordBuilder &r) {
      for (const ResultsSourceEntry &e : in.sourceEntries) {
        r.putI4(e.port);
        r.putI4(e.line);
      }
    });
  if (c.sources > 0) // S12
    s.i4s(in.sourceFirst);
  // These are port numbers. Their values come in P11 of each point, in the same order.
  if (c.dcPorts > 0) // S13
    s.i4s(in.dcPorts);
  if (c.ports > 0) { // S14
    s.record([&](RecordBuilder &r) {
      for (const ResultsPort &p : in.ports)
        r.putI4(p.physical);
    });
    s.record([&](RecordBuilder &r) {
      for (const ResultsPort &p : in.ports)
        r.putI4(p.kind);
    });
  }
  if (c.devices > 0) // S15
    s.record([&](RecordBuilder &r) {
      for (const ResultsDevice &d : in.devices)
        r.putI4(d.family);
    });
  if (c.sweeps > 0) // S16: one record per word, in the order every reader of the file takes them
    for (int32_t (*word)(const ResultsSweepEntry &) : kSweepWords)
      s.record([&](RecordBuilder &r) {
        for (const ResultsSweepEntry &e : in.sweep)
          r.putI4(word(e));
      });
  if (c.ports > 0) // S17
    s.record([&](RecordBuilder &r) {
      for (const ResultsPort &p : in.ports)
        r.putR8(p.termination.real());
    });
  // Joins the lists of all devices, first the controlling states and then the currents. Devices
  // with {1, 2} and {3} give a record with 3 and a record with 1, 2, 3. The second record is
  // written even when the total is zero.
  for (std::vector<int32_t> ResultsDevice::*list :
       {&ResultsDevice::voltageStates, &ResultsDevice::currents}) {
    std::vector<int32_t> all; // S18, S19
    for (const ResultsDevice &d : in.devices)
      all.insert(all.end(), (d.*list).begin(), (d.*list).end());
    s.record([&](RecordBuilder &r) { r.putI4(static_cast<int32_t>(all.size())); });
    s.i4s(all);
  }
  if (c.udmInstances > 0) // S20
    for (int32_t ResultsUdmInstance::*column :
         {&ResultsUdmInstance::firstPort, &ResultsUdmInstance::firstVoltage, &ResultsUdmInstance::firstAux})
      s.record([&](RecordBuilder &r) {
        for (int32_t j = 0; j <= c.udmInstances; ++j)
          r.putI4(static_cast<size_t>(j) < in.udmInstances.size()
                      ? in.udmInstances[static_cast<size_t>(j)].*column
                      : 0);
      });
  s.record([&](RecordBuilder &r) { r.putCh80(nameText(in.circuitName)); }); // S21
  // There is one name for each device state and then one for each port, in the order of the state
  // list.
  for (const std::string &name : in.stateNames)                             // S22
    s.record([&](RecordBuilder &r) { r.putCh80(name); });
  if (acpr > 0) // S23
    s.i4s(c.acprPorts);
  // Can set failed to -1 without disturbing the records that come after it.
  if (in.linSs) // S24
    writeS24(s, in, c, failed);
  if (acpr > 0) // S25
    for (std::span<const double> v : {vector1, vector2})
      s.record([&](RecordBuilder &r) {
        for (int32_t i = 0; i < c.vectorLength; ++i)
          r.putR8(static_cast<size_t>(i) < v.size() ? v[static_cast<size_t>(i)] : 0.0);
      });
  s.record([&](RecordBuilder &r) { // S26
    // Nonzero flags are brought to 1, so a reader sees just 0 or 1.
    for (int32_t f : in.deviation)
      r.putI4(f != 0 ? 1 : 0);
  });
  if (c.ports > 0) // S27
    s.record([&](RecordBuilder &r) {
      // S17 holds the real part of these terminations; here they are complete.
      for (const ResultsPort &p : in.ports)
        r.putC16(p.termination);
    });
}

// Lines count from 1. A line that the spectrum does not hold reads as zero, so short spectra need
// no special case.
cplx lineValue(const ResultsSpectrum &s, int32_t l) {
  return static_cast<size_t>(l - 1) < s.lines.size() ? s.lines[static_cast<size_t>(l - 1)] : cplx{};
}

// The device-terminal and state values after the package conversion, on copies.
void convertPackages(const HbResultsInput &in, int32_t H, std::vector<ResultsSpectrum> &X,
                     std::vector<ResultsSpectrum> &T) {
  // Gives every spectrum exactly H lines, with zeros for missing ones, because the accessors below
  // index the lines without a test.
  for (std::vector<ResultsSpectrum> *set : {&X, &T})
    for (ResultsSpectrum &s : *set)
      s.lines.resize(static_cast<size_t>(H));
  for (const ResultsDevice &d : in.devices) {
    if (!IsPackagedFamily(d.family) || d.package.empty())
      continue;
    const std::vector<int32_t> &p = d.voltageStates;
    const auto n = static_cast<int32_t>(p.size());
    const bool optical = d.family == kFamilyLaser || d.family == kFamilyLed;
    const auto at = [&](std::vector<ResultsSpectrum> &v, int32_t k, int32_t l) -> cplx {
      const ResultsSpectrum &s = v[static_cast<size_t>(p[static_cast<size_t>(k)] - 1)];
      return l == 0 ? cplx{s.dc, 0.0} : s.lines[static_cast<size_t>(l - 1)];
    };
    const auto set = [&](std::vector<ResultsSpectrum> &v, int32_t k, int32_t l, cplx value) {
      ResultsSpectrum &s = v[static_cast<size_t>(p[static_cast<size_t>(k)] - 1)];
      if (l == 0)
        s.dc = value.real();
      else
        s.lines[static_cast<size_t>(l - 1)] = value;
    };
    for (int32_t l = 0; l <= H; ++l) {
      const PackageCoefficients &q = d.package[static_cast<size_t>(l)];
      // The coefficient matrices are 3 by 3 and stored by rows, so row 1, column 0 is element 3.
      // At DC the imaginary part is dropped, which keeps the result real.
      const auto coef = [&](const std::array<cplx, 9> &m, int32_t k, int32_t j) {
        const cplx v = m[static_cast<size_t>(3 * k + j)];
        return l == 0 ? cplx{v.real(), 0.0} : v;
      };
      // Changes T and leaves X alone. D is common to all ports, and A, B and C each belong to one
      // port. With A = 1, B = 2, D = 0.5, X = (1, 1) and T = (5, 5), the new T is (5 - 1.5 - 0.5,
      // 5 - 0.5 - 2.5) = (3, 2).
      if (d.family == kFamilyMosfet) {
        const cplx a = coef(q.A, 0, 0), b = coef(q.B, 0, 0), cc = coef(q.C, 0, 0), dd = coef(q.D, 0, 0);
        const cplx diag[3] = {a, b, cc};
        std::array<cplx, 3> Tn{};
        const int32_t m = std::min(n, 3);
        for (int32_t k = 0; k < m; ++k) {
          cplx sum{};
          for (int32_t j = 0; j < m; ++j)
            sum += (dd + (k == j ? diag[k] : cplx{})) * at(X, j, l);
          Tn[static_cast<size_t>(k)] = at(T, k, l) - sum;
        }
        for (int32_t k = 0; k < m; ++k)
          set(T, k, l, Tn[static_cast<size_t>(k)]);
        continue;
      }
      // A package covers at most two controlling ports: a bipolar transistor's substrate or
      // thermal port stays as it is.
      const int32_t m = optical ? std::min(n, 1) : std::min({n, q.n, 2});
      // The sums are collected apart and stored afterwards, since both use the old X and the old T
      // of every covered port. Storing inside the loop would feed converted values into later
      // sums.
      std::array<cplx, 2> Xn{}, Tn{};
      for (int32_t k = 0; k < m; ++k)
        for (int32_t j = 0; j < m; ++j) {
          // New X is A X - B T and new T is D T - C X. For one port with A = 1, B = 2, C = 0, D =
          // 1, X = 5 and T = 1 this gives X = 3 and T = 1.
          Xn[static_cast<size_t>(k)] += coef(q.A, k, j) * at(X, j, l) - coef(q.B, k, j) * at(T, j, l);
          Tn[static_cast<size_t>(k)] += -coef(q.C, k, j) * at(X, j, l) + coef(q.D, k, j) * at(T, j, l);
        }
      for (int32_t k = 0; k < m; ++k) {
        set(X, k, l, Xn[static_cast<size_t>(k)]);
        set(T, k, l, Tn[static_cast<size_t>(k)]);
      }
      // The loops above covered just the first port of an optical device, so T of the second port
      // is still the old value here. Both X and T of that port take the scaled value: by the
      // coefficient D(1, 1) for a laser, unscaled for an LED.
      if (optical && n >= 2) {
        const cplx f = d.family == kFamilyLaser ? coef(q.D, 1, 1) : cplx{1.0, 0.0};
        const cplx t2 = f * at(T, 1, l);
        set(X, 1, l, t2);
        set(T, 1, l, t2);
      }
    }
  }
}

// The position of port j among the ports with a DC source (1-based), -1 when it has none.
int32_t dcSourcePosition(const HbResultsInput &in, int32_t j) {
  auto it = std::find(in.dcPorts.begin(), in.dcPorts.end(), j);
  return it == in.dcPorts.end() ? -1 : static_cast<int32_t>(it - in.dcPorts.begin()) + 1;
}

// The source entry of (port j, line l), -1 when there is none.
int32_t sourceEntry(const HbResultsInput &in, int32_t l, int32_t j) {
  // The first matching entry wins, and its number counts from 1, so the caller subtracts 1 before
  // indexing.
  for (size_t m = 0; m < in.sourceEntries.size(); ++m)
    if (in.sourceEntries[m].port == j && in.sourceEntries[m].line == l)
      return static_cast<int32_t>(m) + 1;
  return -1;
}

} // namespace

// Each port has one state, either its voltage or its current. When the wanted quantity is the
// state, it is copied; otherwise it follows from the termination and the source. Port j counts
// from 1 and must exist, because the indexing has no test.
ResultsSpectrum PortVoltageOrCurrent(const HbResultsInput &in, int32_t j, bool current) {
  const size_t states = in.terminalT.size();
  // Port states follow the device states: with five device states, port 2 is at index 6.
  const ResultsSpectrum &x = in.stateX[states + static_cast<size_t>(j - 1)];
  const ResultsPort &port = in.ports[static_cast<size_t>(j - 1)];
  const cplx t = port.termination;
  const int32_t s = dcSourcePosition(in, j);
  const double u = s > 0 ? in.dcValues[static_cast<size_t>(s - 1)] : 0.0;
  // Comparing this flag with current picks the case. A voltage state asked for the voltage, or a
  // current state asked for the current, is copied; the two mixed cases are computed.
  const bool stateIsVoltage = port.kind == -1;
  ResultsSpectrum out;
  // The quantity the state is, and the one the termination and source give.
  if (stateIsVoltage != current)
    out.dc = x.dc;
  else
    out.dc = (current ? -u : u) - t.real() * x.dc;
  // The result has as many lines as the port's state holds.
  const int32_t H = static_cast<int32_t>(x.lines.size());
  for (int32_t l = 1; l <= H; ++l) {
    const cplx xl = lineValue(x, l);
    if (stateIsVoltage != current) {
      out.lines.push_back(xl);
      continue;
    }
    const int32_t m = sourceEntry(in, l, j);
    // A line without a source entry has a zero source, so just the termination term remains. A
    // voltage from a current state is E - t x: E = 10, t = 50 and x = 0.1 give 5. For a current
    // from a voltage state the source counts negatively.
    const cplx e = m > 0 ? in.sourceEntries[static_cast<size_t>(m - 1)].E : cplx{};
    out.lines.push_back((current ? -e : e) - t * xl);
  }
  return out;
}

namespace {

// Writes an n by n matrix stored by columns, one record per row. Element (1, 2) with ld = 5 is at
// 1 + 2 * 5 = 11. An order of zero or less writes nothing.
void writeRows(Sink &s, std::span<const cplx> m, int32_t ld, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    s.record([&](RecordBuilder &r) {
      for (int32_t j = 0; j < n; ++j)
        r.putC16(m[static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(ld)]);
    });
}

// Unlike writeRows this takes a matrix stored by rows without gaps: element (1, 2) with n = 3 is
// at 5. Using the wrong one of the two would write the matrix transposed.
void writeBlockRows(Sink &s, const std::vector<cplx> &m, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    s.record([&](RecordBuilder &r) {
      for (int32_t j = 0; j < n; ++j)
        r.putC16(m[static_cast<size_t>(i * n + j)]);
    });
}

// Writes the block of one point. Which records it has follows from the counts and flags in S2,
// together with the iteration count in P1, so a reader must have those before it can step through
// the block.
void writePoint(Sink &s, const HbResultsInput &in, const Counts &c, std::span<const cplx> portMatrix,
                int32_t portLd, std::span<const cplx> noiseMatrix, int32_t noiseLd) {
  const int32_t H = c.H;
  s.record([&](RecordBuilder &r) { // P1, P1'
    r.putI4(in.iterations);
    r.putR8(in.errorValue);
    // The sweep values follow the error value in the order of the entries in S16. Without a sweep
    // the record ends there.
    for (const ResultsSweepEntry &e : in.sweep)
      r.putR8(e.value);
  });
  s.record([&](RecordBuilder &r) { // P2, P2'
    r.putI4(in.mixingListSize);
    for (int32_t l = 0; l < H; ++l)
      r.putI4(in.linePositions[static_cast<size_t>(l)]);
  });
  s.record([&](RecordBuilder &r) { r.putR8(in.output1Value); }); // P3
  for (const ResultsOutput &o : in.outputs)
    s.record([&](RecordBuilder &r) {
      r.putR8(o.value);
      // Must test the same kinds as a reader of S9, since these records hold three numbers and the
      // others one.
      if (o.descriptor[0] == kKindReturnLoss || o.descriptor[0] == kKindTransferEfficiency) {
        r.putR8(o.magnitude);
        r.putR8(o.phase);
      }
    });
  writeLines(s, in, H); // P4
  // The view stays unconverted. The ports in P6 and P8 are computed from it, while P5 and P7 take
  // these copies.
  std::vector<ResultsSpectrum> X = in.stateX, T = in.terminalT;
  if (in.packageConversion)
    convertPackages(in, H, X, T);
  // Passing H gives the groups a common line count, whatever the length of the single spectrum.
  const auto group = [&](const ResultsSpectrum &v) {
    s.record([&](RecordBuilder &r) { r.putValueGroup(v.dc, v.lines, H); });
  };
  for (const ResultsSpectrum &t : T) // P5
    group(t);
  for (int32_t j = 1; j <= c.ports; ++j) // P6
    group(PortVoltageOrCurrent(in, j, false));
  // X also holds the port states at its end. The loop stops before them, since P6 and P8 cover the
  // ports.
  for (int32_t j = 0; j < c.states; ++j) // P7
    group(X[static_cast<size_t>(j)]);
  for (int32_t j = 1; j <= c.ports; ++j) // P8
    group(PortVoltageOrCurrent(in, j, true));
  for (const ResultsSpectrum &v : in.devicePortV) // P9
    group(v);
  for (const ResultsSpectrum &v : in.aux) // P10
    group(v);
  if (c.dcPorts > 0) // P11
    s.record([&](RecordBuilder &r) {
      for (double v : in.dcValues)
        r.putR8(v);
    });
  // The two records list the sources in the order of S11, which gives their ports and lines.
  if (c.entries > 0) { // P12
    s.record([&](RecordBuilder &r) {
      for (const ResultsSourceEntry &e : in.sourceEntries)
        r.putC16(e.E);
    });
    s.record([&](RecordBuilder &r) {
      for (const ResultsSourceEntry &e : in.sourceEntries)
        r.putR8(e.availablePower);
    });
  }
  const int32_t acpr = static_cast<int32_t>(c.acprPorts.size());
  // Zeros fill the places of this group. The number of records depends on the port count: two
  // ports give 2 + 2 * 2 = 6.
  if (acpr > 0) { // P13
    s.record([](RecordBuilder &r) { r.putR8(0.0); });
    s.record([](RecordBuilder &r) { r.putI4(0); });
    for (int32_t i = 0; i < 2 * acpr; ++i)
      s.record([](RecordBuilder &r) { r.putR8(0.0); });
  }
  if (in.noise) { // P14
    s.record([](RecordBuilder &r) { r.putR8(0.0); });
    // Writes the noise of one output: two values, one record per device and a closing value. Three
    // devices make six records. A device without a value gets a zero, so the number of records
    // stays fixed.
    const auto outputNoise = [&](double d, double e, const std::vector<double> &dev, double a) {
      s.record([&](RecordBuilder &r) { r.putR8(d); });
      s.record([&](RecordBuilder &r) { r.putR8(e); });
      for (int32_t k = 0; k < c.devices; ++k)
        s.record([&](RecordBuilder &r) {
          r.putR8(static_cast<size_t>(k) < dev.size() ? dev[static_cast<size_t>(k)] : 0.0);
        });
      s.record([&](RecordBuilder &r) { r.putR8(a); });
    };
    // The first output goes ahead of the listed ones here too, as in P3.
    outputNoise(in.output1NoiseD, in.output1NoiseE, in.output1NoiseDev, in.output1NoiseA);
    for (const ResultsOutput &o : in.outputs)
      outputNoise(o.noiseD, o.noiseE, o.noiseDev, o.noiseA);
  }
  // A point with zero iterations has no matrices. A reader can tell this from the iteration count
  // in P1.
  if (in.linSs && in.iterations > 0) // P15
    for (const ResultsCircuit &k : in.circuits) {
      if (k.current) {
        s.record([](RecordBuilder &r) {
          r.putI4(2);
          r.putI4(1);
        });
        // The current circuit's matrices come from the caller, in the order checked by checkCounts
        // before the file was opened.
        writeRows(s, portMatrix, portLd, k.ports);
        if (in.noise && k.ports >= 1)
          writeRows(s, noiseMatrix, noiseLd, k.ports);
        for (const ResultsDevice &d : in.devices) {
          const int32_t v = static_cast<int32_t>(d.voltageStates.size());
          writeBlockRows(s, d.yk, v);
          if (in.noise)
            writeBlockRows(s, d.ykn, v);
        }
        continue;
      }
      s.record([&](RecordBuilder &r) {
        r.putI4(k.dataWord);
        r.putI4(0);
      });
      // The same order as in writeS24 and checkCounts; the latter has made sure that stored holds
      // m * m values.
      const int32_t m = k.sizeWord - kStoredSizeBase;
      writeBlockRows(s, k.stored, m);
      if (in.noise) {
        // The cursor is shared by all the records below, so their order decides which value goes
        // where. Past the end of the list the values read as zero.
        size_t at = 0;
        const auto next = [&] { return at < k.noise.size() ? k.noise[at++] : 0.0; };
        // The first m values go out as complex numbers with a zero imaginary part. The rest follow
        // as plain reals in records that get shorter by one: m = 3 gives 3, then 2, then 1, six
        // values in total.
        s.record([&](RecordBuilder &r) {
          for (int32_t i = 0; i < m; ++i)
            r.putC16({next(), 0.0});
        });
        for (int32_t len = m - 1; len >= 1; --len)
          s.record([&](RecordBuilder &r) {
            for (int32_t i = 0; i < len; ++i)
              r.putR8(next());
          });
      }
    }
  // The record has paramUnknownCount values, the number given in S2, and a short list is filled up
  // with zeros.
  if (in.paramUnknownCount > 0) // P16: the optimisation variables at the point, after the layout's records
    s.record([&](RecordBuilder &r) {
      for (int32_t i = 0; i < in.paramUnknownCount; ++i)
        r.putC16(static_cast<size_t>(i) < in.optVarValues.size() ? in.optVarValues[static_cast<size_t>(i)]
                                                                 : cplx{});
    });
}

// The word that remembers an open unit, so that a call never leaves the unit open.
bool &unitOpen() {
  static bool open = false;
  return open;
}

} // namespace

// Passing null brings back the gathering of the engine's own state.
void SetHbResultsSource(HbResultsSource s) { source() = s; }

HbReportOps &reportOps() {
  static HbReportOps ops;
  return ops;
}

// Assigns over the shared set as a whole, so members left at their defaults in ops replace earlier
// bindings too.
void BindHbReportOps(const HbReportOps &ops) { reportOps() = ops; }
const HbReportOps &hbReportOps() { return reportOps(); }

void HbResultsView(HbResultsInput &in) {
  if (source())
    source()(in);
  else
    GatherHbResults(in);
}

// SetWrkExt must run first, because the path is then built from the work name in the shared file
// block. The call therefore has an effect beyond its result.
std::string ResultsFilePath() {
  common::SetWrkExt(kResultsExtension);
  return BesideCircuit(common::trimmedRight(common::fileBlk().workName));
}

// Writes one step of the results. The first call of a run starts the file and writes the static
// part, and later calls append one point. On return failed is 0 for success, -1 when just a
// circuit's element was missing, and 1 for the other failures.
void WriteHBOut(std::span<const cplx> portMatrix, int32_t portLd, std::span<const cplx> portNoiseMatrix,
                int32_t noiseLd, std::span<const double> vector1, std::span<const double> vector2,
                int32_t &failed) {
  failed = 0;
  // With the results file switched off, the call counts as a success and writes nothing.
  if (common::fileBlk().noResultsFile == 1)
    return;
  HbResultsInput in;
  HbResultsView(in);
  const Counts c = countsOf(in);
  // Both vectors are written to the same length, so the shorter one decides.
  const size_t vectorSize = std::min(vector1.size(), vector2.size());
  if (const std::optional<Violation> v =
          checkCounts(in, c, portMatrix, portLd, portNoiseMatrix, noiseLd, vectorSize)) {
    common::msg_report_key_plain(common::kSevError, common::msgkey::kResultsCountBeyond, std::string(v->name),
                                 v->value, v->limit);
    failed = 1;
    return;
  }
  const std::string path = ResultsFilePath();
  // A new file is started when the iteration count is zero and no point has been counted. Later
  // calls rely on the staged file of the first.
  const bool continuing = in.iterations != 0 || in.pointCounter > 0;
  if (unitOpen()) { // a call that ended abnormally: start cleanly
    unitOpen() = false;
    common::UnitClose(kResultsWriteUnit);
  }
  // The blocks go to the staged file; the old file stays until the run is finished.
  if (!continuing ? !BeginResultsFile(path) : !ResultsFileActive(path)) {
    if (continuing)
      common::msg_report_key_plain(common::kSevError, common::msgkey::kFileWriteFailed, path);
    failed = 1;
    return;
  }
  common::UnitOpenSpec spec;
  // The unit opens a file that already exists; BeginResultsFile has to come first. Appending keeps
  // the static part and the earlier points in place.
  spec.status = common::UnitStatus::Old;
  spec.form = common::UnitForm::Unformatted;
  spec.access = continuing ? common::UnitAccess::Append : common::UnitAccess::Sequential;
  spec.noFollow = true;
  const int32_t openStatus = common::UnitOpen(kResultsWriteUnit, ResultsFileTemporary(), spec);
  if (openStatus != common::kIoStatOk) {
    common::RptIOErr(kResultsWriteUnit, openStatus);
    MarkResultsFileBroken();
    failed = 1;
    return;
  }
  // Set while records are being written, so that the next call can tell when this one did not
  // reach its end.
  unitOpen() = true;
  // The engine's ambient temperature, looked up (and an invalid entry reported) once per file.
  if (!continuing && in.linSs && source() == nullptr)
    in.tAmbient = GetTAmbient(in.tAmbientStatus);
  // A bad temperature entry marks the call as failed, but the file is still written in full.
  if (!continuing && in.tAmbientStatus != 0)
    failed = 1;
  Sink sink(kResultsWriteUnit);
  if (!continuing)
    writeStatic(sink, in, c, vector1, vector2, failed);
  // With a sweep the first call writes the static part alone, and the points come with the later
  // calls. Without a sweep the first call also writes a point.
  const bool point = continuing || c.sweeps == 0;
  if (point)
    writePoint(sink, in, c, portMatrix, portLd, portNoiseMatrix, noiseLd);
  // What the stream still holds reaches the file here, so that a full disk is a write failure.
  const bool written = sink.ok() && common::UnitFlush(kResultsWriteUnit) == common::kIoStatOk;
  unitOpen() = false;
  // The write failure is what gets reported; the status of this close is not looked at.
  if (!written) {
    common::UnitClose(kResultsWriteUnit);
    MarkResultsFileBroken();
    common::msg_report_key_plain(common::kSevError, common::msgkey::kFileWriteFailed, path);
    failed = 1;
    return;
  }
  // Closing can fail even after a good flush, so a point counts as written only when this succeeds
  // too.
  const int32_t closeStatus = common::UnitClose(kResultsWriteUnit);
  if (closeStatus != common::kIoStatOk) {
    common::RptIOErr(kResultsWriteUnit, closeStatus);
    MarkResultsFileBroken();
    failed = 1;
    return;
  }
  // Comes last, so that a point is noted after its records have been flushed and the unit closed
  // without error.
  if (point)
    NoteResultsPoint();
}

} // namespace qjeng
