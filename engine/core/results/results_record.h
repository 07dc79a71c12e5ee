// The record layer of the harmonic-balance results file: a builder that packs the items of one
// record little-endian, whatever the machine, and a cursor that takes them out of a record read
// back. One record is one length-framed unit of the unformatted unit it is written to.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qjeng {

// Item widths in bytes.
inline constexpr int32_t kI4Bytes = 4;
inline constexpr int32_t kR8Bytes = 8;
inline constexpr int32_t kC16Bytes = 16;
inline constexpr int32_t kCh80Bytes = 80;
// The logical words.
inline constexpr int32_t kL4True = -1;
inline constexpr int32_t kL4False = 0;

class RecordBuilder {
public:
  void putI4(int32_t value);
  void putL4(bool value);   // -1 for true, 0 for false
  void putR8(double value); // IEEE bits as they are, non-finite values included
  void putC16(std::complex<double> value);
  // Text of 80 characters: cut, or filled with blanks on the right.
  void putCh80(std::string_view text);
  // One character of a name list: an I4 holding its code (0 ends a name).
  void putChar4(int32_t code) { putI4(code); }
  // A value group: the DC value, then lines 1..H of the spectrum (none when H is 0). Lines the
  // spectrum does not hold are written as 0.
  void putValueGroup(double dc, std::span<const std::complex<double>> spectrum, int32_t H);

  std::span<const std::byte> bytes() const { return data_; }
  size_t size() const { return data_.size(); }
  void clear() { data_.clear(); }
  // Writes the record on an unformatted unit: the unit's status (0 on success).
  int32_t write(int32_t unit) const;

private:
  void putBits(uint64_t bits, int width);
  std::vector<std::byte> data_;
};

// The items of one record, taken in order. Reading past the end is an error: the cursor fails,
// gives 0 and stays failed; items left over are skipped with the record.
class RecordCursor {
public:
  explicit RecordCursor(std::span<const std::byte> record) : data_(record) {}
  int32_t getI4();
  bool getL4() { return (getI4() & 1) != 0; } // bit 0
  double getR8();
  std::complex<double> getC16();
  std::string_view getCh80(); // the 80 characters as stored
  int32_t getChar4() { return getI4(); }

  bool ok() const { return ok_; }
  size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
  size_t position() const { return pos_; }

private:
  bool take(size_t width);
  uint64_t bits(int width);
  std::span<const std::byte> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

} // namespace qjeng
