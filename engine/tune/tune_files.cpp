// Whole-text file operations on the line buffer, shared by the line editor's versions and the
// console tuning tools' backups.
#include "engine/tune/tune_files.h"

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"

namespace qjeng {

namespace {

constexpr int32_t kFileUnit = common::CnstBlk::kCircuitUnit;

// A name that is there in any form, a dangling link included: a new file must not replace it.
bool nameTaken(std::string_view name) {
  std::error_code ec;
  return std::filesystem::symlink_status(std::filesystem::path(name), ec).type() !=
         std::filesystem::file_type::not_found;
}

bool isRegularFile(std::string_view name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(name), ec);
}

} // namespace

int32_t SaveBufNew(std::string_view name) {
  common::BufGo(1);
  if (name.empty() || nameTaken(name))
    return 1;
  const common::UnitOpenSpec fresh{common::UnitStatus::New, common::UnitForm::Formatted,
                                   common::UnitAccess::Sequential, 0, true};
  if (common::UnitOpen(kFileUnit, name, fresh) != common::kIoStatOk)
    return 2;
  std::array<char, common::kBufLineMax> text{};
  bool ok = true;
  for (;;) {
    int32_t length = 0;
    common::BufGet(text, length);
    if (length < 0)
      break;
    if (common::UnitWriteText(kFileUnit, std::string_view(text.data(), static_cast<size_t>(length))) !=
        common::kIoStatOk) {
      ok = false;
      break;
    }
  }
  common::BufGo(1);
  // A version that was not written whole is no version: it goes again.
  const int32_t closed =
      common::UnitClose(kFileUnit, ok ? common::UnitDisposition::Keep : common::UnitDisposition::Delete);
  if (!ok || closed != common::kIoStatOk) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(name), ec);
    return 3;
  }
  return 0;
}

int32_t LoadBufFile(std::string_view name) {
  common::BufGo(1);
  if (!isRegularFile(name))
    return 1;
  const common::UnitOpenSpec old{common::UnitStatus::Old, common::UnitForm::Formatted,
                                 common::UnitAccess::Sequential, 0, false};
  if (common::UnitOpen(kFileUnit, name, old) != common::kIoStatOk)
    return 1;
  // The whole file first: the buffer is replaced only by a text that was read to its end.
  std::vector<std::string> lines;
  size_t bytes = 0;
  std::string line;
  bool ok = true;
  for (;;) {
    const int32_t status = common::UnitReadLine(kFileUnit, line);
    if (status == common::kIoStatEnd)
      break;
    bytes += line.size() + 2;
    if (status != common::kIoStatOk || bytes > static_cast<size_t>(common::kLineBufferSize)) {
      ok = false;
      break;
    }
    lines.push_back(line);
  }
  const int32_t closed = common::UnitClose(kFileUnit);
  if (!ok)
    return 1;
  common::BufClr();
  for (const std::string &l : lines)
    common::BufPut(l);
  common::BufGo(1);
  return closed == common::kIoStatOk ? 0 : 2;
}

int32_t DeleteFile(std::string_view name) {
  if (!isRegularFile(name))
    return 1;
  const common::UnitOpenSpec old{common::UnitStatus::Old, common::UnitForm::Formatted,
                                 common::UnitAccess::Sequential, 0, true};
  if (common::UnitOpen(kFileUnit, name, old) != common::kIoStatOk)
    return 2;
  if (common::UnitClose(kFileUnit, common::UnitDisposition::Delete) != common::kIoStatOk || nameTaken(name))
    return 3;
  common::BufGo(1);
  return 0;
}

} // namespace qjeng
