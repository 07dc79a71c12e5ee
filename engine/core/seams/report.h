// What the floors below the report writer call of it: the linear output's tables, heading, dialogue
// and two-port figures (the linear run and the goal evaluation), the harmonic-balance report, its
// debug prints, the solution path and the results file (the harmonic-balance run), and the step
// report to the host (the solver and the optimisers). The report writer's routines fill the table
// in at engine initialisation (engine/api/engine_bindings.cpp); its entries are named for what the
// callers want done, not for the routines.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/blocks/output_request.h"

namespace qjeng {

// The twelve outputs of TwoPortGain, in their order.
struct TwoPortFigures {
  float k = 0.0f;
  CplxF d;
  float d2 = 0.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  CplxF c1;
  CplxF c2;
  float mag = 0.0f; // dB; in case 2 the unilateral gain as a ratio
  float msg = 0.0f; // dB
  CplxF gms;
  CplxF gml;
  int32_t caseCode = 0; // StabilityCase 1..6
};

// The stages HBReport is called at.
inline constexpr int32_t kReportPointStart = 2; // a point's solve is starting
inline constexpr int32_t kReportRunEnd = 3;     // the analysis has ended

// The linear subnetwork's admittance at the device ports: Y0 the real DC matrix and Y the complex
// matrix of each line index l (from 1, at offset (l - 1) ld ld), all column-major with leading
// dimension ld.
struct SubnetMatrices {
  std::span<const double> Y0;
  std::span<const std::complex<double>> Y;
  int32_t ld = 0;
};

// The mode the optimisers report with: the step number is not advanced.
inline constexpr int32_t kStepOptimiser = -101;

struct ReportSeam {
  // The linear output: the heading of the current output code, the current point's stored result
  // into the working matrix, the row of the current point, the output dialogue and its menu.
  void (*writeOutputHeading)() = nullptr;
  void (*loadPointResult)() = nullptr;
  void (*writePointRow)() = nullptr;
  void (*runOutputDialogue)(int32_t mode) = nullptr;
  void (*showOutputMenu)() = nullptr;
  // The figures of the working two-port, and the frequency scale and unit and the delay unit.
  void (*computeTwoPortFigures)(TwoPortFigures &out) = nullptr;
  void (*frequencyAndDelayUnits)(float &scale, std::string &unit, std::string &delay) = nullptr;
  // The harmonic-balance report for a stage, the linear subnetwork's tables, the debug prints of a
  // real or complex matrix and of the Newton Jacobian, and the state-variable table.
  void (*reportStage)(const SubnetMatrices &subnet, int32_t stage, int32_t &failed) = nullptr;
  void (*reportSubnetwork)(const SubnetMatrices &subnet, int32_t &status) = nullptr;
  void (*printRealMatrix)(std::string_view title, int32_t set, std::span<const double> a, int32_t ld,
                          int32_t rows, int32_t columns, int32_t flag) = nullptr;
  void (*printComplexMatrix)(std::string_view title, int32_t set, std::span<const std::complex<double>> a,
                             int32_t ld, int32_t rows, int32_t columns, int32_t flag) = nullptr;
  void (*printJacobian)(std::span<const double> values, int32_t n) = nullptr;
  void (*reportStateVariables)(int32_t mode, int32_t &status) = nullptr;
  // The solution path report in one of its modes, and the results file's static part or one
  // per-point block.
  void (*reportSolutionPath)(int32_t mode, int32_t &status) = nullptr;
  void (*writeResultsFile)(std::span<const std::complex<double>> portMatrix, int32_t portLd,
                           std::span<const std::complex<double>> portNoiseMatrix, int32_t noiseLd,
                           std::span<const double> vector1, std::span<const double> vector2,
                           int32_t &failed) = nullptr;
  // One block of the run's state to the host's step-result slots.
  int32_t (*reportStepResults)(int32_t &mode) = nullptr;

  bool complete() const {
    return writeOutputHeading && loadPointResult && writePointRow && runOutputDialogue && showOutputMenu &&
           computeTwoPortFigures && frequencyAndDelayUnits && reportStage && reportSubnetwork &&
           printRealMatrix && printComplexMatrix && printJacobian && reportStateVariables &&
           reportSolutionPath && writeResultsFile && reportStepResults;
  }
};
ReportSeam &reportSeam();

} // namespace qjeng
