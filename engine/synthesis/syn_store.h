// The one shared store of the matching-network synthesis, SynNet: the request being served, the
// network the user saved, the design targets and option words of the numeric levels, the element
// counts of the chosen structure, the work areas of single levels and the dialogue's answer count.
// It lives for the whole life of the engine and starts at zero; nothing outside the synthesis
// touches it. Also the element codes of the network lists and their name cells.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qjeng {

// Element codes of a network list.
enum ElementCode : int32_t {
  kCodeNone = 0, // entry 1 holding it: nothing saved
  kCodeOS = 1,   // open-circuited stub in series: Z0 (ohms), length (mils in air)
  kCodeSS = 2,   // short-circuited stub in series
  kCodeOP = 3,   // open-circuited stub in parallel
  kCodeSP = 4,   // short-circuited stub in parallel
  kCodeUE = 5,   // unit element (series line section)
  kCodeTRF = 6,  // ideal transformer: turns ratio
  kCodeDUE = 7,  // working lists only: a double-length unit element
  kCodeDOP = 8,  // working lists only
  kCodeRS = 9,   // source termination, first entry: ohms
  kCodeRL = 10,  // load termination, ends a list: ohms
  kCodeCS = 11,  // series capacitor, pF
  kCodeLS = 12,  // series inductor, nH
  kCodeCP = 13,  // parallel capacitor, pF
  kCodeLP = 14,  // parallel inductor, nH
};

// Codes a saved network may hold (readers refuse 7, 8 and anything outside 1..14).
inline constexpr bool IsSavedCode(int32_t code) {
  return (code >= kCodeOS && code <= kCodeTRF) || (code >= kCodeRS && code <= kCodeLP);
}
// Stubs and unit elements: a value in ohms and a length in mils.
inline constexpr bool IsLineCode(int32_t code) { return code >= kCodeOS && code <= kCodeUE; }
// The lumped elements.
inline constexpr bool IsLumpedCode(int32_t code) { return code >= kCodeCS && code <= kCodeLP; }
// High-pass elements (OS, SP, CS, LP); the others of 1..4 and 11..14 are low-pass.
inline constexpr bool IsHighPassCode(int32_t code) {
  return code == kCodeOS || code == kCodeSP || code == kCodeCS || code == kCodeLP;
}

// Name cells of the listing: "os" .. "trf" for 1..6, "cs" .. "lp" for 11..14, "rs" and "rl";
// blank for other codes. Unit cells: "Ohms" for 1..5, 9 and 10, "pF"/"nH" for 11..14, else blank.
std::string_view ElementName(int32_t code);
std::string_view ElementUnit(int32_t code);

// The parasitic keywords in the order of their index 1..8, and the parasitic kinds they stand
// for (1..4, 11..14).
inline constexpr std::array<std::string_view, 8> kParasiticKeywords = {"os", "ss", "op", "sp",
                                                                       "cs", "ls", "cp", "lp"};
int32_t ParasiticKindOfIndex(int32_t index); // 1..8 -> 1..4, 11..14
// The keyword of a parasitic kind; empty for a kind that is none.
std::string_view ParasiticKeyword(int32_t kind);

// Electrical degrees per GHz and mil of line in air; an upper band edge F2 (GHz) at or above
// kNoUpperBandEdge means none, and line lengths are then given at F1.
inline constexpr double kDegreesPerGhzMil = 0.0305011;
inline constexpr double kNoUpperBandEdge = 900.0;
// The largest values the dialogues take: band edges whose FREQ line (a tenth of the band as its
// step, F8.3 GHz) and terminations whose output request (F8.3 ohms) the written circuit holds.
inline constexpr double kBandEdgeLimit = 99999.0;
inline constexpr double kTerminationLimit = 9999.0;
// The listings' word and position of a line element (codes 1..5, 7 and 8): "ost" for the open
// stubs, "sst" for the short ones, "kez" for unit elements; "pa" for the shunt stubs, else "se".
std::string_view LineWord(int32_t code);
std::string_view LinePosition(int32_t code);

inline constexpr int32_t kSavedEntries = 25;
inline constexpr int32_t kPolyCoefficients = 17; // degree at most 16
inline constexpr int32_t kWorkEntries = 15;
inline constexpr int32_t kNortonCandidates = 15;
inline constexpr int32_t kGbwTablePoints = 405; // three segments of 135 points
inline constexpr int32_t kGbwCharCoefficients = 9;
inline constexpr int32_t kGbwSegmentEdges = 4;
inline constexpr int32_t kGbwSegments = 3;

// The request being served (single precision).
struct SynRequest {
  int32_t Standalone = 0;      // 1 while no request element of the circuit supplies the data
  int32_t ParasiticKind = 0;   // 0 none, 1..4 OS SS OP SP, 11..14 CS LS CP LP
  float RL = 0.0f;             // load termination, ohms
  float RS = 0.0f;             // source termination, ohms
  float ParasiticValue = 0.0f; // ohms (1..4), pF (11, 13), nH (12, 14)
  float F1 = 0.0f;             // band edges, GHz; F2 of 900 or more: no upper edge
  float F2 = 0.0f;
  float ParasiticAngle = 0.0f;      // stub parasitic's electrical length at F2, degrees
  float ParasiticFinalValue = 0.0f; // the parasitic as finally absorbed (extraction level)
  float ParasiticFinalAngle = 0.0f;
  float ParasiticRS = 0.0f;                             // source resistance entered with the parasitic
  std::array<char, 4> ParasiticKey{' ', ' ', ' ', ' '}; // "os" .. "lp", blank: none
};

// One entry of the saved network.
struct SavedEntry {
  int32_t Code = kCodeNone;
  float Value = 0.0f;      // first value
  float LengthMils = 0.0f; // second value: line length in mils (the turns ratio's unused word)
};

// The network kept by the network level's save command: from RS in entry 1 to the first RL.
struct SavedNetwork {
  std::array<SavedEntry, kSavedEntries> entries{};
  // Entry k, 1-based (1..kSavedEntries).
  SavedEntry &at(int32_t k) { return entries[static_cast<size_t>(k - 1)]; }
  const SavedEntry &at(int32_t k) const { return entries[static_cast<size_t>(k - 1)]; }
};

// The transformations' working copy of the saved network, in double precision.
struct TransformNetwork {
  std::array<int32_t, kSavedEntries> Code{};
  std::array<double, kSavedEntries> Value{};
  std::array<double, kSavedEntries> LengthMils{};
  // Entry k, 1-based (1..kSavedEntries).
  int32_t &code(int32_t k) { return Code[static_cast<size_t>(k - 1)]; }
  double &value(int32_t k) { return Value[static_cast<size_t>(k - 1)]; }
  double &length(int32_t k) { return LengthMils[static_cast<size_t>(k - 1)]; }
};

// Double-precision design targets (band, terminations, parasitics) and the option words of the levels.
struct SynSpec {
  double F1 = 0.0; // GHz
  double F2 = 0.0;
  double RL = 0.0;        // ohms
  double RS = 0.0;        // the reference resistance of the whole synthesis
  double LineAngle = 0.0; // electrical length at F2 of every line element, degrees
  double Parasitic1Value = 0.0;
  double Parasitic2Value = 0.0;
  int32_t Parasitic1Kind = 0; // coded as ParasiticKind; 0 none
  int32_t Parasitic2Kind = 0;
  int32_t Automatic = 0; // 1 automatic synthesis, 0 interactive
  int32_t Topology = 0;  // lumped 1 LCT 2 B 3 L 4 H; distributed 11 LPT 12 B 13 L 14 G 15 HPT; 0 none
};

// The structures of SynSpec::Topology.
namespace topology {
inline constexpr int32_t kLCTransformer = 1; // lumped
inline constexpr int32_t kBandpass = 2;
inline constexpr int32_t kLowpass = 3;
inline constexpr int32_t kHighpass = 4;
inline constexpr int32_t kDistributed = 10; // above: distributed
inline constexpr int32_t kLPTransformer = 11;
inline constexpr int32_t kDistBandpass = 12;
inline constexpr int32_t kDistLowpass = 13;
inline constexpr int32_t kGeneralized = 14;
inline constexpr int32_t kHPTransformer = 15;
} // namespace topology

// Unit-element, high-pass and low-pass counts of one structure.
struct StructureTriple {
  int32_t ue = 0;
  int32_t hpe = 0;
  int32_t lpe = 0;
};

struct StructureCounts {
  std::array<StructureTriple, 3> Suggested{}; // the three structures the options level suggests
  int32_t NumUE = 0;
  int32_t NumHPE = 0;
  int32_t NumLPE = 0;
  int32_t ParasiticHighPass = 0; // 1 for a high-pass parasitic (OS, SP, CS, LP)
};

// A polynomial in ascending powers with its degree.
struct SynPolynomial {
  std::array<double, kPolyCoefficients> c{};
  int32_t degree = 0;
};

// One candidate of the Norton transformation: the ratio, the two element entries and the kind.
struct NortonCandidate {
  double ratio = 0.0;
  int32_t first = 0;
  int32_t second = 0;
  int32_t kind = 0;
};

// The working state of the gain-bandwidth calculation, kept from one call to the next.
struct GbwWork {
  float ripple = 0.0f; // working ripple and loss, dB
  float loss = 0.0f;
  float bound = 0.0f;
  int32_t mode = 0;       // 1 ripple given, 2 loss given, 3 neither, 4 refine the ripple
  int32_t gridMarker = 0; // 0 after the structure was built, else the mode the grid was filled for
  std::array<float, kGbwSegmentEdges> edges{};
  int32_t segments = 0;
  int32_t pointsPerSegment = 0;
  std::array<float, kGbwSegments> steps{};
  std::array<double, kPolyCoefficients> nodesX{};
  std::array<double, kPolyCoefficients> nodesY{};
  std::array<float, kGbwCharCoefficients> charCoeffs{};
  std::array<float, kGbwTablePoints> values{};
  std::array<float, kGbwTablePoints> weights{};
  double secant = 0.0;
};

// The answers of one driver call, counted so that a host answering nothing forever cannot keep
// the dialogue turning.
struct SynAnswerCount {
  int32_t total = 0;      // answers read in this driver call
  int32_t emptyRun = 0;   // answers in a row without a field
  bool exhausted = false; // the cap was reached: every read now answers "cmd"
};

struct SynNet {
  SynRequest request;
  SavedNetwork saved;
  SynSpec spec;
  StructureCounts counts;
  // Work areas of single levels.
  double Ripple = 0.0;            // dB
  double MIL = 0.0;               // minimum insertion loss, dB
  SynPolynomial GainNum, GainDen; // gain function
  SynPolynomial DenFactor, ZNum, ZDen;
  std::array<int32_t, kWorkEntries> WorkCode{};
  std::array<double, kWorkEntries> WorkValue{};
  double SavedMIL = 0.0;
  double SavedRipple = 0.0;
  std::array<NortonCandidate, kNortonCandidates> nortonCandidates{};
  TransformNetwork workNetwork; // the transformations' copy of the saved network
  GbwWork gbw;
  SynAnswerCount answers;
};
SynNet &synNet();

} // namespace qjeng
