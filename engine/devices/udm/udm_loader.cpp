// Loading of user-defined model libraries on Linux. The directory is a trust boundary: loading a
// library runs its initialisers before the marker can be looked at, so only regular files that
// neither the file nor its directory lets other users change are loaded. Every name the engine
// looks up must be a data object of the library itself, never one of a library it depends on or
// of the engine.
#include "engine/devices/udm/udm_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/devices/udm/udm_services.h"

namespace qjeng {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtension = ".so";
// Directory entries looked at, and libraries loaded, in one call.
constexpr size_t kEntryLimit = 100000;
constexpr size_t kLibraryLimit = 1000;
constexpr std::string_view kMarker = "__nORV_USR_MOD";
constexpr std::string_view kTableName = "ModelTable";

void Say(const std::function<void(const std::string &)> &to, const std::string &text) {
  if (to)
    to(text);
}

// Neither other users nor a foreign owner can change it: owned by us or root, not writable by
// others, and writable by its group only when that group is ours.
bool Trusted(const struct stat &st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return false;
  if ((st.st_mode & S_IWOTH) != 0)
    return false;
  return (st.st_mode & S_IWGRP) == 0 || st.st_gid == ::getegid();
}

bool TrustedPath(const fs::path &p, bool directory) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0)
    return false;
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return false;
  return Trusted(st);
}

// One loaded library, closed when it ends unless kept.
class Library {
public:
  explicit Library(const fs::path &path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ != nullptr && ::dlinfo(handle_, RTLD_DI_LINKMAP, &map_) != 0)
      map_ = nullptr;
  }
  ~Library() {
    if (handle_ != nullptr && !kept_)
      ::dlclose(handle_);
  }
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;

  bool ok() const { return handle_ != nullptr && map_ != nullptr; }
  void keep() { kept_ = true; }

  // The address of the library's own symbol name, or null when the name is missing or another
  // object answers it. minSize > 0 also asks for a data object of at least that many bytes;
  // size then holds its size.
  void *own(std::string_view name, size_t minSize, size_t *size = nullptr) const {
    const std::string n(name);
    ::dlerror();
    void *p = ::dlsym(handle_, n.c_str());
    if (p == nullptr)
      return nullptr;
    Dl_info info{};
    struct link_map *where = nullptr;
    if (::dladdr1(p, &info, reinterpret_cast<void **>(&where), RTLD_DL_LINKMAP) == 0 || where != map_)
      return nullptr;
    if (minSize == 0)
      return p;
    ElfW(Sym) *sym = nullptr;
    if (::dladdr1(p, &info, reinterpret_cast<void **>(&sym), RTLD_DL_SYMENT) == 0 || sym == nullptr ||
        info.dli_saddr != p || info.dli_sname == nullptr || n != info.dli_sname)
      return nullptr;
    if (ELF64_ST_TYPE(sym->st_info) != STT_OBJECT || sym->st_size < minSize)
      return nullptr;
    if (size != nullptr)
      *size = sym->st_size;
    return p;
  }

private:
  void *handle_;
  struct link_map *map_ = nullptr;
  bool kept_ = false;
};

// The ".so" files of dir, sorted bytewise by name; non-regular entries are passed over.
std::vector<std::string> LibraryNames(const fs::path &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  size_t seen = 0;
  for (; !ec && it != fs::directory_iterator() && seen < kEntryLimit; it.increment(ec), ++seen) {
    const std::string name = it->path().filename().string();
    if (name.size() <= kExtension.size() || !name.ends_with(kExtension))
      continue;
    std::error_code sec;
    if (!fs::is_regular_file(it->path(), sec))
      continue;
    names.push_back(name);
    if (names.size() >= kLibraryLimit)
      break;
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool EndRow(const ModelTableRow &row) {
  return row.kind == nullptr && row.name == nullptr && row.function == nullptr;
}

void LoadOne(const fs::path &dir, const std::string &file, const UdmReport &report) {
  std::error_code ec;
  const fs::path path = fs::canonical(dir / file, ec);
  if (ec)
    return;
  if (!TrustedPath(path, false) || !TrustedPath(path.parent_path(), true) || !TrustedPath(dir, true)) {
    Say(report.error, "The user model library " + file + " was not loaded: other users can change it.");
    return;
  }
  Library lib(path);
  if (!lib.ok()) {
    Say(report.error, "A failure occurred while trying to load: " + file);
    return;
  }
  if (lib.own(kMarker, 0) == nullptr)
    return;
  const bool bound = UdmBindServices([&lib](const char *name) { return lib.own(name, sizeof(void (*)())); });
  if (!bound) {
    Say(report.error, "The include file udm used to compile " + file + " is obsolete or corrupted.");
    return;
  }
  size_t bytes = 0;
  const auto *rows = static_cast<const ModelTableRow *>(lib.own(kTableName, sizeof(ModelTableRow), &bytes));
  if (rows == nullptr) {
    Say(report.error, "ERROR: " + file + " is missing a model table.");
    return;
  }
  if (UdmLoadTable(rows, bytes / sizeof(ModelTableRow), file, report) > 0)
    lib.keep();
}

} // namespace

int32_t UdmLoadTable(const ModelTableRow *rows, size_t count, std::string_view file,
                     const UdmReport &report) {
  int32_t registered = 0;
  size_t k = 0;
  for (; k < count && !EndRow(rows[k]); ++k) {
    const ModelTableRow &row = rows[k];
    std::string kind;
    if (row.kind != nullptr && (!UdmRowText(row.kind, kind) || (kind != "Linear" && kind != "Nonlinear")))
      continue;
    std::string name;
    UdmRowText(row.name, name);
    UdmModel model;
    if (!UdmParseRow(row, file, model, report)) {
      Say(report.error, "ERROR: Unable to load model table data for: " + name);
      continue;
    }
    int32_t status = 0;
    UdmRegister(model, status);
    if (status != 0) {
      Say(report.error, "Failure to register user model " + name + ".");
      continue;
    }
    ++registered;
    if (name.size() > kUdmNameChars)
      Say(report.error, "Warning(" + std::string(file) + "): The model name " + name +
                            " is too long. It has been truncated to 8 characters.");
    Say(report.info, "The user model " + name + " has been registered.");
  }
  if (k == count && count > 0)
    Say(report.error, "ERROR: Unable to load model table data for: " + std::string(file));
  return registered;
}

void UdmLoadDirectory(const char *dir, const UdmReport &report) {
  if (dir == nullptr || *dir == '\0')
    return;
  std::error_code ec;
  const fs::path base(dir);
  if (!fs::is_directory(base, ec))
    return;
  for (const std::string &file : LibraryNames(base))
    LoadOne(base, file, report);
}

} // namespace qjeng
