// Accessors of the circuit data for the record-based parts of the engine.
#include "engine/linear/nodal/accessors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <ctime>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

constexpr int32_t kBlank = 32;
constexpr std::array<int32_t, kCodeLimCount> kCodeLims{1115, 1115, 23,  2,   50,  310527, 200, 200,
                                                       201,  223,  224, 225, 247, 20,     4};

int32_t cappedSize(int32_t n) { return std::clamp(n, 0, kMatDim); }

} // namespace

int32_t VPOnFlag() { return circuitTable().probeSwitch & 1; }

void GetCktWord(int32_t i, uint32_t &word) {
  word = i >= 0 && i < kCompiledCircuitWords
             ? std::bit_cast<uint32_t>(circuit().words[static_cast<size_t>(i)])
             : 0u;
}

int32_t CktNamChr(int32_t a, int32_t b) {
  const auto &names = circuitTable().names;
  if (a < 0 || a >= kMaxCircuits || b < 0 || b >= static_cast<int32_t>(names[0].size()))
    return kBlank;
  return static_cast<unsigned char>(names[static_cast<size_t>(a)][static_cast<size_t>(b)]);
}

void GetCodeLims(std::span<int32_t, kCodeLimCount> limits) {
  std::copy(kCodeLims.begin(), kCodeLims.end(), limits.begin());
}

void GetYeM(int32_t &kind, std::span<std::complex<float>, 23 * 23> matrix) {
  const auto &em = elementMatrix();
  kind = em.kind;
  const int32_t n = cappedSize(em.nTerm + (isPortReduced(em.kind) ? exchangedPorts(em.kind) : 0));
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c)
      matrix[static_cast<size_t>(r * kMatDim + c)] = std::complex<float>(em.Y(r + 1, c + 1));
}

void PutYeM(int32_t kind, std::span<const std::complex<float>, 23 * 23> matrix) {
  auto &em = elementMatrix();
  em.kind = kind;
  const int32_t n = cappedSize(em.nTerm);
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c)
      em.Y(r + 1, c + 1) = std::complex<double>(matrix[static_cast<size_t>(r * kMatDim + c)]);
}

int32_t GetTimeSeed() { return static_cast<int32_t>(std::time(nullptr)); }

} // namespace qjeng
