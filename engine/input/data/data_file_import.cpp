// Data-file classification and the choice of translator before the DATA reader reads a file.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "common/files/private_temp.h"
#include "engine/input/data/data_import.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

// Negative values are failures. PrepareFile turns them into message keys by position, -1 to the
// first and -4 to the fourth, so the numbers must stay in step with its table.
enum ImportStatus : int32_t {
  kUsedAsIs = 0,
  kTranslated = 1,
  kTwoPortFailed = -1,
  kRefused = -2,
  kUnreadable = -3,
  kCitiFailed = -4,
};

// The first character of the line in "!" .. "~", 0 when it has none.
char FirstPrintable(const std::string &line) {
  for (char c : line)
    if (c >= '!' && c <= '~')
      return c;
  return 0;
}

// "~dir\rest" names "rest" in the system's temporary directory.
std::string Resolved(const std::string &name) {
  if (name.empty() || name[0] != '~')
    return name;
  const size_t sep = name.find_first_of("\\/");
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  if (ec || dir.empty())
    dir = "/tmp";
  if (sep == std::string::npos)
    return dir;
  std::string rest = name.substr(sep + 1);
  for (char &c : rest)
    if (c == '\\')
      c = '/';
  return dir + "/" + rest;
}

} // namespace

// On success the caller owns the file at `path` and has to remove it. On failure `path` is left
// empty and the partial file is removed.
bool WriteTranslation(const std::string &text, std::string &path) {
  path.clear();
  common::PrivateTempFile f = common::MakePrivateTempFile("so");
  if (f.fd < 0)
    return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t k = ::write(f.fd, text.data() + done, text.size() - done);
    if (k <= 0)
      break;
    done += static_cast<size_t>(k);
  }
  // Closed on both outcomes, and a failing close counts as a failed write, since a write error may
  // surface only then.
  const bool closed = ::close(f.fd) == 0;
  if (done != text.size() || !closed) {
    std::remove(f.path.c_str());
    return false;
  }
  path = f.path;
  return true;
}

std::string DataNameOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Writer and reader of data files cut the name alike: up to its first ".".
  const size_t dot = base.find('.');
  if (dot != std::string_view::npos)
    base = base.substr(0, dot);
  return std::string(base);
}

// Judges by the first line that has a printable character. For text beginning with a letter, a
// digit or "*" it then reads on for a later "!" line, so the stream may be used up afterwards.
int32_t DataFileKind(std::istream &in) {
  std::string line;
  char c = 0;
  while (c == 0 && std::getline(in, line))
    c = FirstPrintable(line);
  if (c == 0)
    return kFileUnknown;
  const size_t first = line.find_first_not_of(" \t");
  // Has to precede the alphanumeric test, where the leading "C" would pass for an engine file.
  if (line.compare(first, 8, "CITIFILE") == 0)
    return kFileCiti;
  if (!std::isalnum(static_cast<unsigned char>(c)) && c != '*') {
    const std::string twoPort = "!#+-.";
    return twoPort.find(c) != std::string::npos ? kFileTwoPort : kFileUnknown;
  }
  while (std::getline(in, line))
    if (FirstPrintable(line) == '!')
      return kFileMixed;
  return kFileEngine;
}

// `name` is replaced only on success, by the resolved path or by the path of a translation, which
// the caller then has to remove. On failure it keeps its value, `chars` is empty and `length` is
// 0.
void DataFileImport(std::string &name, std::vector<int32_t> &chars, int32_t &length, int32_t &status,
                    std::string_view shown) {
  chars.clear();
  length = 0;
  std::string path = name;
  // For a name of blanks only, the search gives npos, npos + 1 wraps to 0 and the whole string is
  // erased.
  path.erase(path.find_last_not_of(' ') + 1);
  path = Resolved(path);
  std::istringstream in = platform::BoundedInputStream(path);
  if (!in) {
    status = kUnreadable;
    return;
  }
  const int32_t kind = DataFileKind(in);
  std::string output;
  switch (kind) {
  case kFileEngine:
    status = kUsedAsIs;
    break;
  case kFileMixed:
    status = kRefused;
    return;
  case kFileTwoPort:
    status = TwoPortReport(path, output, shown) == 0 ? kTranslated : kTwoPortFailed;
    break;
  case kFileCiti:
    status = CitiReport(path, output, shown) == 0 ? kTranslated : kCitiFailed;
    break;
  default:
    status = kUnreadable;
    return;
  }
  // A translator that fails may still have named an output file; it is removed here because its
  // path is not handed back.
  if (status < 0) {
    std::error_code ec;
    if (!output.empty())
      std::filesystem::remove(output, ec);
    return;
  }
  name = status == kTranslated ? output : path;
  // The cast keeps bytes above 127 as 128 to 255 instead of negative numbers where char is signed.
  for (char c : name)
    chars.push_back(static_cast<unsigned char>(c));
  length = static_cast<int32_t>(name.size());
}

} // namespace qjeng
