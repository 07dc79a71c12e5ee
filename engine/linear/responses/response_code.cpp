// The response-code table.
#include "engine/linear/responses/response_code.h"

#include <algorithm>
#include <array>

namespace qjeng {

namespace {

// Circle families fill (centre) and (radius, flag) from their first code; the second code gives
// the centre alone, the third the radius alone.
constexpr std::array kRows = std::to_array<ResponseCodeRow>({
    {kCodeY, "Y", kKindY, PortMark::kAny, 1},
    {kCodeZ, "Z", kKindZ, PortMark::kAny, 1},
    {kCodeAbcd, "ABCD", kKindChain, PortMark::kTwoPortOnly, 1},
    {kCodeH, "H", kKindH, PortMark::kTwoPortOnly, 1},
    {kCodeG, "G", kKindG, PortMark::kTwoPortOnly, 1},
    {kCodeS, "S", kKindS, PortMark::kAny, 1},
    {kCodeZin, "ZIN", kKindZ, PortMark::kTwoPortOnly, 1},
    {kCodeZout, "ZOUT", kKindZ, PortMark::kTwoPortOnly, 1},
    {kCodeYin, "YIN", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeYout, "YOUT", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeUpg, "UPG", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGa, "GA", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGp, "GP", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGt, "GT", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGd, "GD", kKindS, PortMark::kAny, 1},
    {kCodeYms, "YMS", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeYml, "YML", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeZms, "ZMS", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeZml, "ZML", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGfmn, "GFMN", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeK, "K", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeMsg, "MSG", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGmax, "GMAX", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGml, "GML", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGms, "GMS", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeBi, "BI", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeRhos, "RHOS", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeRhol, "RHOL", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeMapC, "", kKindS, PortMark::kAny, 1},
    {kCodeMapA, "", kKindS, PortMark::kAny, 1},
    {kCodeMapB, "", kKindS, PortMark::kAny, 1},
    {kCodeMaps, "MAPS", kKindS, PortMark::kAny, 3},
    {kCodeMapsCentre, "", kKindS, PortMark::kAny, 1},
    {kCodeMapsRadius, "", kKindS, PortMark::kAny, 1},
    {kCodeMapsArc, "", kKindS, PortMark::kAny, 1},
    {kCodeVswr, "VSWR", kKindS, PortMark::kAny, 1},
    {kCodeRho, "RHO", kKindS, PortMark::kAny, 1},
    {kCodeRtl, "RTL", kKindS, PortMark::kAny, 1},
    {kCodeFmin, "FMIN", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeNf, "NF", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeNt, "NT", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeRn, "RN", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeRnu, "RNU", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeGopt, "GOPT", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeYopt, "YOPT", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeZopt, "ZOPT", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeVgio, "VGIO", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeVgsl, "VGSL", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeVgin, "VGIN", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeNc, "NC", kKindY, PortMark::kTwoPortOnly, 2},
    {kCodeNcCentre, "", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeNcRadius, "", kKindY, PortMark::kTwoPortOnly, 1},
    {kCodeKcs, "KCS", kKindS, PortMark::kTwoPortOnly, 2},
    {kCodeKcso, "KCSO", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeKcsr, "KCSR", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeKcl, "KCL", kKindS, PortMark::kTwoPortOnly, 2},
    {kCodeKclo, "KCLO", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeKclr, "KCLR", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGpcs, "GPCS", kKindS, PortMark::kTwoPortOnly, 2},
    {kCodeGpcsCentre, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGpcsRadius, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGpcl, "GPCL", kKindS, PortMark::kTwoPortOnly, 2},
    {kCodeGpclCentre, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGpclRadius, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGacs, "GACS", kKindS, PortMark::kTwoPortOnly, 2},
    {kCodeGacsCentre, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGacsRadius, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGacl, "GACL", kKindS, PortMark::kTwoPortOnly, 2},
    {kCodeGaclCentre, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeGaclRadius, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeMcs, "MCS", kKindS, PortMark::kTwoPortOnly, 2},
    {kCodeMcsCentre, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeMcsRadius, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeMcl, "MCL", kKindS, PortMark::kTwoPortOnly, 2},
    {kCodeMclCentre, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeMclRadius, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeRcs, "RCS", kKindS, PortMark::kTwoPortOnly, 2},
    {kCodeRcsCentre, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeRcsRadius, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeRcl, "RCL", kKindS, PortMark::kTwoPortOnly, 2},
    {kCodeRclCentre, "", kKindS, PortMark::kTwoPortOnly, 1},
    {kCodeRclRadius, "", kKindS, PortMark::kTwoPortOnly, 1},
});

} // namespace

std::span<const ResponseCodeRow> responseCodes() { return kRows; }

const ResponseCodeRow *findResponseCode(ResponseCode code) {
  // A request asks the same few codes at every point: the row found last is tried first (the
  // table is constant, so its code is the whole test).
  static const ResponseCodeRow *last = nullptr;
  if (last != nullptr && last->code == code)
    return last;
  const auto *it = std::lower_bound(kRows.begin(), kRows.end(), code,
                                    [](const ResponseCodeRow &row, ResponseCode c) { return row.code < c; });
  if (it == kRows.end() || it->code != code)
    return nullptr;
  last = &*it;
  return last;
}

bool needsTwoPorts(ResponseCode code) {
  const ResponseCodeRow *row = findResponseCode(code);
  return row != nullptr ? row->mark == PortMark::kTwoPortOnly : code >= kCodeNc && code <= kCodeRclRadius;
}

} // namespace qjeng
