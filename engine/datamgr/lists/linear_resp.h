// The linear response lists a host asks for before it lets a user write response expressions:
// the domains of the linear results, and per circuit and domain the names of its responses in the
// forms the expression language reads (a keyword with its port numbers, probe and bias-element
// terms, the data-file word). The builders here take the facts of the loaded circuit as a record,
// so that the exports gather them and the tests can state them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/datamgr/tools/string_list.h"
#include "qjeng.h"

namespace qjeng::dm {

// One row of LinearResponseTable.
struct LinearResponseRow {
  int32_t type;        // response group, tested against the caller's options
  const char *name;    // keyword
  int32_t kind;        // 0 the keyword alone, 1 one name per port, 2 one per port pair
  int32_t twoPortOnly; // 1: only for circuits with exactly two ports
  int32_t freqOk;      // 1: listed in the frequency domain
  int32_t timeOk;      // 1: listed in the time domains
};
// Type of the end row of the table.
inline constexpr int32_t kLinearRespEndType = 44;
// The 44 rows and the end row.
const LinearResponseRow *LinearResponseTable();

// Whether the options let a response group be listed.
bool RespTypeEnabled(int32_t type, const LinearRespOptions &options);

// Nonlinear devices of the circuit by name and model family (probes among them).
struct LinearRespDevice {
  std::string name;
  int32_t family = 0;
};
// What the response names of one circuit depend on.
struct LinearCircuitFacts {
  int32_t portCount = 0;
  bool outputFlag = false; // the circuit file's OUT block asks for group delay pairs
  bool probesOn = false;   // node-voltage-probe data exist
  // The results are a linear analysis's: its probes and bias elements are stamped in place (an
  // open, a short, a resistor) and it keeps no voltage or current of them, so none is named.
  bool linearRun = false;
  std::vector<LinearRespDevice> devices;
  std::vector<std::string> biasElements;
};

// The name of the frequency domain; any other domain name is a time domain.
inline constexpr std::string_view kFrequencyDomain = "Frequency";
// Marker names the host offers beside the expressions: the data-file term and the probe dialog.
inline constexpr std::string_view kDataFileName = "DATA";
inline constexpr std::string_view kVoltageProbeName = "VProbe";

// The domains of linear results of the time-domain kind (0 none, 1 time, 2 pulse).
std::vector<std::string> LinearDomainNames(int32_t timeDomainKind);
// The response names in table order, "DATA" last; empty for a circuit without ports.
std::vector<std::string> LinearRespNames(const LinearCircuitFacts &facts, std::string_view domain,
                                         const LinearRespOptions &options);
// Blank-separated names of a circuit list text.
std::vector<std::string> SplitNames(std::string_view text);

// A string list of exactly the names (capacity = count); null for no names, or after the
// no-memory report.
StringList *ToStringList(const std::vector<std::string> &names);

} // namespace qjeng::dm
