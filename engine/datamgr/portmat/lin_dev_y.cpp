// The port-matrix routines of the harmonic-balance small-signal and oscillator analyses: the
// linearised port matrix, the logarithmic compression of its values and its debug print on the
// report unit. Apart from the rest of the port-matrix processing, so that only the harmonic-balance
// side links the solver's helpers.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/fmt/edit_format.h"
#include "common/linalg/cplxdet.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/portmat/portmat.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/solver/subnet/linearised.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr std::string_view kModule = "lindevy";
constexpr int32_t kTrue = -1;
constexpr int32_t kNumbersPerLine = 8;

// Restores the first line frequency and sets the mode word however the call ends.
class LinearisedCall {
public:
  LinearisedCall() : saved_(hbSpectrum().LineFreq[1]) {
    hbSpectrum().LineFreq[1] = 1.0;
    hbCtl().linCalcMode = 0;
  }
  ~LinearisedCall() { hbSpectrum().LineFreq[1] = saved_; }
  LinearisedCall(const LinearisedCall &) = delete;
  LinearisedCall &operator=(const LinearisedCall &) = delete;

private:
  double saved_;
};

void Refuse(int32_t line, std::string_view what, int32_t value, int32_t &status) {
  dm::DmReport(kModule, line, common::kSevError, mk::kPortDataOutside, std::string(what), value);
  common::SetErrFlag(1);
  status = mk::kPortDataOutside;
}

// The linear subnetwork's admittance at the device ports for one line (0 for DC) into matrix: the
// subnetwork solved at every line of the spectrum (LINCALC) and the device-port block of that line
// copied out; status as LINCALC leaves it.
void SubnetAtLine(int32_t harmonic, std::span<Cplx> matrix, int32_t ld, int32_t &status) {
  const SubnetExtents e = subnetExtents();
  const auto n = static_cast<size_t>(std::max(e.ports, 1));
  const auto lines = static_cast<size_t>(std::max(e.lines, 1));
  const auto m = static_cast<size_t>(std::max(e.noiseOrder, 1));
  std::vector<double> Y0(n * n);
  std::vector<HbCplx> YK(n * n * lines);
  std::vector<HbCplx> YKn(m * m * lines);
  LINCALC(Y0, YK, YKn, status);
  if (status != 0)
    return;
  const auto slice = harmonic >= 1 ? static_cast<size_t>(harmonic - 1) * n * n : 0;
  for (size_t j = 0; j < static_cast<size_t>(e.devicePorts); ++j)
    for (size_t i = 0; i < static_cast<size_t>(e.devicePorts); ++i)
      matrix[i + j * static_cast<size_t>(ld)] = harmonic == 0 ? Cplx(Y0[i + j * n]) : YK[slice + i + j * n];
}

} // namespace

void LinDevY(int32_t harmonic, std::span<Cplx> matrix, int32_t ld, std::span<const double> deviceData,
             std::span<int32_t> pivots, std::span<Cplx> work, double &magnitude, int32_t &status) {
  magnitude = 0.0;
  status = 0;
  const int32_t n = hbDims().devicePorts;
  const auto order = static_cast<size_t>(n);
  if (n < 1 || n > kMatDim || ld < n || matrix.size() < static_cast<size_t>(ld) * order ||
      pivots.size() < order || work.size() < order * order || harmonic < 0 || harmonic > kMaxSpectralLines) {
    Refuse(__LINE__, "linearised ports", n, status);
    return;
  }
  {
    LinearisedCall call;
    SubnetAtLine(harmonic, matrix, ld, status);
    hbCtl().linCalcMode = kTrue;
    if (status != 0)
      return;
    const double frequency = hbSpectrum().LineFreq[static_cast<size_t>(harmonic)];
    std::array<Cplx, kMatDim * kMatDim> block{};
    int32_t offset = 0;
    for (int32_t d = 1; d <= nlDevTab().count; ++d) {
      int32_t size = 0;
      DevLinAdmit(frequency, d, deviceData, block, size, status);
      if (status != 0)
        return;
      if (size < 0 || offset + size > n) {
        Refuse(__LINE__, "device ports", offset + size, status);
        return;
      }
      for (int32_t j = 0; j < size; ++j)
        for (int32_t i = 0; i < size; ++i)
          matrix[static_cast<size_t>((offset + i) + (offset + j) * ld)] +=
              block[static_cast<size_t>(i + j * size)];
      offset += size;
    }
  }
  Cplx det;
  common::ZDetSmall(matrix, n, ld, pivots, work, det);
  magnitude = std::abs(det);
}

void PrtPortY(std::string_view circuitName, int32_t circuitNumber) {
  const int32_t unit = common::cnstblk().auditUnit;
  const int32_t n = hbDims().devicePorts;
  const HbSpectrum &sp = hbSpectrum();
  common::UnitWriteText(unit, "");
  common::UnitWriteText(unit,
                        "%%%LinSS  " + common::fmtI(circuitNumber, 3) + "   " + std::string(circuitName));
  for (int32_t k = 1; k <= sp.lines && k <= kMaxSpectralLines; ++k) {
    common::UnitWriteText(unit, "  " + common::fmtI(n, 1) + "PORT Y MATRIX:" + common::fmtI(k, 6) +
                                    common::fmtE(sp.LineFreq[static_cast<size_t>(k)], 14, 5));
    for (int32_t i = 1; i <= n; ++i) {
      std::string line;
      int32_t numbers = 0;
      for (int32_t j = 1; j <= n; ++j) {
        Cplx y;
        lin_yk_get(y, i, j, k);
        for (double v : {y.real(), y.imag()}) {
          line += common::fmtE(v, 12, 4);
          if (++numbers % kNumbersPerLine == 0) {
            common::UnitWriteText(unit, line);
            line.clear();
          }
        }
      }
      if (!line.empty())
        common::UnitWriteText(unit, line);
    }
  }
}

} // namespace qjeng
