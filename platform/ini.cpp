// Private-profile INI reading and writing over an in-memory list of the file's lines.
#include "platform/ini.h"

#include "platform/byte_order_mark.h"

#include <algorithm>

namespace platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front()))
    s.remove_prefix(1);
  // Trailing carriage returns go as well, so a value cannot end in one even when the line held
  // more than the single '\r' that parse() strips.
  while (!s.empty() && (isBlank(s.back()) || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// What one line of the file is.
struct LineInfo {
  // Other covers blank lines, ';' comments and malformed lines: lookups pass over them, yet they
  // stay in the list and text() writes them back.
  enum Kind { Other, Section, Entry } kind = Other;
  // Both views point into the string given to classify(), so they hold only until that line is
  // changed.
  std::string_view name;  // section name or key
  std::string_view value; // entry value
};

// The first character after blanks decides between comment and section header; any other line
// needs an '=' with a key before it to count as an entry.
LineInfo classify(std::string_view raw) {
  LineInfo info;
  std::string_view line = trim(raw);
  if (line.empty() || line.front() == ';')
    return info;
  if (line.front() == '[') {
    std::size_t close = line.find(']');
    if (close == std::string_view::npos)
      return info; // malformed: ignored
    info.kind = LineInfo::Section;
    // Text after the ']' is dropped: "[ qjenv ] x" has its bracket at 8, so the seven characters
    // from 1 are trimmed to "qjenv".
    info.name = trim(line.substr(1, close - 1));
    return info;
  }
  // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c".
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos)
    return info;
  std::string_view key = trim(line.substr(0, eq));
  if (key.empty())
    return info;
  info.kind = LineInfo::Entry;
  info.name = key;
  info.value = trim(line.substr(eq + 1));
  return info;
}

// A line end inside a name or value would split the line; it becomes a blank.
std::string oneLine(std::string_view s) {
  std::string out(trim(s));
  for (char &c : out)
    if (c == '\n' || c == '\r')
      c = ' ';
  return out;
}

} // namespace

IniDocument IniDocument::parse(std::string_view text) {
  IniDocument doc;
  // Left in place, the mark would become part of the first line and hide a section header there.
  // text() does not write it back.
  if (text.starts_with(kUtf8ByteOrderMark))
    text.remove_prefix(kUtf8ByteOrderMark.size());
  std::size_t start = 0;
  // A final line end adds no empty line: "a\nb\n" gives two lines, because start then equals the
  // size and the loop ends.
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = (nl == std::string_view::npos) ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    // One CRLF line is enough to set the flag, and text() then ends every line that way.
    if (!line.empty() && line.back() == '\r') {
      doc.crlf_ = true;
      line.remove_suffix(1);
    }
    doc.lines_.emplace_back(line);
    if (nl == std::string_view::npos)
      break;
    start = nl + 1;
  }
  return doc;
}

// Each header sets inSection anew, so sections that share a name are searched as if they were one,
// in file order.
std::optional<std::string> IniDocument::get(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (const std::string &raw : lines_) {
    LineInfo info = classify(raw);
    if (info.kind == LineInfo::Section)
      inSection = equalNoCase(info.name, section);
    else if (info.kind == LineInfo::Entry && inSection && equalNoCase(info.name, key))
      return std::string(info.value);
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> IniDocument::section(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  bool inSection = false;
  for (const std::string &raw : lines_) {
    LineInfo info = classify(raw);
    if (info.kind == LineInfo::Section) {
      inSection = equalNoCase(info.name, section);
    } else if (info.kind == LineInfo::Entry && inSection) {
      // Entries of repeated sections are gathered together, and the first value of a key is kept,
      // which is the one get() would return.
      bool seen = false;
      for (const auto &kv : out)
        seen = seen || equalNoCase(kv.first, info.name);
      if (!seen)
        out.emplace_back(std::string(info.name), std::string(info.value));
    }
  }
  return out;
}

bool IniDocument::hasSection(std::string_view section) const {
  for (const std::string &raw : lines_) {
    LineInfo info = classify(raw);
    if (info.kind == LineInfo::Section && equalNoCase(info.name, section))
      return true;
  }
  return false;
}

// Only the first section of that name is changed. A key that stands only in a later one is added
// to the first, where get() meets the new value before the old.
void IniDocument::set(std::string_view sectionName, std::string_view keyName, std::string_view value) {
  std::string section = oneLine(sectionName);
  std::string key = oneLine(keyName);
  std::string entry = key + "=" + oneLine(value);
  bool inSection = false;
  bool sectionFound = false;
  std::size_t insertAt = lines_.size(); // after the last entry of the first matching section
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    LineInfo info = classify(lines_[i]);
    if (info.kind == LineInfo::Section) {
      if (inSection)
        break; // the first matching section has ended
      inSection = equalNoCase(info.name, section);
      if (inSection) {
        sectionFound = true;
        // Right below the header, for a section that has no entries yet.
        insertAt = i + 1;
      }
    } else if (inSection && info.kind == LineInfo::Entry) {
      if (equalNoCase(info.name, key)) {
        // The whole line is replaced, so the key takes the caller's spelling and blanks around the
        // '=' go.
        lines_[i] = entry;
        return;
      }
      // Moves past entries only, so blank lines and comments that close the section stay below the
      // new entry: in "[A]", "x=1", "", "[B]" it goes to index 2.
      insertAt = i + 1;
    }
  }
  if (sectionFound) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    return;
  }
  // A blank line sets the new section apart, unless the document is empty or already ends with
  // one.
  if (!lines_.empty() && !trim(lines_.back()).empty())
    lines_.emplace_back();
  lines_.push_back("[" + section + "]");
  lines_.push_back(entry);
}

std::string IniDocument::text() const {
  std::string out;
  const char *eol = crlf_ ? "\r\n" : "\n";
  for (const std::string &line : lines_) {
    out += line;
    out += eol;
  }
  return out;
}

ReadStatus iniRead(std::string_view path, IniDocument &doc) {
  std::string text;
  const ReadStatus status = ReadBoundedFile(std::string(path), kIniSizeLimit, text);
  // On failure doc is emptied, so a caller cannot go on with what it held before.
  doc = status == ReadStatus::kOk ? IniDocument::parse(text) : IniDocument{};
  return status;
}

IniDocument iniLoad(std::string_view path) {
  IniDocument doc;
  // The status is dropped here; a caller that must tell a missing file from an unreadable one
  // needs iniRead().
  iniRead(path, doc);
  return doc;
}

bool iniSave(std::string_view path, const IniDocument &doc) {
  return WritePrivateFileAtomically(std::string(path), doc.text());
}

std::string iniGetString(std::string_view path, std::string_view section, std::string_view key,
                         std::string_view fallback) {
  // The fallback stands in for an absent key only: "WXENV=" is found and gives an empty string.
  std::optional<std::string> value = iniFind(path, section, key);
  return value ? *value : std::string(fallback);
}

std::optional<std::string> iniFind(std::string_view path, std::string_view section, std::string_view key) {
  // Each call reads and parses the whole file, so for many keys it is cheaper to load the document
  // once.
  return iniLoad(path).get(section, key);
}

bool iniWriteString(std::string_view path, std::string_view section, std::string_view key,
                    std::string_view value) {
  return iniWriteStrings(path, section, {{std::string(key), std::string(value)}});
}

bool iniWriteStrings(std::string_view path, std::string_view section,
                     const std::vector<std::pair<std::string, std::string>> &values) {
  // With nothing to set, the file is neither read nor created.
  if (values.empty())
    return true;
  std::string before;
  const ReadStatus status = ReadBoundedFile(std::string(path), kIniSizeLimit, before);
  if (status != ReadStatus::kOk && status != ReadStatus::kMissing)
    return false;
  IniDocument doc = status == ReadStatus::kOk ? IniDocument::parse(before) : IniDocument{};
  // Later pairs see the earlier ones, so "k" = 1 followed by "K" = 3 leaves the single line "K=3".
  for (const auto &[key, value] : values)
    doc.set(section, key, value);
  std::string after = doc.text();
  // Programs store the same settings again and again; an unchanged file is not rewritten (and
  // flushed to disk) each time.
  if (status == ReadStatus::kOk && after == before)
    return true;
  return WritePrivateFileAtomically(std::string(path), after);
}

bool equalNoCase(std::string_view a, std::string_view b) {
  // Only A to Z are folded, whatever the locale; bytes of non-ASCII letters must match exactly.
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace platform
