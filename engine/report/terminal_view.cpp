// The terminal tables' shared view checks and helpers.
#include "engine/report/terminal_view.h"

#include <algorithm>

#include "common/msg/text_output.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/report/report_lines.h"
#include "engine/report/state_tables.h"

namespace qjeng {

int32_t checkTerminalView(const HbResultsInput &in, std::string_view table) {
  const int32_t status = checkReportView(in, table);
  if (status != 0)
    return status;
  const ReportTerminals &t = in.report.terminals;
  // Sizes become signed 64-bit values, so they compare with the view's signed counts without an
  // unsigned conversion.
  const auto size = [](const auto &v) { return static_cast<int64_t>(v.size()); };
  const int64_t devicePorts = size(in.devicePortV);
  const int64_t ports = size(in.ports);
  const int64_t H = in.lines;
  if (devicePorts + ports > kMaxHbPorts)
    return reportCountBeyond(table, "the port count", devicePorts + ports, kMaxHbPorts);
  // The shortest of the four arrays decides. Once it covers every external port, the loop below
  // can index externalI and portPower without a further bound.
  const int64_t held =
      std::min({size(t.externalI), size(t.biasMarker), size(t.externalDcPower), size(t.portPower)});
  if (held < ports)
    return reportCountBeyond(table, "the external-port count", ports, held);
  for (int64_t e = 0; e < ports; ++e)
    if (size(t.externalI[static_cast<size_t>(e)].lines) < H || size(t.portPower[static_cast<size_t>(e)]) < H)
      return reportCountBeyond(table, "the spectral-line count", H, 0);
  if (t.biasCount < 0 || t.biasCount > kMaxBiasSources)
    return reportCountBeyond(table, "the bias-source count", t.biasCount, kMaxBiasSources);
  if (size(t.loads) < size(in.sourceEntries))
    return reportCountBeyond(table, "the RF entry count", size(in.sourceEntries), size(t.loads));
  // An entry's port counts the external ports from 1, without the device ports.
  for (const ResultsSourceEntry &e : in.sourceEntries)
    if (e.port < 1 || e.port > ports)
      return reportCountBeyond(table, "an RF entry's port", e.port, ports);
  if (size(t.sourceOptimised) < size(in.sourceFirst))
    return reportCountBeyond(table, "the RF source count", size(in.sourceFirst), size(t.sourceOptimised));
  if (size(in.report.optVars) > kReportOptVars)
    return reportCountBeyond(table, "the optimisation-variable count", size(in.report.optVars),
                             kReportOptVars);
  return 0;
}

std::array<int32_t, 3> lineHarmonics(const HbResultsInput &in, int32_t line) {
  if (line < 1 || line > in.lines || static_cast<size_t>(line) > in.mixing.size())
    return {};
  return in.mixing[static_cast<size_t>(line - 1)];
}

void addLineHarmonics(std::vector<common::FmtArg> &items, const HbResultsInput &in, int32_t tones,
                      int32_t line) {
  // The triple has three elements, so tones must not exceed 3.
  const std::array<int32_t, 3> k = lineHarmonics(in, line);
  for (int32_t t = 0; t < tones; ++t)
    items.emplace_back(k[static_cast<size_t>(t)]);
}

std::string_view terminalName(const HbResultsInput &in, int32_t index) {
  const std::vector<std::string> &names = in.report.terminals.portNames;
  if (index < 1 || static_cast<size_t>(index) > names.size())
    return "";
  // The result points into the view's own string, so it is valid only while in lives and its names
  // stay unchanged.
  return names[static_cast<size_t>(index - 1)];
}

void putReportOnly(std::string_view text) {
  // The shared buffer is blanked before the copy, so text must not point into it. Text longer than
  // the buffer is cut to its size, and only the n characters copied are written, not the blanks
  // behind them.
  std::array<char, common::kOutBufSize> &buf = common::OutBuf().text;
  const size_t n = std::min(text.size(), buf.size());
  std::fill(buf.begin(), buf.end(), ' ');
  std::copy_n(text.begin(), n, buf.begin());
  common::WriteMessage(common::kDestLog, std::string_view(buf.data(), n));
}

} // namespace qjeng
