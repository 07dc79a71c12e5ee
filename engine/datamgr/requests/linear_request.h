// The requests served directly from the last linear analysis: a catalogue response of a circuit
// (or of measured instrument data) over the analysed frequencies, and node voltages from the
// node-voltage-probe data. Each answers the four lists of a request (list 0 the data, list 1 the
// sweep axis, lists 2 and 3 empty), or null after a report.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/datamgr/requests/dm_request.h"

namespace qjeng::dm {

// Relative distance within which a requested frequency matches an analysed one.
inline constexpr double kFreqMatchTolerance = 1e-5;

// `circuitName` receives the name of the circuit the data came from (cut at its first blank).
std::unique_ptr<DmResultLists>
linearResponseRequest(int32_t responseId, int32_t port1, int32_t port2, const std::vector<std::string> &path,
                      const std::vector<Termination> &terminations, std::complex<double> defaultTermination,
                      const std::array<double, 5> &responseParams, const std::vector<DmRunVar> &runVars,
                      std::string &circuitName);

std::unique_ptr<DmResultLists> probeVoltageRequest(int32_t port1, int32_t port2,
                                                   const std::vector<std::string> &path,
                                                   const std::vector<Termination> &terminations,
                                                   const std::vector<DmRunVar> &runVars);

} // namespace qjeng::dm
