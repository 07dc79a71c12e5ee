// The responses the engine answers by number: per code its keyword in the response catalogue,
// the port-matrix kind the circuit's matrix is converted to before the response is formed, how
// it depends on the port count, and how many output slots it fills.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/network/matrix_kind.h"

namespace qjeng {

using ResponseCode = int32_t;

// How a response depends on the port count: any count, or a figure of a two-port, which a circuit
// of any other port count does not have (refused with key 20056, never a matrix element in its
// place).
enum class PortMark : int32_t { kAny = 0, kTwoPortOnly = 2 };

struct ResponseCodeRow {
  ResponseCode code;
  std::string_view keyword; // empty: no catalogue entry of its own
  int32_t kind;             // MatrixKind of the converted matrix
  PortMark mark;
  int32_t slots; // output slots filled from the response's own slot on
};

// The codes by name: the catalogue keyword where the code has one, else the family's first code
// with the part it gives. Circle families give (centre) and (radius, flag) from their first code,
// the centre alone from the second and the radius alone from the third.

// Port-matrix elements.
inline constexpr ResponseCode kCodeY = 10;
inline constexpr ResponseCode kCodeZ = 20;
inline constexpr ResponseCode kCodeAbcd = 30;
inline constexpr ResponseCode kCodeH = 40;
inline constexpr ResponseCode kCodeG = 50;
inline constexpr ResponseCode kCodeS = 1010;
// Port immittances of the terminated two-port.
inline constexpr ResponseCode kCodeZin = 1011;
inline constexpr ResponseCode kCodeZout = 1012;
inline constexpr ResponseCode kCodeYin = 1013;
inline constexpr ResponseCode kCodeYout = 1014;
// Gains and the simultaneous match of a two-port.
inline constexpr ResponseCode kCodeUpg = 1015;  // unilateral power gain
inline constexpr ResponseCode kCodeGa = 1016;   // available gain
inline constexpr ResponseCode kCodeGp = 1017;   // operating power gain
inline constexpr ResponseCode kCodeGt = 1018;   // transducer gain
inline constexpr ResponseCode kCodeGd = 1020;   // group delay
inline constexpr ResponseCode kCodeYms = 1021;  // source admittance of the simultaneous match
inline constexpr ResponseCode kCodeYml = 1022;  // load admittance of the simultaneous match
inline constexpr ResponseCode kCodeZms = 1023;  // source impedance of the simultaneous match
inline constexpr ResponseCode kCodeZml = 1024;  // load impedance of the simultaneous match
inline constexpr ResponseCode kCodeGfmn = 1025; // available gain at the minimum-noise source
// Stability and maximum gains.
inline constexpr ResponseCode kCodeK = 1110;    // stability factor
inline constexpr ResponseCode kCodeMsg = 1115;  // maximum stable gain
inline constexpr ResponseCode kCodeGmax = 1120; // maximum available gain, else the stable one
inline constexpr ResponseCode kCodeGml = 1125;  // load reflection of the simultaneous match
inline constexpr ResponseCode kCodeGms = 1130;  // source reflection of the simultaneous match
inline constexpr ResponseCode kCodeBi = 1135;   // stability measure B1
inline constexpr ResponseCode kCodeRhos = 1140; // image at the source of a gain-circle point
inline constexpr ResponseCode kCodeRhol = 1145; // image at the load of a gain-circle point
// The map of a one-port through the probe element: its coefficients and circles.
inline constexpr ResponseCode kCodeMapC = 1150;
inline constexpr ResponseCode kCodeMapA = 1151;
inline constexpr ResponseCode kCodeMapB = 1152;
inline constexpr ResponseCode kCodeMaps = 1155; // centre, radius and arc ends
inline constexpr ResponseCode kCodeMapsCentre = 1156;
inline constexpr ResponseCode kCodeMapsRadius = 1157;
inline constexpr ResponseCode kCodeMapsArc = 1158;
// Reflection at one port.
inline constexpr ResponseCode kCodeVswr = 1160;
inline constexpr ResponseCode kCodeRho = 1165; // reflection coefficient
inline constexpr ResponseCode kCodeRtl = 1170; // reflection magnitude
// Noise of a two-port.
inline constexpr ResponseCode kCodeFmin = 1210; // minimum noise figure
inline constexpr ResponseCode kCodeNf = 1220;   // noise figure at the source termination
inline constexpr ResponseCode kCodeNt = 1225;   // noise temperature at the source termination
inline constexpr ResponseCode kCodeRn = 1230;   // noise resistance, normalised to the source's
inline constexpr ResponseCode kCodeRnu = 1235;  // noise resistance
inline constexpr ResponseCode kCodeGopt = 1240; // reflection of the minimum-noise source
inline constexpr ResponseCode kCodeYopt = 1245; // admittance of the minimum-noise source
inline constexpr ResponseCode kCodeZopt = 1250; // impedance of the minimum-noise source
// Voltage gains of the terminated two-port.
inline constexpr ResponseCode kCodeVgio = 1310; // output over input voltage
inline constexpr ResponseCode kCodeVgsl = 1315; // load voltage over source voltage
inline constexpr ResponseCode kCodeVgin = 1320; // load voltage over that of the bare source on the load
// Circles of a two-port: noise, stability, gain, mismatch and reflection magnitude.
inline constexpr ResponseCode kCodeNc = 1400; // noise circle
inline constexpr ResponseCode kCodeNcCentre = 1401;
inline constexpr ResponseCode kCodeNcRadius = 1402;
inline constexpr ResponseCode kCodeKcs = 1405; // source stability circle
inline constexpr ResponseCode kCodeKcso = 1406;
inline constexpr ResponseCode kCodeKcsr = 1407;
inline constexpr ResponseCode kCodeKcl = 1410; // load stability circle
inline constexpr ResponseCode kCodeKclo = 1411;
inline constexpr ResponseCode kCodeKclr = 1412;
inline constexpr ResponseCode kCodeGpcs = 1415; // operating-gain circle mapped to the source
inline constexpr ResponseCode kCodeGpcsCentre = 1416;
inline constexpr ResponseCode kCodeGpcsRadius = 1417;
inline constexpr ResponseCode kCodeGpcl = 1420; // operating-gain circle of the load
inline constexpr ResponseCode kCodeGpclCentre = 1421;
inline constexpr ResponseCode kCodeGpclRadius = 1422;
inline constexpr ResponseCode kCodeGacs = 1425; // available-gain circle of the source
inline constexpr ResponseCode kCodeGacsCentre = 1426;
inline constexpr ResponseCode kCodeGacsRadius = 1427;
inline constexpr ResponseCode kCodeGacl = 1430; // available-gain circle mapped to the load
inline constexpr ResponseCode kCodeGaclCentre = 1431;
inline constexpr ResponseCode kCodeGaclRadius = 1432;
inline constexpr ResponseCode kCodeMcs = 1435; // mismatch circle around RHOS
inline constexpr ResponseCode kCodeMcsCentre = 1436;
inline constexpr ResponseCode kCodeMcsRadius = 1437;
inline constexpr ResponseCode kCodeMcl = 1440; // mismatch circle around RHOL
inline constexpr ResponseCode kCodeMclCentre = 1441;
inline constexpr ResponseCode kCodeMclRadius = 1442;
inline constexpr ResponseCode kCodeRcs = 1450; // source circle of a reflection magnitude
inline constexpr ResponseCode kCodeRcsCentre = 1451;
inline constexpr ResponseCode kCodeRcsRadius = 1452;
inline constexpr ResponseCode kCodeRcl = 1455; // load circle of a reflection magnitude
inline constexpr ResponseCode kCodeRclCentre = 1456;
inline constexpr ResponseCode kCodeRclRadius = 1457;

// The circuit index that stands for measured instrument data.
inline constexpr int32_t kInstrumentCircuit = -1000;

// The whole table, in code order.
std::span<const ResponseCodeRow> responseCodes();
// The row of a code, or nullptr for a code without an evaluation.
const ResponseCodeRow *findResponseCode(ResponseCode code);
// Whether the code is a figure of a two-port (a circuit of any other port count has none): the
// rows so marked, and the codes of the circle families that have no row.
bool needsTwoPorts(ResponseCode code);

} // namespace qjeng
