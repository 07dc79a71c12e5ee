// The recording display-file writers of the tests.
#include "engine/devices/testing/display_vectors_double.h"

#include <cstddef>
#include <span>

namespace qjeng {

namespace devtest {
// The function-local static is built on the first call and then lives as long as the process, so
// records and failAfter carry over until a caller assigns them anew.
DisplayRecords &displayRecords() {
  static DisplayRecords r;
  return r;
}
} // namespace devtest

namespace {
// The limit is compared with the records already stored. With failAfter at 2, two writes succeed;
// the third gets -1 and stores nothing, so the size stays 2 and later writes fail too.
bool Refused(int32_t &status) {
  devtest::DisplayRecords &d = devtest::displayRecords();
  status = d.failAfter >= 0 && static_cast<int32_t>(d.records.size()) >= d.failAfter ? -1 : 0;
  return status != 0;
}
} // namespace

void WriteIntVec(int32_t, int32_t label, int32_t count, std::span<const int32_t> values, int32_t &status) {
  if (Refused(status))
    return;
  devtest::DisplayRecord r;
  r.integers = true;
  r.ints = {label, count};
  // The shorter of count and the span ends the copy, while ints[1] keeps the count as passed.
  for (int32_t k = 0; k < count && static_cast<size_t>(k) < values.size(); ++k)
    r.ints.push_back(values[static_cast<size_t>(k)]);
  devtest::displayRecords().records.push_back(r);
}

void WriteRealVec(int32_t, std::span<const double> first, int32_t firstCount, std::span<const double> second,
                  int32_t secondCount, int32_t &status) {
  if (Refused(status))
    return;
  devtest::DisplayRecord r;
  for (int32_t k = 0; k < firstCount && static_cast<size_t>(k) < first.size(); ++k)
    r.reals.push_back(first[static_cast<size_t>(k)]);
  for (int32_t k = 0; k < secondCount && static_cast<size_t>(k) < second.size(); ++k)
    r.reals.push_back(second[static_cast<size_t>(k)]);
  devtest::displayRecords().records.push_back(r);
}

} // namespace qjeng
