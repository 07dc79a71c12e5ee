// The derived values of the parasitic networks.
#include "engine/devices/prst_derived.h"

#include <cmath>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dev_families.h"
#include "engine/devices/temp_scale.h"

namespace qjeng {

namespace {

constexpr int32_t kScaledLayout = 3;     // word 102 = 3 in a family of scaled layout scales by word 114
constexpr int32_t kQuadraticTempSel = 1; // word 39 = 1 selects the quadratic temperature factor

double W(const DevParamRec &rec, int32_t n) { return word(rec, n); }

double Per(double v, double d) { return PerSize(v, d); }

} // namespace

// A family without a row answers false here and in the two queries below, so an unknown number
// counts neither as having a network nor as refused.
bool HasFetNetwork(int32_t family) {
  const DevFamilySpec *row = DeviceFamily(family);
  return row != nullptr && row->network.form == NetworkForm::kFet;
}

bool HasBipolarNetwork(int32_t family) {
  const DevFamilySpec *row = DeviceFamily(family);
  return row != nullptr && row->network.form == NetworkForm::kBipolar;
}

bool NetworkRefused(int32_t family) {
  const DevFamilySpec *row = DeviceFamily(family);
  return row != nullptr && row->network.form == NetworkForm::kRefused;
}

FetSizing FetSizingOf(int32_t family) {
  const DevFamilySpec *row = DeviceFamily(family);
  return row != nullptr ? row->network.fetSizing : FetSizing::kPerDevice;
}

// Word 35 is settled first, because the values below are scaled by it. The cell and area products
// come from other words, never from word 35 itself, so a repeated call on the same record gives
// the same factor. Words 100, 101, 102 = 4, 50, 2 give 100.
FetDerived DeriveFet(int32_t family, DevParamRec &rec, GateDivisor divisor) {
  const FetSizing sizing = FetSizingOf(family);
  if (sizing == FetSizing::kCellSized)
    SetWord(rec, 35, Per(W(rec, 100) * W(rec, 101), W(rec, 102)));
  else if (sizing == FetSizing::kAreaSized)
    SetWord(rec, 35, W(rec, 19) * W(rec, 20));
  FetDerived d;
  d.M = W(rec, 35);
  const double M = d.M, s114 = W(rec, 114) * W(rec, 114);
  // Word 102 is a divisor for a cell-sized family and a layout selector here, so the sizing has to
  // be tested along with it.
  const bool scaled = sizing == FetSizing::kScaledLayout && W(rec, 102) == kScaledLayout;
  d.Lg = scaled ? W(rec, 66) * M * s114 : W(rec, 66);
  d.Cds = sizing == FetSizing::kCellSized ? W(rec, 71) * W(rec, 100) + W(rec, 27) * M : W(rec, 71) * M;

  const double dT = W(rec, 40) - W(rec, 41);
  const bool quadratic = W(rec, 39) == kQuadraticTempSel && sizing != FetSizing::kAreaSized;
  // The temperature factor of the resistance with coefficient words a and a + 1.
  const auto factor = [&](int32_t a) {
    return quadratic ? TempPoly(dT, W(rec, a), W(rec, a + 1)) : TempLin(1.0, W(rec, a), dT);
  };
  const double rg = W(rec, 73) * factor(52), rd = W(rec, 74) * factor(54), rs = W(rec, 75) * factor(56);
  if (sizing == FetSizing::kGateCount) {
    // With rg = 2, M = 100 and word 34 = 2.5 the real square gives 200 / 6.25 = 32, the integer
    // square 200 / 4 = 50. A count that truncates to 0 leaves rg * M undivided.
    const double n = divisor == GateDivisor::kIntegerSquare ? std::trunc(W(rec, 34)) : W(rec, 34);
    d.Rg = Per(rg * M, n * n);
  } else if (sizing == FetSizing::kAreaSized) {
    d.Rg = rg;
  } else {
    d.Rg = Per(rg, M);
  }
  // Rg was already divided by M above, so for a nonzero M this leaves rg * M * s114.
  if (scaled)
    d.Rg *= M * M * s114;
  d.Rd = Per(rd, M);
  d.Rs = sizing == FetSizing::kCellSized ? Per(rs, W(rec, 100)) + Per(W(rec, 103), M) : Per(rs, M);
  return d;
}

BipDerived DeriveBip(int32_t family, const DevParamRec &rec) {
  BipDerived d;
  const double M = W(rec, 35);
  const DevFamilySpec *row = DeviceFamily(family);
  if (row != nullptr && row->network.bipSeries == BipSeries::kFoldedOnly) {
    // The zeros returned here make the stamper pass over all three resistances.
    if (!IsOn(hbCtl().foldedParams) || IsOn(analysisFlags().dcAnnotation))
      return d;
    d.Rb = Per(W(rec, 72), M);
    d.Rc = Per(W(rec, 73), M);
    d.Re = Per(W(rec, 74), M);
    return d;
  }
  const double dT = W(rec, 40) - W(rec, 41);
  d.Rb = Per(W(rec, 72), M);
  d.Rc = Per(W(rec, 73) * TempPoly(dT, W(rec, 50), W(rec, 51)), M);
  d.Re = Per(W(rec, 74) * TempPoly(dT, W(rec, 44), W(rec, 45)), M);
  return d;
}

MosDerived DeriveMos(const DevParamRec &rec) {
  // A nonzero word 75 switches all four resistances to multiples of one shared value: word 75 = 10
  // and N = 2 give s = 5, and word 71 = 3 then makes Rg 15. At zero, words 67 to 70 are used
  // instead, each divided by N.
  const double N = W(rec, 63), s = Per(W(rec, 75), N);
  MosDerived d;
  if (s != 0.0) {
    d.Rg = s * W(rec, 71);
    d.Rd = s * W(rec, 72);
    d.Rs = s * W(rec, 73);
    d.Rb = s * W(rec, 74);
  } else {
    d.Rg = Per(W(rec, 67), N);
    d.Rd = Per(W(rec, 68), N);
    d.Rs = Per(W(rec, 69), N);
    d.Rb = Per(W(rec, 70), N);
  }
  return d;
}

} // namespace qjeng
