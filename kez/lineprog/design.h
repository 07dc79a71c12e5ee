// The line program's one global design: the design record, design and session data, the
// results of the last calculation, the report buffer, the unit tables and the input services
// through which the medium calculators fetch dimensions, frequencies, impedances and metals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kez/lineprog/design_types.h"

namespace kez {

// The first value slot of each dimension (a swept dimension takes the next two slots for its stop
// and step): the slot numbers of the design's value and unit-word tables.
enum ValueSlot : int {
  kSlotH = 1, // h, h1 or b
  kSlotW = 2,
  kSlotS = 5,   // s or g
  kSlotHu = 8,  // h2 or hu
  kSlotBl = 9,  // hl or bl
  kSlotA = 10,  // a, ap or b1
  kSlotWc = 11, // wc or w2
  kSlotD = 14,
  kSlotDo = 17,
};

// Design data written by the keyword parser and read by the calculators. Slot k of the value
// and unit-word arrays is values[k - 1]; the slot table is 1 h/h1/b, 2-4 w, 5-7 s/g, 8 h2/hu,
// 9 hl/bl, 10 a/ap/b1, 11-13 wc/w2, 14-16 d, 17 do.
struct DesignCommon {
  int32_t &ErrFlag(); // the model error flag: the message layer's error word
  std::array<float, kValueSlots> values{};
  float lengthFactor = 0.001f; // metres per design length unit
  float wCount = 0, wKind = 0;
  float sCount = 0, sKind = 0;
  float wcCount = 0, wcFlag = 0;
  float dCount = 0, dKind = 0;
  float msat = 0, mrem = 0, tanm = 0;
  std::array<float, kMetalLayers> metalCode{-1, -1, -1}; // 1..23, 51 by resistivity, -1 none
  std::array<float, kMetalLayers> metalThick{};
  std::array<float, 3> freqValues{};          // as typed, or hertz when they carry a suffix
  std::array<float, kMetalLayers> metalRes{}; // micro-ohm cm
  float er = 0, tand = 0, rgh = 0;
  float unitsPerInch = 25.4f;        // report units per inch
  float inchesPerUnit = 0.03937008f; // inches per report unit
  float freqReportFactor = 1e-9f;    // report-frequency units per hertz
  float freqCount = 1;
  std::array<Word4, kValueSlots> unitWords{};
  std::array<Word4, kMetalLayers> metalWords{};
  std::array<Word4, 3> freqUnitWords{};
  Word4 reportLengthWord{}, lossLengthWord{};
  Word4 reportFreqWord{};
  std::array<Word4, kMetalLayers> thickUnitWords{};
  Word4 lengthUnitWord{};
  Word4 roughUnitWord{};
  Word4 freqUnitWord{};
  std::array<int32_t, 3> consoleState{}; // console command-state words
  int32_t &keyWord();                    // message key word: the message layer's code word
  DesignRecord record{};
};
DesignCommon &designCommon();

// The 16 results of the last calculation; index 1..16 is values[i - 1].
struct ResultBlock {
  std::array<float, kResultCount> values{};
};
ResultBlock &resultBlock();
// Result keys, three characters each, in index order.
inline constexpr std::string_view kResultKeys = "W  S  G  W1 W2 WC Z0 ZE ZO K  ZC1ZC2ZP1ZP2W/ d  ";
enum ResultIndex : int {
  kResW = 1,
  kResS,
  kResG,
  kResW1,
  kResW2,
  kResWC,
  kResZ0,
  kResZE,
  kResZO,
  kResK,
  kResZC1,
  kResZC2,
  kResZP1,
  kResZP2,
  kResWRatio,
  kResD,
};

// Session state of the line program.
struct SessionCommon {
  std::string logName; // full path, never cut
  int32_t conIn = 5, conOut = 6, logUnit = 7;
  float ambientTemp = 298.0f;
  int32_t caseFlag = 0;
  std::string title = " UNKNOWN";
  bool physGiven = false, elecGiven = false;
  float eeff = -1, effe = -1, effo = -1;
  char lineFeed = 10, promptMarker = 11;
  bool batch = false;
  bool sweep = false;
  bool wInMetres = false;      // fin-line synthesis: result W in metres
  bool msWUnit = false;        // microstrip analysis: W result carries msWUnitWord
  bool wsInReportWord = false; // microstrip synthesis: W and S in the report length word
  int32_t couplerMode = 0;
  Word4 msWUnitWord{};
  std::string batchLogName;
  bool dInMetres = false; // coax and twin-lead synthesis: result d in metres
  bool logOpen = false;
};
SessionCommon &sessionCommon();

// The 20,000-character report text. Appending beyond the capacity is refused (the text is
// cut at the capacity), never written past it.
class ReportBuffer {
public:
  void clear() { text_.clear(); }
  // Appends and reports whether all of it fitted.
  bool append(std::string_view s);
  bool newline() { return append(std::string_view("\n", 1)); }
  std::string_view text() const { return text_; }
  std::size_t size() const { return text_.size(); }

private:
  std::string text_;
};
ReportBuffer &reportBuffer();

// Word helpers.
Word4 MakeWord(std::string_view s);
std::string_view WordText(const Word4 &w); // trailing blanks removed

// Unit lookups: out code 0 = a blank word took the header's entry (the word is replaced).
void LenUnit(const DesignHeader &header, Word4 &word, int32_t &code, float &factor, bool &error);
void FrqWord(const DesignHeader &header, Word4 &word, int32_t &code, float &factor, bool &error);

// Fills a default header and parameter block and resets the design data ("clr met" keeps the
// dimensions, see the console).
void DesDefaults(DesignHeader &header, ParamBlock &params, int32_t &error);
void DesGet(DesignRecord &out);
void DesPut(const DesignRecord &in);

// Input services for the calculators. status < 0 is a console escape ("kez" -1, "ctrl" -2,
// "cmd" -3); error = true means the calculation stops.
void GetFreq(DesignHeader &header, int32_t &status, bool &error);
void GetDim(DesignHeader &header, int slot, std::string_view name, bool required, float &value,
            int32_t &status, bool &error);
void GetSweep(DesignHeader &header, int slot, int count, float &start, float &stop, float &step, bool &error);
void GetImp(DesignHeader &header, ParamBlock &params, float &z0, float &ze, float &zo, int32_t &status,
            bool &error);

// Substrate and metallization in the units the calculators use.
struct Conductors {
  float er = 0, tand = 0;
  float roughM = 0, roughIn = 0;
  float msat = 0, mrem = 0, tanm = 0;
  int layers = 0;                           // layers taken (the list ends at the first layer without a metal)
  std::array<int, kMetalLayers> codes{};    // metal codes (rolled copper as copper), 51 by resistivity
  std::array<float, kMetalLayers> res{};    // micro-ohm cm
  std::array<float, kMetalLayers> thickA{}; // angstrom
  std::array<float, kMetalLayers> thickCm{}; // centimetres
  float totalCm = 0, totalIn = 0;
};
void GetCnd(Conductors &out, bool &error);

// The "Metals:" lines of the design (listing and analysis reports).
void ShowMetals(const DesignHeader &header);

// Writes the report buffer whole through the message output (destination 1 screen, 2 log,
// 3 both); the text goes to the log only in batch mode.
void WriteReport(int destination);
// Writes one text through the same path.
void WriteText(std::string_view text, int destination);

} // namespace kez
