// The power balance of the solved circuit line by line: the active powers into the intrinsic
// device at its device ports, the active powers out of the physical ports of the external ports,
// and the R.F. sources with the load impedances their ports see.
#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/report/hb_report.h"
#include "engine/report/report_lines.h"
#include "engine/report/state_tables.h"
#include "engine/report/terminal_view.h"

namespace qjeng {

namespace {

using common::FmtArg;
using Items = std::vector<FmtArg>;
using cplx = std::complex<double>;

constexpr double kGiga = 1e9;
constexpr double kTiny = 1e-25; // below this a divisor is replaced, a VSWR is infinite

// The start of a power row by tones: harmonic numbers and the frequency in GHz.
constexpr std::array<std::string_view, 3> kRowStart = {"(2X,I4,3X,F12.6", "(1X,2I4,F12.6", "(1X,3I3,F11.6"};

// One power table: the ports listed (numbers as the heading shows them, name positions) and the
// power of a listed port at a line (milliwatts), with the rule of its dBm field.
struct PowerTable {
  std::string_view banner;
  std::string_view portWord;  // "DEVICE PORT" or "EXTERNAL PORT"
  std::string_view portGroup; // the heading's group after the port word
  std::vector<int32_t> ports;
  std::vector<int32_t> names; // their positions among the port names
  bool magnitudeDbm;          // dBm of |P| for P != 0; else of P for P > 0
};

double frequencyGhz(const HbResultsInput &in, int32_t line) {
  return line < 1 ? 0.0 : in.frequencies[static_cast<size_t>(line - 1)] / kGiga;
}

template <typename PowerAt>
void putPowerTable(const HbResultsInput &in, const PowerTable &table, PowerAt powerAt) {
  const int32_t tones = viewTones(in);
  const size_t listed = table.ports.size();
  putHeading(131, 28, table.banner);
  // With no port listed there is still one group, without port columns.
  size_t first = 0;
  do {
    const size_t last = std::min(listed, first + kPortsPerGroup);
    Items numbers, names, units;
    names.emplace_back(NoteNumbersText(tones));
    for (size_t i = first; i < last; ++i) {
      numbers.emplace_back(table.portWord);
      numbers.emplace_back(table.ports[i]);
      names.emplace_back(terminalName(in, table.names[i]));
      units.emplace_back(std::string_view("P(MW)"));
      units.emplace_back(std::string_view("P(DBM)"));
    }
    putRecord("(/,3X,'HARM.',5X,'FREQUENCY'," + std::string(table.portGroup) + ")", numbers);
    putRecord("(4X,A4,7X,'(GHZ)',6X,4(1X,A24))", names);
    putRecord("(21X,4(10X,A5,4X,A6))", units);
    putReport("");
    std::vector<double> totals(last - first, 0.0);
    for (int32_t h = 0; h <= in.lines; ++h) {
      Items row;
      addLineHarmonics(row, in, tones, h);
      row.emplace_back(frequencyGhz(in, h));
      std::string layout(kRowStart[static_cast<size_t>(tones - 1)]);
      for (size_t i = first; i < last; ++i) {
        const double P = powerAt(i, h);
        totals[i - first] += P;
        row.emplace_back(P);
        const bool dbm = table.magnitudeDbm ? P != 0.0 : P > 0.0;
        if (dbm) {
          row.emplace_back(10.0 * std::log10(std::abs(P)));
          layout += ",5X,F10.3,F10.3";
        } else {
          layout += ",5X,F10.3,5X,'-INF.'";
        }
      }
      putRecord(layout + ")", row);
    }
    putReport("");
    putRecord("(6X,'T O T A L',6X,4(5X,F10.3,10X))", Items(totals.begin(), totals.end()));
    first = last;
  } while (first < listed);
}

// The R.F. source rows by tones, with a voltage and with none.
struct SourceRows {
  std::string_view withVoltage, withoutVoltage;
};
constexpr std::array<SourceRows, 3> kSourceRows = {{
    {"(4X,I2,4X,A24,3X,I4,5X,E12.5,1X,F10.3,3X,E10.3,1X,E10.3,1X,F10.3,4X,F10.3,6X,A9)",
     "(4X,I2,4X,A24,3X,I4,5X,E12.5,1X,F10.3,3X,E10.3,1X,E10.3,1X,F10.3,5X,'-INFINITE',6X,A9)"},
    {"(4X,I2,4X,A24,2X,2I4,2X,E12.5,1X,F10.3,3X,E10.3,1X,E10.3,1X,F10.3,4X,F10.3,6X,A9)",
     "(4X,I2,4X,A24,2X,2I4,2X,E12.5,1X,F10.3,3X,E10.3,1X,E10.3,1X,F10.3,5X,'-INFINITE',6X,A9)"},
    {"(4X,I2,4X,A24,1X,3I3,2X,E12.5,1X,F10.3,3X,E10.3,1X,E10.3,1X,F10.3,4X,F10.3,6X,A9)",
     "(4X,I2,3X,A24,2X,3I3,2X,E12.5,1X,F10.3,3X,E10.3,1X,E10.3,1X,F10.3,5X,'-INFINITE',6X,A9)"},
}};
constexpr std::array<std::string_view, 3> kLoadRows = {
    "(5X,I2,3X,A24,3X,I4,3X,2F15.3,2X,2(3X,E13.6),4X,A10)",
    "(5X,I2,3X,A24,2X,2I4,2F15.3,2X,2(3X,E13.6),4X,A10)",
    "(5X,I2,3X,A24,2X,3I3,2F15.3,2X,2(3X,E13.6),4X,A10)",
};

// The admittance of a load, its divisor kept off zero.
cplx admittanceOf(cplx Z) {
  if (std::abs(Z) < kTiny)
    Z = cplx{Z.real() < 0.0 ? -kTiny : kTiny, Z.imag()};
  return 1.0 / Z;
}

// The VSWR text of a load on a port of internal impedance Z0: " INFINITE " for an open port or a
// reflection of magnitude 1.
std::string vswrText(cplx Z, cplx Z0) {
  cplx G{1.0, 0.0};
  if (Z.real() != kUnavailable) {
    cplx d = Z + Z0;
    if (std::abs(d) < kTiny)
      d = cplx{kTiny, 0.0};
    G = (Z - Z0) / d;
  }
  const double g = std::abs(G);
  if (std::abs(g - 1.0) < kTiny)
    return " INFINITE ";
  return reportRecord("(G10.3)", {(1.0 + g) / (1.0 - g)});
}

} // namespace

void PrDevPortPow(int32_t &status) {
  HbResultsInput in;
  HbResultsView(in);
  status = checkTerminalView(in, "device-port powers");
  if (status != 0)
    return;
  PowerTable table{"ACTIVE POWERS FLOWING INTO THE INTRINSIC NONLINEAR DEVICE AT THE DEVICE PORTS",
                   "DEVICE PORT",
                   "4(10X,A11,1X,I2,1X)",
                   {},
                   {},
                   true};
  for (int32_t i = 1; i <= static_cast<int32_t>(in.devicePortV.size()); ++i) {
    table.ports.push_back(i);
    table.names.push_back(i);
  }
  // Into the device: the port's voltage against the current into the linear part.
  putPowerTable(in, table, [&in](size_t i, int32_t h) {
    const ResultsSpectrum &V = in.devicePortV[i];
    const ResultsSpectrum &I = in.report.linearI[i];
    if (h == 0)
      return -V.dc * I.dc * kMilli;
    const size_t l = static_cast<size_t>(h - 1);
    return -0.5 * kMilli * (V.lines[l] * std::conj(I.lines[l])).real();
  });
}

void PrExtPortPow(int32_t &status) {
  HbResultsInput in;
  HbResultsView(in);
  status = checkTerminalView(in, "external-port powers");
  if (status != 0 || in.lines == 0)
    return;
  const int32_t devicePorts = static_cast<int32_t>(in.devicePortV.size());
  PowerTable table{"ACTIVE POWERS FLOWING OUT OF THE PHYSICAL PORTS ASSOCIATED WITH EXTERNAL PORTS",
                   "EXTERNAL PORT",
                   "4(9X,A13,1X,I2)",
                   {},
                   {},
                   false};
  for (int32_t e = 1; e <= static_cast<int32_t>(in.ports.size()); ++e)
    if (in.ports[static_cast<size_t>(e - 1)].physical != 0) {
      table.ports.push_back(e);
      table.names.push_back(devicePorts + e);
    }
  if (table.ports.empty())
    return;
  const ReportTerminals &t = in.report.terminals;
  putPowerTable(in, table, [&t, &table](size_t i, int32_t h) {
    const size_t e = static_cast<size_t>(table.ports[i] - 1);
    return (h == 0 ? t.externalDcPower[e] : t.portPower[e][static_cast<size_t>(h - 1)]) * kMilli;
  });
}

void PrRfSources(int32_t &status) {
  HbResultsInput in;
  HbResultsView(in);
  status = checkTerminalView(in, "R.F. sources");
  const int32_t entries = static_cast<int32_t>(in.sourceEntries.size());
  if (status != 0 || in.lines == 0 || entries == 0)
    return;
  const int32_t tones = viewTones(in);
  const size_t ti = static_cast<size_t>(tones - 1);
  const int32_t devicePorts = static_cast<int32_t>(in.devicePortV.size());
  const ReportTerminals &t = in.report.terminals;
  const std::string_view notes = NoteNumbersText(tones);
  putHeading(131, 57, "R. F.   S O U R C E S");
  putReport("");
  putRecord("(2X,'EXTERNAL',6X,'C O M M E N T',9X,'HARM.',9X,'V O L T A G E',14X,'INTERNAL',13X,"
            "'AVAILABLE POWER',8X,'STATUS')");
  putRecord("(4X,'PORT',31X,A4,4X,'AMPLITUDE(V)',2X,'PHASE(DEG)',5X,'IMPEDANCE(OHM)',8X,'(MW)',10X,'(DBM)')",
            {notes});
  putReport("");
  // A source's entries run from its first to the one before the next source's first; the walk
  // stays within the entries, and a source whose range is empty shows nothing.
  const int32_t sources = static_cast<int32_t>(in.sourceFirst.size());
  for (int32_t k = 1; k <= sources; ++k) {
    const int32_t from = std::max(in.sourceFirst[static_cast<size_t>(k - 1)], 1);
    const int32_t to = std::min(k < sources ? in.sourceFirst[static_cast<size_t>(k)] - 1 : entries, entries);
    const std::string_view statusText =
        t.sourceOptimised[static_cast<size_t>(k - 1)] != 0 ? "OPTIMIZED" : kFixedStatus;
    for (int32_t e = from; e <= to; ++e) {
      const ResultsSourceEntry &s = in.sourceEntries[static_cast<size_t>(e - 1)];
      const double P = s.availablePower * kMilli;
      const double A = std::abs(s.E);
      const cplx Z0 = in.ports[static_cast<size_t>(s.port - 1)].termination;
      Items row{s.port, terminalName(in, devicePorts + s.port)};
      addLineHarmonics(row, in, tones, s.line);
      row.emplace_back(A);
      row.emplace_back(A == 0.0 ? 0.0
                                : std::arg(s.E) * static_cast<double>(common::kDegPerRadSixDigitsSingle));
      row.emplace_back(Z0.real());
      row.emplace_back(Z0.imag());
      row.emplace_back(P);
      if (A != 0.0)
        row.emplace_back(10.0 * std::log10(P));
      row.emplace_back(statusText);
      putRecord(A == 0.0 ? kSourceRows[ti].withoutVoltage : kSourceRows[ti].withVoltage, row);
    }
  }
  putHeading(131, 49, "LOAD IMPEDANCES FOR THE R.F. SOURCES");
  putReport("");
  putRecord(
      "(2X,'EXTERNAL',6X,'C O M M E N T',9X,'HARM.',12X,'IMPEDANCE(OHM)',18X,'ADMITTANCE(SIE)',14X,'VSWR')");
  putRecord("(4X,'PORT',31X,A4,7X,'REAL PART',5X,'IMAG. PART',8X,'REAL PART',6X,'IMAG. PART')", {notes});
  putReport("");
  for (int32_t e = 1; e <= entries; ++e) {
    const ResultsSourceEntry &s = in.sourceEntries[static_cast<size_t>(e - 1)];
    const cplx Z = t.loads[static_cast<size_t>(e - 1)];
    const cplx Y = admittanceOf(Z);
    const std::string vswr = vswrText(Z, in.ports[static_cast<size_t>(s.port - 1)].termination);
    Items row{s.port, terminalName(in, devicePorts + s.port)};
    addLineHarmonics(row, in, tones, s.line);
    row.emplace_back(Z.real());
    row.emplace_back(Z.imag());
    row.emplace_back(Y.real());
    row.emplace_back(Y.imag());
    row.emplace_back(std::string_view(vswr));
    putRecord(kLoadRows[ti], row);
  }
}

} // namespace qjeng
