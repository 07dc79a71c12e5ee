// The process's private temporary directory and the files made in it.
#include "common/files/private_temp.h"

#include "platform/own_temporary.h"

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

// Directories are named "orvane-PID-CODE" (CODE the directory's own identity record, see
// platform/own_temporary.h), so that a later process can tell those of processes that no longer run
// (ended by a signal or killed before their clean-up) and prove them ours before it removes them.
constexpr std::string_view kDirPrefix = "orvane-";
constexpr std::string_view kSpareWord = "spare";

// What the name of an entry of the folder says: the process id (0 for a spare) and the identity
// record, or that the name has another shape.
struct DirName {
  pid_t pid = 0;
  bool spare = false;
  bool coded = false; // CODE, else the six random characters mkdtemp gave
  std::string_view code;
};

bool ParseDirName(std::string_view name, DirName &out) {
  if (!name.starts_with(kDirPrefix))
    return false;
  name.remove_prefix(kDirPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos)
    return false;
  const std::string_view head = name.substr(0, dash), tail = name.substr(dash + 1);
  out = DirName{};
  out.spare = head == kSpareWord;
  if (!out.spare) {
    if (dash > 9)
      return false;
    for (char c : head) {
      if (c < '0' || c > '9')
        return false;
      out.pid = out.pid * 10 + (c - '0');
    }
  }
  out.coded = tail.size() == platform::kIdentityCodeLength &&
              tail.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  out.code = tail;
  return out.coded || (!out.spare && tail.size() == platform::kRandomPartLength);
}

// Whether the directory at path is one of ours by its identity record, and one this user alone
// may enter.
bool ProvenDir(const std::string &path, std::string_view code) {
  int fd = -1;
  if (!platform::CarriesIdentity(path, code, true, &fd))
    return false;
  struct stat st {};
  const bool private_ = ::fstat(fd, &st) == 0 && (st.st_mode & 0777) == 0700;
  ::close(fd);
  return private_;
}

// The name of the directory at path with its identity record in place of what follows the last
// "-" (kept as it is when it cannot be read).
std::string CodedName(const std::string &path, std::string_view head) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return {};
  const std::string code = platform::IdentityCode(fd);
  ::close(fd);
  const std::size_t slash = path.rfind('/');
  return code.empty() ? std::string() : path.substr(0, slash + 1) + std::string(head) + code;
}

} // namespace

void RemoveStalePrivateDirs(const std::string &base) {
  std::error_code ec;
  std::filesystem::directory_iterator it(base, ec);
  if (ec)
    return;
  for (const std::filesystem::directory_entry &entry : it) {
    const std::string name = entry.path().filename().string();
    DirName d;
    if (!ParseDirName(name, d) || d.spare || d.pid == ::getpid())
      continue;
    if (::kill(d.pid, 0) == 0 || errno != ESRCH)
      continue;
    const std::string path = entry.path().string();
    if (d.coded && ProvenDir(path, d.code)) {
      std::error_code removeError;
      std::filesystem::remove_all(entry.path(), removeError);
      continue;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
      platform::NoteUnprovenTemporary(path, st);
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

// Directories of ended runs kept empty for the next ones, "orvane-spare-CODE" in the user's folder:
// making and removing a directory costs a run far more (a few hundred microseconds on a journalled
// file system) than renaming one.
constexpr int kSpareDirs = 4;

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

// The spares in the folder that are proven ours.
std::vector<std::string> Spares(const std::string &parent) {
  std::vector<std::string> spares;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    DirName d;
    if (ParseDirName(name, d) && d.spare && ProvenDir(it->path().string(), d.code))
      spares.push_back(it->path().string());
  }
  return spares;
}

// A spare renamed to this process's name ("orvane-PID-CODE", the same record: renaming keeps the
// directory's identity); empty when none could be taken.
std::string TakeSpare(const std::string &parent) {
  for (const std::string &spare : Spares(parent)) {
    const std::string own = parent + "/" + std::string(kDirPrefix) + std::to_string(::getpid()) + "-" +
                            spare.substr(spare.rfind('-') + 1);
    if (::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, own.c_str(), RENAME_NOREPLACE) != 0)
      continue;
    // Emptied when it was kept; what another process put in since goes.
    std::error_code ec;
    for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(own, ec)) {
      std::error_code removeError;
      std::filesystem::remove_all(entry.path(), removeError);
    }
    return own;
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
  const std::string head = std::string(kDirPrefix) + std::to_string(::getpid()) + "-";
  std::string pattern = base + "/" + head + "XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp makes the directory with mode 0700 and a name nobody else could have chosen; the name
  // then takes the directory's identity record, the proof a later process needs to remove it.
  if (::mkdtemp(buf.data()) == nullptr)
    return {};
  const std::string made = buf.data();
  const std::string coded = CodedName(made, head);
  if (!coded.empty() && ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, coded.c_str(), RENAME_NOREPLACE) == 0)
    return coded;
  return made;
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
    if (!ec && emptied && static_cast<int>(Spares(parent).size()) < kSpareDirs) {
      const std::string spare = CodedName(dir, std::string(kDirPrefix) + std::string(kSpareWord) + "-");
      if (!spare.empty() &&
          ::renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, spare.c_str(), RENAME_NOREPLACE) == 0)
        return;
    }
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
