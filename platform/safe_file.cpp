// The safe writer.
#include "platform/safe_file.h"

#include "platform/byte_order_mark.h"
#include "platform/own_temporary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Modes of a new file before the umask: readable by all, or the owner's alone.
constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kPrivateFileMode = 0600;
constexpr std::size_t kReadChunk = 64 * 1024; // growth step of a read whose length was not known

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Whether the regular file at path (lstat gave st) holds exactly contents. Read through a
// descriptor that must be the same file, so a file swapped in meanwhile is never taken for it.
bool HoldsAlready(const std::string &path, const struct stat &st, std::string_view contents) {
  if (static_cast<std::size_t>(st.st_size) != contents.size())
    return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0)
    return false;
  struct stat held {};
  bool same = ::fstat(fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino &&
              held.st_size == st.st_size;
  // One byte more than expected, to see the end in the same read.
  std::string have(contents.size() + 1, '\0');
  std::size_t got = 0;
  while (same && got < have.size()) {
    const ssize_t n = ::read(fd, have.data() + got, have.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      same = n == 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return same && got == contents.size() && std::string_view(have.data(), got) == contents;
}

// What a symbolic link at the target meets: a refusal, or the link itself replaced.
enum class AtLink { kRefuse, kReplace };

// Whether the new file reaches the disk before it replaces the old one.
enum class Flush { kSync, kNoSync };

bool writeAtomically(const std::string &path, std::string_view contents, std::string *error, mode_t newMode,
                     AtLink atLink = AtLink::kRefuse, Flush flush = Flush::kSync) {
  struct stat st {};
  mode_t mode = newMode;
  bool exists = false;
  if (::lstat(path.c_str(), &st) == 0 && !(S_ISLNK(st.st_mode) && atLink == AtLink::kReplace)) {
    if (S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return FailWithErrno(error, "refusing to write through a symbolic link");
    }
    if (!S_ISREG(st.st_mode)) {
      errno = EINVAL;
      return FailWithErrno(error, "not a regular file");
    }
    mode = st.st_mode & 07777;
    exists = true;
    // A cache that already holds these bytes is left as it is: a rerun of the same circuit writes
    // the same restart file, and replacing it made the file system write it out again at the rename.
    if (flush == Flush::kNoSync && HoldsAlready(path, st, contents))
      return true;
  }
  // What a writer of this file killed before its rename left is removed first; nothing else.
  RemoveLeftTemporariesOf(path);
  OwnTemporary temp;
  if (!temp.Create(path, false, error))
    return false;
  const auto abandon = [&](const std::string &what) {
    const int saved = errno;
    temp.Abandon();
    errno = saved;
    return FailWithErrno(error, what);
  };
  if (!exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = newMode & ~mask;
  }
  if (::fchmod(temp.fd(), mode) != 0)
    return abandon("cannot set the permissions of a new file beside " + path);
  if (!WriteAll(temp.fd(), contents))
    return abandon("cannot write a new file beside " + path);
  if (flush == Flush::kSync && ::fsync(temp.fd()) != 0)
    return abandon("cannot flush a new file beside " + path);
  return temp.Replace(error);
}

} // namespace

bool WriteFileAtomically(const std::string &path, std::string_view contents, std::string *error) {
  return writeAtomically(path, contents, error, kNewFileMode);
}

bool ReplaceFileAtomically(const std::string &path, std::string_view contents, std::string *error) {
  return writeAtomically(path, contents, error, kNewFileMode, AtLink::kReplace);
}

bool ReplaceCacheFileAtomically(const std::string &path, std::string_view contents, std::string *error) {
  return writeAtomically(path, contents, error, kNewFileMode, AtLink::kReplace, Flush::kNoSync);
}

bool WritePrivateFileAtomically(const std::string &path, std::string_view contents, std::string *error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return writeAtomically(path, contents, error, kPrivateFileMode);
  std::vector<char> resolved(PATH_MAX + 1, '\0');
  if (::realpath(path.c_str(), resolved.data()) == nullptr)
    return FailWithErrno(error, "cannot resolve the link " + path);
  return writeAtomically(resolved.data(), contents, error, kPrivateFileMode);
}

ReadStatus ReadBoundedFile(const std::string &path, std::size_t limit, std::string &contents,
                           std::string *error) {
  contents.clear();
  // Non-blocking, so that opening a FIFO never waits for a writer; cleared for the read itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    FailWithErrno(error, "cannot open " + path);
    return missing ? ReadStatus::kMissing : ReadStatus::kUnreadable;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    FailWithErrno(error, path + " is not a regular file");
    return ReadStatus::kNotRegular;
  }
  // Straight into the string, sized from the file's length and one byte more (to meet its end in the
  // same read): a read through a fixed 64 kB buffer wrote sixteen fresh pages for a file of two.
  // Growing (the file grew meanwhile, or its length says nothing) stops one byte past the limit.
  const std::size_t cap = limit < std::numeric_limits<std::size_t>::max() ? limit + 1 : limit;
  const auto length = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  contents.resize(std::min(length < cap ? length + 1 : cap, cap));
  std::size_t have = 0;
  while (true) {
    if (have == contents.size())
      contents.resize(std::min(cap, std::max<std::size_t>(2 * have, kReadChunk)));
    const ssize_t n = ::read(fd, contents.data() + have, contents.size() - have);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      FailWithErrno(error, "cannot read " + path);
      ::close(fd);
      contents.clear();
      return ReadStatus::kUnreadable;
    }
    if (n == 0)
      break;
    have += static_cast<std::size_t>(n);
    if (have > limit) {
      ::close(fd);
      contents.clear();
      errno = EFBIG;
      FailWithErrno(error, path + " is larger than " + std::to_string(limit) + " bytes");
      return ReadStatus::kTooLarge;
    }
  }
  ::close(fd);
  contents.resize(have);
  return ReadStatus::kOk;
}

std::FILE *OpenRegularFile(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE *f = ::fdopen(fd, "rb");
  if (f == nullptr)
    ::close(fd);
  SkipByteOrderMark(f);
  return f;
}

std::istringstream BoundedInputStream(const std::string &path, std::size_t limit, ReadStatus *status) {
  std::string contents;
  const ReadStatus got = ReadBoundedFile(path, limit, contents);
  DropByteOrderMark(contents);
  if (status != nullptr)
    *status = got;
  std::istringstream in(std::move(contents));
  if (got != ReadStatus::kOk)
    in.setstate(std::ios::failbit);
  return in;
}

bool FailWithErrno(std::string *error, const std::string &what) {
  if (error != nullptr)
    *error = what + ": " + std::strerror(errno);
  return false;
}

} // namespace platform
