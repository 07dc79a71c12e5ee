// What the harmonic-balance solver hands up to the report writer and the results side: the
// node-voltage probe store around a subnetwork solve, the debug prints, the start-point and
// subnetwork reports, the device port matrices, the step report to the host and the device port
// admittance of the linearised analysis. The solver defines it; the run control above fills it in
// at engine initialisation (engine/hb/control/report_sink.cpp); tests and hbbench install a sink of
// their own.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

class HbReportSink {
public:
  virtual ~HbReportSink() = default;

  // Opens the node-voltage probe store (1, or 0 when it cannot be opened); closes it.
  virtual int32_t vpOpenForRun() = 0;
  virtual int32_t vpClose() = 0;

  // Debug prints of a real or complex matrix (column-major, leading dimension ld), and of the first
  // n values of the Newton Jacobian.
  virtual void PrRMat(std::string_view title, int32_t set, std::span<const double> a, int32_t ld,
                      int32_t rows, int32_t columns) = 0;
  virtual void PrCMat(std::string_view title, int32_t set, std::span<const std::complex<double>> a,
                      int32_t ld, int32_t rows, int32_t columns) = 0;
  virtual void PrJacobian(std::span<const double> values, int32_t n) = 0;

  // The start-point report (stage as the report writer's stages give it) and the linear
  // subnetwork's matrices, Y0 and YK of the subnetwork's ports (status 0, 1501 when the host
  // stopped the report).
  virtual void HBReport(std::span<const double> Y0, std::span<const std::complex<double>> YK, int32_t stage,
                        int32_t &status) = 0;
  virtual void PrLinSubY(std::span<const double> Y0, std::span<const std::complex<double>> YK,
                         int32_t &status) = 0;

  // The device port matrices on the report unit; the step report to the host (mode in and out).
  virtual void PrtPortY(std::string_view circuitName, int32_t circuitNumber) = 0;
  virtual int32_t PutStepRes(int32_t &mode) = 0;

  // The linearised admittance at the device ports with the magnitude of its determinant.
  virtual void LinDevY(int32_t harmonic, std::span<std::complex<double>> matrix, int32_t ld,
                       std::span<const double> deviceData, std::span<int32_t> pivots,
                       std::span<std::complex<double>> work, double &magnitude, int32_t &status) = 0;
};

// The sink in force: the installed one, else the production one.
HbReportSink &hbReportSink();
// Installs a sink (nullptr restores the production one).
void SetHbReportSink(HbReportSink *sink);
// The production sink; the run control's BindHbReportSink gives it at engine initialisation.
void BindProductionHbReportSink(HbReportSink &sink);
// The production sink (null before the engine's initialisation).
HbReportSink *productionHbReportSink();

} // namespace qjeng
