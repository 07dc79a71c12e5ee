// The design listing: the inputs of a design in the units they were typed in, written before
// every calculation and for the console's "show".
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/lineprog_internal.h"

namespace kez {

namespace {

using detail::Fmt;
using detail::kToScreenAndLog;
using detail::Pad;
using detail::WriteMessage;

constexpr std::array<std::string_view, 6> kConfigWords{"kez", "cpl", "ccl", "bcl", "ocl", "acpl"};
constexpr std::array<std::string_view, kMediumCount> kMediumWords{"ms",  "sl",  "ss",  "slot", "cpw",  "gcpw",
                                                                  "isf", "unf", "bif", "cab",  "twin", "osl"};

class Listing {
public:
  explicit Listing(const DesignRecord &copy) : rec_(copy), d_(designCommon()) {}

  void run();

private:
  // A value in its typed unit; false (after message 256) when the unit word is unknown.
  bool shown(float value, const Word4 &unit, bool frequency, float &out, std::string &word) {
    Word4 w = unit;
    int32_t code = 0;
    float factor = 1;
    bool bad = false;
    if (frequency) {
      FrqWord(rec_.header, w, code, factor, bad);
    } else {
      LenUnit(rec_.header, w, code, factor, bad);
    }
    if (bad) {
      detail::Report(common::msgkey::kLineListUnit, common::kSevWarning, common::kModeDeliver,
                     WordText(unit));
      return false;
    }
    out = code > 0 ? value / factor : value;
    word = WordText(w);
    return true;
  }

  // Label and up to three values from slot `first` with their units.
  bool valueLine(std::string_view label, int first, int count) {
    std::string line = " " + std::string(5, ' ') + Pad(label, 4);
    count = std::clamp(count, 1, 3);
    for (int j = 0; j < count; ++j) {
      auto k = static_cast<std::size_t>(first - 1 + j);
      float v = 0;
      std::string word;
      if (!shown(d_.values[k], d_.unitWords[k], false, v, word))
        return false;
      line += "  " + Fmt(v, 10, 4) + Pad(word, 4);
    }
    WriteMessage(kToScreenAndLog, line);
    return true;
  }

  void ratioLine(std::string_view label, int first, int count) {
    std::string line = " " + std::string(5, ' ') + Pad(label, 4);
    count = std::clamp(count, 1, 3);
    for (int j = 0; j < count; ++j)
      line += "  " + Fmt(d_.values[static_cast<std::size_t>(first - 1 + j)], 10, 4);
    WriteMessage(kToScreenAndLog, line);
  }

  bool singleLine(std::string_view label, int slot) {
    auto k = static_cast<std::size_t>(slot - 1);
    float v = 0;
    std::string word;
    if (!shown(d_.values[k], d_.unitWords[k], false, v, word))
      return false;
    WriteMessage(kToScreenAndLog,
                 " " + std::string(5, ' ') + Pad(label, 4) + "  " + Fmt(v, 10, 4) + "  " + Pad(word, 4));
    return true;
  }

  // A height that may be open (0 = no wall): the infinite line.
  bool heightLine(std::string_view label, int slot) {
    if (d_.values[static_cast<std::size_t>(slot - 1)] == 0) {
      WriteMessage(kToScreenAndLog, " " + std::string(5, ' ') + Pad(label, 4) + "  Inf");
      return true;
    }
    return valueLine(label, slot, 1);
  }

  void substrateLine(std::string_view label, float v) {
    WriteMessage(kToScreenAndLog, " " + std::string(5, ' ') + Pad(label, 4) + "  " + Fmt(v, 10, 4) + " ");
  }

  bool geometry();
  void substrate();

  const DesignRecord &rec_;
  DesignCommon &d_;
};

bool Listing::geometry() {
  int32_t medium = rec_.header.medium;
  int32_t config = rec_.header.configuration;
  auto count = [](float c) { return static_cast<int>(std::lround(c)); };
  bool coplanar = medium == kCpw || medium == kGcpw;
  // Width line.
  if (medium == kCab || medium == kTwin) {
    if (!valueLine("D", 14, count(d_.dCount)))
      return false;
    if (medium == kCab)
      return valueLine("Do", 17, 1);
    return valueLine("s", 5, std::max(1, count(d_.sCount)));
  }
  if (medium == kSlot) {
    if (!valueLine("g", 5, count(d_.sCount)))
      return false;
  } else if (coplanar) {
    if (count(d_.wKind) == 3) {
      ratioLine("w/", 2, count(d_.wCount));
    } else if (!singleLine("w", 2)) {
      return false;
    }
  } else if (!valueLine(config == kAcpl ? "w1" : "w", 2, std::max(1, count(d_.wCount)))) {
    return false;
  }
  // Spacing line.
  if (coplanar || config != kSingle) {
    if (!valueLine(coplanar ? "g" : "s", 5, std::max(1, count(d_.sCount))))
      return false;
    if (config == kOcl && !valueLine("wc", 11, count(d_.wcCount)))
      return false;
    if (config == kAcpl && !valueLine("w2", 11, count(d_.wcCount)))
      return false;
  }
  // Heights and enclosure.
  bool stripline = medium == kSl || medium == kOsl;
  if (!valueLine(stripline ? "b" : "h", 1, 1))
    return false;
  if (medium == kMs) {
    if (d_.values[7] != 0 && !valueLine("hu", 8, 1))
      return false;
    return true;
  }
  if (!stripline && !heightLine("hu", 8))
    return false;
  if (medium == kSl)
    return true;
  if (medium == kOsl)
    return heightLine("bl", 9);
  if (medium != kGcpw && !heightLine("hl", 9))
    return false;
  bool fin = medium == kIsf || medium == kUnf || medium == kBif;
  return heightLine(fin ? "B1" : "a", 10);
}

void Listing::substrate() {
  substrateLine("Er", d_.er);
  substrateLine("Tand", d_.tand);
  if (d_.rgh > 0) {
    Word4 w = d_.roughUnitWord;
    int32_t code = 0;
    float factor = 1;
    bool bad = false;
    LenUnit(rec_.header, w, code, factor, bad);
    float v = (!bad && code > 0) ? d_.rgh / factor : d_.rgh;
    std::string word = bad ? std::string(WordText(d_.roughUnitWord)) : std::string(WordText(w));
    if (v > 0)
      WriteMessage(kToScreenAndLog,
                   " " + std::string(5, ' ') + "RGH   " + Fmt(v, 10, 4) + Pad(word, 4) + "rms");
  }
  if (rec_.header.medium == kMs && rec_.header.configuration == kSingle) {
    if (d_.msat > 0)
      substrateLine("Ms", d_.msat);
    if (d_.mrem > 0)
      substrateLine("Mr", d_.mrem);
    if (d_.tanm > 0)
      substrateLine("Tanm", d_.tanm);
  }
}

void Listing::run() {
  WriteMessage(kToScreenAndLog, " Global units: " + Pad(WordText(d_.lengthUnitWord), 4) + " " +
                                    Pad(WordText(d_.freqUnitWord), 4));
  int32_t medium = rec_.header.medium;
  int32_t config = rec_.header.configuration;
  std::string_view mword = medium >= 1 && medium <= kMediumCount
                               ? kMediumWords[static_cast<std::size_t>(medium - 1)]
                               : std::string_view("?");
  std::string_view cword =
      config >= 1 && config <= 6 ? kConfigWords[static_cast<std::size_t>(config - 1)] : std::string_view("?");
  if (medium == kCab || medium == kTwin) {
    WriteMessage(kToScreenAndLog, " " + Pad(mword, 4));
  } else {
    WriteMessage(kToScreenAndLog, " " + Pad(cword, 4) + " " + Pad(mword, 4));
  }
  std::string freq = " " + std::string(5, ' ') + "Freq";
  int nf = std::clamp(static_cast<int>(std::lround(d_.freqCount)), 0, 3);
  for (int j = 0; j < nf; ++j) {
    auto k = static_cast<std::size_t>(j);
    float v = 0;
    std::string word;
    if (!shown(d_.freqValues[k], d_.freqUnitWords[k], true, v, word))
      return;
    freq += "  " + Fmt(v, 10, 4) + Pad(word, 4);
  }
  WriteMessage(kToScreenAndLog, freq);
  if (!geometry())
    return;
  substrate();
  ShowMetals(rec_.header);
  if (medium == kMs && d_.freqValues[0] > 0) {
    float mode = rec_.params[9];
    WriteMessage(kToScreenAndLog, mode < 0    ? " Z0 decreases with frequency"
                                  : mode == 0 ? " Z0 constant  with frequency"
                                              : " Z0 increases with frequency");
  }
}

} // namespace

void ShowDesign(const DesignRecord &copy) { Listing(copy).run(); }

} // namespace kez
