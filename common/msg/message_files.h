// Keyed message texts: the message files ("bNNNNNNN.err", lines "key|text") found through the
// search path, each with an index file ("bNNNNNNN.dir") beside it that is rebuilt whenever it does not match
// its message file, so that a lookup reads one line of one file.
#pragma once

#include <cstddef>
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
// Whether the text begins with an index header line as errmsg_write_index writes it: four whole
// numbers separated by single blanks, an entry count the format allows, then a line feed.
bool errmsg_is_index_text(std::string_view text);
// The bytes of an index that errmsg_is_index_text looks at: four numbers of at most 19 digits,
// three blanks and a line feed.
inline constexpr std::size_t kIndexHeadBytes = 80;

// Number of times the entries of a registered file were (re)loaded from its index.
int32_t errmsg_index_loads(std::string_view messageFile);

} // namespace common
