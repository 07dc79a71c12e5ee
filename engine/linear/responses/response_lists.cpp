// Response validity, reported frequencies, port impedance and the front end's table accessors.
#include "engine/linear/responses/response_lists.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/elements/element_loader.h"
#include "engine/linear/responses/response_code.h"
#include "engine/network/cplx_pivot.h"
#include "engine/network/element_matrix.h"
#include "engine/network/expand.h"
#include "engine/network/mat23.h"

namespace qjeng {

namespace {

constexpr int32_t kKindSought = 12;
constexpr double kBig = 1.00001e38, kSmall = 9.9999e-39, kBigLimit = 9.9999997e37;

bool probeMap(int32_t k) {
  return k == kCodeMapC || k == kCodeMapA || k == kCodeMapB || (k >= kCodeMaps && k <= kCodeMapsArc);
}
bool sameSide(int32_t k) { return k == kCodeVswr || k == kCodeRho || k == kCodeRtl; }

bool hasPorts(float kind) {
  return kind >= static_cast<float>(kBlockRecordFirst) && kind <= static_cast<float>(kBlockRecordLast);
}

// The reported point of each pair: h = 0 all, 1 the second, -1 the first.
int32_t selection = 1;

} // namespace

int32_t BadResp(int32_t circuit, int32_t code, int32_t portI, int32_t portJ) {
  int32_t result = 0;
  const int32_t h = qjeng::circuit().GroupDelayPairs, hi = std::max(portI, portJ),
                lo = std::min(portI, portJ);
  if (code == kCodeGd && h == 0)
    result = -1;
  if (probeMap(code) && (FndElm12() != 0 || hi > 2))
    result = -1;
  if (sameSide(code) && portI != portJ)
    result = -1;
  if (lo < 1)
    result = -1;
  const auto &table = circuitTable();
  // A circuit index from outside is checked before its kind is read.
  if (circuit < 1 || circuit > std::min(table.count, kMaxCircuits))
    return -1;
  const float kind = table.kinds[static_cast<size_t>(circuit - 1)];
  const auto ports = static_cast<int32_t>(kind - 200.0f);
  // A figure of a two-port does not exist for a circuit of another port count.
  if (!hasPorts(kind) || ports < hi || (needsTwoPorts(code) && ports != 2))
    result = -1;
  return result;
}

int32_t GetFrqList(int32_t &capacity, std::span<float> list) {
  const auto &cc = circuit();
  const int32_t n = cc.nFreq, h = cc.GroupDelayPairs;
  if ((std::abs(h) + 1) * static_cast<int64_t>(capacity) < n ||
      capacity > static_cast<int32_t>(list.size())) {
    capacity = 0;
    return 0;
  }
  if (h == 0 || h == 1)
    selection = 1;
  else if (h == -1)
    selection = 0;
  size_t out = 0;
  for (int32_t j = 1; j <= n; ++j) {
    if (h != 0)
      selection = 1 - selection;
    const int32_t pos = cc.freqListPos + j - 1;
    if (selection == 1 && out < list.size())
      list[out++] = pos >= 1 && pos <= kCompiledCircuitWords ? cc.at(pos) : 0.0f;
  }
  return 0;
}

int32_t NFreq() {
  const auto &cc = circuit();
  return cc.GroupDelayPairs == 0 ? cc.nFreq : cc.nFreq / 2;
}

void ElimNodes(std::span<std::complex<double>> a, int32_t ld, int32_t &n, int32_t m) {
  auto at = [&](int32_t i, int32_t j) -> std::complex<double> & {
    return a[static_cast<size_t>((i - 1) + (j - 1) * ld)];
  };
  n = std::min(n, kMatDim);
  while (n > m) {
    double pmax = std::abs(at(n, n));
    int32_t prow = n, pcol = n;
    CplxPivot(a, ld, m, pmax, n, prow, pcol);
    if (pcol != n)
      for (int32_t i = 1; i <= n; ++i)
        std::swap(at(i, pcol), at(i, n));
    if (prow != n)
      for (int32_t j = 1; j <= n; ++j)
        std::swap(at(prow, j), at(n, j));
    const std::complex<double> y = at(n, n);
    std::complex<double> inv;
    if (std::abs(y) < kSmall)
      inv = kBig;
    else if (y.real() >= kBigLimit)
      inv = 0.0;
    else
      inv = 1.0 / y;
    if (std::abs(inv) >= kSmall)
      for (int32_t i = 1; i < n; ++i) {
        const std::complex<double> f0 = at(i, n);
        std::complex<double> factor;
        if (std::abs(f0) < kSmall)
          factor = 0.0;
        else if (inv.real() >= kBigLimit || f0.real() >= kBigLimit)
          factor = kBig;
        else
          factor = inv * f0;
        if (std::abs(factor) < kSmall)
          continue;
        for (int32_t j = 1; j < n; ++j) {
          const std::complex<double> anj = at(n, j);
          if (std::abs(anj) < kSmall)
            continue;
          at(i, j) = factor.real() >= kBigLimit || anj.real() >= kBigLimit ? std::complex<double>(kBig)
                                                                           : at(i, j) - factor * anj;
        }
      }
    --n;
  }
}

void PortImp(int32_t code, int32_t &kind, int32_t n, int32_t ld, std::span<std::complex<float>> m,
             std::span<const std::complex<float>> terminations) {
  if (n < 1 || n > kMatDim || ld < n)
    return;
  auto &em = elementMatrix();
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      em.Y(i, j) = std::complex<double>(m[static_cast<size_t>((i - 1) + (j - 1) * ld)]);
  em.nTerm = n;
  int32_t added = 0;
  ReduElm(kind, added);
  if (common::currentElement().PivLogCount > 0) {
    m[0] = std::complex<float>(static_cast<float>(kBig), 0.0f);
    return;
  }
  auto admittance = [&](size_t p) {
    const std::complex<double> z = p < terminations.size() ? std::complex<double>(terminations[p]) : 0.0;
    return std::abs(z) < kSmall ? std::complex<double>(kBig) : 1.0 / z;
  };
  if ((code == kCodeZin || code == kCodeYin) && n >= 2)
    em.Y(2, 2) += admittance(1);
  if ((code == kCodeZout || code == kCodeYout) && n >= 2) {
    em.Y(1, 1) += admittance(0);
    const int32_t size = n + added;
    for (int32_t j = 1; j <= size; ++j)
      std::swap(em.Y(1, j), em.Y(2, j));
    for (int32_t i = 1; i <= size; ++i)
      std::swap(em.Y(i, 1), em.Y(i, 2));
  }
  int32_t nodes = n + added;
  ElimNodes(em.Y.a, kMatDim, nodes, 1);
  m[0] = std::complex<float>(em.Y(1, 1));
  kind = 2;
}

void BlkCktName(std::span<char> text) {
  const auto &table = circuitTable();
  for (int32_t c = 0; c < std::min(table.count, kMaxCircuits); ++c) {
    if (!hasPorts(table.kinds[static_cast<size_t>(c)]))
      continue;
    const auto &name = table.names[static_cast<size_t>(c)];
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = i < name.size() ? name[i] : ' ';
  }
}

int32_t IsBlkCkt(std::string_view name) {
  const auto &table = circuitTable();
  for (int32_t c = 0; c < std::min(table.count, kMaxCircuits); ++c) {
    const auto &entry = table.names[static_cast<size_t>(c)];
    if (common::KeyEq(name, std::string_view(entry.data(), entry.size())) != 0)
      return hasPorts(table.kinds[static_cast<size_t>(c)]) ? 0 : 1;
  }
  return -1;
}

void GetHistInfo(int32_t index, std::span<char> text1, int32_t &word, std::span<char> text2) {
  const auto &hist = histTab();
  if (index < 1 || index > hist.nResponses)
    return;
  for (size_t i = 0; i < text1.size() && i < 8; ++i)
    text1[i] = hist.title[i];
  for (size_t i = 0; i < text2.size() && i < hist.unit.size(); ++i)
    text2[i] = hist.unit[i];
  word = hist.count1;
}

int32_t FndElm12() {
  ElementWalk &w = elementWalk();
  w.recordKind = -998;
  w.position = 0;
  w.segment = 0;
  // No walk has more records than the array has words.
  for (int32_t i = 0; i < kCompiledCircuitWords; ++i) {
    NxtElm();
    if (w.recordKind == kKindSought)
      return 0;
    if (w.recordKind == kWalkEnd)
      break;
  }
  common::MsgRptI(common::msgkey::kNoKind12Record, common::kSevError, common::kModeDeliver);
  return -1;
}

} // namespace qjeng
