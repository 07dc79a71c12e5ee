// All-or-nothing writing of the compiler's outputs.
#include "vantor/reviz/output_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reviz {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kNewFileMode = 0666;

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool writeAll(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The mode for the file: an existing regular file keeps its own.
mode_t modeFor(const fs::path &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 07777;
  return kNewFileMode & ~currentUmask();
}

// The first directory from dir up to (not including) base that is a symbolic link; empty when none
// or when dir does not lie below base.
fs::path linkBelow(const fs::path &dir, const fs::path &base) {
  const fs::path inside = dir.lexically_relative(base);
  if (inside.empty() || *inside.begin() == "..")
    return {};
  for (fs::path p = dir; !p.empty() && p != base && p != p.parent_path(); p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return p;
  }
  return {};
}

} // namespace

bool WriteOutputs(const std::vector<OutputFile> &files, std::ostream &err, const fs::path &base) {
  std::vector<fs::path> createdDirs;
  std::vector<std::pair<std::string, fs::path>> temps; // temporary file, target
  auto fail = [&](const fs::path &name) {
    err << "Could not open file: " << name.string() << "\n";
    for (const auto &t : temps)
      ::unlink(t.first.c_str());
    std::error_code ec;
    for (auto it = createdDirs.rbegin(); it != createdDirs.rend(); ++it)
      fs::remove(*it, ec);
    return false;
  };
  for (const OutputFile &file : files) {
    const fs::path dir = file.path.has_parent_path() ? file.path.parent_path() : fs::path(".");
    if (!base.empty()) {
      if (const fs::path link = linkBelow(dir, base); !link.empty()) {
        err << "Output directory is a symbolic link: " << link.string() << "\n";
        return fail(file.path);
      }
    }
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      if (!fs::create_directory(dir, ec) || ec)
        return fail(file.path);
      createdDirs.push_back(dir);
    }
    std::string temp = (dir / ("." + file.path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
      return fail(file.path);
    temps.emplace_back(temp, file.path);
    const bool written = writeAll(fd, file.text) && ::fchmod(fd, modeFor(file.path)) == 0;
    if (::close(fd) != 0 || !written)
      return fail(file.path);
  }
  for (std::size_t i = 0; i < temps.size(); ++i)
    if (::rename(temps[i].first.c_str(), temps[i].second.c_str()) != 0) {
      temps.erase(temps.begin(), temps.begin() + static_cast<long>(i));
      return fail(temps.front().second);
    }
  return true;
}

} // namespace reviz
