// The per-frequency check of the compiled circuit's value lists before each frequency point of the
// linear analysis. Every word it reads or writes lies inside the compiled circuit; a list that
// points outside it is reported as damaged.
#include <cmath>
#include <optional>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/services/file_services.h"

namespace qjeng {

namespace {

// Prepares the compiled circuit's value lists for the current frequency point. The outer walk goes
// from the last list pointer down to a zero word or position 1, and each pointer leads to a record
// whose entries are handled one by one. An entry names a value record and a target slot, and the
// value is stored there as an admittance. The first failure ends the whole walk with its codes in
// the shared error words; slots filled before it keep their new values.
constexpr int32_t kListStatus = 714;
constexpr int32_t kEntryStatus = 715;
constexpr int32_t kImpedance = 2;
constexpr int32_t kAdmittance = 3;
constexpr int32_t kPerFrequencyEntry = 14;
constexpr double kSmallestSquare = 1e-15;

// Positions count from 1. They stay 64-bit until checked, so sums of damaged words cannot wrap
// back into range.
bool Inside(int64_t pos) { return pos >= 1 && pos <= kCompiledCircuitWords; }

std::optional<float> Word(int64_t pos) {
  if (!Inside(pos))
    return std::nullopt;
  return circuit().at(static_cast<int32_t>(pos));
}

// A NaN or infinity becomes -1, which Inside rejects when it is used as a position.
int64_t AsIndex(float v) { return std::isfinite(v) ? static_cast<int64_t>(std::lround(v)) : -1; }

void Fail(int32_t status, int32_t detail, int32_t key) {
  common::ErrorWords &ew = common::errorWords();
  ew.status = status;
  ew.detail = detail;
  common::RptErr(common::kSevError, key, common::MsgArgs());
}

void FailEntry(int32_t detail) { Fail(kEntryStatus, detail, common::msgkey::kFreqEntryBad); }

// Checks c entries of three words from position j; false after reporting the first bad one.
bool ChkFrqEntries(int64_t c, int64_t j) {
  const int64_t point = linCtl().freqIndex;
  // An oversized count ends at the first bad entry, since each word is checked before it is read.
  for (int64_t e = 0; e < c; ++e, j += 3) {
    const auto kind = Word(j);
    const auto x = Word(j + 1);
    const auto y = Word(j + 2);
    if (!kind || !x || !y) {
      FailEntry(1);
      return false;
    }
    const int64_t k = AsIndex(*kind);
    // Entries of these kinds are passed over with nothing written.
    if (k == 1 || k == 2 || k == 12)
      continue;
    if (k != kPerFrequencyEntry) {
      FailEntry(1);
      return false;
    }
    // Each point owns three words: with offset 300, point 1 writes at 300 and point 2 at 303.
    const int64_t t = 3 * point + AsIndex(*x) - 3;
    const int64_t r = AsIndex(*y);
    if (!Inside(t) || !Inside(t + 2)) {
      FailEntry(2);
      return false;
    }
    if (!Inside(r) || !Inside(r + 2)) {
      FailEntry(3);
      return false;
    }
    const int64_t type = AsIndex(*Word(r));
    double a = *Word(r + 1);
    double b = *Word(r + 2);
    if (type == kImpedance) {
      // 1 / (a + jb) is (a - jb) / s. For 3 + 4j, s is 25, giving 0.12 - 0.16j. An impedance of
      // 1e-8 has s = 1e-16 and is refused before the division.
      const double s = a * a + b * b;
      if (s <= kSmallestSquare) {
        FailEntry(5);
        return false;
      }
      a = a / s;
      b = -b / s;
    } else if (type != kAdmittance) {
      FailEntry(4);
      return false;
    }
    CompiledCircuit &cc = circuit();
    cc.at(static_cast<int32_t>(t)) = static_cast<float>(kAdmittance);
    cc.at(static_cast<int32_t>(t + 1)) = static_cast<float>(a);
    cc.at(static_cast<int32_t>(t + 2)) = static_cast<float>(b);
  }
  return true;
}

} // namespace

void ChkFrqLst() {
  common::ErrorWords &ew = common::errorWords();
  ew.status = 0;
  ew.detail = 0;
  const int64_t n = circuit().lastValueListPtr;
  if (n == 0)
    return;
  if (!Inside(n)) {
    Fail(kListStatus, 1, common::msgkey::kFreqListBad);
    return;
  }
  for (int64_t i = n; i >= 1; --i) {
    const int64_t k = AsIndex(*Word(i));
    if (k == 0)
      return;
    const auto m = Word(k + 3);
    if (!Inside(k) || !m) {
      Fail(kListStatus, 2, common::msgkey::kFreqListBad);
      return;
    }
    // With k = 100 and m = 2, base is 102, the count lies at 106 and the entries start at 107.
    const int64_t base = k + AsIndex(*m);
    const auto count = Word(base + 4);
    if (!count) {
      Fail(kListStatus, 2, common::msgkey::kFreqListBad);
      return;
    }
    if (!ChkFrqEntries(AsIndex(*count), base + 5)) {
      // The list's status takes over; the entry's sub-code stays.
      ew.status = kListStatus;
      common::RptErr(common::kSevError, common::msgkey::kFreqListBad, common::MsgArgs());
      return;
    }
  }
}

} // namespace qjeng
