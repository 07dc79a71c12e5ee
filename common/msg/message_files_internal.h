// The steps of the message-file search and lookup behind errmsg_text: index names, scanning,
// writing and reading indexes, registering files. Internal to the message layer and its tests;
// callers use message_files.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/message_files.h"

namespace common {

// Whether a file name is a message file's: "b", seven digits and ".err", as the shipped files are
// named (the digits are the first key of the file's block).
bool errmsg_is_message_file_name(std::string_view name);
std::string errmsg_index_name(std::string_view messageFile);
// Scans a message file into an index; absent when it cannot be opened. Oversized files and
// keys of two blocks give one stderr notice naming the file.
std::optional<MessageIndex> errmsg_scan_file(std::string_view messageFile);
// Writes an index file; false when it cannot be written or its name holds a file that is no index
// (that file is left as it is).
bool errmsg_write_index(std::string_view indexFile, const MessageIndex &index);
// Reads an index file (header only when headerOnly); absent when unreadable or malformed.
std::optional<MessageIndex> errmsg_read_index(std::string_view indexFile, bool headerOnly);
// 1 when the index is current or was rewritten; 0 when it could not be written.
int errmsg_refresh_index(std::string_view messageFile);
// Binary search of the entries for a remainder; the entry's position or -1.
int32_t errmsg_search_index(std::span<const MessageIndexEntry> entries, int32_t remainder);

// Splits a search path at ";" and ":" into its non-empty directories.
std::vector<std::string> errmsg_split_path(std::string_view path);

} // namespace common
