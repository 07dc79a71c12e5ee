// Keyed message texts: the message files ("*.err", lines "key|text") found through the search
// path, each with an index file ("*.dir") beside it that is rebuilt whenever it does not match
// its message file, so that a lookup reads one line of one file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Limits of the message-file format.
inline constexpr int kMessageLineMax = 511;        // characters read per line
inline constexpr int kMessageEntriesMax = 9999;    // entries per message file
inline constexpr int32_t kMessageKeyBlock = 10000; // keys of one file differ modulo this

// Header line of an index file: smallest key, largest key, message-file length, entry count. A
// file without entries has the empty range 9999999..1.
struct MessageIndexHeader {
  int32_t low = 9999999;
  int32_t high = 1;
  int64_t length = 0;
  int32_t count = 0;
};

// One index entry: key remainder modulo 10000 and the byte offset of the entry's line.
struct MessageIndexEntry {
  int32_t remainder = 0;
  int64_t offset = 0;
};

struct MessageIndex {
  MessageIndexHeader header;
  std::vector<MessageIndexEntry> entries; // ascending remainder
};

// The text of a key (escapes resolved), or a not-found text; never fails. Searches for the
// message files on first use.
std::string errmsg_text(int32_t key);

// Builds the search path (current directory, settings value WXERRMSGDIR, environment
// WXERRMSGDIR or the default message directory) and registers the message files, once.
void errmsg_find_files();
// Forgets the search path, the registered files and the loaded index (tests).
void errmsg_reset();
// Replaces the settings value WXERRMSGDIR that the search consults (empty: none).
void errmsg_set_settings_path(std::string_view path);

// The search path as built by the last search; the files registered, in order.
std::string errmsg_search_path();
std::vector<std::string> errmsg_registered_files();
// Number of times the entries of a registered file were (re)loaded from its index.
int32_t errmsg_index_loads(std::string_view messageFile);

// Steps of the search and lookup, public for tests.
std::string errmsg_index_name(std::string_view messageFile);
// Scans a message file into an index; absent when it cannot be opened. Oversized files and
// keys of two blocks give one stderr notice naming the file.
std::optional<MessageIndex> errmsg_scan_file(std::string_view messageFile);
// Writes an index file; false when it cannot be written.
bool errmsg_write_index(std::string_view indexFile, const MessageIndex &index);
// Reads an index file (header only when headerOnly); absent when unreadable or malformed.
std::optional<MessageIndex> errmsg_read_index(std::string_view indexFile, bool headerOnly);
// 1 when the index is current or was rewritten; 0 when it could not be written.
int errmsg_refresh_index(std::string_view messageFile);
// 1 when the file was registered, 0 when its index cannot be read.
int errmsg_add_file(std::string_view messageFile);
// Binary search of the entries for a remainder; the entry's position or -1.
int32_t errmsg_search_index(std::span<const MessageIndexEntry> entries, int32_t remainder);

// Splits a search path at ";" and ":" into its non-empty directories.
std::vector<std::string> errmsg_split_path(std::string_view path);

} // namespace common
