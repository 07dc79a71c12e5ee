// Message files and their index files. The message files are outside input (the current
// directory, often a circuit's, is searched first), so every step here treats them as untrusted:
// lines are cut, malformed entries skipped, and an index that does not match its file is rebuilt.
// Only files named as the shipped ones are ("b" and seven digits, ".err") are message files, and
// an index is written only at a free name or over an index of ours: a user's "notes.err" and
// "notes.dir" beside a circuit are never read as messages or replaced.
#include "common/msg/message_files.h"
#include "common/msg/message_files_internal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "common/settings/settings.h"
#include "platform/byte_order_mark.h"
#include "platform/safe_file.h"

#ifndef ORV_DEFAULT_MESSAGE_DIR
#define ORV_DEFAULT_MESSAGE_DIR "messages"
#endif

namespace common {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kEmptyLow = 9999999;
constexpr int32_t kEmptyHigh = 1;
// The most an index file may hold: a header and 9,999 entries of two numbers, with room to spare.
constexpr size_t kIndexFileLimit = size_t{1} << 20;

struct RegisteredFile {
  std::string name;
  MessageIndexHeader header;
  std::vector<MessageIndexEntry> memoryEntries; // the entries of a scan made at the search
  bool inMemory = false;
  int32_t loads = 0;
};

// Search state: the path, the registered files and which file's entries are loaded.
struct MessageFileState {
  bool searched = false;
  std::string searchPath;
  std::vector<RegisteredFile> files;
  int loaded = -1;
  std::vector<MessageIndexEntry> loadedEntries;
  std::optional<std::string> settingsPath; // replaces the settings file's value when set
};

MessageFileState &fileState() {
  static MessageFileState state;
  return state;
}

std::string printfText(const char *format, int32_t key, std::string_view name) {
  std::string out = format;
  // The not-found texts hold at most one "%d" and one "%s"; fill them without a printf so that a
  // file name can never be read as a format.
  if (auto p = out.find("%d"); p != std::string::npos)
    out.replace(p, 2, std::to_string(key));
  if (auto p = out.find("%s"); p != std::string::npos)
    out.replace(p, 2, name);
  return out;
}

// Reads one line starting at the stream position; returns false at the end of the file. The
// line keeps at most kMessageLineMax characters; the rest up to the line feed is skipped.
bool readLine(std::istream &in, std::string &line, bool &cut) {
  line.clear();
  cut = false;
  int c = in.get();
  if (c == EOF)
    return false;
  while (c != EOF && c != '\n') {
    if (line.size() < static_cast<size_t>(kMessageLineMax)) {
      line.push_back(static_cast<char>(c));
    } else {
      cut = true;
    }
    c = in.get();
  }
  return true;
}

// The key at the start of an entry line ("digits|"); absent for anything else.
std::optional<int32_t> entryKey(std::string_view line, size_t &textStart) {
  size_t i = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9')
    ++i;
  if (i == 0 || i >= line.size() || line[i] != '|')
    return std::nullopt;
  int32_t key = 0;
  auto [ptr, ec] = std::from_chars(line.data(), line.data() + i, key);
  if (ec != std::errc() || ptr != line.data() + i)
    return std::nullopt;
  textStart = i + 1;
  return key;
}

std::optional<int64_t> fileSize(const std::string &name) {
  std::error_code ec;
  if (!fs::is_regular_file(name, ec))
    return std::nullopt;
  const auto size = fs::file_size(name, ec);
  if (ec)
    return std::nullopt;
  return static_cast<int64_t>(size);
}

// The size of a message file whose index is at least as new as it (one stat of each); absent when
// either is missing, the message file is no regular file, or the index is older.
std::optional<int64_t> sizeUnderFreshIndex(const std::string &messageFile, const std::string &indexFile) {
  struct stat message {
  }, index{};
  if (::stat(indexFile.c_str(), &index) != 0 || ::stat(messageFile.c_str(), &message) != 0 ||
      !S_ISREG(message.st_mode))
    return std::nullopt;
  const bool older = index.st_mtim.tv_sec != message.st_mtim.tv_sec
                         ? index.st_mtim.tv_sec < message.st_mtim.tv_sec
                         : index.st_mtim.tv_nsec < message.st_mtim.tv_nsec;
  if (older)
    return std::nullopt;
  return static_cast<int64_t>(message.st_size);
}

bool entriesWithin(const MessageIndex &index, int64_t size) {
  return std::all_of(index.entries.begin(), index.entries.end(),
                     [&](const MessageIndexEntry &e) { return e.offset < size; });
}

// An index is trusted only when it is at least as new as its message file and describes a file
// of the message file's size, every entry inside it. The search of a run's first message checks
// the header alone (entries false): the entries of the one index a lookup needs are checked when
// they are loaded.
std::optional<MessageIndex> matchingIndex(const std::string &messageFile, const std::string &indexFile,
                                          bool entries) {
  const auto size = sizeUnderFreshIndex(messageFile, indexFile);
  if (!size)
    return std::nullopt;
  auto index = errmsg_read_index(indexFile, !entries);
  if (!index || index->header.length != *size || (entries && !entriesWithin(*index, *size)))
    return std::nullopt;
  return index;
}

// Refreshes the index of a message file; the scanned index is handed back when it could not be
// written, so that the caller can keep it in memory.
int refreshIndex(const std::string &messageFile, std::optional<MessageIndex> &unwritten) {
  unwritten.reset();
  const std::string indexFile = errmsg_index_name(messageFile);
  if (matchingIndex(messageFile, indexFile, true))
    return 1;
  auto index = errmsg_scan_file(messageFile);
  if (!index)
    return 0;
  if (errmsg_write_index(indexFile, *index))
    return 1;
  unwritten = std::move(index);
  return 0;
}

// Registers a message file by its index's header; an index that does not match is rebuilt, and
// the entries of the scan stay in memory (written or not, they need not be read again).
void registerFile(const std::string &messageFile) {
  const std::string indexFile = errmsg_index_name(messageFile);
  RegisteredFile file;
  file.name = messageFile;
  if (auto index = matchingIndex(messageFile, indexFile, false)) {
    file.header = index->header;
  } else {
    auto scanned = errmsg_scan_file(messageFile);
    if (!scanned)
      return;
    errmsg_write_index(indexFile, *scanned);
    file.header = scanned->header;
    file.memoryEntries = std::move(scanned->entries);
    file.inMemory = true;
  }
  fileState().files.push_back(std::move(file));
}

std::string joinDir(const std::string &dir, const std::string &file) {
  if (!dir.empty() && dir.back() == '/')
    return dir + file;
  return dir + "/" + file;
}

} // namespace

bool errmsg_is_index_text(std::string_view text) {
  int64_t numbers[4] = {};
  const char *at = text.data();
  const char *const end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && (at == end || *at++ != ' '))
      return false;
    const auto r = std::from_chars(at, end, numbers[i]);
    if (r.ec != std::errc() || r.ptr == at)
      return false;
    at = r.ptr;
  }
  return at != end && *at == '\n' && numbers[2] >= 0 && numbers[3] >= 0 && numbers[3] <= kMessageEntriesMax;
}

namespace {

// Whether an index may be written at the name: nothing stands there, or a regular file that
// begins with an index header (an index of ours, perhaps damaged). Anything else is the user's.
bool indexNameIsOurs(const std::string &indexFile) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(indexFile, ec);
  if (status.type() == fs::file_type::not_found)
    return true;
  if (ec || status.type() != fs::file_type::regular)
    return false;
  std::ifstream in(indexFile, std::ios::binary);
  constexpr size_t kHeaderMax = 64; // four numbers of at most 19 digits, blanks and a line feed
  std::string head(kHeaderMax + 16, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return errmsg_is_index_text(head);
}

void searchDirectory(const std::string &dir, int &found) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    return;
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (errmsg_is_message_file_name(name) && it->is_regular_file(ec))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    registerFile(joinDir(dir, name));
    ++found;
  }
}

std::string unescape(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == 'n' || raw[i + 1] == '"')) {
      text.push_back(raw[i + 1] == 'n' ? '\n' : '"');
      ++i;
    } else {
      text.push_back(raw[i]);
    }
  }
  return text;
}

// Reads the entry line at an offset; absent when the line there is not the key's entry.
std::optional<std::string> readEntry(const std::string &messageFile, int64_t offset, int32_t key) {
  std::ifstream in(messageFile, std::ios::binary);
  if (!in)
    return std::nullopt;
  in.seekg(offset);
  if (!in)
    return std::nullopt;
  std::string line;
  bool cut = false;
  if (!readLine(in, line, cut))
    return std::nullopt;
  size_t textStart = 0;
  const auto found = entryKey(line, textStart);
  if (!found || *found != key)
    return std::nullopt;
  std::string_view raw(line);
  raw.remove_prefix(textStart);
  if (!raw.empty() && raw.back() == '\r')
    raw.remove_suffix(1);
  return unescape(raw);
}

bool loadEntries(int fileIndex) {
  MessageFileState &s = fileState();
  RegisteredFile &file = s.files[static_cast<size_t>(fileIndex)];
  if (s.loaded == fileIndex)
    return true;
  s.loadedEntries.clear();
  s.loaded = -1;
  if (file.inMemory) {
    s.loadedEntries = file.memoryEntries;
  } else {
    const std::string indexFile = errmsg_index_name(file.name);
    auto index = errmsg_read_index(indexFile, false);
    // An index that vanished or was damaged since the search, or whose entries point past the
    // file its header describes: scan the message file instead, and index it again.
    if (!index || index->header.length != file.header.length || !entriesWithin(*index, file.header.length)) {
      index = errmsg_scan_file(file.name);
      if (index)
        errmsg_write_index(indexFile, *index);
    }
    if (!index)
      return false;
    s.loadedEntries = std::move(index->entries);
  }
  ++file.loads;
  s.loaded = fileIndex;
  return true;
}

} // namespace

bool errmsg_is_message_file_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".err";
  constexpr size_t kDigits = 7;
  if (name.size() != 1 + kDigits + kSuffix.size() || name.front() != 'b' || !name.ends_with(kSuffix))
    return false;
  return std::all_of(name.begin() + 1, name.begin() + 1 + kDigits,
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string errmsg_index_name(std::string_view messageFile) {
  std::string name(messageFile);
  if (name.size() >= 3)
    name.replace(name.size() - 3, 3, "dir");
  return name;
}

std::optional<MessageIndex> errmsg_scan_file(std::string_view messageFile) {
  const std::string name(messageFile);
  std::ifstream in(name, std::ios::binary);
  if (!in || !fileSize(name)) {
    std::fprintf(stderr, "Error messages file %s not found\n", name.c_str());
    return std::nullopt;
  }
  MessageIndex index;
  std::vector<MessageIndexEntry> entries;
  int32_t block = -1;
  bool tooMany = false, mixedBlocks = false;
  std::string line;
  bool cut = false;
  // An entry's offset counts from the head of the file, a byte-order mark included.
  platform::SkipByteOrderMark(in);
  int64_t offset = in.tellg();
  while (true) {
    const int64_t lineStart = offset;
    if (!readLine(in, line, cut))
      break;
    offset = in.tellg();
    if (offset < 0) { // the last line ended the file without a line feed
      in.clear();
      in.seekg(0, std::ios::end);
      offset = in.tellg();
    }
    if (!line.empty() && line.front() == '#')
      continue;
    size_t textStart = 0;
    const auto key = entryKey(line, textStart);
    if (!key)
      continue;
    if (block < 0)
      block = *key / kMessageKeyBlock;
    if (*key / kMessageKeyBlock != block) {
      mixedBlocks = true;
      continue;
    }
    if (static_cast<int>(entries.size()) >= kMessageEntriesMax) {
      tooMany = true;
      continue;
    }
    entries.push_back({*key % kMessageKeyBlock, lineStart});
    index.header.low = std::min(index.header.low, *key);
    index.header.high = std::max(index.header.high, *key);
  }
  if (entries.empty()) {
    index.header.low = kEmptyLow;
    index.header.high = kEmptyHigh;
  }
  if (tooMany || mixedBlocks) {
    std::fprintf(stderr, "Message file %s: %s; those entries are ignored\n", name.c_str(),
                 tooMany && mixedBlocks ? "more than 9999 entries and keys of more than one block"
                 : tooMany              ? "more than 9999 entries"
                                        : "keys of more than one block of 10000");
  }
  // A repeated remainder keeps its first entry in the file.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const MessageIndexEntry &a, const MessageIndexEntry &b) { return a.remainder < b.remainder; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const MessageIndexEntry &a, const MessageIndexEntry &b) {
                              return a.remainder == b.remainder;
                            }),
                entries.end());
  index.header.length = offset;
  index.header.count = static_cast<int32_t>(entries.size());
  index.entries = std::move(entries);
  return index;
}

bool errmsg_write_index(std::string_view indexFile, const MessageIndex &index) {
  std::ostringstream text;
  text << index.header.low << ' ' << index.header.high << ' ' << index.header.length << ' '
       << index.header.count << '\n';
  for (const MessageIndexEntry &e : index.entries)
    text << e.remainder << ' ' << e.offset << '\n';
  // Written beside the index (a private temporary file, never a name someone could plant a link
  // at) and renamed over it, so that another process reading the index at the same moment sees
  // either the old or the new one. A file of the user's at the index's name (no index header, a
  // link, anything but a regular file) is left as it is: the index then stays in memory.
  const std::string name(indexFile);
  if (!indexNameIsOurs(name)) {
    // Said on standard error, as the message files' own faults are: the messages are being set up.
    std::fprintf(stderr,
                 "Message index %s is no index this engine wrote (a file of its own, a link, a folder or a "
                 "FIFO): it is left as it is, and the index is kept in memory\n",
                 name.c_str());
    return false;
  }
  return platform::WriteFileAtomically(name, text.str());
}

std::optional<MessageIndex> errmsg_read_index(std::string_view indexFile, bool headerOnly) {
  // Read whole and parsed in place: every run reads every index at its first message, and a
  // stream's formatted input cost more than the rest of the search together.
  std::string text;
  if (platform::ReadBoundedFile(std::string(indexFile), kIndexFileLimit, text) != platform::ReadStatus::kOk) {
    std::fprintf(stderr, "Error messages directory file %s not found\n", std::string(indexFile).c_str());
    return std::nullopt;
  }
  const char *at = text.data();
  const char *const end = text.data() + text.size();
  const auto next = [&](int64_t &value) {
    while (at != end && (*at == ' ' || *at == '\n' || *at == '\t' || *at == '\r'))
      ++at;
    const auto r = std::from_chars(at, end, value);
    at = r.ptr;
    return r.ec == std::errc();
  };
  MessageIndex index;
  int64_t low = 0, high = 0, length = 0, count = 0;
  if (!next(low) || !next(high) || !next(length) || !next(count))
    return std::nullopt;
  if (count < 0 || count > kMessageEntriesMax || length < 0 || low < INT32_MIN || low > INT32_MAX ||
      high < INT32_MIN || high > INT32_MAX) {
    return std::nullopt;
  }
  index.header = {static_cast<int32_t>(low), static_cast<int32_t>(high), length, static_cast<int32_t>(count)};
  if (headerOnly)
    return index;
  index.entries.reserve(static_cast<size_t>(count));
  int32_t previous = -1;
  for (int64_t i = 0; i < count; ++i) {
    int64_t remainder = 0, offset = 0;
    if (!next(remainder) || !next(offset))
      return std::nullopt;
    // The binary search needs strictly ascending remainders inside one block.
    if (remainder < 0 || remainder >= kMessageKeyBlock || remainder <= previous || offset < 0) {
      return std::nullopt;
    }
    previous = static_cast<int32_t>(remainder);
    index.entries.push_back({static_cast<int32_t>(remainder), offset});
  }
  return index;
}

int errmsg_refresh_index(std::string_view messageFile) {
  std::optional<MessageIndex> unwritten;
  return refreshIndex(std::string(messageFile), unwritten);
}

int32_t errmsg_search_index(std::span<const MessageIndexEntry> entries, int32_t remainder) {
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(entries.size()) - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int32_t value = entries[static_cast<size_t>(middle)].remainder;
    if (value == remainder)
      return middle;
    if (value < remainder) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

std::vector<std::string> errmsg_split_path(std::string_view path) {
  std::vector<std::string> dirs;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(";:", start);
    if (end == std::string_view::npos)
      end = path.size();
    if (end > start)
      dirs.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

void errmsg_find_files() {
  MessageFileState &s = fileState();
  if (s.searched)
    return;
  s.searched = true;
  std::string path;
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  if (!ec)
    path += current.string() + ";";
  const std::string settingsValue = s.settingsPath ? *s.settingsPath : settings_get("WXERRMSGDIR");
  if (!settingsValue.empty())
    path += settingsValue + ";";
  const char *environment = std::getenv("WXERRMSGDIR");
  path += (environment != nullptr && *environment != '\0') ? environment : ORV_DEFAULT_MESSAGE_DIR;
  s.searchPath = path;

  int found = 0;
  for (const std::string &dir : errmsg_split_path(path))
    searchDirectory(dir, found);
  if (found == 0)
    std::fputs("ERROR: No message files found in WXERRMSGDIR path\n", stderr);
}

void errmsg_reset() {
  MessageFileState &s = fileState();
  auto settingsPath = std::move(s.settingsPath);
  s = MessageFileState{};
  s.settingsPath = std::move(settingsPath);
}

void errmsg_set_settings_path(std::string_view path) { fileState().settingsPath = std::string(path); }

std::string errmsg_search_path() { return fileState().searchPath; }

std::vector<std::string> errmsg_registered_files() {
  std::vector<std::string> names;
  for (const RegisteredFile &f : fileState().files)
    names.push_back(f.name);
  return names;
}

int32_t errmsg_index_loads(std::string_view messageFile) {
  for (const RegisteredFile &f : fileState().files) {
    if (f.name == messageFile)
      return f.loads;
  }
  return 0;
}

std::string errmsg_text(int32_t key) {
  errmsg_find_files();
  MessageFileState &s = fileState();
  if (s.files.empty()) {
    return printfText("No files ending with .err in WXERRMSGDIR directory: %s\n", 0, s.searchPath);
  }
  const char *kNotInFiles = "Key %d not found in error messages files\n";
  auto it = std::find_if(s.files.begin(), s.files.end(), [&](const RegisteredFile &f) {
    return f.header.low <= key && f.header.high >= key;
  });
  if (it == s.files.end())
    return printfText(kNotInFiles, key, {});
  const int fileIndex = static_cast<int>(it - s.files.begin());
  if (!loadEntries(fileIndex))
    return printfText(kNotInFiles, key, {});
  const std::string &name = s.files[static_cast<size_t>(fileIndex)].name;
  const int32_t position = errmsg_search_index(s.loadedEntries, key % kMessageKeyBlock);
  if (position < 0)
    return printfText("Key %d not found in error messages file %s\n", key, name);
  if (auto text = readEntry(name, s.loadedEntries[static_cast<size_t>(position)].offset, key)) {
    return *text;
  }
  // The message file changed under its index since the search: look again in a fresh scan,
  // never at whatever line now sits at the old offset.
  if (auto fresh = errmsg_scan_file(name)) {
    const int32_t again = errmsg_search_index(fresh->entries, key % kMessageKeyBlock);
    if (again >= 0) {
      if (auto text = readEntry(name, fresh->entries[static_cast<size_t>(again)].offset, key))
        return *text;
    }
  }
  return printfText("Key %d not found in error messages file %s\n", key, name);
}

} // namespace common
