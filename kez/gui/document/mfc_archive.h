// Reader and writer for the little-endian archive encoding of KEZ document files: strings with a
// one-, three- or seven-byte length prefix, string lists with a 16- or 48-bit count, 32-bit words.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <span>

namespace kez {

// Limits a reader accepts; a document never comes near them, so anything larger is damage.
inline constexpr uint32_t kMaxArchiveString = 1u << 20;  // 1 MiB of characters
inline constexpr uint32_t kMaxArchiveListCount = 100000; // lines in one string list

class MfcArchiveWriter {
public:
  void writeString(const QString &text); // Latin-1, one byte per character
  void writeStringList(const QStringList &list);
  void writeInt32(int32_t value);
  const QByteArray &bytes() const { return bytes_; }

private:
  void put16(uint16_t v);
  void put32(uint32_t v);
  QByteArray bytes_;
};

// Every read reports success; after the first failure the reader stays failed, so a caller can
// read a whole record and check once.
class MfcArchiveReader {
public:
  explicit MfcArchiveReader(std::span<const uint8_t> data) : data_(data) {}
  bool readString(QString &text);
  bool readStringList(QStringList &list);
  bool readInt32(int32_t &value);
  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == data_.size(); }

private:
  bool get8(uint8_t &v);
  bool get16(uint16_t &v);
  bool get32(uint32_t &v);
  bool fail() { return ok_ = false; }
  std::span<const uint8_t> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

} // namespace kez
