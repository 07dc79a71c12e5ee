// The line program's design state: the one design, the session data, the results and the
// report buffer, with the unit tables and the default design.
#include <algorithm>
#include <cctype>

#include "common/msg/error_report.h"
#include "kez/lineprog/lineprog_internal.h"

namespace kez {

namespace {

struct UnitRow {
  std::string_view word;
  float factor;
};

constexpr std::array<UnitRow, 8> kLengthUnits{{{"m", 1.0f},
                                               {"cm", 0.01f},
                                               {"mm", 0.001f},
                                               {"um", 1e-6f},
                                               {"a", 1e-10f},
                                               {"in", 0.0254f},
                                               {"mil", 2.54e-5f},
                                               {"uin", 2.54e-8f}}};

constexpr std::array<UnitRow, 4> kFrequencyUnits{{{"hz", 1.0f}, {"khz", 1e3f}, {"mhz", 1e6f}, {"ghz", 1e9f}}};

template <std::size_t N>
void lookUp(const std::array<UnitRow, N> &table, int32_t headerCode, Word4 &word, int32_t &code,
            float &factor, bool &error) {
  error = false;
  code = 0;
  std::string_view typed = WordText(word);
  if (typed.empty()) {
    // A word without a unit of its own takes the design's unit.
    int32_t k = std::clamp<int32_t>(headerCode, 1, static_cast<int32_t>(N));
    factor = table[static_cast<std::size_t>(k - 1)].factor;
    word = MakeWord(table[static_cast<std::size_t>(k - 1)].word);
    return;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (detail::KeyEq(typed, table[i].word)) {
      code = static_cast<int32_t>(i + 1);
      factor = table[i].factor;
      return;
    }
  }
  error = true;
}

struct LineProgramState {
  DesignCommon design;
  SessionCommon session;
  ResultBlock results;
  ReportBuffer report;
};

LineProgramState &state() {
  static LineProgramState s;
  return s;
}

} // namespace

int32_t &DesignCommon::ErrFlag() { return common::errorWords().ErrFlag; }
int32_t &DesignCommon::keyWord() { return common::errorWords().code; }

DesignCommon &designCommon() { return state().design; }
SessionCommon &sessionCommon() { return state().session; }
ResultBlock &resultBlock() { return state().results; }
ReportBuffer &reportBuffer() { return state().report; }

bool ReportBuffer::append(std::string_view s) {
  std::size_t room = kReportCapacity - text_.size();
  if (s.size() <= room) {
    text_.append(s);
    return true;
  }
  text_.append(s.substr(0, room));
  return false;
}

Word4 MakeWord(std::string_view s) {
  Word4 w{' ', ' ', ' ', ' '};
  for (std::size_t i = 0; i < w.size() && i < s.size(); ++i)
    w[i] = s[i];
  return w;
}

std::string_view WordText(const Word4 &w) {
  std::size_t n = w.size();
  while (n > 0 && (w[n - 1] == ' ' || w[n - 1] == '\0'))
    --n;
  std::size_t b = 0;
  while (b < n && (w[b] == ' ' || w[b] == '\0'))
    ++b;
  return std::string_view(w.data() + b, n - b);
}

void LenUnit(const DesignHeader &header, Word4 &word, int32_t &code, float &factor, bool &error) {
  // The report names angstroms "am": a dimension a synthesis stored with the report's word reads
  // back as angstroms.
  if (detail::KeyEq(WordText(word), "am")) {
    Word4 angstrom = MakeWord("a");
    lookUp(kLengthUnits, header.lengthUnit, angstrom, code, factor, error);
    return;
  }
  lookUp(kLengthUnits, header.lengthUnit, word, code, factor, error);
}

void FrqWord(const DesignHeader &header, Word4 &word, int32_t &code, float &factor, bool &error) {
  lookUp(kFrequencyUnits, header.frequencyUnit, word, code, factor, error);
}

void DesDefaults(DesignHeader &header, ParamBlock &params, int32_t &error) {
  error = 0;
  DesignCommon &d = designCommon();
  const detail::SplitLine &split = detail::splitLine();
  bool metalsOnly = split.count() >= 2 && detail::KeyEq(split.at(2).text, "met");
  const Word4 blank = MakeWord("");
  if (!metalsOnly) {
    header = DesignHeader{};
    d.values.fill(0);
    d.unitWords.fill(blank);
    d.lengthUnitWord = MakeWord("mm");
    d.lengthFactor = 0.001f;
    d.wCount = d.wKind = d.sCount = d.sKind = d.wcCount = d.wcFlag = d.dCount = 0;
    params.fill(0);
    params[9] = 1.0f; // word 10: impedance increasing with frequency
    d.freqUnitWord = MakeWord("GHz");
    d.freqUnitWords.fill(blank);
    d.freqValues.fill(0);
    d.freqCount = 1.0f;
  }
  d.metalWords.fill(blank);
  d.thickUnitWords.fill(blank);
  d.roughUnitWord = blank;
  d.er = d.tand = d.rgh = 0;
  d.metalThick.fill(0);
  d.metalCode.fill(-1.0f);
  d.metalRes.fill(0);
  d.msat = d.mrem = d.tanm = 0;
}

void DesGet(DesignRecord &out) { out = designCommon().record; }
void DesPut(const DesignRecord &in) { designCommon().record = in; }

} // namespace kez
