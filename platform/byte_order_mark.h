// The UTF-8 byte-order mark that some editors write at the head of a text file. It is no part of
// the file's first line: every reader of a text file passes over it.
#pragma once

#include <cstdio>
#include <istream>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Removes a leading mark from text read whole; true when there was one.
bool DropByteOrderMark(std::string &text);

// Moves a file just opened past a leading mark; a file without one is left at its start.
void SkipByteOrderMark(std::FILE *file);

// The same for a stream at its start: a file stream is put back to its start when the mark is not
// there; a stream that cannot seek (standard input) loses no byte unless its first byte begins one.
void SkipByteOrderMark(std::istream &in);

} // namespace platform
