// The tuning of a linear run: the dialogue that asks for values of the circuit's tunable
// variables, the steps through their combinations, and the loop that repeats the sweep once per
// combination (choosing the best by the error function when the circuit asks for it).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qjeng {

inline constexpr int32_t kTuneSlots = 15;
inline constexpr int32_t kTuneStride = 4; // start, step, saved value, spare per slot
inline constexpr int32_t kMaxTuneValues = 10000;
inline constexpr int64_t kMaxTuneAnalyses = 1000000;

// The tuning arrays, one slot per tuned variable.
struct TuneArrays {
  int32_t count = 0;   // tuned variables
  int64_t total = 1;   // analyses: the product of the value counts
  int32_t counter = 0; // analyses done
  int32_t bestAnalysis = 1;
  double bestError = 0.0;                   // error function of the best analysis (error-function tuning)
  std::array<int32_t, kTuneSlots> values{}; // n(k)
  std::array<int32_t, kTuneSlots> entry{};  // circuit-table entry (from 1)
  std::array<int32_t, kTuneSlots> index{};  // current value index i(k)
  std::array<int32_t, kTuneSlots> best{};
  std::array<float, kTuneSlots * kTuneStride> ssd{};
  std::array<std::array<char, 4>, kTuneSlots> unit{};
  float start(int32_t k) const { return ssd[static_cast<size_t>(k * kTuneStride)]; }
  float step(int32_t k) const { return ssd[static_cast<size_t>(k * kTuneStride + 1)]; }
  float saved(int32_t k) const { return ssd[static_cast<size_t>(k * kTuneStride + 2)]; }
};
TuneArrays &tuneArrays();

// One answer of the dialogue for one variable.
enum class TuneAnswerKind { kSkip, kValues, kAskAgain, kAbandon, kIneffective, kRefused };
struct TuneAnswer {
  TuneAnswerKind kind = TuneAnswerKind::kSkip;
  int32_t n = 0;
  float s = 0.0f;
  float d = 0.0f;
  std::array<char, 4> unit{' ', ' ', ' ', ' '};
};
TuneAnswer ParseTuneAnswer(std::string_view line);

// Whether the run's command word asks for tuning (tun, tune or var).
bool TuningAsked();
// The dialogue: false (sub-code set, or "cmd") when the run is not to go on.
bool TuneAsk(TuneArrays &t);
// 1 next combination, 2 the best one, 3 the saved values back.
void LinTuneStep(int32_t mode, TuneArrays &t, int32_t analysis);
// The tuning run: the dialogue, then sweep once per combination of values; the circuit's own
// values are back in place when it ends. sweep is false when the run is to end. The outcome is
// in the engine status word.
void LinTuneRun(const std::function<bool()> &sweep);
// The value as the tuning list shows it: divided by the scale of its unit word when that is a
// scaling unit; special units (scale 0 or below) leave it unscaled.
std::string TuneValueText(float value, const std::array<char, 4> &unit);

} // namespace qjeng
