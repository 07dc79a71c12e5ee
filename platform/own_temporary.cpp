// The temporaries of the programs: their names, the proof that one is ours, and the removal of
// what a killed writer left.
#include "platform/own_temporary.h"

#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

namespace platform {

namespace {

// The folder and the file name of a path.
struct Split {
  std::string dir; // "." for none
  std::string base;
};
Split SplitPath(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string Join(const std::string &dir, std::string_view name) {
  return dir == "." ? std::string(name) : (dir.ends_with('/') ? dir : dir + "/") + std::string(name);
}

// FNV-1a over the identity fields, then a final mix: 64 bits, shown as 16 hex digits.
struct Fnv {
  std::uint64_t h = 1469598103934665603ull;
  void add(std::uint64_t v) {
    for (int i = 0; i < 8; ++i, v >>= 8) {
      h ^= v & 0xffu;
      h *= 1099511628211ull;
    }
  }
};

bool IsHex(std::string_view s) {
  for (const char c : s)
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0 || std::isupper(static_cast<unsigned char>(c)) != 0)
      return false;
  return true;
}

bool IsAlnum(std::string_view s) {
  for (const char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)) == 0)
      return false;
  return true;
}

bool SameFile(int fd, const std::string &path) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Files without a name can be named only through /proc (linkat with AT_EMPTY_PATH needs a
// privilege).
bool CanNameUnnamed() { return ::access("/proc/self/fd", X_OK) == 0; }

// The record of things named already: in this process, and in the user's own folder of private
// directories for the processes after it.
struct NotedBlock {
  UnprovenTemporaryNote note = nullptr;
  std::set<std::string> named;
};
NotedBlock &noted() {
  static NotedBlock block;
  return block;
}

constexpr std::size_t kNotedRecordLimit = 64 * 1024;

// "$TMPDIR/orvane-uUID/named-temporaries" when that folder is this user's alone; else empty.
std::string NotedRecordPath() {
  const char *tmp = std::getenv("TMPDIR");
  const std::string folder =
      std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/orvane-u" + std::to_string(::geteuid());
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return folder + "/named-temporaries";
}

} // namespace

std::string IdentityCode(int fd) {
  struct statx sx {};
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return {};
  Fnv f;
  for (const char c : std::string_view("orvane temporary"))
    f.add(static_cast<unsigned char>(c));
  f.add(static_cast<std::uint64_t>(st.st_dev));
  f.add(static_cast<std::uint64_t>(st.st_ino));
  f.add(static_cast<std::uint64_t>(st.st_uid));
  // The birth time tells a file apart from a later one that took the same inode number; where the
  // file system keeps none, the inode alone stands.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    f.add(static_cast<std::uint64_t>(sx.stx_btime.tv_sec));
    f.add(sx.stx_btime.tv_nsec);
  }
  std::uint64_t h = f.h;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  char text[kIdentityCodeLength + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

bool CarriesIdentity(const std::string &path, std::string_view code, bool directory, int *fdOut) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                          (directory ? O_DIRECTORY : 0));
  if (fd < 0)
    return false;
  struct stat st {};
  const bool ours = ::fstat(fd, &st) == 0 && (directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
                    st.st_uid == ::geteuid() && IdentityCode(fd) == code;
  if (ours && fdOut != nullptr) {
    *fdOut = fd;
    return true;
  }
  ::close(fd);
  return ours;
}

bool ParseTemporaryName(std::string_view name, TemporaryName &out) {
  if (!name.starts_with('.'))
    return false;
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark < 2)
    return false;
  const std::string_view tail = name.substr(mark + kTemporaryMark.size());
  const bool coded = tail.size() == kIdentityCodeLength && IsHex(tail);
  if (!coded && !(tail.size() == kRandomPartLength && IsAlnum(tail)))
    return false;
  out.target = std::string(name.substr(1, mark - 1));
  out.code = std::string(tail);
  out.coded = coded;
  return true;
}

bool OwnTemporary::Create(const std::string &target, bool named, std::string *error) {
  Abandon();
  const Split at = SplitPath(target);
  target_ = target;
  if (CanNameUnnamed()) {
    fd_ = ::open(at.dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  if (fd_ < 0) {
    // A file system without unnamed files: a name of random characters first, then at once the
    // name with the identity record. Only a process killed between the two leaves one that
    // cannot be proven ours.
    std::string pattern = Join(at.dir, "." + at.base + std::string(kTemporaryMark) + "XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
      return FailWithErrno(error, "cannot create a file beside " + target);
    const std::string provisional = name.data();
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 || !LinkCoded(provisional, error)) {
      const int saved = errno;
      ::unlink(provisional.c_str());
      ::close(fd_);
      fd_ = -1;
      errno = saved;
      return FailWithErrno(error, "cannot make a file beside " + target);
    }
    ::unlink(provisional.c_str());
    return true;
  }
  return !named || Name(error);
}

bool OwnTemporary::LinkCoded(const std::string &from, std::string *error) {
  const Split at = SplitPath(target_);
  const std::string code = IdentityCode(fd_);
  const std::string name = Join(at.dir, "." + at.base + std::string(kTemporaryMark) + code);
  // link never replaces what stands at the new name.
  if (code.empty() || ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return FailWithErrno(error, "cannot name the new file " + name);
  path_ = name;
  return true;
}

bool OwnTemporary::Name(std::string *error) {
  if (fd_ < 0) {
    errno = EBADF;
    return FailWithErrno(error, "no temporary in hand");
  }
  if (!path_.empty())
    return true;
  if (LinkCoded("/proc/self/fd/" + std::to_string(fd_), error))
    return true;
  const int saved = errno;
  ::close(fd_);
  fd_ = -1;
  errno = saved;
  return false;
}

bool OwnTemporary::Replace(std::string *error) {
  if (!Name(error))
    return false;
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    const int saved = errno;
    Abandon();
    errno = saved;
    return FailWithErrno(error, "cannot replace " + target_);
  }
  ::close(fd_); // the lock goes with the descriptor
  fd_ = -1;
  path_.clear();
  return true;
}

void OwnTemporary::Abandon() {
  if (fd_ >= 0) {
    // Ours alone while the lock is held: nobody else renames or removes it.
    if (!path_.empty() && SameFile(fd_, path_))
      ::unlink(path_.c_str());
    ::close(fd_);
  }
  fd_ = -1;
  path_.clear();
}

LeftoverScan RemoveLeftTemporaries(const std::string &folder,
                                   const std::function<bool(std::string_view)> &wanted,
                                   const std::string &except) {
  namespace fs = std::filesystem;
  LeftoverScan scan;
  std::error_code ec;
  std::vector<std::pair<std::string, TemporaryName>> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    TemporaryName t;
    const std::string name = it->path().filename().string();
    if (ParseTemporaryName(name, t) && wanted(t.target))
      found.emplace_back(Join(folder, name), std::move(t));
  }
  for (const auto &[path, t] : found) {
    if (path == except)
      continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
      continue;
    int fd = -1;
    if (t.coded && CarriesIdentity(path, t.code, false, &fd)) {
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        ++scan.atWork;
      else if (SameFile(fd, path) && ::unlink(path.c_str()) == 0)
        ++scan.removed;
      ::close(fd);
      continue;
    }
    // A name of random characters is ours only for the instant between its making and its
    // naming, under its writer's lock: one held now is at work, and said nothing of.
    if (!t.coded && S_ISREG(st.st_mode)) {
      const int held = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      const bool locked = held >= 0 && ::flock(held, LOCK_SH | LOCK_NB) != 0;
      if (held >= 0)
        ::close(held);
      if (locked)
        continue;
    }
    NoteUnprovenTemporary(path, st);
  }
  return scan;
}

std::vector<std::string> TemporariesOf(const std::string &target) {
  namespace fs = std::filesystem;
  const Split at = SplitPath(target);
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(at.dir, ec), end; !ec && it != end; it.increment(ec)) {
    TemporaryName t;
    const std::string name = it->path().filename().string();
    if (ParseTemporaryName(name, t) && t.target == at.base)
      found.push_back(Join(at.dir, name));
  }
  std::sort(found.begin(), found.end());
  return found;
}

LeftoverScan RemoveLeftTemporariesOf(const std::string &target, const std::string &except) {
  const Split at = SplitPath(target);
  return RemoveLeftTemporaries(
      at.dir, [&](std::string_view t) { return t == at.base; }, except);
}

void SetUnprovenTemporaryNote(UnprovenTemporaryNote note) { noted().note = note; }

void NoteUnprovenTemporary(const std::string &path, const struct stat &st) {
  NotedBlock &b = noted();
  if (b.note == nullptr)
    return;
  const std::string key = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
                          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                          std::to_string(st.st_mode & S_IFMT) + "\n";
  if (!b.named.insert(key).second)
    return;
  const std::string record = NotedRecordPath();
  if (!record.empty()) {
    std::string held;
    const ReadStatus read = ReadBoundedFile(record, kNotedRecordLimit, held);
    if (read == ReadStatus::kOk && (held.starts_with(key) || held.find("\n" + key) != std::string::npos))
      return;
    // A record grown past its bound starts again: a thing named long ago may be named once more.
    const int fd = ::open(record.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK |
                              (read == ReadStatus::kTooLarge ? O_TRUNC : 0),
                          0600);
    if (fd >= 0) {
      struct stat rs {};
      if (::fstat(fd, &rs) == 0 && S_ISREG(rs.st_mode) && rs.st_uid == ::geteuid())
        (void)!::write(fd, key.data(), key.size());
      ::close(fd);
    }
  }
  b.note(path);
}

} // namespace platform
