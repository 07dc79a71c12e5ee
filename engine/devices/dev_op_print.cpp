// The operating-point print: one routine per kind of equivalent circuit and a row per family that
// has one.
#include "engine/devices/dev_op_print.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "common/msg/text_output.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/devices/dev_families.h"
#include "engine/devices/temp_scale.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {

// Floors that keep the intrinsic values positive in the print.
constexpr double kCapFloor = 1e-25;
constexpr double kConductanceFloor = 1e-18;
constexpr double kResistanceFloor = 1e-18;
constexpr double kInputResFloor = 1e-15;
// A negative bypass capacitance with a package factor off 1 by more than this swaps CP and CB.
constexpr double kPackageFactorTolerance = 1e-6;
constexpr int32_t kNameWidth = 80;

// Record words of the print (word n is the n-th double of the record): the diode's package and the
// FET's temperatures, parasitic elements and their temperature coefficients.
namespace diode {
constexpr int32_t kLeadInductance = 51;
constexpr int32_t kPackageCap = 52;
constexpr int32_t kPackageFactor = 53;
constexpr int32_t kBypassCap = 54;
} // namespace diode
namespace fet {
constexpr int32_t kArea = 35;
constexpr int32_t kDeviceTemp = 40;
constexpr int32_t kNominalTemp = 41;
constexpr int32_t kRgTc1 = 52, kRgTc2 = 53;
constexpr int32_t kRdTc1 = 54, kRdTc2 = 55;
constexpr int32_t kRsTc1 = 56, kRsTc2 = 57;
constexpr int32_t kLg = 66, kLd = 67, kLs = 68;
constexpr int32_t kCge = 69, kCde = 70, kCds = 71;
constexpr int32_t kDispersionCap = 72;
constexpr int32_t kRg = 73, kRd = 74, kRs = 75;
constexpr int32_t kDispersionRes = 76;
constexpr int32_t kGateModel = 102;
constexpr int32_t kGateScale = 114;
} // namespace fet
// The family-2 gate model whose gate resistance and inductance scale with the gate size.
constexpr double kScaledGateModel = 3.0;

using Item = std::pair<std::string_view, double>;

// "+ " and the items, label then value, one blank apart.
void ItemLine(std::initializer_list<Item> items) {
  std::string line = "+";
  char value[32];
  for (const auto &[label, v] : items) {
    std::snprintf(value, sizeof value, "%.6e", v);
    line.append(" ").append(label).append(value);
  }
  common::WriteMessage(common::kDestLog, line);
}

void DiodeLines(const DevParamRec &rec) {
  const DevOut &out = devOut();
  common::WriteMessage(common::kDestLog, "DIOD");
  ItemLine({{"CJ=", std::max(out.junctionCap, kCapFloor)},
            {"RJ=", std::max(out.junctionRes, kResistanceFloor)},
            {"RS=", std::max(out.seriesRes, kResistanceFloor)}});
  double cp = word(rec, diode::kPackageCap);
  double cb = word(rec, diode::kBypassCap);
  if (cb < 0.0 && std::abs(word(rec, diode::kPackageFactor) - 1.0) > kPackageFactorTolerance) {
    cb = word(rec, diode::kPackageCap);
    cp = 0.0;
  }
  ItemLine({{"LP=", word(rec, diode::kLeadInductance)}, {"CP=", cp}, {"CB=", cb}});
}

void FetLines(const OpPrint &row, const DevParamRec &rec) {
  const DevOut &out = devOut();
  const double dT = word(rec, fet::kDeviceTemp) - word(rec, fet::kNominalTemp);
  const double area = word(rec, fet::kArea);
  double rg = TempPoly(dT, word(rec, fet::kRgTc1), word(rec, fet::kRgTc2)) * word(rec, fet::kRg) / area;
  const double rd = TempPoly(dT, word(rec, fet::kRdTc1), word(rec, fet::kRdTc2)) * word(rec, fet::kRd) / area;
  const double rs = TempPoly(dT, word(rec, fet::kRsTc1), word(rec, fet::kRsTc2)) * word(rec, fet::kRs) / area;
  double lg = word(rec, fet::kLg);
  if (row.gateScales && word(rec, fet::kGateModel) == kScaledGateModel) {
    const double g = word(rec, fet::kGateScale);
    rg *= area * area * g * g;
    lg *= area * g * g;
  }
  // The drain dispersion branch, a series R-C, by the magnitude of its admittance at line 1.
  const double x = word(rec, fet::kDispersionCap) * LineAngularFrequency(1);
  const double r = word(rec, fet::kDispersionRes);
  const double gds = x / std::sqrt(x * x * r * r + 1.0) + out.gds;
  common::WriteMessage(common::kDestLog, "FET");
  ItemLine({{"G=", std::max(out.gm, kConductanceFloor)},
            {"T=", word(rec, row.tempWord)},
            {"GGS=", std::max(out.ggs, kConductanceFloor)},
            {"GDG=", std::max(out.gdg, kConductanceFloor)},
            {"GDS=", gds}});
  ItemLine({{"RI=", std::max(out.ri, kInputResFloor)},
            {"TJ=", word(rec, fet::kDeviceTemp)},
            {"CGS=", std::max(out.cgs, kCapFloor)},
            {"CDG=", std::max(out.cdg, kCapFloor)},
            {"CDS=", word(rec, fet::kCds) * area}});
  ItemLine({{"RG=", rg},
            {"RD=", rd},
            {"RS=", rs},
            {"CGE=", word(rec, fet::kCge)},
            {"CDE=", word(rec, fet::kCde)}});
  ItemLine({{"LG=", lg}, {"LD=", word(rec, fet::kLd)}, {"LS=", word(rec, fet::kLs)}});
}

} // namespace

void PrDevOP(int32_t d, int32_t family, const DevParamRec &rec) {
  std::array<char, kNameWidth> name{};
  int32_t length = 0;
  ElmFullName(name, d, 0, length);
  length = std::clamp(length, 0, kNameWidth);
  const std::string marker = "%%%LinSS " + std::to_string(d) + " " + std::string(name.data(), length);
  common::WriteMessage(common::kDestLog, marker);
  const DevFamilySpec *row = DeviceFamily(family);
  if (row == nullptr)
    return;
  if (row->opPrint.form == OpPrintForm::kDiode)
    DiodeLines(rec);
  else if (row->opPrint.form == OpPrintForm::kFet)
    FetLines(row->opPrint, rec);
}

} // namespace qjeng
