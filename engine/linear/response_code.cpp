// The response-code table.
#include "engine/linear/response_code.h"

#include <algorithm>
#include <array>

namespace qjeng {

namespace {

// Circle families fill (centre) and (radius, flag) from their first code; the second code gives
// the centre alone, the third the radius alone.
constexpr std::array kRows = std::to_array<ResponseCodeRow>({
    {10, "Y", kKindY, PortMark::kAny, 1},
    {20, "Z", kKindZ, PortMark::kAny, 1},
    {30, "ABCD", kKindChain, PortMark::kTwoPortOnly, 1},
    {40, "H", kKindH, PortMark::kTwoPortOnly, 1},
    {50, "G", kKindG, PortMark::kTwoPortOnly, 1},
    {1010, "S", kKindS, PortMark::kAny, 1},
    {1011, "ZIN", kKindZ, PortMark::kAny, 1},
    {1012, "ZOUT", kKindZ, PortMark::kAny, 1},
    {1013, "YIN", kKindY, PortMark::kAny, 1},
    {1014, "YOUT", kKindY, PortMark::kAny, 1},
    {1015, "UPG", kKindS, PortMark::kTwoPortFigure, 1},
    {1016, "GA", kKindS, PortMark::kTwoPortFigure, 1},
    {1017, "GP", kKindS, PortMark::kTwoPortFigure, 1},
    {1018, "GT", kKindS, PortMark::kTwoPortFigure, 1},
    {1020, "GD", kKindS, PortMark::kAny, 1},
    {1021, "YMS", kKindS, PortMark::kTwoPortFigure, 1},
    {1022, "YML", kKindS, PortMark::kTwoPortFigure, 1},
    {1023, "ZMS", kKindS, PortMark::kTwoPortFigure, 1},
    {1024, "ZML", kKindS, PortMark::kTwoPortFigure, 1},
    {1025, "GFMN", kKindS, PortMark::kTwoPortFigure, 1},
    {1110, "K", kKindS, PortMark::kTwoPortFigure, 1},
    {1115, "MSG", kKindS, PortMark::kTwoPortFigure, 1},
    {1120, "GMAX", kKindS, PortMark::kTwoPortFigure, 1},
    {1125, "GML", kKindS, PortMark::kTwoPortFigure, 1},
    {1130, "GMS", kKindS, PortMark::kTwoPortFigure, 1},
    {1135, "BI", kKindS, PortMark::kTwoPortFigure, 1},
    {1140, "RHOS", kKindS, PortMark::kTwoPortFigure, 1},
    {1145, "RHOL", kKindS, PortMark::kTwoPortFigure, 1},
    {1150, "", kKindS, PortMark::kAny, 1},
    {1151, "", kKindS, PortMark::kAny, 1},
    {1152, "", kKindS, PortMark::kAny, 1},
    {1155, "MAPS", kKindS, PortMark::kAny, 3},
    {1156, "", kKindS, PortMark::kAny, 1},
    {1157, "", kKindS, PortMark::kAny, 1},
    {1158, "", kKindS, PortMark::kAny, 1},
    {1160, "VSWR", kKindS, PortMark::kAny, 1},
    {1165, "RHO", kKindS, PortMark::kAny, 1},
    {1170, "RTL", kKindS, PortMark::kAny, 1},
    {1210, "FMIN", kKindY, PortMark::kTwoPortOnly, 1},
    {1220, "NF", kKindY, PortMark::kTwoPortOnly, 1},
    {1225, "NT", kKindY, PortMark::kTwoPortOnly, 1},
    {1230, "RN", kKindY, PortMark::kTwoPortOnly, 1},
    {1235, "RNU", kKindY, PortMark::kTwoPortOnly, 1},
    {1240, "GOPT", kKindY, PortMark::kTwoPortOnly, 1},
    {1245, "YOPT", kKindY, PortMark::kTwoPortOnly, 1},
    {1250, "ZOPT", kKindY, PortMark::kTwoPortOnly, 1},
    {1310, "VGIO", kKindY, PortMark::kTwoPortOnly, 1},
    {1315, "VGSL", kKindY, PortMark::kTwoPortOnly, 1},
    {1320, "VGIN", kKindY, PortMark::kTwoPortOnly, 1},
    {1400, "NC", kKindY, PortMark::kTwoPortOnly, 2},
    {1401, "", kKindY, PortMark::kTwoPortOnly, 1},
    {1402, "", kKindY, PortMark::kTwoPortOnly, 1},
    {1405, "KCS", kKindS, PortMark::kTwoPortFigure, 2},
    {1406, "KCSO", kKindS, PortMark::kTwoPortFigure, 1},
    {1407, "KCSR", kKindS, PortMark::kTwoPortFigure, 1},
    {1410, "KCL", kKindS, PortMark::kTwoPortFigure, 2},
    {1411, "KCLO", kKindS, PortMark::kTwoPortFigure, 1},
    {1412, "KCLR", kKindS, PortMark::kTwoPortFigure, 1},
    {1415, "GPCS", kKindS, PortMark::kTwoPortFigure, 2},
    {1416, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1417, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1420, "GPCL", kKindS, PortMark::kTwoPortFigure, 2},
    {1421, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1422, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1425, "GACS", kKindS, PortMark::kTwoPortFigure, 2},
    {1426, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1427, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1430, "GACL", kKindS, PortMark::kTwoPortFigure, 2},
    {1431, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1432, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1435, "MCS", kKindS, PortMark::kTwoPortFigure, 2},
    {1436, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1437, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1440, "MCL", kKindS, PortMark::kTwoPortFigure, 2},
    {1441, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1442, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1450, "RCS", kKindS, PortMark::kTwoPortFigure, 2},
    {1451, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1452, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1455, "RCL", kKindS, PortMark::kTwoPortFigure, 2},
    {1456, "", kKindS, PortMark::kTwoPortFigure, 1},
    {1457, "", kKindS, PortMark::kTwoPortFigure, 1},
});

} // namespace

// The span is a view of the constexpr array, not a copy. That array has static storage, so the
// view and the keyword text its rows point to stay valid for the whole run, and nothing has to be
// freed. Rows whose keyword is empty are included, and several of them share that empty text, so a
// caller that searches by keyword has to pass over them; the code is what identifies a row.
std::span<const ResponseCodeRow> responseCodes() { return kRows; }

// The search relies on kRows being in strictly ascending code order. A new row must go in at its
// numeric place, because one added out of order could be missed here even though responseCodes()
// would still list it. Codes must also stay unique, since of two equal ones only the first could
// be returned. The pointer leads into the static table, so it stays valid and the caller must not
// delete it.
const ResponseCodeRow *findResponseCode(ResponseCode code) {
  // This halves the range at each step and stops at the first row whose code is not below the one
  // asked for, which is not necessarily a match. The comparison takes a row on the left and a bare
  // code on the right, so no dummy row has to be built for the search.
  const auto *it = std::lower_bound(kRows.begin(), kRows.end(), code,
                                    [](const ResponseCodeRow &row, ResponseCode c) { return row.code < c; });
  // The end test must come first, because a code above the last row, such as 1458, leaves nothing
  // to dereference. The equality test then turns away gaps: 1019 lands on the row of 1020 and
  // gives nullptr, not the neighbouring response. A member of a circle family is matched by its
  // own row, so 1401 yields the one-slot row and not the two-slot row of 1400.
  return it != kRows.end() && it->code == code ? &*it : nullptr;
}

} // namespace qjeng
