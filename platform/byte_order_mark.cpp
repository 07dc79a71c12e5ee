// Passing over a leading UTF-8 byte-order mark in text read whole, from a C file or from a stream.
#include "platform/byte_order_mark.h"

#include <array>

namespace platform {

bool DropByteOrderMark(std::string &text) {
  if (!text.starts_with(kUtf8ByteOrderMark))
    return false;
  text.erase(0, kUtf8ByteOrderMark.size());
  return true;
}

void SkipByteOrderMark(std::FILE *file) {
  if (file == nullptr)
    return;
  std::array<char, kUtf8ByteOrderMark.size()> head{};
  const std::size_t got = std::fread(head.data(), 1, head.size(), file);
  if (std::string_view(head.data(), got) != kUtf8ByteOrderMark) {
    std::clearerr(file);
    std::rewind(file);
  }
}

void SkipByteOrderMark(std::istream &in) {
  const std::istream::pos_type start = in.tellg();
  if (start != std::istream::pos_type(-1)) {
    std::array<char, kUtf8ByteOrderMark.size()> head{};
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (std::string_view(head.data(), static_cast<std::size_t>(in.gcount())) != kUtf8ByteOrderMark) {
      in.clear();
      in.seekg(start);
    }
    return;
  }
  // A stream without positions: each byte of the mark is taken only when it is the one due.
  in.clear();
  for (const char c : kUtf8ByteOrderMark) {
    if (in.peek() != static_cast<unsigned char>(c))
      return;
    in.get();
  }
}

} // namespace platform
