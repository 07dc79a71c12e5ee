// Splitting and checking of circuit-file paths.
#include "engine/core/services/run_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/text/text.h"

namespace qjeng {

std::string FsDirectory(const std::string &directory) {
  std::string d = directory;
  std::replace(d.begin(), d.end(), '\\', '/');
  return d;
}

bool IsAbsolutePath(std::string_view path) {
  if (path.empty())
    return false;
  if (path.front() == '/' || path.front() == '\\')
    return true;
  // The size test keeps the index in range: "C" alone is relative, while "C:" already counts as
  // absolute.
  return path.size() > 1 && path[1] == ':';
}

std::string BesideCircuit(std::string_view name) {
  if (IsAbsolutePath(name))
    return std::string(name);
  const std::string dir = FsDirectory(std::string(common::trimmedRight(common::fileBlk().directory)));
  // Plain concatenation works only because the directory keeps its trailing separator: "C:\runs\"
  // and "a.ckt" give "C:/runs/a.ckt".
  return IsAbsolutePath(dir) ? dir + std::string(name) : std::string(name);
}

PathCheck DeriveRunNames(const char *path, RunNames &names) {
  // Clears results of an earlier call, since the early returns below leave the remaining fields
  // unset.
  names = RunNames{};
  if (path == nullptr)
    return PathCheck::NotFound;
  names.path = path;
  if (names.path.size() > kMaxCircuitPath)
    return PathCheck::TooLong;
  const size_t sep = names.path.find_last_of("/\\");
  // For "runs/a.ckt" the separator is at 4, so the file starts at 5 and the directory is "runs/";
  // with no separator the whole path is the file.
  const size_t fileStart = sep == std::string::npos ? 0 : sep + 1;
  names.directory = names.path.substr(0, fileStart);
  names.file = names.path.substr(fileStart);
  if (names.file.empty())
    return PathCheck::NotFound;
  const size_t dot = names.file.find_last_of('.');
  // Only the last extension is replaced: "a.b.ckt" gives "a.b.aud". A leading dot starts no
  // extension, so ".ckt" gives ".ckt.aud".
  names.audit = (dot == std::string::npos || dot == 0 ? names.file : names.file.substr(0, dot)) + ".aud";

  std::error_code ec;
  const std::string dir = FsDirectory(names.directory);
  // The error-code overload does not throw on a file-system error; it returns false, which ends as
  // NotFound.
  if (!dir.empty() && !std::filesystem::is_directory(dir, ec))
    return PathCheck::NotFound;
  // Existence is tested on the file as it will be opened: inside its directory.
  const std::filesystem::path full = std::filesystem::path(dir.empty() ? "." : dir) / names.file;
  if (!std::filesystem::is_regular_file(full, ec))
    return PathCheck::NotFound;
  return PathCheck::Ok;
}

bool DeriveAndCheckRunNames(const char *path, RunNames &names) {
  const PathCheck check = DeriveRunNames(path, names);
  if (check == PathCheck::Ok)
    return true;
  // Building a std::string from a null pointer is undefined, so the message gets a placeholder.
  const std::string shown = path == nullptr ? std::string("(null)") : std::string(path);
  const int32_t key =
      check == PathCheck::TooLong ? common::msgkey::kPathTooLong : common::msgkey::kCircuitNotFound;
  common::msg_report_key_plain(common::kSevError, key, shown);
  return false;
}

} // namespace qjeng
