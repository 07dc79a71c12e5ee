// The display file's vector records, through which the device characteristics, the device
// descriptions and the user-model DC bridge write. Kept apart from the rest of the display file so
// that tests of the writers' callers can record them instead.
#include <algorithm>
#include <string>

#include "engine/hb/control/display_file.h"

namespace qjeng {

namespace {

// The first count values of a list, cut to what it holds.
template <typename T> std::span<const T> Leading(std::span<const T> values, int32_t count) {
  return values.first(std::min(values.size(), static_cast<size_t>(std::max(count, 0))));
}

} // namespace

void WriteIntVec(int32_t unit, int32_t label, int32_t count, std::span<const int32_t> values,
                 int32_t &status) {
  DspWriteRecord(unit, DspInt(label), status);
  if (status == 0)
    DspWriteRecord(unit, DspInt(count), status);
  if (status != 0 || count < 1)
    return;
  std::string line;
  for (int32_t v : Leading(values, count))
    line += DspInt(v);
  DspWriteRecord(unit, line, status);
}

void WriteRealVec(int32_t unit, std::span<const double> first, int32_t firstCount,
                  std::span<const double> second, int32_t secondCount, int32_t &status) {
  std::string line;
  for (double v : Leading(first, firstCount))
    line += DspReal(v);
  for (double v : Leading(second, secondCount))
    line += DspReal(v);
  DspWriteRecord(unit, line, status);
}

} // namespace qjeng
