// The process's private temporary directory and the files made in it.
#include "common/files/private_temp.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace common {
namespace {

// Directories are named "orvane-PID-XXXXXX", so that a later process can tell those of processes
// that no longer run (ended by a signal or killed before their clean-up) and remove them.
constexpr std::string_view kDirPrefix = "orvane-";

// The process id in the name of one of our directories; 0 when the name has another shape.
pid_t OwnerPid(std::string_view name) {
  if (name.substr(0, kDirPrefix.size()) != kDirPrefix)
    return 0;
  name.remove_prefix(kDirPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || name.size() - dash - 1 != 6)
    return 0;
  pid_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9')
      return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

} // namespace

void RemoveStalePrivateDirs(const std::string &base) {
  std::error_code ec;
  std::filesystem::directory_iterator it(base, ec);
  if (ec)
    return;
  const uid_t me = ::geteuid();
  for (const std::filesystem::directory_entry &entry : it) {
    const std::string name = entry.path().filename().string();
    const pid_t pid = OwnerPid(name);
    if (pid <= 0 || pid == ::getpid())
      continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me)
      continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH)
      continue;
    std::error_code removeError;
    std::filesystem::remove_all(entry.path(), removeError);
  }
}

namespace {

// The folder of this user's private directories under base: "orvane-uUID", mode 0700. Keeping them
// there bounds the scan for stale ones to this user's own directories, not every entry of a shared
// temporary folder (which grows with whatever else runs on the machine). Empty when the folder cannot
// be made or is not one only this user may enter (a link, another owner, wider rights): the
// directories then go straight under base, as before.
std::string UserParentDir(const std::string &base) {
  const uid_t me = ::geteuid();
  std::string parent = base + "/" + std::string(kDirPrefix) + "u" + std::to_string(me);
  if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
    return {};
  struct stat st {};
  if (::lstat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me || (st.st_mode & 077) != 0)
    return {};
  return parent;
}

// Directories of ended runs kept empty for the next ones, "orvane-spare-N" in the user's folder:
// making and removing a directory costs a run far more (a few hundred microseconds on a journalled
// file system) than renaming one.
constexpr int kSpareDirs = 4;

std::string SpareName(const std::string &parent, int k) {
  return parent + "/" + std::string(kDirPrefix) + "spare-" + std::to_string(k);
}

// Whether dir sits in the user's folder, where spares may be kept.
std::string UserFolderOf(const std::string &dir) {
  const std::size_t slash = dir.rfind('/');
  if (slash == std::string::npos)
    return {};
  const std::string parent = dir.substr(0, slash);
  const std::string expected = std::string(kDirPrefix) + "u" + std::to_string(::geteuid());
  return parent.size() >= expected.size() &&
                 parent.compare(parent.size() - expected.size(), expected.size(), expected) == 0
             ? parent
             : std::string();
}

// A spare renamed to this process's name ("orvane-PID-spareN"); empty when none could be taken.
std::string TakeSpare(const std::string &parent) {
  const uid_t me = ::geteuid();
  for (int k = 0; k < kSpareDirs; ++k) {
    const std::string spare = SpareName(parent, k);
    const std::string own =
        parent + "/" + std::string(kDirPrefix) + std::to_string(::getpid()) + "-spare" + std::to_string(k);
    if (::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, own.c_str(), RENAME_NOREPLACE) != 0)
      continue;
    struct stat st {};
    if (::lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me &&
        (st.st_mode & 0777) == 0700)
      return own;
    std::error_code ec;
    std::filesystem::remove_all(own, ec);
  }
  return {};
}

} // namespace

std::string MakePrivateDir(const std::string &shared) {
  const std::string parent = UserParentDir(shared);
  const std::string &base = parent.empty() ? shared : parent;
  RemoveStalePrivateDirs(base);
  if (!parent.empty())
    if (std::string spare = TakeSpare(parent); !spare.empty())
      return spare;
  std::string pattern = base + "/" + std::string(kDirPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp makes the directory with mode 0700 and a name nobody else could have chosen.
  if (::mkdtemp(buf.data()) == nullptr)
    return {};
  return buf.data();
}

void ReleasePrivateDir(const std::string &dir) {
  std::error_code ec;
  const std::string parent = UserFolderOf(dir);
  if (!parent.empty()) {
    bool emptied = true;
    for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(dir, ec)) {
      std::error_code removeError;
      std::filesystem::remove_all(entry.path(), removeError);
      emptied = emptied && !removeError;
    }
    if (!ec && emptied)
      for (int k = 0; k < kSpareDirs; ++k)
        if (::renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, SpareName(parent, k).c_str(), RENAME_NOREPLACE) == 0)
          return;
  }
  std::filesystem::remove_all(dir, ec);
}

namespace {

class TempDir {
public:
  ~TempDir() {
    if (!path_.empty())
      ReleasePrivateDir(path_);
  }
  const std::string &path() {
    if (path_.empty()) {
      const char *tmp = std::getenv("TMPDIR");
      path_ = MakePrivateDir(tmp != nullptr && *tmp == '/' ? tmp : "/tmp");
    }
    return path_;
  }

private:
  std::string path_;
};

TempDir &tempDir() {
  static TempDir dir;
  return dir;
}

} // namespace

const std::string &PrivateTempDir() { return tempDir().path(); }

PrivateTempFile MakePrivateTempFile(std::string_view stem) {
  PrivateTempFile out;
  const std::string &dir = PrivateTempDir();
  if (dir.empty())
    return out;
  std::string name(stem.empty() ? std::string_view("tmp") : stem);
  for (char &c : name)
    if (c == '/')
      c = '_';
  std::string pattern = dir + "/" + name + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0)
    return out;
  out.fd = fd;
  out.path = buf.data();
  return out;
}

} // namespace common
