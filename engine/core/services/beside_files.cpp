// The look at a name beside the circuit before the run writes there.
#include "engine/core/services/beside_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "platform/own_temporary.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

// The first bytes of the regular file st describes, read through a descriptor that must be that
// same file (never a FIFO, never through a link); false when it cannot be read.
bool Head(const std::string &path, const struct stat &st, std::size_t limit, std::string &head, bool &whole) {
  // O_NOFOLLOW refuses a link put at the name since the caller's lstat, O_NONBLOCK keeps the open
  // from waiting on a FIFO without a writer, and O_NOCTTY keeps a terminal from becoming the
  // controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return false;
  // The name may have been given to another file between lstat and open, so device and inode of
  // the open descriptor are compared with those the caller saw.
  struct stat held {};
  bool ok = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_dev == st.st_dev &&
            held.st_ino == st.st_ino;
  head.assign(limit + 1, '\0'); // one byte more, to see whether the file goes on
  std::size_t got = 0;
  // A read may deliver less than asked, so the loop goes on until the buffer is full or the file
  // ends. An interrupted read is repeated; any other error makes the result false.
  while (ok && got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // With a limit of 100, a file of 100 bytes gives got = 100 and is whole; one of 101 bytes gives
  // 101, is not whole, and its head is cut back to 100.
  whole = got <= limit;
  head.resize(std::min(got, limit));
  return ok;
}

// Whether `name` is the list's pattern with NAME the circuit's name and NNNNNNN seven digits.
bool FitsPattern(std::string_view name, std::string_view pattern, std::string_view circuitName) {
  // Name and pattern are consumed together from the left. For circuit "amp", "NAME.aud" first
  // takes "amp" off the name, then compares ".aud" character by character.
  constexpr std::string_view kName = "NAME", kDigits = "NNNNNNN";
  while (!pattern.empty()) {
    if (pattern.starts_with(kName)) {
      if (!name.starts_with(circuitName))
        return false;
      name.remove_prefix(circuitName.size());
      pattern.remove_prefix(kName.size());
    } else if (pattern.starts_with(kDigits)) {
      if (name.size() < kDigits.size())
        return false;
      // The cast matters because isdigit is undefined for negative values, which a plain char
      // above 127 can have.
      for (const char c : name.substr(0, kDigits.size()))
        if (std::isdigit(static_cast<unsigned char>(c)) == 0)
          return false;
      name.remove_prefix(kDigits.size());
      pattern.remove_prefix(kDigits.size());
    } else {
      if (name.empty() || name.front() != pattern.front())
        return false;
      name.remove_prefix(1);
      pattern.remove_prefix(1);
    }
  }
  // Characters left over mean a longer name, so "amp.audx" does not fit "NAME.aud".
  return name.empty();
}

} // namespace

bool IsBesideFileOf(std::string_view target, const std::string &file) {
  if (target == file)
    return true;
  const std::string name = common::WrkBaseName(file);
  // Entries with a fresh name are skipped: their FILE and CODE parts are not placeholders
  // FitsPattern knows, and it would compare them literally.
  for (const BesideFile &f : BesideFiles())
    if (!f.freshName && FitsPattern(target, f.name, name))
      return true;
  return false;
}

void RemoveInterruptedWrites(const std::string &file) {
  // Only the current folder is searched below, so a name with a folder in it is not handled here.
  if (file.empty() || file.find('/') != std::string::npos)
    return;
  platform::RemoveLeftTemporaries(".", [&](std::string_view target) { return IsBesideFileOf(target, file); });
}

BesideStanding StandingAt(const std::string &path, BesideOursTest ours, std::size_t headBytes) {
  struct stat st {};
  // Only these two errors prove that nothing is there. After any other, such as a denied search
  // permission, the answer is unknown, and the name counts as not ours so that it is left alone.
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? BesideStanding::kNothing : BesideStanding::kNotOurs;
  // lstat describes the link itself, so links are sorted out here, dangling ones included, and
  // Head gets to open only what was seen as a regular file.
  if (S_ISLNK(st.st_mode))
    return BesideStanding::kLink;
  if (!S_ISREG(st.st_mode))
    return BesideStanding::kNotRegular;
  std::string head;
  bool whole = false;
  if (!Head(path, st, headBytes, head, whole))
    return BesideStanding::kNotOurs;
  return ours(head, whole) ? BesideStanding::kOurs : BesideStanding::kNotOurs;
}

bool MayWriteBeside(const std::string &path, std::string_view what, BesideOursTest ours,
                    std::size_t headBytes, int32_t severity) {
  namespace mk = common::msgkey;
  switch (StandingAt(path, ours, headBytes)) {
  case BesideStanding::kNothing:
  case BesideStanding::kOurs:
    return true;
  case BesideStanding::kLink:
    common::msg_report_key_plain(severity, mk::kBesideLink, path, what);
    return false;
  case BesideStanding::kNotRegular:
    common::msg_report_key_plain(severity, mk::kBesideNotRegular, path, what);
    return false;
  case BesideStanding::kNotOurs:
    // This case leaves the switch for the report below it.
    break;
  }
  common::msg_report_key_plain(severity, mk::kBesideNotOurs, path, what);
  return false;
}

// Without a line end, find gives npos and substr returns the whole text.
std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find('\n')); }

std::string_view LastFilledLine(std::string_view text) {
  // For "a\nbc \n\n", last is 3 (the c), the line end before it is at 1, and the result is the 2
  // characters from position 2, "bc". Blanks at the end of the line are dropped, those at its
  // start are kept.
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  if (last == std::string_view::npos)
    return {};
  const std::size_t begin = text.rfind('\n', last);
  return text.substr(begin == std::string_view::npos ? 0 : begin + 1,
                     last + 1 - (begin == std::string_view::npos ? 0 : begin + 1));
}

} // namespace qjeng
