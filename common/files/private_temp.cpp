// The process's private temporary directory and the files made in it.
#include "common/files/private_temp.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace common {
namespace {

class TempDir {
public:
  ~TempDir() {
    if (path_.empty())
      return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string &path() {
    if (path_.empty()) {
      const char *tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/orvane-XXXXXX";
      std::vector<char> buf(pattern.begin(), pattern.end());
      buf.push_back('\0');
      // mkdtemp makes the directory with mode 0700 and a name nobody else could have chosen.
      if (::mkdtemp(buf.data()) != nullptr)
        path_ = buf.data();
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
