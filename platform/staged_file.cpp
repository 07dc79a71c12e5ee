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

StagedFile::Start StagedFile::Begin(const std::string &target, std::string *error) {
  mode_t mode = 0;
  if (!TargetMode(target, mode, error)) {
    Abandon();
    return Start::kRefused;
  }
  if (Active() && target == target_ && SameFile(temp_.fd(), temp_.path())) {
    if (::ftruncate(temp_.fd(), 0) == 0 && ::fchmod(temp_.fd(), mode) == 0)
      return Start::kOk;
    FailWithErrno(error, "cannot empty " + temp_.path());
    Abandon();
    return Start::kRefused;
  }
  Abandon();
  const auto busy = [&] {
    errno = EBUSY;
    FailWithErrno(error, target + " is being written by another run");
    return Start::kBusy;
  };
  // What a killed writer of this target left goes; a temporary another writer holds means it is
  // at work.
  if (RemoveLeftTemporariesOf(target).atWork > 0)
    return busy();
  if (!temp_.Create(target, true, error))
    return Start::kRefused;
  if (::fchmod(temp_.fd(), mode) != 0) {
    FailWithErrno(error, "cannot prepare " + temp_.path());
    Abandon();
    return Start::kRefused;
  }
  // Two writers that began at the same moment: each sees the other's temporary, locked, and gives
  // way; never do both go on.
  if (RemoveLeftTemporariesOf(target, temp_.path()).atWork > 0) {
    Abandon();
    return busy();
  }
  target_ = target;
  return Start::kOk;
}

bool StagedFile::WriteAt(long offset, const void *bytes, unsigned long size) {
  if (!Active() || offset < 0)
    return false;
  const auto *p = static_cast<const char *>(bytes);
  while (size > 0) {
    const ssize_t n = ::pwrite(temp_.fd(), p, size, offset);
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
  if (::fsync(temp_.fd()) != 0) {
    FailWithErrno(error, "cannot flush " + temp_.path());
    Abandon();
    return false;
  }
  const bool replaced = temp_.Replace(error);
  target_.clear();
  return replaced;
}

void StagedFile::Abandon() {
  temp_.Abandon();
  target_.clear();
}

} // namespace platform
