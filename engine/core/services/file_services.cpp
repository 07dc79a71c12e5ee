// Data-file search, the binary-data and sequential openers and the print unit.
#include "engine/core/services/file_services.h"
#include "engine/core/services/run_names.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/files/file_block.h"
#include "common/files/private_temp.h"
#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/settings/settings.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"

namespace qjeng {

namespace {

constexpr int32_t kBinaryRecordBytes = 80;
constexpr size_t kSettingText = 260;

bool FileExists(const std::string &path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

// Stores the candidate when it exists and fits the text.
bool TakeIfExists(const std::string &candidate, std::span<char> name) {
  if (candidate.size() > name.size() || !FileExists(candidate))
    return false;
  common::putPadded(candidate, name);
  return true;
}

} // namespace

// Paths of this platform use "/"; a "\" written in a circuit file is read as one.
int32_t PathSepChr() { return '/'; }

void FndDatFil(std::span<char> name, bool &found) {
  found = false;
  std::string n(common::trimmedRight(std::string_view(name.data(), name.size())));
  const size_t first = n.find_first_not_of(' ');
  if (first == std::string::npos)
    return;
  n.erase(0, first);
  if (PathSepChr() == '/')
    std::replace(n.begin(), n.end(), '\\', '/');

  // A name with a directory part is taken when it exists, a relative one beside the circuit.
  if (n.find_first_of(":/\\") != std::string::npos && FileExists(BesideCircuit(n))) {
    found = TakeIfExists(BesideCircuit(n), name);
    return;
  }
  // The first path component may name a settings key that holds a directory.
  const size_t p = std::min(n.find_first_of("/\\"), n.size());
  std::array<char, kSettingText> value{};
  common::GetEnvSet(n.substr(0, p), value);
  std::string dir(common::trimmedRight(std::string_view(value.data(), value.size())));
  if (const size_t d = dir.find_first_not_of(' '); d != std::string::npos) {
    if (TakeIfExists(dir.substr(d) + n.substr(p), name)) {
      found = true;
      return;
    }
  }
  // Last, the base name in the run's directory.
  const size_t q = n.find_last_of(":/\\");
  const std::string base = q == std::string::npos ? n : n.substr(q + 1);
  found = TakeIfExists(BesideCircuit(base), name);
}

void OpnBinDat(std::string_view name, int32_t &result) {
  const std::string file(common::trimmedRight(name));
  switch (common::file_text_kind(file)) {
  case 0:
    result = -1;
    return;
  case 1:
    result = 1;
    return;
  default:
    break;
  }
  const DataItem &item = dataItem();
  const std::string itemName(
      common::trimmedRight(std::string_view(item.fileName.data(), item.fileName.size())));
  common::UnitClose(common::CnstBlk::kBinaryDataUnit);
  result = common::UnitOpen(common::CnstBlk::kBinaryDataUnit, itemName,
                            {common::UnitStatus::Old, common::UnitForm::Unformatted,
                             common::UnitAccess::Direct, kBinaryRecordBytes});
}

std::string prt_file_name(bool &privateFile) {
  const char *env = std::getenv("QB_PRT");
  std::string v = env != nullptr && *env != '\0' ? env : "| lp";
  v.erase(0, std::min(v.find_first_not_of(" \t"), v.size()));
  privateFile = !v.empty() && v.front() == '|';
  if (!privateFile)
    return v;
  const std::string &dir = common::PrivateTempDir();
  return dir.empty() ? std::string() : dir + "/prt_" + std::to_string(::getpid());
}

void ReopenUnit(bool &ok) {
  ok = false;
  common::CnstBlk &c = common::cnstblk();
  bool privateFile = false;
  const std::string target = prt_file_name(privateFile);
  if (common::trimmedRight(target).empty()) {
    c.printFlag = 0;
    return;
  }
  if (common::UnitIsOpen(common::CnstBlk::kPrintUnit))
    return;
  // The private file is ours to create; a file the user named must exist.
  const common::UnitOpenSpec spec{privateFile ? common::UnitStatus::Unknown : common::UnitStatus::Old,
                                  common::UnitForm::Formatted, common::UnitAccess::Sequential, 0,
                                  privateFile};
  if (common::UnitOpen(common::CnstBlk::kPrintUnit, target, spec) != common::kIoStatOk) {
    c.printFlag = 0;
    common::MsgRptI(common::msgkey::kPrintOpenFailed, common::kSevError, common::kModeDeliver,
                    common::kAbsentText, common::CnstBlk::kPrintUnit);
    return;
  }
  c.printFlag = -1;
  ok = true;
}

void ClsPrtUnit() {
  if (common::UnitIsOpen(common::CnstBlk::kPrintUnit) &&
      common::UnitClose(common::CnstBlk::kPrintUnit) != common::kIoStatOk)
    common::MsgRptI(common::msgkey::kPrintCloseFailed, common::kSevError, common::kModeDeliver);
  common::cnstblk().printFlag = 0;
}

int32_t DataSkipStub() { return 0; }

} // namespace qjeng
