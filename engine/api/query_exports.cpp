// The query exports: port counts and circuit lists, the harmonic-balance option defaults, the
// histogram, the frequency list, the harmonic vector of a source as text, the netlist kind, the
// time stamp and the probe data. None of them runs a circuit or talks to the host; a null pointer
// from the host gets nothing written and a failure answer. Each takes the engine call's turn.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <strings.h>

#include "common/text/text.h"
#include "engine/api/call_turn.h"
#include "engine/api/host_queries.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/optim.h"
#include "engine/core/seams/results.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/core/services/netlist_kind.h"
#include "engine/datamgr/instrument/vna_link.h"
#include "engine/datamgr/probes/vp_file.h"
#include "engine/datamgr/results/results_access.h"
#include "engine/include/qjeng.h"
#include "engine/linear/responses/response_lists.h"
#include "engine/optim/goal_term.h"
#include "qjeng.h"

namespace qjeng {

namespace {

// Circuit lists reach the host in buffers of this size, the text and its NUL included.
constexpr size_t kHostListBytes = 1024;
// The leading blank separates the entry from the names before it, so the four characters can be
// appended to a list as they stand.
constexpr std::string_view kInstrumentEntry = " VNA";
// Marks a position of the harmonic vector that holds no harmonic; the first one met ends the
// vector.
constexpr int32_t kEndMark = 32767;

// Any value other than zero counts as on, so 0.5 gives 1, while AsInt cuts the same 0.5 to 0.
int32_t AsFlag(double v) { return v != 0.0 ? 1 : 0; }
int32_t AsInt(double v) { return static_cast<int32_t>(std::trunc(v)); }
float AsReal(double v) { return static_cast<float>(v); }

// Trailing blanks are dropped before the length is cut to leave room for the NUL. The target must
// hold at least one character, since its size less one would wrap round for an empty span.
void CopyTrimmed(std::span<const char> from, std::span<char> to) {
  const std::string_view t = common::trimmedRight(std::string_view(from.data(), from.size()));
  const size_t n = std::min(t.size(), to.size() - 1);
  std::memcpy(to.data(), t.data(), n);
  to[n] = '\0';
}

// The host gets a pointer into this buffer, so a text is valid only until the next call of
// HarmNoText overwrites it.
std::array<char, 64> gHarmText{};

// The text of a source's harmonic vector, as the host shows it ("f1 <H1+H0>").
const char *HarmNoText(int32_t source) {
  // GetSourceHarmNo gets only the first three places. The fourth keeps the end mark, so the count
  // below stops at three at the latest.
  std::array<int32_t, 4> v{kEndMark, kEndMark, kEndMark, kEndMark};
  GetSourceHarmNo(std::span(v).first(3), source);
  size_t n = 0;
  while (n < v.size() && v[n] != kEndMark)
    ++n;
  // The length must match as well as the values, which is why each label lists its vector once for
  // each number of tones.
  const auto is = [&](std::initializer_list<int32_t> want) {
    return n == want.size() && std::equal(want.begin(), want.end(), v.begin());
  };
  std::string text;
  // A label is set only for all zeros or for a single 1 among zeros: {0, 1} gives "f2 <H0+H1>",
  // while {1, -1} and {2, 0, 0} start with the bare bracket.
  if (is({0}) || is({0, 0}) || is({0, 0, 0}))
    text = "DC <";
  else if (is({1}) || is({1, 0}) || is({1, 0, 0}))
    text = "f1 <";
  else if (is({0, 1}) || is({0, 1, 0}))
    text = "f2 <";
  else if (is({0, 0, 1}))
    text = "f3 <";
  else
    text = "<";
  for (size_t i = 0; i < n; ++i) {
    const int32_t h = v[i];
    // A negative harmonic brings its own minus sign, so no plus goes before it. It is widened to
    // 64 bits first because the lowest int32_t has no positive counterpart in 32 bits.
    if (h < 0)
      text += "-H" + std::to_string(-static_cast<int64_t>(h));
    else
      text += (i == 0 ? "H" : "+H") + std::to_string(h);
  }
  text += ">";
  const size_t len = std::min(text.size(), gHarmText.size() - 1);
  std::memcpy(gHarmText.data(), text.data(), len);
  gHarmText[len] = '\0';
  return gHarmText.data();
}

} // namespace

int32_t HostPortCount(const char *circuit) {
  if (circuit == nullptr)
    return -1;
  try {
    // This test comes before the table look-up, so "vna" in any letter case is answered from the
    // instrument buffers even if a circuit has that name.
    if (strcasecmp(circuit, "vna") == 0)
      return vnaBuffers().ports;
    return CktPortCount(circuit);
  } catch (...) {
    // An exception must not cross the C interface; it becomes the same -1 as a null name.
    return -1;
  }
}

int32_t HostCircuitList(int *count, char *list) {
  if (count == nullptr || list == nullptr)
    return 0;
  try {
    const bool instrument = LoadVNAFunctions() != 0;
    int32_t n = 0;
    std::span<char> out(list, kHostListBytes);
    // The room for the instrument entry is held back while the names are written, so the append
    // below still fits in the 1,024 bytes with its NUL. Without the reserve a long list would fill
    // the buffer and the entry would run past its end.
    ListToCText(PortCktList(), out, n, instrument ? kInstrumentEntry.size() : 0);
    if (instrument) {
      const size_t len = std::strlen(list);
      std::memcpy(list + len, kInstrumentEntry.data(), kInstrumentEntry.size());
      list[len + kInstrumentEntry.size()] = '\0';
      ++n;
    }
    *count = n;
  } catch (...) {
    *count = 0;
    // Names may already be in the buffer when something throws, so the text is emptied to agree
    // with the count of 0.
    list[0] = '\0';
  }
  // The answer is 0 on every path; the host learns the outcome from the count and the text.
  return 0;
}

} // namespace qjeng

using namespace qjeng;

extern "C" {

QJENG_API int GetNumOfPorts(const char *circuit) {
  return InTurn("GetNumOfPorts", -1, [&] { return HostPortCount(circuit); });
}

QJENG_API int cgetcktlist(int *count, char *list) {
  return InTurn("cgetcktlist", 0, [&] { return HostCircuitList(count, list); });
}

QJENG_API void GetDefaultNonlinearEngineOptions(NonlinearEngineOptions *o) {
  if (o == nullptr)
    return;
  InTurn("GetDefaultNonlinearEngineOptions", [&] {
    // The values are read from the run options at the time of the call, not from constants. After
    // ApplyNlOptions has set maxiter to 77, this export hands out 77 until the options are
    // cleared.
    o->dcinit = AsFlag(runOptions().dcinit);
    o->prevsol = AsFlag(runOptions().prevsol);
    o->hreset = AsFlag(runOptions().hreset);
    o->hbtol = AsReal(runOptions().hbtol);
    o->maxiter = AsInt(runOptions().maxiter);
    o->cfnewt = AsReal(runOptions().cfnewt);
    o->verbose = AsInt(runOptions().verbose);
    o->itqmin = AsInt(runOptions().itqmin);
    o->qnmax = AsReal(runOptions().qnmax);
    o->oscfstep = AsReal(runOptions().oscfstep);
    o->fswpnum = AsInt(runOptions().fswpnum);
  });
}

QJENG_API int GetHistogramData(int index, HistogramData *data) {
  if (data == nullptr)
    return 0;
  // Clearing comes before the index check, so a refused index leaves a record of zeros instead of
  // the host's old content.
  std::memset(data, 0, sizeof(HistogramData));
  return InTurn("GetHistogramData", 0, [&] {
    const HistTab &h = histTab();
    // The response count is held to the number of columns in the table, so an accepted index
    // cannot reach past a row of bins.
    const int32_t responses = std::min<int32_t>(h.nResponses, static_cast<int32_t>(h.bins[0].size()));
    if (index < 1 || index > responses)
      return 0;
    // The host counts responses from 1 and the columns count from 0: index 1 reads column 0 of
    // each row.
    const size_t k = static_cast<size_t>(index - 1);
    data->count1 = h.count1;
    data->count2 = h.count2;
    data->lead = h.lead;
    CopyTrimmed(h.title, data->title);
    CopyTrimmed(h.unit, data->unit);
    for (size_t row = 0; row < h.bins.size(); ++row)
      data->bins[row] = h.bins[row][k];
    for (size_t row = 0; row < h.stats.size(); ++row)
      data->stats[row] = h.stats[row][k];
    // A filled record and a refused index both answer 0, so the host has to look into the record
    // to tell them apart.
    return 0;
  });
}

QJENG_API int GetNFreq(void) {
  // The selected flag decides the source of the points here and in GetFreqList, so the two exports
  // agree on whether the instrument or the circuit is meant.
  return InTurn("GetNFreq", 0, [] { return apiState().vnaSelected != 0 ? GetVNANumPoints() : NFreq(); });
}

QJENG_API void GetFreqList(int *count, float *frequencies) {
  if (count == nullptr || frequencies == nullptr)
    return;
  InTurn("GetFreqList", [&] {
    if (apiState().vnaSelected != 0) {
      // Measured frequencies only from a read that succeeded; otherwise there are none.
      const auto &f = vnaBuffers().freqs;
      // On entry the count is the host's capacity, with a negative one taken as 0; on return it is
      // the number written. A capacity of 2 against five measured points copies two values and
      // leaves the rest of the host's array alone.
      const size_t n = ReadVNAData() == 0 ? std::min(static_cast<size_t>(std::max(*count, 0)), f.size()) : 0;
      std::copy_n(f.begin(), n, frequencies);
      *count = static_cast<int>(n);
      return;
    }
    // The list holds the reported points; GetFrqList takes their number as its capacity.
    int32_t n = std::max(NFreq(), 0);
    GetFrqList(n, std::span(frequencies, static_cast<size_t>(n)));
    *count = n;
  });
}

QJENG_API int GetPhaseShifter(void) {
  return InTurn("GetPhaseShifter", 0, [] { return PhsShftKind(); });
}

QJENG_API const char *GetHarmNoString(int source) {
  return InTurn("GetHarmNoString", static_cast<const char *>("<>"), [&] { return HarmNoText(source); });
}

QJENG_API int SetVNASelectedFlag(int flag) {
  return InTurn("SetVNASelectedFlag", 0, [&] {
    try {
      // The flag is kept only if the instrument functions load. The stored value is returned, so a
      // host that asks for 1 and gets 0 knows that the circuit stays the source.
      apiState().vnaSelected = LoadVNAFunctions() != 0 ? flag : 0;
    } catch (...) {
      apiState().vnaSelected = 0;
    }
    return apiState().vnaSelected;
  });
}

// The stamp is the clock's alone: no engine state, no turn.
QJENG_API int GetEngStamp(void) {
  // The stamp is the bitwise complement of the clock's low 32 bits, so a clock value of 1 gives
  // -2. Inverting the stamp again gives the seconds back.
  const auto now = static_cast<uint32_t>(std::time(nullptr));
  return now != 0 ? static_cast<int32_t>(~now) : 0;
}

QJENG_API int nLinearNetlist(const char *path) {
  if (path == nullptr)
    return -1;
  // NetlistKind has negative answers of its own, such as -1 for a file that does not exist, so a
  // null path looks the same to the host as a missing file.
  return InTurn("nLinearNetlist", -3, [&] { return NetlistKind(path); });
}

QJENG_API int cIsVPOn(void) {
  return InTurn("cIsVPOn", 0, [] { return vpIsOn(); });
}

QJENG_API int cClose(void) {
  return InTurn("cClose", 0, [] { return vpClose(); });
}

QJENG_API int cGetCircuitList(const char *circuit, ProbeCircuitList *record) {
  if (record == nullptr)
    return 0;
  return InTurn("cGetCircuitList", 0, [&] { return vpCircuitList(circuit, record); });
}

} // extern "C"
