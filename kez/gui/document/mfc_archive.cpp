// The archive encoding of KEZ document files. Text maps to bytes as Latin-1 so that every byte of
// a file written elsewhere survives a read and a write unchanged.
#include "kez/gui/document/mfc_archive.h"

namespace kez {

namespace {
constexpr uint8_t kByteEscape = 0xFF;
constexpr uint16_t kWordEscape = 0xFFFF;
constexpr uint32_t kShortLengthLimit = 0xFF;  // lengths below fit one byte
constexpr uint32_t kWordLengthLimit = 0xFFFE; // lengths below fit 16 bits after the escape
constexpr uint32_t kWordCountLimit = 0xFFFF;  // list counts below fit 16 bits
} // namespace

void MfcArchiveWriter::put16(uint16_t v) {
  bytes_.append(static_cast<char>(v & 0xFF));
  bytes_.append(static_cast<char>(v >> 8));
}

void MfcArchiveWriter::put32(uint32_t v) {
  put16(static_cast<uint16_t>(v & 0xFFFF));
  put16(static_cast<uint16_t>(v >> 16));
}

void MfcArchiveWriter::writeString(const QString &text) {
  const QByteArray latin = text.toLatin1();
  const auto n = static_cast<uint32_t>(latin.size());
  if (n < kShortLengthLimit) {
    bytes_.append(static_cast<char>(n));
  } else if (n < kWordLengthLimit) {
    bytes_.append(static_cast<char>(kByteEscape));
    put16(static_cast<uint16_t>(n));
  } else {
    bytes_.append(static_cast<char>(kByteEscape));
    put16(kWordEscape);
    put32(n);
  }
  bytes_.append(latin);
}

void MfcArchiveWriter::writeStringList(const QStringList &list) {
  const auto n = static_cast<uint32_t>(list.size());
  if (n < kWordCountLimit) {
    put16(static_cast<uint16_t>(n));
  } else {
    put16(kWordEscape);
    put32(n);
  }
  for (const QString &s : list)
    writeString(s);
}

void MfcArchiveWriter::writeInt32(int32_t value) { put32(static_cast<uint32_t>(value)); }

bool MfcArchiveReader::get8(uint8_t &v) {
  if (!ok_ || data_.size() - pos_ < 1)
    return fail();
  v = data_[pos_++];
  return true;
}

bool MfcArchiveReader::get16(uint16_t &v) {
  if (!ok_ || data_.size() - pos_ < 2)
    return fail();
  v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return true;
}

bool MfcArchiveReader::get32(uint32_t &v) {
  uint16_t lo = 0;
  uint16_t hi = 0;
  if (!get16(lo) || !get16(hi))
    return false;
  v = static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16);
  return true;
}

bool MfcArchiveReader::readString(QString &text) {
  uint8_t b = 0;
  if (!get8(b))
    return false;
  uint32_t n = b;
  if (b == kByteEscape) {
    uint16_t w = 0;
    if (!get16(w))
      return false;
    n = w;
    if (w == kWordEscape && !get32(n))
      return false;
  }
  // Checked before anything is allocated: a damaged prefix must not ask for gigabytes.
  if (n > kMaxArchiveString || n > data_.size() - pos_)
    return fail();
  text = QString::fromLatin1(reinterpret_cast<const char *>(data_.data() + pos_), static_cast<qsizetype>(n));
  pos_ += n;
  return true;
}

bool MfcArchiveReader::readStringList(QStringList &list) {
  uint16_t w = 0;
  if (!get16(w))
    return false;
  uint32_t n = w;
  if (w == kWordEscape && !get32(n))
    return false;
  if (n > kMaxArchiveListCount)
    return fail();
  QStringList read;
  for (uint32_t i = 0; i < n; ++i) {
    QString s;
    if (!readString(s))
      return false;
    read.append(s);
  }
  list = std::move(read);
  return true;
}

bool MfcArchiveReader::readInt32(int32_t &value) {
  uint32_t v = 0;
  if (!get32(v))
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

} // namespace kez
