// Little-endian packing of the results file's items, independent of the machine's byte order.
#include "engine/core/results/results_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/files/units.h"

namespace qjeng {

// Packs items into a byte buffer lowest byte first and takes them out in the same order. Numbers
// are written through putBits and read through bits, while text is copied byte by byte. Each read
// first passes take, which checks the remaining length and latches the first shortfall, so later
// reads give zero or empty text.
void RecordBuilder::putBits(uint64_t bits, int width) {
  for (int i = 0; i < width; ++i)
    data_.push_back(static_cast<std::byte>((bits >> (8 * i)) & 0xFFu));
}

void RecordBuilder::putI4(int32_t value) { putBits(static_cast<uint32_t>(value), kI4Bytes); }

void RecordBuilder::putL4(bool value) { putI4(value ? kL4True : kL4False); }

void RecordBuilder::putR8(double value) { putBits(std::bit_cast<uint64_t>(value), kR8Bytes); }

void RecordBuilder::putC16(std::complex<double> value) {
  putR8(value.real());
  putR8(value.imag());
}

void RecordBuilder::putCh80(std::string_view text) {
  const size_t n = std::min(text.size(), static_cast<size_t>(kCh80Bytes));
  for (size_t i = 0; i < static_cast<size_t>(kCh80Bytes); ++i)
    data_.push_back(static_cast<std::byte>(i < n ? text[i] : ' '));
}

void RecordBuilder::putValueGroup(double dc, std::span<const std::complex<double>> spectrum, int32_t H) {
  putR8(dc);
  for (int32_t l = 0; l < H; ++l)
    putC16(static_cast<size_t>(l) < spectrum.size() ? spectrum[static_cast<size_t>(l)] : 0.0);
}

int32_t RecordBuilder::write(int32_t unit) const { return common::UnitWriteRecord(unit, data_); }

bool RecordCursor::take(size_t width) {
  // pos_ advances only after a successful take, so it never passes the size and the unsigned
  // subtraction cannot wrap.
  if (!ok_ || data_.size() - pos_ < width) {
    ok_ = false;
    return false;
  }
  return true;
}

uint64_t RecordCursor::bits(int width) {
  if (!take(static_cast<size_t>(width)))
    return 0;
  uint64_t v = 0;
  // Each byte is widened to 64 bits before the shift, which reaches 56 for an eight-byte item.
  for (int i = 0; i < width; ++i)
    v |= static_cast<uint64_t>(std::to_integer<uint8_t>(data_[pos_ + static_cast<size_t>(i)])) << (8 * i);
  pos_ += static_cast<size_t>(width);
  return v;
}

int32_t RecordCursor::getI4() { return static_cast<int32_t>(static_cast<uint32_t>(bits(kI4Bytes))); }

double RecordCursor::getR8() { return std::bit_cast<double>(bits(kR8Bytes)); }

std::complex<double> RecordCursor::getC16() {
  const double re = getR8();
  const double im = getR8();
  return {re, im};
}

std::string_view RecordCursor::getCh80() {
  if (!take(kCh80Bytes))
    return {};
  // The view points into the record's own bytes, so it is valid only as long as they are.
  const auto *p = reinterpret_cast<const char *>(data_.data() + pos_);
  pos_ += kCh80Bytes;
  return {p, static_cast<size_t>(kCh80Bytes)};
}

} // namespace qjeng
