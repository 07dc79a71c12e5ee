// The six exports of libvantor.so, the link's global state and its sweep cache.
#include "vantor.h"

#include "vantor/analyzer.h"
#include "vantor/instdef.h"
#include "vantor/link_settings.h"
#include "vantor/tokenizer.h"

#include "platform/ini.h"

#include <memory>
#include <span>

namespace vantor {
namespace {

// The library's state; one caller thread.
struct LinkState {
  std::unique_ptr<CNetworkAnalyzer> ActiveAnalyzer;
  std::unique_ptr<CSweepRecord> CachedSweep;
  int CycleMode = 1;
  int SweepPending = 1;
  int DefinitionsLoaded = 0;
};

LinkState &linkState() {
  static LinkState state;
  return state;
}

constexpr int kChannelOne = 1;

int connectAnalyzer(LinkState &s, const char *name, int address) {
  auto analyzer = std::make_unique<CNetworkAnalyzer>(name, address);
  if (analyzer->IsConnected() == 0)
    return 0;
  s.ActiveAnalyzer = std::move(analyzer);
  return 1;
}

// Measures a new sweep into the cache (and the caller's arrays); -1 on failure.
int measure(LinkState &s, int points, int ports, double start, double stop, std::span<float> frequencies,
            std::span<float> real, std::span<float> imaginary) {
  s.CachedSweep.reset();
  auto sweep = s.ActiveAnalyzer->ReadSweep(points, ports, start, stop, real, imaginary, frequencies);
  if (sweep == nullptr)
    return -1;
  s.CachedSweep = std::move(sweep);
  s.SweepPending = 0;
  return 0;
}

// Copies the cache; a record of other points or ports than the call's would not fit its arrays.
int copyCached(const LinkState &s, int points, int ports, std::span<float> frequencies, std::span<float> real,
               std::span<float> imaginary) {
  if (s.CachedSweep == nullptr || s.CachedSweep->points != points || s.CachedSweep->ports != ports)
    return -1;
  return CopySweep(*s.CachedSweep, frequencies, real, imaginary);
}

} // namespace
} // namespace vantor

using vantor::linkState;

extern "C" VANTOR_API int RegisterNwa(const char *name, int address) {
  vantor::LinkState &s = linkState();
  s.CycleMode = 1;
  s.SweepPending = 1;
  if (name == nullptr)
    return 0;
  if (s.DefinitionsLoaded == 0) {
    const auto path = vantor::DefinitionFilePath();
    if (!path)
      return 0;
    vantor::LoadInstrumentDefinitionsWithNotices(path->c_str());
    s.DefinitionsLoaded = 1;
  }
  if (s.ActiveAnalyzer == nullptr)
    return vantor::connectAnalyzer(s, name, address);
  if (platform::equalNoCase(s.ActiveAnalyzer->Name(), name) && s.ActiveAnalyzer->Address() == address)
    return 1;
  s.CachedSweep.reset();
  s.ActiveAnalyzer->ReleaseDevice();
  s.ActiveAnalyzer.reset();
  return vantor::connectAnalyzer(s, name, address);
}

extern "C" VANTOR_API int GetVNANop(void) {
  vantor::LinkState &s = linkState();
  if (s.ActiveAnalyzer == nullptr || s.ActiveAnalyzer->IsConnected() == 0)
    return -1;
  int points = 0;
  if (s.ActiveAnalyzer->SelectChannel(vantor::kChannelOne) != 0 || s.ActiveAnalyzer->ReadNop(points) != 0)
    return -1;
  return points;
}

extern "C" VANTOR_API int GetVNAData(int points, int ports, float *frequencies, float *real,
                                     float *imaginary) {
  vantor::LinkState &s = linkState();
  if (s.ActiveAnalyzer == nullptr || s.ActiveAnalyzer->IsConnected() == 0)
    return -1;
  if ((ports != 1 && ports != 2) || points < 1 || points > vantor::kMaxSweepPoints ||
      frequencies == nullptr || real == nullptr || imaginary == nullptr)
    return -1;
  const auto n = static_cast<std::size_t>(points);
  const std::size_t valueCount = static_cast<std::size_t>(ports * ports) * n;
  const std::span<float> freq(frequencies, n);
  const std::span<float> re(real, valueCount);
  const std::span<float> im(imaginary, valueCount);

  double start = 0.0;
  double stop = 0.0;
  vantor::CNetworkAnalyzer &nwa = *s.ActiveAnalyzer;
  if (nwa.SelectChannel(vantor::kChannelOne) != 0 || nwa.ReadStartFreq(start) != 0 ||
      nwa.ReadStopFreq(stop) != 0)
    return -1;
  if (s.CycleMode == 1) {
    if (s.SweepPending == 1)
      return vantor::measure(s, points, ports, start, stop, freq, re, im);
    return vantor::copyCached(s, points, ports, freq, re, im);
  }
  if (s.CachedSweep == nullptr && vantor::measure(s, points, ports, start, stop, freq, re, im) != 0)
    return -1;
  return vantor::copyCached(s, points, ports, freq, re, im);
}

extern "C" VANTOR_API int SetStartCycle(int start) {
  vantor::LinkState &s = linkState();
  if (start == 1) {
    s.CycleMode = 1;
    s.SweepPending = 1;
  } else {
    s.CycleMode = 0;
  }
  return 1;
}

extern "C" VANTOR_API int DisableNwa(void) {
  vantor::LinkState &s = linkState();
  if (s.ActiveAnalyzer != nullptr) {
    if (s.ActiveAnalyzer->IsConnected() != 0) {
      if (s.CachedSweep != nullptr) {
        s.CachedSweep.reset();
        s.CycleMode = 1;
        s.SweepPending = 1;
      }
      s.ActiveAnalyzer->ReleaseDevice();
    }
    s.ActiveAnalyzer.reset();
  }
  if (s.DefinitionsLoaded == 1) {
    vantor::FreeInstrumentDefinitions();
    s.DefinitionsLoaded = 0;
  }
  return 1;
}

extern "C" VANTOR_API int SetFrequency(int, int, int, int, int) { return 0; }
