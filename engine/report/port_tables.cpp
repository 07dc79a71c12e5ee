// The tables of the circuit's external ports: the DC bias sources with what they deliver, the
// current harmonics at the external ports, and the optimisation variables an optimisation writes
// back into the circuit.
#include <algorithm>
#include <complex>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/report/hb_report.h"
#include "engine/report/report_lines.h"
#include "engine/report/state_tables.h"
#include "engine/report/terminal_view.h"

namespace qjeng {

namespace {

using common::FmtArg;
using Items = std::vector<FmtArg>;

constexpr double kBoundTolerance = 1e-6; // of the bound range: a value this close sits on its bound

// The status text of a variable: on its lower bound (or within the tolerance above it), on its
// upper bound, or free.
std::string_view boundText(const ReportOptVar &v) {
  // The tolerance scales with the range: bounds 1 and 2 give 1e-6. Equal bounds give 0, and then
  // the <= and >= comparisons alone decide.
  const double tolerance = (v.upper - v.lower) * kBoundTolerance;
  // A value below the range also reads as on the lower bound. This test comes first, so a variable
  // sitting on two equal bounds is reported as lower.
  if (v.value <= v.lower || v.value - v.lower < tolerance)
    return "AT LOWER BOUND  ";
  if (v.value >= v.upper || v.upper - v.value < tolerance)
    return "AT UPPER BOUND  ";
  return "                ";
}

} // namespace

// The caller gets the result of checkTerminalView in status. A nonzero status or a bias count of 0
// returns before the heading, so no partial table appears.
void prBiasSources(int32_t &status) {
  HbResultsInput in;
  HbResultsView(in);
  status = checkTerminalView(in, "bias sources");
  const ReportTerminals &t = in.report.terminals;
  if (status != 0 || t.biasCount == 0)
    return;
  // Device ports come first among the terminal names, so external port q is at devicePorts + q:
  // with 5 device ports, external port 2 has name 7.
  const int32_t devicePorts = static_cast<int32_t>(in.devicePortV.size());
  // The voltages and powers are held for external ports 1..8 only: a bias source at a later port
  // has nothing to show.
  const int32_t shown = std::min(static_cast<int32_t>(in.ports.size()), kMaxBiasSources);
  putHeading(131, 56, "B I A S   S O U R C E S");
  putRecord("(/,2X,'EXTERNAL',6X,'C O M M E N T',7X,'VOLTAGE',6X,'C U R R E N T',6X,'DELIVERED',8X,"
            "'STATUS',/,4X,'PORT',30X,'(V)',13X,'(A)',11X,'POWER(MW)',/)");
  for (int32_t q = 1; q <= shown; ++q) {
    const size_t i = static_cast<size_t>(q - 1);
    // Marker 0 means the port has a bias source; other ports get no row, so the printed port
    // numbers may have gaps.
    if (t.biasMarker[i] != 0)
      continue;
    // The power is held in watts and printed in milliwatts: 5 V at 0.1 A is 0.5 W, shown as
    // 500.000.
    putRecord("(5X,I2,3X,A24,F9.3,E19.6,F15.3,8X,A9)",
              {q, terminalName(in, devicePorts + q), t.biasVoltage[i], t.externalI[i].dc,
               t.biasPower[i] * kMilli, kFixedStatus});
  }
  // The total is read from the terminals, not added up from the printed rows.
  putRecord("(/,6X,'T O T A L',47X,F15.3)", {t.biasTotal * kMilli});
}

void prPortCurrents(int32_t &status) {
  HbResultsInput in;
  HbResultsView(in);
  status = checkTerminalView(in, "port currents");
  if (status != 0)
    return;
  const int32_t tones = viewTones(in);
  // The row formats are chosen by the number of tones, with one tone at index 0.
  const size_t ti = static_cast<size_t>(tones - 1);
  const int32_t devicePorts = static_cast<int32_t>(in.devicePortV.size());
  const int32_t ports = static_cast<int32_t>(in.ports.size());
  const std::vector<ResultsSpectrum> &currents = in.report.terminals.externalI;
  putHeading(131, 48, "CURRENT HARMONICS AT THE EXTERNAL PORTS");
  // Each group repeats the headings, the DC row and all the harmonic lines for its own ports. With
  // groups of four, 5 ports give 1 to 4 and then 5 alone.
  for (int32_t first = 1; first <= ports; first += kPortsPerGroup) {
    const int32_t last = std::min(ports, first + kPortsPerGroup - 1);
    Items numbers, names, columns, dc;
    names.emplace_back(NoteNumbersText(tones));
    // Harmonic 0 is the DC row. Its numbers must go in before the currents, because the row format
    // starts with them.
    addLineHarmonics(dc, in, tones, 0);
    for (int32_t q = first; q <= last; ++q) {
      numbers.emplace_back(std::string_view("EXTERNAL PORT"));
      numbers.emplace_back(q);
      names.emplace_back(terminalName(in, devicePorts + q));
      columns.emplace_back(std::string_view("AMPLITUDE(A)"));
      columns.emplace_back(std::string_view("PHASE(DEG)"));
      dc.emplace_back(currents[static_cast<size_t>(q - 1)].dc);
    }
    // The format has room for a full group; a shorter last group supplies fewer items and the
    // record ends early.
    putRecord("(/,3X,'HARM.',1X,4(9X,A13,1X,I2,5X))", numbers);
    putRecord("(4X,A4,1X,4(5X,A24,1X))", names);
    putRecord("(9X,4(5X,A12,3X,A10))", columns);
    putRecord(kHarmonicsDcRow[ti], dc);
    for (int32_t k = 1; k <= in.lines; ++k) {
      Items row;
      addLineHarmonics(row, in, tones, k);
      for (int32_t q = first; q <= last; ++q) {
        // DC is held apart from the lines, so line k is at index k - 1.
        const std::complex<double> z = currents[static_cast<size_t>(q - 1)].lines[static_cast<size_t>(k - 1)];
        const double amplitude = std::abs(z);
        row.emplace_back(amplitude);
        // At or below the floor, compared in single precision, the phase is printed as 0, since
        // the angle of a vanishing current means nothing.
        row.emplace_back(static_cast<float>(amplitude) > kHarmonicsPhaseFloor
                             ? std::arg(z) * common::kDegPerRadSixteenDigits
                             : 0.0);
      }
      putRecord(kHarmonicsLineRow[ti], row);
    }
  }
}

void prOptVariables(int32_t, int32_t &status) {
  HbResultsInput in;
  HbResultsView(in);
  status = checkTerminalView(in, "optimization variables");
  const std::vector<ReportOptVar> &vars = in.report.optVars;
  // The status is already set here, so a failed check is reported even when there is no table to
  // print.
  if (status != 0 || !in.circuitUpdate || vars.empty())
    return;
  putHeading(131, 43, "O P T I M I Z A T I O N   V A R I A B L E S");
  const std::string_view lf = "\n";
  // The four line feeds fill the A fields in order: two before the title, one after it and one
  // after the dashes.
  putReportOnly(reportRecord("(2A,9X,'OPTIMIZATION VARIABLES',A,9X,22('-'),A)", {lf, lf, lf, lf}));
  for (size_t j = 0; j < vars.size(); ++j) {
    const ReportOptVar &v = vars[j];
    const double factor = static_cast<double>(v.factor);
    const double shown = v.unit.starts_with('/') ? v.value * factor : v.value / factor;
    // The bound text is taken from the stored value, not the scaled one, because the limits are in
    // the stored unit.
    putReportOnly(reportRecord("(2X,I3,6X,G13.6,5X,A4,6X,A)",
                               {static_cast<int32_t>(j + 1), shown, std::string_view(v.unit), boundText(v)}));
  }
}

} // namespace qjeng
