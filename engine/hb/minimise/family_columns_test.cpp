// Every built-in device family that a circuit file can hold, in a real nonlinear run through the
// export: a stage biased and driven hard enough that every capacitance, transit time and delay of
// the family shapes the spectra; at each analytic Jacobian the Newton stage builds, every column
// is compared with the central difference of the residual vector through the full evaluation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/minimise/stage_ops.h"
#include "qjeng.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;

// The live binding, with the stored analytic Jacobian checked at its first Jacobians of the
// harmonic-balance run proper (the DC pass has no spectral columns).
class ColumnCheck : public LiveStageOps {
public:
  void Jacobian(const HbPointArrays &a, std::span<const double> X, int32_t diffMode,
                int32_t &status) override {
    LiveStageOps::Jacobian(a, X, diffMode, status);
    if (status != 0 || checked >= kChecks || hbSpectrum().lines < 1 || !IsOn(hbCtl().AnaDer) || JacBanded())
      return;
    ++checked;
    const auto n = static_cast<int32_t>(X.size());
    std::vector<double> x(X.begin(), X.end()), plus(X.size()), minus(X.size());
    for (int32_t j = 1; j <= n; ++j) {
      double &xj = x[static_cast<size_t>(j - 1)];
      const double h = std::max(std::abs(xj), kStepFloor) * kRelativeStep, kept = xj;
      xj = kept + h;
      Residual(a, x, plus, status);
      xj = kept - h;
      Residual(a, x, minus, status);
      xj = kept;
      if (status != 0)
        return;
      double scale = 0.0;
      for (size_t i = 0; i < plus.size(); ++i)
        scale = std::max(scale, std::abs(plus[i] - minus[i]) / (2.0 * h));
      for (int32_t i = 1; i <= n; ++i) {
        const double fd = (plus[static_cast<size_t>(i - 1)] - minus[static_cast<size_t>(i - 1)]) / (2.0 * h);
        worst = std::max(worst, std::abs(JacGet(i, j, n) - fd) / std::max(scale, kTinyScale));
      }
    }
    Residual(a, X, plus, status); // the state back where the Newton stage left it
  }

  static constexpr int32_t kChecks = 2;
  int32_t checked = 0;
  double worst = 0.0;

private:
  void Residual(const HbPointArrays &a, std::span<const double> x, std::vector<double> &R, int32_t &status) {
    double F = 0.0;
    int32_t m = 0;
    Objective(a, x, -1, F, status);
    if (status == 0)
      LiveStageOps::Residual(a, R, m, status);
  }
  static constexpr double kRelativeStep = 1e-6, kStepFloor = 0.1, kTinyScale = 1e-300;
};

struct Family {
  const char *name;
  const char *device; // the element line, nodes 1 (and 2, 3) against ground
  const char *bias;   // the bias elements
};

constexpr const char *kTwoPortBias = "  BIAS 1 0 R=1000 V=-0.5\n  BIAS 2 0 R=300 V=3\n";
constexpr const char *kBipBias = "  BIAS 1 0 R=1000 V=0.8\n  BIAS 2 0 R=300 V=3\n";
constexpr const char *kDiodeBias = "  BIAS 1 0 R=1000 V=1.5\n";

const Family kFamilies[] = {
    {"diode with breakdown (1)", "DIOD 1 0 NAME=D1 JS=1E-14 CT0=1PF CD0=1PF T=10PS", kDiodeBias},
    {"junction diode (13)", "DIOD 1 0 NAME=D1 IS=1E-14 N=1.1 CJ0=1PF TT=20PS", kDiodeBias},
    {"junction diode with series law (14)", "DIOD 1 0 NAME=D1 IS=1E-14 N=1.1 CJ0=1PF TT=20PS K2=1 RMAX=1E6",
     kDiodeBias},
    {"FET 2",
     "FET 1 2 0 NAME=F1 IDSS=0.05 VP0=-2 GAMA=-0.05 E=2 SL=0.1 C10=0.3PF C1S=0.01PF CF0=0.05PF T=3PS",
     kTwoPortBias},
    {"FET 3, cubic",
     "FET 1 2 0 NAME=F1 A0=0.05 A1=0.04 A2=-0.01 A3=-0.005 GAMA=0.02 BETA=0.01 VDS0=2 CGS0=0.3PF "
     "CGD0=0.05PF CGS1=0.1PF CGD1=0.02PF T=3PS IS=1E-14",
     kTwoPortBias},
    {"FET 3, quadratic",
     "FET 1 2 0 NAME=F1 BETA=0.05 VT0=-2 LAMB=0.05 ALFA=2 U=0.01 GAMA=0.02 CGS0=0.3PF CGD0=0.05PF "
     "CGS1=0.1PF T=3PS IS=1E-14",
     kTwoPortBias},
    {"FET 5, first law",
     "FET 1 2 0 NAME=F1 LAMB=0.05 B=0.3 BETA=0.02 VT0=-2 ALFA=2 CGS0=0.3PF CGD0=0.05PF T=3PS IS=1E-14",
     kTwoPortBias},
    {"FET 5, second law",
     "FET 1 2 0 NAME=F1 GAMA=0.05 Q=2 DELT=0.2 BETA=0.02 VT0=-2 ALFA=2 CGS0=0.3PF CGD0=0.05PF T=3PS IS=1E-14",
     kTwoPortBias},
    {"JFET (17)", "JFET 1 2 0 NAME=J1 VT0=-2 BETA=1E-3 LAMB=0.02 CGS=1PF CGD=0.5PF T=3PS", kTwoPortBias},
    {"bipolar (4)",
     "BIP 1 2 0 NAME=Q1 NPN IS=1E-16 BF=100 VAF=50 CJE=1PF TF=10PS CJC=0.5PF XCJC=0.6 TR=1NS RB=30 PTF=20",
     kBipBias},
    {"bipolar with substrate (12)",
     "BIP 1 2 0 3 NAME=Q1 NPN IS=1E-16 BF=100 VAF=50 CJE=1PF TF=10PS CJC=0.5PF XCJC=0.6 TR=1NS RB=30 "
     "PTF=20 CJS=0.3PF ISS=1E-16",
     "  BIAS 1 0 R=1000 V=0.8\n  BIAS 2 0 R=300 V=3\n  BIAS 3 0 R=100 V=-1\n"},
    {"MOSFET (9)",
     "FET 1 2 0 3 NAME=M1 LVL=1 L=1E-6 W=20E-6 VT0=0.7 KP=1E-4 LAMB=0.02 CGS0=1E-10 CGD0=1E-10 "
     "CGB0=1E-10 CBD=0.2PF CBS=0.2PF PB=0.8",
     "  BIAS 1 0 R=1000 V=1.5\n  BIAS 2 0 R=300 V=3\n  BIAS 3 0 R=100 V=-1\n"},
    {"voltage probe (18) beside a diode", "VPRB 1 0 NAME=V1\n  DIOD 1 0 NAME=D1 IS=1E-14 CJ0=1PF TT=20PS",
     kDiodeBias},
};

TEST(FamilyColumns, AnalyticColumnsEqualCentralDifferencesInARealRun) {
  const fs::path dir = fs::temp_directory_path() / ("family_columns_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  NonlinearEngineOptions options{};
  GetDefaultNonlinearEngineOptions(&options);
  EngineCallbacks cb{};
  ClearEngineCallbacks(&cb);
  for (const Family &f : kFamilies) {
    const fs::path ckt = dir / "stage.ckt";
    std::ofstream(ckt) << "* " << f.name << "\nBLK\n  " << f.device << "\n"
                       << f.bias << "  CAP 9 1 C=1NF\n  stage: 1POR 9\nEND\n"
                       << "FREQ\n  HARM 6\n  500MHZ\nEND\nNEXC\n  V1 <H1> 0.2\nEND\n";
    ColumnCheck check;
    SetHbStageOps(&check);
    const int result = NonlinearAnalysis(ckt.string().c_str(), 5, 0, 0, 0, 0, 0, 0, 0, 0, &options, &cb);
    SetHbStageOps(nullptr);
    EXPECT_EQ(result, 10) << f.name;
    EXPECT_GE(check.checked, 1) << f.name;
    EXPECT_LT(check.worst, 1e-5) << f.name;
  }
  fs::remove_all(dir);
}

} // namespace
} // namespace qjeng
