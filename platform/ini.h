// Private-profile INI files: case-blind sections and keys, raw values, ";" comment lines.
// Reading and writing keep every other line of the file as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/safe_file.h"

namespace platform {

// One INI document held in memory. Lookups are case-blind and the first match wins; keys and
// values are trimmed of blanks and tabs; values are raw (no escapes, quotes or commas).
// Malformed lines are kept but ignored; a UTF-8 BOM and CRLF line ends are accepted.
class IniDocument {
public:
  IniDocument() = default;
  static IniDocument parse(std::string_view text);

  // The value of key in section, or nothing when either is absent.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // The keys and values of a section in file order (first occurrence of each key).
  std::vector<std::pair<std::string, std::string>> section(std::string_view section) const;
  bool hasSection(std::string_view section) const;

  // Replaces the first occurrence of key in place, else appends it to the end of its section,
  // else appends a new section at the end of the document.
  void set(std::string_view section, std::string_view key, std::string_view value);

  // The document as file text ("\n" line ends, or "\r\n" when the parsed text used them).
  std::string text() const;

private:
  std::vector<std::string> lines_;
  bool crlf_ = false;
};

// The largest settings file read; a bigger one is treated as unreadable.
inline constexpr std::size_t kIniSizeLimit = std::size_t{1} << 20;

// Reads the file into doc (empty unless it was read): kOk, or why not. Only regular files up to
// kIniSizeLimit are read.
ReadStatus iniRead(std::string_view path, IniDocument &doc);
// Reads the file; a missing or unreadable file gives an empty document.
IniDocument iniLoad(std::string_view path);
// Writes the document through the safe writer (a new file 0600, a link's target replaced beside
// itself); false when that fails.
bool iniSave(std::string_view path, const IniDocument &doc);

// Private-profile style one-shot access. A missing file or key gives an empty value.
std::string iniGetString(std::string_view path, std::string_view section, std::string_view key,
                         std::string_view fallback = {});
std::optional<std::string> iniFind(std::string_view path, std::string_view section, std::string_view key);
// Sets one value, creating the file (and its section) when needed; false when it cannot be
// written. A file that exists but cannot be read is never replaced: that would lose it.
bool iniWriteString(std::string_view path, std::string_view section, std::string_view key,
                    std::string_view value);
// Sets several values of one section, in order, with one rewrite of the file: the file ends as
// the same values stored one by one would leave it.
bool iniWriteStrings(std::string_view path, std::string_view section,
                     const std::vector<std::pair<std::string, std::string>> &values);

// True when a and b have the same length and equal letters ignoring ASCII case. Section and key
// names, file names of the settings and the instrument files' words compare this way.
bool equalNoCase(std::string_view a, std::string_view b);

} // namespace platform
