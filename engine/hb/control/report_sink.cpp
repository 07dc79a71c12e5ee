// The production report sink of the solver: the report writer's and the results side's seams on
// the floor below, which their owners fill in. It stands with the run control, above the solver,
// the minimisers and the noise analysis that report through it.
#include <algorithm>
#include <complex>
#include <span>
#include <string_view>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/seams/report.h"
#include "engine/core/seams/results.h"
#include "engine/hb/control/run_control.h"
#include "engine/hb/solver/hb_report_sink.h"

namespace qjeng {

namespace {

// The debug prints' layout word: the writer's plain layout.
constexpr int32_t kPlainLayout = 0;

// The order of the linear subnetwork's port matrices: its device and external ports.
int32_t SubnetOrder() { return std::max(hbDims().devicePorts + hbDims().externalPorts, 1); }

class ProductionReportSink final : public HbReportSink {
public:
  int32_t vpOpenForRun() override { return resultsSeam().openProbeFile(); }
  int32_t vpClose() override { return resultsSeam().closeProbeFile(); }
  void PrRMat(std::string_view title, int32_t set, std::span<const double> a, int32_t ld, int32_t rows,
              int32_t columns) override {
    reportSeam().printRealMatrix(title, set, a, ld, rows, columns, kPlainLayout);
  }
  void PrCMat(std::string_view title, int32_t set, std::span<const std::complex<double>> a, int32_t ld,
              int32_t rows, int32_t columns) override {
    reportSeam().printComplexMatrix(title, set, a, ld, rows, columns, kPlainLayout);
  }
  void PrJacobian(std::span<const double> values, int32_t n) override {
    reportSeam().printJacobian(values, n);
  }
  void HBReport(std::span<const double> Y0, std::span<const std::complex<double>> YK, int32_t stage,
                int32_t &status) override {
    reportSeam().reportStage(SubnetMatrices{Y0, YK, SubnetOrder()}, stage, status);
  }
  void PrLinSubY(std::span<const double> Y0, std::span<const std::complex<double>> YK,
                 int32_t &status) override {
    reportSeam().reportSubnetwork(SubnetMatrices{Y0, YK, SubnetOrder()}, status);
  }
  void PrtPortY(std::string_view circuitName, int32_t circuitNumber) override {
    resultsSeam().printPortAdmittances(circuitName, circuitNumber);
  }
  int32_t PutStepRes(int32_t &mode) override { return reportSeam().reportStepResults(mode); }
  void LinDevY(int32_t harmonic, std::span<std::complex<double>> matrix, int32_t ld,
               std::span<const double> deviceData, std::span<int32_t> pivots,
               std::span<std::complex<double>> work, double &magnitude, int32_t &status) override {
    resultsSeam().devicePortAdmittance(harmonic, matrix, ld, deviceData, pivots, work, magnitude, status);
  }
};

ProductionReportSink gProduction;

} // namespace

void BindHbReportSink() { BindProductionHbReportSink(gProduction); }

} // namespace qjeng
