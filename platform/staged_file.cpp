// The staged safe writer.
#include "platform/staged_file.h"
#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr mode_t kNewFileMode = 0644;
// A temporary that another writer renames or removes between our open and our lock is opened
// again; past this many tries the other writer counts as at work.
constexpr int kOpenTries = 3;

// The mode the new file takes: the target's when there is one, else the usual one less the umask.
// False when the target is a link or no regular file.
bool TargetMode(const std::string &target, mode_t &mode, std::string *error) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = kNewFileMode & ~mask;
    return true;
  }
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return FailWithErrno(error, "refusing to write through a symbolic link " + target);
  }
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return FailWithErrno(error, target + " is not a regular file");
  }
  mode = st.st_mode & 07777;
  return true;
}

bool SameFile(int fd, const std::string &path) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

} // namespace

StagedFile::~StagedFile() { Abandon(); }

std::string StagedFile::TemporaryOf(const std::string &target) {
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return dir + "." + base + ".part";
}

StagedFile::Start StagedFile::Begin(const std::string &target, std::string *error) {
  mode_t mode = 0;
  if (!TargetMode(target, mode, error)) {
    Abandon();
    return Start::kRefused;
  }
  if (Active() && target == target_ && SameFile(fd_, temporary_)) {
    if (::ftruncate(fd_, 0) == 0 && ::fchmod(fd_, mode) == 0)
      return Start::kOk;
    FailWithErrno(error, "cannot empty " + temporary_);
    Abandon();
    return Start::kRefused;
  }
  Abandon();
  const std::string temporary = TemporaryOf(target);
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    // Something else under the temporary's name is never followed nor removed: the user is told
    // what to remove, as every later writer of the target meets it too.
    const auto inTheWay = [&] {
      if (error != nullptr)
        *error = temporary + " is a symbolic link or not a regular file: remove it";
      return Start::kRefused;
    };
    if (fd < 0) {
      if (errno == ELOOP)
        return inTheWay();
      FailWithErrno(error, "cannot create " + temporary);
      return Start::kRefused;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return inTheWay();
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(fd);
      if (busy) {
        errno = EBUSY;
        FailWithErrno(error, target + " is being written by another run");
        return Start::kBusy;
      }
      FailWithErrno(error, "cannot lock " + temporary);
      return Start::kRefused;
    }
    // The writer before us may have renamed or removed the file between our open and our lock:
    // then the lock is on a file that is no longer the temporary.
    if (!SameFile(fd, temporary)) {
      ::close(fd);
      continue;
    }
    // A temporary that is empty already is not truncated: on ext4 a truncation to nothing marks the
    // file to be flushed when a descriptor of it closes, an early write to the disk that Commit's
    // sync makes again anyway. What a killed writer left behind is emptied; its size is read under
    // our lock, as it may have written up to then.
    if (::fstat(fd, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd, 0) != 0) || ::fchmod(fd, mode) != 0) {
      FailWithErrno(error, "cannot prepare " + temporary);
      ::unlink(temporary.c_str());
      ::close(fd);
      return Start::kRefused;
    }
    fd_ = fd;
    target_ = target;
    temporary_ = temporary;
    return Start::kOk;
  }
  errno = EBUSY;
  FailWithErrno(error, target + " is being written by another run");
  return Start::kBusy;
}

bool StagedFile::WriteAt(long offset, const void *bytes, unsigned long size) {
  if (!Active() || offset < 0)
    return false;
  const auto *p = static_cast<const char *>(bytes);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, p, size, offset);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    p += n;
    offset += n;
    size -= static_cast<unsigned long>(n);
  }
  return true;
}

bool StagedFile::Commit(std::string *error) {
  if (!Active()) {
    errno = ENOENT;
    return FailWithErrno(error, "no file in hand");
  }
  mode_t mode = 0;
  if (!TargetMode(target_, mode, error)) {
    Abandon();
    return false;
  }
  if (::fsync(fd_) != 0) {
    FailWithErrno(error, "cannot flush " + temporary_);
    Abandon();
    return false;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    FailWithErrno(error, "cannot replace " + target_);
    Abandon();
    return false;
  }
  Release();
  return true;
}

void StagedFile::Abandon() {
  if (!Active())
    return;
  // Ours alone while the lock is held: nobody else renames or removes it.
  if (SameFile(fd_, temporary_))
    ::unlink(temporary_.c_str());
  Release();
}

void StagedFile::Release() {
  if (fd_ >= 0)
    ::close(fd_); // the lock goes with the descriptor
  fd_ = -1;
  target_.clear();
  temporary_.clear();
}

} // namespace platform
