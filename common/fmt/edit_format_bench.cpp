// The edit-descriptor formatter against snprintf writing the same fields in the same binary: one
// Fw.d, Ew.d and Gw.d field, and one whole row of the microstrip report.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>

#include "common/fmt/edit_format.h"
#include "common/numeric/constants.h"

namespace {

// Values that take the rounding path of ordinary report numbers, not only exact ones.
constexpr std::array<double, 8> kValues = {50.86437291, 0.6352, 9.8123456789, 1234.56789,
                                           0.000123456, 7.25,   -common::kPi, 99.999951};

// Each pass takes the next entry of kValues, wrapping after the eighth, so the time is a mean over
// mixed magnitudes and both signs. DoNotOptimize keeps the otherwise unused string from being
// optimised away.
void BM_FieldF(benchmark::State &state) {
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = common::fmtF(kValues[i++ % kValues.size()], 10, 4);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FieldF);

void BM_SnprintfF(benchmark::State &state) {
  std::size_t i = 0;
  std::array<char, 32> buf{};
  for (auto _ : state) {
    std::snprintf(buf.data(), buf.size(), "%10.4f", kValues[i++ % kValues.size()]);
    // Copied into a string because fmtF returns one: both sides then pay for building it.
    std::string s(buf.data());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SnprintfF);

void BM_FieldE(benchmark::State &state) {
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = common::fmtE(kValues[i++ % kValues.size()], 12, 5);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FieldE);

void BM_SnprintfE(benchmark::State &state) {
  std::size_t i = 0;
  std::array<char, 32> buf{};
  for (auto _ : state) {
    // Precision 4 against fmtE's d of 5: E here counts digits after the point, fmtE significant
    // ones. 50.86437291 gives 5.0864E+01 here and 0.50864E+02 there, five digits each.
    std::snprintf(buf.data(), buf.size(), "%12.4E", kValues[i++ % kValues.size()]);
    std::string s(buf.data());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SnprintfE);

void BM_FieldG(benchmark::State &state) {
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = common::fmtG(kValues[i++ % kValues.size()], 12, 5);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FieldG);

void BM_SnprintfG(benchmark::State &state) {
  std::size_t i = 0;
  std::array<char, 32> buf{};
  for (auto _ : state) {
    // Same width and significant digits as fmtG, but not the same text: %G drops trailing zeros
    // and adds no blanks, so 7.25 stays "7.25" where fmtG writes "7.2500" and four blanks.
    std::snprintf(buf.data(), buf.size(), "%12.5G", kValues[i++ % kValues.size()]);
    std::string s(buf.data());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SnprintfG);

// The row of a microstrip analysis: frequency, width, W/H, Z0, Keff and three losses.
void BM_MicrostripRow(benchmark::State &state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const double v = kValues[i++ % kValues.size()];
    // Five single F fields and the group of three take exactly the eight values, so the list is
    // never reused and the row stays on one line.
    std::string s =
        common::formatRecord("(' ',F7.3,1X,F8.3,1X,F7.3,1X,F8.2,1X,F8.4,3(2X,F8.4))",
                             {v, v * 0.5, v * 0.25, v * 2.0, v * 0.1, v * 1e-3, v * 2e-3, v * 3e-3});
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_MicrostripRow);

void BM_SnprintfMicrostripRow(benchmark::State &state) {
  std::size_t i = 0;
  // The row is 73 characters at its nominal widths. snprintf widens a field that is too narrow, as
  // 1234.568 in %7.3f, so the buffer needs room beyond that.
  std::array<char, 128> buf{};
  for (auto _ : state) {
    const double v = kValues[i++ % kValues.size()];
    // Blanks in the format stand for the 1X and 2X descriptors; widths and decimals must stay in
    // step with the list in BM_MicrostripRow.
    std::snprintf(buf.data(), buf.size(), " %7.3f %8.3f %7.3f %8.2f %8.4f  %8.4f  %8.4f  %8.4f", v, v * 0.5,
                  v * 0.25, v * 2.0, v * 0.1, v * 1e-3, v * 2e-3, v * 3e-3);
    std::string s(buf.data());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SnprintfMicrostripRow);

} // namespace
