// The look at a name beside the circuit before the run writes there.
#include "engine/core/services/beside_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

// The first bytes of the regular file st describes, read through a descriptor that must be that
// same file (never a FIFO, never through a link); false when it cannot be read.
bool Head(const std::string &path, const struct stat &st, std::size_t limit, std::string &head, bool &whole) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return false;
  struct stat held {};
  bool ok = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_dev == st.st_dev &&
            held.st_ino == st.st_ino;
  head.assign(limit + 1, '\0'); // one byte more, to see whether the file goes on
  std::size_t got = 0;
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
  whole = got <= limit;
  head.resize(std::min(got, limit));
  return ok;
}

// A line without the characters a number may be written with: two lines of a circuit that differ
// only in their values give the same.
std::string WithoutNumbers(std::string_view line) {
  std::string kept;
  for (const char c : line)
    if (std::string_view("0123456789.+-eE").find(c) == std::string_view::npos)
      kept += c;
  return kept;
}

// Whether `copy` is the circuit `text` with other values, cut anywhere.
bool SavedFrom(std::string_view copy, std::string_view text) {
  while (!copy.empty()) {
    const std::size_t end = copy.find('\n');
    const std::string_view line = copy.substr(0, end);
    const std::size_t textEnd = text.find('\n');
    const std::string_view own = text.substr(0, textEnd);
    const std::string a = WithoutNumbers(line), b = WithoutNumbers(own);
    if (end == std::string_view::npos)
      return b.starts_with(a); // the last line, cut where the save stopped
    if (a != b)
      return false;
    if (textEnd == std::string_view::npos)
      return end + 1 == copy.size();
    copy.remove_prefix(end + 1);
    text.remove_prefix(textEnd + 1);
  }
  return true;
}

// Whether `name` is the list's pattern with NAME the circuit's name and NNNNNNN seven digits.
bool FitsPattern(std::string_view name, std::string_view pattern, std::string_view circuitName) {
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
  return name.empty();
}

// ".", a name that `fits`, "." and six letters or digits, as the safe writer names its new texts.
template <typename Fits> bool NewTextName(std::string_view name, Fits fits) {
  constexpr std::size_t kRandom = 6;
  if (name.size() < 2 + kRandom + 1 || !name.starts_with('.') || name[name.size() - kRandom - 1] != '.')
    return false;
  for (const char c : name.substr(name.size() - kRandom))
    if (std::isalnum(static_cast<unsigned char>(c)) == 0)
      return false;
  return fits(name.substr(1, name.size() - kRandom - 2));
}

// Each regular file of this user in the current folder whose name `named` takes, with its status;
// `remove` says whether it goes.
template <typename Named, typename Remove> void RemoveLeftTexts(Named named, Remove remove) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!named(name))
      continue;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (remove(name, st))
      ::unlink(name.c_str());
  }
}

} // namespace

void RemoveInterruptedSaves(const std::string &file) {
  if (file.empty() || file.find('/') != std::string::npos)
    return;
  std::string text;
  enum { kUnread, kRead, kUnreadable } read = kUnread;
  RemoveLeftTexts([&](std::string_view name) { return NewTextName(name, [&](auto f) { return f == file; }); },
                  [&](const std::string &name, const struct stat &st) {
                    if (read == kUnread)
                      read = platform::ReadBoundedFile(file, platform::kInputFileLimit, text) ==
                                     platform::ReadStatus::kOk
                                 ? kRead
                                 : kUnreadable;
                    // A copy holds no more than the circuit's text with longer numbers.
                    if (read != kRead || static_cast<std::size_t>(st.st_size) > 2 * text.size() + 4096)
                      return false;
                    std::string copy;
                    bool whole = false;
                    return Head(name, st, static_cast<std::size_t>(st.st_size), copy, whole) && whole &&
                           SavedFrom(copy, text);
                  });
}

void RemoveInterruptedWrites(std::string_view pattern, std::string_view name, BesideOursTest ours,
                             std::size_t headBytes) {
  if (name.empty() || name.find('/') != std::string_view::npos)
    return;
  RemoveLeftTexts(
      [&](std::string_view file) {
        return NewTextName(file, [&](std::string_view f) { return FitsPattern(f, pattern, name); });
      },
      [&](const std::string &file, const struct stat &st) {
        if (st.st_size == 0)
          return true; // made, and the run was stopped before it wrote
        std::string head;
        bool whole = false;
        return Head(file, st, headBytes, head, whole) && ours(head, false);
      });
}

BesideStanding StandingAt(const std::string &path, BesideOursTest ours, std::size_t headBytes) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? BesideStanding::kNothing : BesideStanding::kNotOurs;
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
    break;
  }
  common::msg_report_key_plain(severity, mk::kBesideNotOurs, path, what);
  return false;
}

std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find('\n')); }

std::string_view LastFilledLine(std::string_view text) {
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  if (last == std::string_view::npos)
    return {};
  const std::size_t begin = text.rfind('\n', last);
  return text.substr(begin == std::string_view::npos ? 0 : begin + 1,
                     last + 1 - (begin == std::string_view::npos ? 0 : begin + 1));
}

} // namespace qjeng
