// ResponseCatalog and SweepKindTable as data, with their lookups. The texts are kept as the
// engine has always shown them (they name the host's result vectors), misspellings included.
#include "engine/datamgr/catalog/response_catalog.h"

#include <array>

namespace qjeng::dm {

namespace {

// Holds the response and axis tables and answers questions about them by id. The lookups scan from
// the top to the first match and stop at an end row; the field accessors go through fieldOf, which
// turns an unknown id into a fallback value. All data is constant, so calls need no order and
// returned pointers, spans and views stay valid. Values follow the member order of CatalogRow:
// 2010 takes two ports, needs a source, has output kind 5, dB rule 2, two matched harmonics, class
// 0 and naming by port. Keep the -1 row last and kCatalogRows in step with the rows before it.
constexpr std::array<CatalogRow, kCatalogRows + 1> kCatalog = {{
    {2010, 2, 1, kFormReal, 5, "TG", "Transducer Gain", kUnitNone, 2, 2, 0, 1},
    {2011, 2, 1, kFormReal, 6, "PA", "Power-Added Efficiency", kUnitNone, 0, 2, 0, 1},
    {2012, 1, 0, kFormReal, 0, "PO", "Power", kUnitWatt, 2, 1, 0, 3},
    {2013, 1, 0, kFormReal, 2, "SP", "Spectral Purity", kUnitNone, 2, 1, 0, 1},
    {2014, 1, 1, kFormReal, 3, "RL", "Return Loss", kUnitNone, 2, 1, 0, 1},
    {2015, 1, 0, kFormReal, 4, "EF", "DC-RF Efficiency", kUnitNone, 0, 1, 0, 1},
    {2016, 2, 1, kFormComplex, 0, "VG", "Voltage Gain", kUnitNone, 1, 2, 0, 1},
    {2017, 2, 1, kFormComplex, 0, "GC", "General Conversion", kUnitNone, 1, 2, 0, 1},
    {2101, 1, 1, kFormComplex, 0, "ZI", "Input Impedance", kUnitOhm, 1, 1, 0, 1},
    {2102, 1, 1, kFormComplex, 0, "YI", "Input Admittance", kUnitMho, 1, 1, 0, 1},
    {2018, 0, 0, kFormReal, 7, "FO", "Frequency", kUnitHertz, 0, 1, 0, 4},
    {2050, 0, 0, kFormComplex, 0, "OSCI", "Test Current", kUnitAmpere, 1, 0, 0, 4},
    {2051, 0, 0, kFormReal, 13, "Re(OSCI)", "Test Current", kUnitAmpere, 1, 0, 0, 4},
    {2052, 0, 0, kFormReal, 14, "Im(OSCI)", "Test Current", kUnitAmpere, 1, 0, 0, 4},
    {2053, 0, 0, kFormComplex, 0, "NPLOT", "Nyquist Plot", kUnitNone, 1, 0, 5, 4},
    {3010, 1, 0, kFormComplex, 0, "V", "Voltage", kUnitVolt, 1, 1, 0, 3},
    {3011, 1, 0, kFormComplex, 0, "I", "Current", kUnitAmpere, 1, 1, 0, 3},
    {3012, 1, 0, kFormComplex, 0, "SV", "State Variable", kUnitNone, 1, 1, 0, 2},
    {3014, 1, 0, kFormReal, 0, "PF", "Power Flux", kUnitWatt, 2, 1, 0, 3},
    {3017, 1, 0, kFormReal, 1, "PO", "Power Out", kUnitWatt, 2, 1, 0, 3},
    {3015, 1, 0, kFormComplex, 0, "A", "Incident Wave", kUnitNone, 1, 1, 0, 1},
    {3016, 1, 0, kFormComplex, 0, "B", "Exiting Wave", kUnitNone, 1, 1, 0, 1},
    {3018, 0, 0, kFormComplex, 0, "OP", "Optical Power", kUnitWatt, 2, 1, 0, 2},
    {2100, 2, 0, kFormReal, 10, "CG", "Conv Gain", kUnitNone, 2, 2, 1, 1},
    {2150, 2, 0, kFormReal, 8, "NF", "Noise Factor", kUnitNone, 2, 2, 1, 1},
    {2152, 1, 0, kFormReal, 11, "PN", "Phase Noise", kUnitDbcPerHz, 0, 1, 1, 1},
    {2153, 1, 0, kFormReal, 12, "AN", "Amplitude Noise", kUnitDbcPerHz, 0, 1, 1, 1},
    {2151, 1, 0, kFormReal, 9, "NS", "Lower Noise Spectrum", kUnitDbcPerHz, 0, 1, 1, 1},
    {2154, 1, 0, kFormReal, 9, "NSL", "Lower Noise Spectrum", kUnitDbcPerHz, 0, 1, 1, 1},
    {2155, 1, 0, kFormReal, 15, "NSU", "Upper Noise Spectrum", kUnitDbcPerHz, 0, 1, 1, 1},
    {2156, 1, 0, kFormReal, 16, "NSCM", "Mag(Sideband Correlation)", kUnitDbcPerHz, 0, 1, 1, 1},
    {2157, 1, 0, kFormReal, 17, "NSCP", "Ang(Sideband Correlation)", kUnitDegree, 0, 1, 1, 1},
    {2158, 1, 0, kFormReal, 18, "CNM", "Mag(PM-AM Correlation),", kUnitDbcPerHz, 0, 1, 1, 1},
    {2159, 1, 0, kFormReal, 19, "CNP", "Ang(PM-AM Correlation)", kUnitDegree, 0, 1, 1, 1},
    {2160, 1, 0, kFormReal, 0, "NPWR", "Total Noise Power", kUnitWatt, 2, 1, 1, 1},
    {2161, 1, 0, kFormReal, 0, "NPLIN", "Noise Power from Lin. Ckt.", kUnitWatt, 2, 1, 1, 1},
    {2162, 1, 0, kFormReal, 0, "NPSRC", "Noise Power from Lo. Src.", kUnitWatt, 2, 1, 1, 1},
    {2163, 1, 0, kFormReal, 0, "NPDEV", "Noise Power from Nln. Device", kUnitWatt, 2, 1, 1, 1},
    {2164, 0, 0, kFormReal, 0, "NPKT", "Basic Noise Power", kUnitWatt, 2, 0, 1, 1},
    {2200, 1, 0, kFormReal, 0, "Ich", "I Channel Waveform", kUnitVolt, 1, 0, 6, 1},
    {2201, 1, 0, kFormReal, 0, "Qch", "Q Channel Waveform", kUnitVolt, 1, 0, 6, 1},
    {2202, 1, 0, kFormReal, 0, "IchEye", "I Channel Eye Diagram", kUnitVolt, 1, 0, 6, 1},
    {2203, 1, 0, kFormReal, 0, "QchEye", "Q Channel Eye Diagram", kUnitVolt, 1, 0, 6, 1},
    {2204, 1, 0, kFormReal, 0, "Constlltn", "Constellation Plot", kUnitVolt, 0, 0, 6, 1},
    {2205, 1, 0, kFormComplex, 0, "IQ", "Spectral Diagram", kUnitVolt, 1, 0, 6, 1},
    {2206, 1, 0, kFormReal, 31, "P1IB", "Inband Ave. Pwr. for the 1st ACPR", kUnitWatt, 2, 0, 6, 1},
    {2207, 1, 0, kFormReal, 30, "P1AC", "1st Adjacent Ch. Ave. Pwr.", kUnitWatt, 2, 0, 6, 1},
    {2208, 1, 0, kFormReal, 29, "A1PR", "1st Adjacent Ch. Power Ratio", kUnitNone, 2, 0, 6, 1},
    {2209, 1, 0, kFormReal, 34, "P2IB", "Inband Ave. Pwr. for the 2nd ACPR", kUnitWatt, 2, 0, 6, 1},
    {2210, 1, 0, kFormReal, 33, "P2AC", "2nd Adjacent Ch. Ave. Pwr.", kUnitWatt, 2, 0, 6, 1},
    {2211, 1, 0, kFormReal, 32, "A2PR", "2nd Adjacent Ch. Power Ratio", kUnitNone, 2, 0, 6, 1},
    {2212, 1, 0, kFormReal, 37, "P3IB", "Inband Ave. Pwr. for the 3rd ACPR", kUnitWatt, 2, 0, 6, 1},
    {2213, 1, 0, kFormReal, 36, "P3AC", "3rd Adjacent Ch. Ave. Pwr.", kUnitWatt, 2, 0, 6, 1},
    {2214, 1, 0, kFormReal, 35, "A3PR", "3rd Adjacent Ch. Power Ratio", kUnitNone, 2, 0, 6, 1},
    {1010, 2, 0, kFormComplex, 0, "S", "Scattering Parameter", kUnitNone, 1, 0, 2, 1},
    {10, 2, 0, kFormComplex, 0, "Y", "Admittance Parameter", kUnitMho, 1, 0, 2, 1},
    {20, 2, 0, kFormComplex, 0, "Z", "Impedance Parameter", kUnitOhm, 1, 0, 2, 1},
    {1020, 2, 0, kFormReal, 0, "GD", "Group Delay", kUnitNone, 0, 0, 2, 1},
    {1160, 1, 0, kFormReal, 0, "VSWR", "V. Standing Wave Ratio", kUnitNone, 1, 0, 2, 1},
    {1165, 1, 0, kFormComplex, 0, "RHO", "Reflection Coefficient", kUnitNone, 1, 0, 2, 1},
    {1170, 1, 0, kFormReal, 0, "RTL", "Return Loss", kUnitNone, 1, 0, 2, 1},
    {30, 2, 0, kFormComplex, 0, "ABCD", "ABCD Parameter", kUnitNone, 1, 0, 4, 1},
    {40, 2, 0, kFormComplex, 0, "H", "Hybrid Parameter", kUnitNone, 1, 0, 4, 1},
    {50, 2, 0, kFormComplex, 0, "G", "Inverse Hybrid Parameter", kUnitNone, 1, 0, 4, 1},
    {1110, 2, 0, kFormReal, 0, "K", "Stability Factor", kUnitNone, 0, 0, 4, 1},
    {1135, 2, 0, kFormReal, 0, "BI", "B1 Term of the S. Factor", kUnitNone, 0, 0, 4, 1},
    {1115, 2, 0, kFormReal, 0, "MSG", "Maximum Stable Gain", kUnitNone, 2, 0, 4, 1},
    {1120, 2, 0, kFormReal, 0, "GMAX", "Maximum Available Gain", kUnitNone, 2, 0, 4, 1},
    {1015, 2, 0, kFormReal, 0, "UPG", "Unilateral Power Gain", kUnitNone, 2, 0, 4, 1},
    {1025, 2, 0, kFormReal, 0, "GFMN", "Gain at FMIN", kUnitNone, 2, 0, 3, 1},
    {1016, 2, 0, kFormReal, 0, "GA", "Available Power Gain", kUnitNone, 2, 0, 4, 1},
    {1017, 2, 0, kFormReal, 0, "GP", "Power Gain", kUnitNone, 2, 0, 4, 1},
    {1018, 2, 0, kFormReal, 0, "GT", "Transducer Power Gain", kUnitNone, 2, 0, 4, 1},
    {1021, 2, 0, kFormComplex, 0, "YMS", "Source admittance @ GMAX", kUnitNone, 1, 0, 4, 1},
    {1022, 2, 0, kFormComplex, 0, "YML", "Load admittance @ GMAX", kUnitNone, 1, 0, 4, 1},
    {1023, 2, 0, kFormComplex, 0, "ZMS", "Source impedance @ GMAX", kUnitNone, 1, 0, 4, 1},
    {1024, 2, 0, kFormComplex, 0, "ZML", "Load impedance @ GMAX", kUnitNone, 1, 0, 4, 1},
    {1125, 2, 0, kFormComplex, 0, "GML", "Opt. Gain Ref. Coe. Load", kUnitNone, 1, 0, 4, 1},
    {1130, 2, 0, kFormComplex, 0, "GMS", "Opt. Gain Ref. Coe. Source", kUnitNone, 1, 0, 4, 1},
    {1013, 2, 0, kFormComplex, 0, "YIN", "", kUnitNone, 1, 0, 4, 1},
    {1014, 2, 0, kFormComplex, 0, "YOUT", "", kUnitNone, 1, 0, 4, 1},
    {1011, 2, 0, kFormComplex, 0, "ZIN", "", kUnitNone, 1, 0, 4, 1},
    {1012, 2, 0, kFormComplex, 0, "ZOUT", "", kUnitNone, 1, 0, 4, 1},
    {1407, 2, 0, kFormReal, 0, "KCSR", "S. Circle R for Source", kUnitNone, 0, 0, 4, 1},
    {1412, 2, 0, kFormReal, 0, "KCLR", "S. Circle R for Load", kUnitNone, 0, 0, 4, 1},
    {1406, 2, 0, kFormComplex, 0, "KCSO", "S. Circle Orig. for Source", kUnitNone, 0, 0, 4, 1},
    {1411, 2, 0, kFormComplex, 0, "KCLO", "S. Circle Orig. for Load", kUnitNone, 0, 0, 4, 1},
    {1210, 2, 0, kFormReal, 0, "FMIN", "Min. Noise Factoe", kUnitNone, 2, 0, 3, 1},
    {1220, 2, 0, kFormReal, 0, "NF", "Noise Factor", kUnitNone, 2, 0, 3, 1},
    {1225, 2, 0, kFormReal, 0, "NT", "Equivalent Noise Temp.", kUnitNone, 0, 0, 3, 1},
    {1230, 2, 0, kFormReal, 0, "RN", "Normalized Noise Res.", kUnitNone, 0, 0, 3, 1},
    {1235, 2, 0, kFormReal, 0, "RNU", "Un-normalized Noise Res.", kUnitNone, 0, 0, 3, 1},
    {1240, 2, 0, kFormComplex, 0, "GOPT", "Opt. NF Reflection Coeff.", kUnitNone, 1, 0, 3, 1},
    {1245, 2, 0, kFormComplex, 0, "YOPT", "Opt. NF Source Admittance", kUnitNone, 1, 0, 3, 1},
    {1250, 2, 0, kFormComplex, 0, "ZOPT", "Opt. NF Source IMpedance", kUnitNone, 1, 0, 3, 1},
    {1310, 2, 0, kFormComplex, 0, "VGIO", "Voltage Gain Input-Output", kUnitNone, 1, 0, 4, 1},
    {1315, 2, 0, kFormComplex, 0, "VGSL", "Voltage Gain Source-Load", kUnitNone, 1, 0, 4, 1},
    {1320, 2, 0, kFormComplex, 0, "VGIN", "Voltage Gain Insertion", kUnitNone, 1, 0, 4, 1},
    {1410, 2, 0, kFormRegion, 0, "KCL", "Const Stable Circle -S", kUnitNone, 0, 0, 4, 4},
    {1405, 2, 0, kFormRegion, 0, "KCS", "Const Stable Circle -L", kUnitNone, 0, 0, 4, 4},
    {1400, 2, 0, kFormCircle, 0, "NC", "Const Noise Circle", kUnitNone, 0, 0, 4, 4},
    {1415, 2, 0, kFormCircle, 0, "GPCS", "Const Gain Circle -Source", kUnitNone, 0, 0, 4, 4},
    {1420, 2, 0, kFormCircle, 0, "GPCL", "Const Gain Circle -Load", kUnitNone, 0, 0, 4, 4},
    {1425, 2, 0, kFormCircle, 0, "GACS", "Const Avail Gain Circle -S", kUnitNone, 0, 0, 4, 4},
    {1430, 2, 0, kFormCircle, 0, "GACL", "Const Avail Gain Circle -L", kUnitNone, 0, 0, 4, 4},
    {1450, 2, 0, kFormCircle, 0, "RCS", "Const Reflection Circle -S", kUnitNone, 0, 0, 4, 4},
    {1455, 2, 0, kFormCircle, 0, "RCL", "Const Reflection Circle -L", kUnitNone, 0, 0, 4, 4},
    {1145, 2, 0, kFormComplex, 0, "RHOL", "Ref Coef Map (GA) S->L", kUnitNone, 0, 0, 4, 4},
    {1140, 2, 0, kFormComplex, 0, "RHOS", "Ref Coef Map (GP) L->S", kUnitNone, 0, 0, 4, 4},
    {1440, 2, 0, kFormCircle, 0, "MCL", "Load Mismatch Circle", kUnitNone, 0, 0, 4, 4},
    {1435, 2, 0, kFormCircle, 0, "MCS", "Source Mismatch Circle", kUnitNone, 0, 0, 4, 4},
    {1155, 2, 0, kFormRegion, 0, "MAPS", "*******", kUnitNone, 0, 0, 4, 1},
    {-1, 0, 0, 0, 0, "", "", kUnitNone, 0, 0, 0, 0},
}};

// Rows are not in order of kind (9 stands second), so a kind must be searched for and not used as
// an index. Kinds 0 and 6 share the name Freq, which makes the name no key either. The
// kSweepKindEnd row has to stay last, because the search does not look past it.
constexpr std::array<SweepKindRow, 9> kSweepKinds = {{
    {0, "Freq", kUnitHertz, 0},
    {9, "FDev", kUnitHertz, 0},
    {1, "Power", kUnitNone, 2},
    {2, "Voltage", kUnitVolt, 1},
    {3, "Current", kUnitAmpere, 1},
    {4, "Spectrum", kUnitHertz, 0},
    {5, "Time", kUnitSecond, 0},
    {6, "Freq", kUnitHertz, 0},
    {kSweepKindEnd, "", kUnitNone, 0},
}};

// Response ids of the digital-modulation kinds.
constexpr int32_t kEyeI = 2202, kEyeQ = 2203, kConstellation = 2204;
// The two noise responses that match their harmonics by the output words.
constexpr int32_t kNonlinearNoiseFactor = 2150, kConversionGain = 2100;

} // namespace

// The span includes the end row: 113 entries for 112 responses. A caller that walks it has to stop
// at id -1 or leave out the last entry.
std::span<const CatalogRow> responseCatalog() { return kCatalog; }

// Linear search that returns a pointer into the constant table, or null for an unknown id. If an
// id appeared twice, the earlier row would win.
const CatalogRow *findCatalogRow(int32_t id) {
  for (const CatalogRow &row : kCatalog) {
    // Tested before the comparison so that a search for -1 gives null; the other way round it
    // would return the end row as if it were a response.
    if (row.id == -1)
      return nullptr;
    if (row.id == id)
      return &row;
  }
  // Not reached while the table keeps its end row, since the loop returns there at the latest.
  return nullptr;
}

// Gives two answers from one search. Row 0 is a valid result (2010 stands there), so callers must
// compare with -1 and not with zero. The number is the position in the table, so inserting or
// moving rows changes it. For example, 1220 sets portClass to 3, while 2150, though also named NF,
// is class 1 and sets 0.
int32_t catalogueRow(int32_t id, int32_t &portClass) {
  // Cleared before the search, so an unknown id also leaves 0 and not the caller's earlier value.
  portClass = 0;
  const CatalogRow *row = findCatalogRow(id);
  if (row == nullptr)
    return -1;
  // Only classes 2, 3 and 4 are passed on; output, noise, Nyquist and digital-modulation rows keep
  // the 0 set above.
  if (row->cls == kClassPortMatrix || row->cls == kClassTwoPortNoise || row->cls == kClassTwoPortFigure)
    portClass = row->cls;
  // The subtraction is valid because findCatalogRow returns pointers into this same array.
  return static_cast<int32_t>(row - kCatalog.data());
}

namespace {
// A field of the id's row, or the fallback for an unknown id.
template <class V> V fieldOf(int32_t id, V CatalogRow::*member, V fallback) {
  // V is deduced from both the member and the fallback, so the two types must match exactly. That
  // is why callers write std::string_view() and cast kUnitNone to int32_t.
  const CatalogRow *r = findCatalogRow(id);
  return r != nullptr ? r->*member : fallback;
}
} // namespace

// The fallback is -1 because 0 is a real answer: Frequency (2018) takes no port.
int32_t catalogPorts(int32_t id) { return fieldOf(id, &CatalogRow::ports, -1); }
// An unknown id gives the same 0 as a response that needs no source; use findCatalogRow where the
// difference matters.
int32_t catalogSource(int32_t id) { return fieldOf(id, &CatalogRow::source, 0); }
int32_t catalogOutputKind(int32_t id) { return fieldOf(id, &CatalogRow::outputKind, 0); }
std::string_view catalogKey(int32_t id) { return fieldOf(id, &CatalogRow::key, std::string_view()); }
// Empty both for an unknown id and for rows without a text, such as 1011 to 1014.
std::string_view catalogDescription(int32_t id) {
  return fieldOf(id, &CatalogRow::description, std::string_view());
}
// Goes from id to unit kind to text: 2152 has kind 7, which gives dBc/Hz. An unknown id falls back
// to kUnitNone and ends as an empty text.
std::string_view catalogUnitText(int32_t id) {
  const int32_t unit = fieldOf(id, &CatalogRow::unit, static_cast<int32_t>(kUnitNone));
  // Keeps the index inside the unit table. kUnitNone is the last kind and its text is empty
  // anyway, so returning early loses nothing.
  if (unit < 0 || unit >= kUnitNone)
    return {};
  return kUnitKindTable[static_cast<size_t>(unit)].text;
}
int32_t catalogHarmonics(int32_t id) { return fieldOf(id, &CatalogRow::harmonics, 0); }
int32_t catalogDbRule(int32_t id) { return fieldOf(id, &CatalogRow::dbRule, 0); }
// The fallback 0 is not a ResponseForm value, so it cannot be mistaken for a real form.
int32_t catalogForm(int32_t id) { return fieldOf(id, &CatalogRow::form, 0); }
// The class fallback is -1, as 0 would turn an unknown id into a nonlinear output.
bool catalogIsNoise(int32_t id) { return fieldOf(id, &CatalogRow::cls, -1) == kClassNoise; }
// 2150 and 2100 are class 1 but are taken out by id. They are the two noise rows that match two
// tone indices; the remaining noise rows have a harmonics value of 1 or 0.
bool catalogIsOtherNoise(int32_t id) {
  return catalogIsNoise(id) && id != kNonlinearNoiseFactor && id != kConversionGain;
}

// The ids with a kind of their own are tested first: 2202, 2203 and 2204 are class 6 too and would
// otherwise come out as 1. So 2203 gives 3, 2204 gives 2, 2205 gives 1, and 2010 or an unknown id
// gives 0.
int32_t digmodKind(int32_t id) {
  if (id == kEyeI || id == kEyeQ)
    return 3;
  if (id == kConstellation)
    return 2;
  return fieldOf(id, &CatalogRow::cls, -1) == kClassDigmod ? 1 : 0;
}

// Includes the closing kSweepKindEnd row, which names no axis.
std::span<const SweepKindRow> sweepKindTable() { return kSweepKinds; }

// Same scheme as findCatalogRow: first match, or null at the end mark.
const SweepKindRow *findSweepKind(int32_t kind) {
  for (const SweepKindRow &row : kSweepKinds) {
    // Checked before the match, so asking for kind 7 gives null and not the end mark. Kind 8 has
    // no row and also ends here.
    if (row.kind == kSweepKindEnd)
      return nullptr;
    if (row.kind == kind)
      return &row;
  }
  return nullptr;
}

// Source kinds are numbered differently from UnitKind, so they are mapped case by case: 1 is volts
// here but kUnitWatt there. The texts are found by enum value, which relies on kUnitKindTable
// keeping the order of the enum.
std::string_view sourceAxisUnit(int32_t sourceKind) {
  switch (sourceKind) {
  case 1:
    return kUnitKindTable[kUnitVolt].text;
  case 2:
    return kUnitKindTable[kUnitWatt].text;
  case 4:
    return kUnitKindTable[kUnitAmpere].text;
  // Covers source kind 3 and also any value without a case, so an unexpected kind is labelled dBm
  // and not refused.
  default:
    return kUnitKindTable[kUnitDbm].text;
  }
}

} // namespace qjeng::dm
