// Whole-text file operations of the tuning tools and the line editor's saved versions: write the
// line buffer to a new file, fill it from a file, delete a file. Each returns 0 on success or the
// number of the step that failed, and leaves the line buffer at its first line.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng {

// 1 the file exists, 2 it cannot be created, 3 it cannot be written or closed (nothing is left).
int32_t SaveBufNew(std::string_view name);
// 1 the file cannot be opened (the buffer is unchanged), 2 it cannot be closed after reading.
int32_t LoadBufFile(std::string_view name);
// 1 no such file, 2 it cannot be opened, 3 it cannot be deleted.
int32_t DeleteFile(std::string_view name);

} // namespace qjeng
