/*
 * Reads single cells of the loaded results, which all functions here reach through resultsTables()
 * without changing them. The accessors turn the caller's position into a table index and leave the
 * bounds check to get(), so a table that was not read gives zero. On top of them, line lookups
 * translate between a line number and its harmonic index per tone; a source reaches its harmonics
 * through the line number in the second pair table. Port counts are looked up by circuit name.
 * Results must be loaded before the values mean anything.
 */
#include "engine/datamgr/results/results_access.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text/text.h"
#include "engine/core/blocks/instrument_data.h"

namespace qjeng::dm {

namespace {

using cplx = std::complex<double>;

ResultsTables &T() { return resultsTables(); }

// Element of a table by indices; 0 when the table is missing or an index lies outside it.
template <class V, std::integral... I> V get(const MatrixPtr &m, I... indices) {
  if (!m)
    return V{};
  // The cast is unchecked: V must be the element type the matrix was created with, or the bytes
  // are misread.
  const void *p = matrixAt(m.get(), indices...);
  return p != nullptr ? *static_cast<const V *>(p) : V{};
}

// Quantity i (from 1) of a value group on a line.
cplx groupValue(const ValueGroup &g, int32_t i, int32_t line) {
  if (line == 0)
    return {get<double>(g.dc, i - 1), 0.0};
  return get<cplx>(g.phasors, line - 1, i - 1);
}

// The original port count of the port circuit of that name; -1 when none has it.
int32_t portsOfCircuit(std::string_view name) {
  const std::vector<std::string> &names = T().portCircuitNames;
  // A name's position is also its index in the port circuit tables, so both must keep the same
  // order. The first match wins.
  for (size_t i = 0; i < names.size(); ++i)
    if (common::equalNoCase(names[i], name))
      return resCircuitWord(kPcOrigPorts, static_cast<int32_t>(i));
  return -1;
}

} // namespace

int32_t resSweepVarWord(int32_t which, int32_t i) {
  return which >= 1 && which <= 5 ? get<int32_t>(T().sweepVarTables[static_cast<size_t>(which - 1)], i) : 0;
}
int32_t resPairWord(int32_t which, int32_t i) {
  return which >= 1 && which <= 2 ? get<int32_t>(T().pairTables[static_cast<size_t>(which - 1)], i - 1) : 0;
}
int32_t resSourceFirstWord(int32_t i) { return get<int32_t>(T().sourceFirst, i - 1); }
int32_t resPickEntry(int32_t i) { return get<int32_t>(T().pickList, i - 1); }
int32_t resKindWord2(int32_t i) { return get<int32_t>(T().kindTables[1], i - 1); }
double resPickedValue(int32_t i) {
  const int32_t picks = T().count(CountItem::dcSourcePortCount);
  // The pick list only decides whether i has a value; the value sits at i's own position, not at
  // its place in the list. With picks 4, 2, asking for i = 4 matches at k = 1 and reads element 3.
  for (int32_t k = 1; k <= picks; ++k)
    if (resPickEntry(k) == i)
      return get<double>(T().pickedValues, i - 1);
  return 0.0;
}
double resOutputValue(int32_t i) { return get<double>(T().outputValues[0], i - 1); }
double resPairReal(int32_t i) { return get<double>(T().pairReal, i); }
cplx resPairComplex(int32_t i) { return get<cplx>(T().pairComplex, i); }
double resLineFrequency(int32_t i) {
  if (i == 0)
    return 0.0;
  // With this flag at 1 the first entry serves for every line but 0.
  if (T().count(CountItem::linSsFlag) == 1)
    return get<double>(T().lineFrequencies, 0);
  if (T().count(CountItem::lineCount) > 0)
    return get<double>(T().lineFrequencies, i - 1);
  return 0.0;
}
cplx resWaveComplex(int32_t i) { return get<cplx>(T().waveComplex, i - 1); }
cplx resStateValue(int32_t i, int32_t line) { return groupValue(T().stateGroup, i, line); }
cplx resGroupAValue(int32_t i, int32_t line) { return groupValue(T().groupA, i, line); }
cplx resGroupBValue(int32_t i, int32_t line) { return groupValue(T().groupB, i, line); }
double resGroupADc(int32_t i) { return get<double>(T().groupA.dc, i - 1); }
double resGroupBDc(int32_t i) { return get<double>(T().groupB.dc, i - 1); }
// The table's first index is the word and its second the entry, the reverse of the arguments.
int32_t resOutputWord(int32_t k, int32_t w) { return get<int32_t>(T().outputTable, w, k); }
int32_t resOutputWordN(int32_t which, int32_t i) {
  return which >= 1 && which <= 4 ? get<int32_t>(T().outputWords[static_cast<size_t>(which - 1)], i) : 0;
}
int32_t resCircuitWord(PortCircuitWord word, int32_t i) { return get<int32_t>(T().pcTables[word], i); }
int32_t resPortNodeWord2(int32_t w, int32_t i) { return get<int32_t>(T().portNodeTables[1], w, i); }
int32_t resPortResultWord(int32_t i) { return get<int32_t>(T().portResultWords, i); }
int32_t resDevicePortCount(int32_t i) { return get<int32_t>(T().devicePortCounts, i); }
int32_t resDeviceWord(int32_t i) { return get<int32_t>(T().deviceTable, i); }
int32_t resVersionWord(int32_t i) {
  if (!T().versionWords || !gateOpen(T().year, T().version, kGateAcprExtra))
    return 0;
  return get<int32_t>(T().versionWords, i - 1);
}

int32_t resLineHarmonic(int32_t t, int32_t k) {
  // Checked here because get() would give 0, which is itself a harmonic index; -1 keeps the two
  // apart.
  if (t < 0 || t > 2 || k < 1 || k > T().count(CountItem::lineCount))
    return -1;
  return get<int32_t>(T().lineTable, t, k - 1);
}

// A plan type of 21 gives 2. The clamp to 3 keeps tone loops inside the three-element array of
// resLineOfHarmonics.
int32_t resToneCount() { return std::clamp(T().count(CountItem::planType) / 10, 0, 3); }

int32_t resLineOfHarmonics(int32_t a, int32_t b, int32_t c) {
  const int32_t tones = resToneCount();
  const int32_t want[3] = {a, b, c};
  for (int32_t k = 1; k <= T().count(CountItem::lineCount); ++k) {
    // Without tones nothing may match, else the first line would fit any request. Indices beyond
    // the tone count are ignored.
    bool match = tones >= 1;
    for (int32_t t = 0; t < tones; ++t)
      match = match && resLineHarmonic(t, k) == want[t];
    if (match)
      return tones == 1 ? k : get<int32_t>(T().lineMap, k - 1);
  }
  return -1;
}

void GetLineHarmNo(std::span<int32_t> harmonics, int32_t k) {
  // Entries of the span beyond the tone count stay as the caller left them.
  const size_t tones = std::min(static_cast<size_t>(resToneCount()), harmonics.size());
  const bool inside = k >= 1 && k <= T().count(CountItem::lineCount);
  for (size_t t = 0; t < tones; ++t)
    harmonics[t] = inside ? resLineHarmonic(static_cast<int32_t>(t), k) : 0;
}

} // namespace qjeng::dm

namespace qjeng {

void GetSourceHarmNo(std::span<int32_t> harmonics, int32_t source) {
  using namespace dm;
  // Without loaded results the one tone of a plan.
  const size_t tones = std::min(static_cast<size_t>(std::max(resToneCount(), 1)), harmonics.size());
  // Zeroed first, so an early return or a tone count of 0 still leaves defined values.
  std::fill_n(harmonics.begin(), tones, 0);
  if (source < 1 || source > resultsTables().count(CountItem::sourceEntryCount))
    return;
  GetLineHarmNo(harmonics.first(tones), resPairWord(2, source));
}

} // namespace qjeng

namespace qjeng::dm {

int32_t maximumHarmNo() {
  int32_t most = 0;
  for (int32_t k = 1; k <= resultsTables().count(CountItem::lineCount); ++k)
    for (int32_t t = 0; t < resToneCount(); ++t)
      most = std::max(most, resLineHarmonic(t, k));
  return most;
}

int32_t origPortCount(const char *name) {
  ResultsTables &t = resultsTables();
  if (name == nullptr)
    return t.count(CountItem::circuitPortCount);
  const std::string_view text(name);
  if (common::equalNoCase(text, "vna"))
    return vnaBuffers().ports;
  if (t.count(CountItem::linSsFlag) == 0)
    return 0;
  // The analysed circuit's ports are in the last entry of the tables.
  const int32_t circuits = static_cast<int32_t>(t.portCircuitNames.size());
  if (common::equalNoCase(text, t.circuitName))
    return circuits > 0 ? resCircuitWord(kPcOrigPorts, circuits - 1) : 0;
  // An undotted name is tried whole first, so one with its own underscore is found before the cut
  // below.
  if (text.find('.') == std::string_view::npos)
    if (const int32_t p = portsOfCircuit(text); p >= 0)
      return p;
  const size_t dot = text.rfind('.');
  std::string_view part = dot == std::string_view::npos ? text : text.substr(dot + 1);
  // Only the last underscore cuts: "X1.AMP_LOW_2" is looked up as "AMP_LOW".
  if (const size_t bar = part.rfind('_'); bar != std::string_view::npos)
    part = part.substr(0, bar);
  if (part.empty())
    return 0;
  return std::max(portsOfCircuit(part), 0);
}

} // namespace qjeng::dm
