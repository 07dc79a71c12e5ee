// The constants block, the file-name block, library mode and the work-file extension rule.
#include "common/files/file_block.h"

#include "common/text/text.h"

#include <algorithm>

namespace common {
namespace {

int32_t libMode = 1;

// Start of the file-name part of a path: after its last "/" or "\".
std::size_t nameStart(std::string_view name) {
  std::size_t sep = name.find_last_of("/\\");
  return sep == std::string_view::npos ? 0 : sep + 1;
}

// Position of the extension's dot: the last "." of the file-name part, not its first character
// (a name such as ".profile" has no extension); npos when there is none.
std::size_t extensionDot(std::string_view name) {
  std::size_t start = nameStart(name);
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot <= start)
    return std::string_view::npos;
  return dot;
}

std::string_view trimBoth(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  return trimmedRight(s);
}

} // namespace

CnstBlk &cnstblk() {
  static CnstBlk block;
  return block;
}

FileBlk &fileBlk() {
  static FileBlk block;
  return block;
}

int32_t IsLibMode() { return libMode; }

void SetLibMode(int32_t mode) { libMode = mode; }

std::string WrkBaseName(std::string_view name) {
  name = trimBoth(name);
  return std::string(name.substr(0, std::min(extensionDot(name), name.size())));
}

void SetWrkExt(std::string_view code) {
  FileBlk &fb = fileBlk();
  std::string_view work = trimBoth(fb.workName);
  std::string_view key = trimBoth(code).substr(0, 3);
  if (key == "SET") {
    std::size_t dot = extensionDot(work);
    fb.savedExt = dot == std::string_view::npos ? std::string() : std::string(work.substr(dot));
    fb.savedName = std::string(work);
    return;
  }
  std::string base = WrkBaseName(work);
  if (key == "ORG") {
    // The name SET saw comes back whole, also when an extension step had to shorten its base.
    std::string savedBase = WrkBaseName(fb.savedName);
    bool sameBase = base == savedBase;
    bool shortenedBase = work.size() == FileBlk::kMaxPathText && savedBase.compare(0, base.size(), base) == 0;
    if (!fb.savedName.empty() && (sameBase || shortenedBase))
      fb.workName = fb.savedName;
    else
      fb.workName = (base + fb.savedExt).substr(0, FileBlk::kMaxPathText);
    return;
  }
  if (key.empty())
    return;
  std::string ext = "." + std::string(key);
  // Never past the path limit: the base gives way, so the extension (and with it the file's
  // kind) always survives and the work file is never the circuit file itself.
  std::size_t room = FileBlk::kMaxPathText - ext.size();
  if (base.size() > room)
    base.resize(room);
  fb.workName = base + ext;
}

} // namespace common
