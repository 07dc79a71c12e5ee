// All-or-nothing writing of the compiler's outputs.
#include "vantor/reviz/output_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/own_temporary.h"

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
  // One temporary per file, each named at once (platform/own_temporary.h); all are renamed only
  // when every one is written.
  std::vector<std::unique_ptr<platform::OwnTemporary>> temps;
  auto fail = [&](const fs::path &name) {
    err << "Could not open file: " << name.string() << "\n";
    temps.clear(); // each removes its temporary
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
    platform::RemoveLeftTemporariesOf((dir / file.path.filename()).string());
    auto &temp = *temps.emplace_back(std::make_unique<platform::OwnTemporary>());
    if (!temp.Create((dir / file.path.filename()).string(), false) || !writeAll(temp.fd(), file.text) ||
        ::fchmod(temp.fd(), modeFor(file.path)) != 0)
      return fail(file.path);
  }
  for (std::size_t i = 0; i < temps.size(); ++i)
    if (!temps[i]->Replace())
      return fail(files[i].path);
  return true;
}

} // namespace reviz
