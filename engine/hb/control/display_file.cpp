// The display file: its units, its device descriptions and the restart check of a later run.
#include "engine/hb/control/display_file.h"
#include "engine/core/seams/results.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "common/files/file_block.h"
#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/services/beside_files.h"
#include "engine/core/services/run_names.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/udm/udm_registry.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kIntWidth = 6;
constexpr int32_t kRealWidth = 13;
constexpr int32_t kRealDigits = 6;
constexpr int32_t kLogicalTrue = -1;

// The text of the write unit while it is open: it replaces the file when the unit closes.
struct DspText {
  int32_t unit = -1;
  std::string path;
  std::string text;
  bool open() const { return unit >= 0; }
};
DspText gText;

std::string WorkName() { return std::string(common::trimmedRight(common::fileBlk().workName)); }

// Appends one record to the open write unit's text (or writes it to another unit); false when it
// does not fit or the unit refused it. Nothing is reported here.
bool Append(int32_t unit, std::string_view record) {
  if (gText.open() && unit == gText.unit) {
    if (gText.text.size() + record.size() + 1 > kDspMaxBytes)
      return false;
    try {
      gText.text.append(record);
      gText.text.push_back('\n');
    } catch (const std::bad_alloc &) {
      return false;
    }
    return true;
  }
  return common::UnitWriteText(unit, record) == common::kIoStatOk;
}

std::string IntList(std::span<const int32_t> values) {
  std::string line;
  for (int32_t v : values)
    line += DspInt(v);
  return line;
}

// The description records of one device: number, family, states, ports, then the values.
bool WriteDescription(int32_t unit, int32_t device, std::span<const double> values) {
  const int32_t family = FamilyOfDevice(device);
  int32_t nv = 0, np = 0;
  if (HasFamilyRow(family)) {
    const DevFamilyRow &row = devFamilyTable().row(family);
    nv = std::clamp(row.unknowns, 0, kDevSlots);
    np = std::clamp(row.branches, 0, kDevSlots);
  }
  const DevPorts ports = PortsOfDevice(device);
  const std::span<const int32_t> states(ports.volt), portList(ports.curr);
  if (!Append(unit, DspInt(device)) || !Append(unit, DspInt(family)) || !Append(unit, DspInt(nv)) ||
      !Append(unit, IntList(states.first(static_cast<size_t>(nv)))) || !Append(unit, DspInt(np)) ||
      !Append(unit, IntList(portList.first(static_cast<size_t>(np)))) ||
      !Append(unit, DspInt(static_cast<int64_t>(values.size()))))
    return false;
  for (double v : values)
    if (!Append(unit, DspReal(v)))
      return false;
  return true;
}

void DeviceRecordFailed(int32_t device, int32_t &status) {
  common::MsgRptI(mk::kDspDeviceRecord, common::kSevError, common::kModeDeliver, DeviceFullName(device),
                  device);
  status = -1;
}

// An I6 field standing alone on its line.
bool ReadCount(int32_t unit, int32_t &value) {
  std::string line;
  if (common::UnitReadLine(unit, line) != common::kIoStatOk)
    return false;
  std::string_view f = std::string_view(line).substr(0, std::min<size_t>(line.size(), kIntWidth));
  while (!f.empty() && f.front() == ' ')
    f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ')
    f.remove_suffix(1);
  if (!f.empty() && f.front() == '+')
    f.remove_prefix(1);
  const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), value);
  return !f.empty() && ec == std::errc() && end == f.data() + f.size();
}

bool Matches(double present, double stored) {
  return std::abs(present - stored) <= kDspParamTolerance * std::abs(present);
}

bool ValuesMatch(std::span<const double> present, std::span<const double> stored) {
  if (present.size() != stored.size())
    return false;
  for (size_t k = 0; k < present.size(); ++k)
    if (!Matches(present[k], stored[k]))
      return false;
  return true;
}

// The values of user-defined device `device`'s element, widened from single precision; false when
// the element cannot be loaded.
bool UserValues(int32_t device, std::vector<double> &values) {
  int32_t status = 0;
  LoadDeviceElement(device, status);
  if (status != 0)
    return false;
  const ElementParams params = CurrentElementParams();
  values.assign(params.values.begin(), params.values.end());
  return true;
}

} // namespace

std::string DspInt(int64_t value) { return common::fmtI(value, kIntWidth); }
std::string DspReal(double value) {
  // Most values of a display file are the zeros of unused slots: their field is always the same.
  static const std::string kZero = common::fmtE(0.0, kRealWidth, kRealDigits);
  return value == 0.0 ? kZero : common::fmtE(value, kRealWidth, kRealDigits);
}

namespace {

// One field as the record writers make it: an integer right-aligned in its six places, or a real
// in thirteen (" 0.100000E-13", "-0.100000+301" above two exponent digits, or "NaN", "Inf", "-Inf"
// right-aligned); a value too wide for its field fills it with asterisks.
bool DigitsOnly(std::string_view t) {
  return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view Unpadded(std::string_view f) {
  return f.substr(std::min(f.find_first_not_of(' '), f.size()));
}

bool Stars(std::string_view f) { return f.find_first_not_of('*') == std::string_view::npos; }

bool DspIntField(std::string_view f) {
  if (Stars(f))
    return true;
  std::string_view t = Unpadded(f);
  if (t.starts_with('-'))
    t.remove_prefix(1);
  return DigitsOnly(t);
}

bool DspRealField(std::string_view r) {
  if (Stars(r))
    return true;
  const std::string_view t = Unpadded(r);
  if (t == "NaN" || t == "Inf" || t == "-Inf")
    return true;
  if ((r[0] != ' ' && r[0] != '-') || r.substr(1, 2) != "0." || !DigitsOnly(r.substr(3, kRealDigits)))
    return false;
  const std::string_view exponent = r.substr(9);
  if (exponent[0] == 'E')
    return (exponent[1] == '+' || exponent[1] == '-') && DigitsOnly(exponent.substr(2));
  return (exponent[0] == '+' || exponent[0] == '-') && DigitsOnly(exponent.substr(1));
}

// A line of whole fields of one width, each of the form `field` takes.
bool FieldsOf(std::string_view line, int32_t width, bool (*field)(std::string_view)) {
  const auto w = static_cast<size_t>(width);
  if (line.size() % w != 0)
    return false;
  for (size_t at = 0; at < line.size(); at += w)
    if (!field(line.substr(at, w)))
      return false;
  return true;
}

// One record of a display file: integers in six places each (a list of states or ports, empty
// when the list is), or reals in thirteen each.
bool DspRecord(std::string_view line) {
  return FieldsOf(line, kIntWidth, DspIntField) || FieldsOf(line, kRealWidth, DspRealField);
}

} // namespace

bool DspIsOurs(std::string_view head, bool whole) {
  const std::string_view first = FirstLine(head);
  int32_t count = -1;
  const std::string_view number = first.substr(std::min(first.find_first_not_of(' '), first.size()));
  if (first.size() != static_cast<size_t>(kIntWidth) ||
      std::from_chars(number.data(), number.data() + number.size(), count).ptr !=
          number.data() + number.size() ||
      count < 0 || count > kDspMaxDevices)
    return false;
  for (size_t at = first.size() + 1; at < head.size();) {
    const size_t end = head.find('\n', at);
    if (end == std::string_view::npos)
      return !whole; // a line cut by the head's end counts; a last line without its end does not
    if (!DspRecord(head.substr(at, end - at)))
      return false;
    at = end + 1;
  }
  return true;
}

namespace {

constexpr std::string_view kWhat = "display file";

} // namespace

std::string DspPath() {
  common::SetWrkExt(kDspSuffix);
  return BesideCircuit(common::trimmedRight(common::fileBlk().workName));
}

void DspOpen(int32_t unit, DspMode mode, int32_t &status) {
  status = 0;
  const std::string path = DspPath();
  if (mode == DspMode::kUnknown) {
    if (path.empty() || gText.open()) {
      common::RptIOErr(unit, path.empty() ? common::kIoStatOpen : common::kIoStatAlreadyOpen);
      status = -1;
      return;
    }
    gText = DspText{unit, path, {}};
    return;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
    common::RptIOErr(unit, common::kIoStatNotFound);
    status = -1;
    return;
  }
  common::UnitOpenSpec spec;
  spec.status = common::UnitStatus::Old;
  spec.noFollow = true;
  const int32_t io = common::UnitOpen(unit, path, spec);
  if (io != common::kIoStatOk) {
    common::RptIOErr(unit, io);
    status = -1;
  }
}

void DspClose(int32_t unit, common::UnitDisposition disposition, int32_t &status) {
  status = 0;
  if (!gText.open() || unit != gText.unit) {
    const int32_t io = common::UnitClose(unit, disposition);
    if (io != common::kIoStatOk) {
      common::RptIOErr(unit, io);
      status = -1;
    }
    return;
  }
  DspText text = std::move(gText);
  gText = DspText{};
  // Only a display file of ours is replaced or removed; the run goes on without one otherwise.
  if (disposition == common::UnitDisposition::Keep) {
    if (!MayWriteBeside(text.path, kWhat, DspIsOurs, kDspHeadBytes, common::kSevWarning))
      return;
    std::string reason;
    if (!platform::ReplaceCacheFileAtomically(text.path, text.text, &reason)) {
      common::msg_report_key_plain(common::kSevError, mk::kFileWriteFailedWhy, text.path, reason);
      status = -1;
    }
    return;
  }
  if (StandingAt(text.path, DspIsOurs, kDspHeadBytes) != BesideStanding::kOurs)
    return;
  std::error_code ec;
  std::filesystem::remove(text.path, ec);
  if (ec) {
    common::msg_report_key_plain(common::kSevError, mk::kFileWriteFailedWhy, text.path, ec.message());
    status = -1;
  }
}

void DspDiscard(int32_t unit) {
  if (gText.open() && unit == gText.unit)
    gText = DspText{};
}

bool DspExists() {
  const std::string path = DspPath();
  return !path.empty() && StandingAt(path, DspIsOurs, kDspHeadBytes) == BesideStanding::kOurs;
}

void DspWriteRecord(int32_t unit, std::string_view record, int32_t &status) {
  status = 0;
  if (Append(unit, record))
    return;
  common::MsgRptI(mk::kDspWriteFailed, common::kSevWarning, common::kModeDeliver, WorkName());
  status = -1;
}

void DspWriteDevice(int32_t unit, int32_t device, std::span<const double> values, int32_t &status) {
  status = 0;
  if (!WriteDescription(unit, device, values))
    DeviceRecordFailed(device, status);
}

void DspWriteUserDevice(int32_t unit, int32_t device, int32_t &status) {
  status = 0;
  std::vector<double> values;
  if (!UserValues(device, values) || !WriteDescription(unit, device, values))
    DeviceRecordFailed(device, status);
}

void DspWriteHeader(int32_t unit, int32_t &status) {
  status = 0;
  const int32_t n = std::max(nlDevTab().count, 0);
  if (!Append(unit, DspInt(n))) {
    common::MsgRptI(mk::kDspWriteFailed, common::kSevWarning, common::kModeDeliver, WorkName());
    status = -1;
    return;
  }
  for (int32_t d = 1; d <= n && status == 0; ++d) {
    if (FamilyOfDevice(d) >= kFirstUserFamily) {
      DspWriteUserDevice(unit, d, status);
      continue;
    }
    const DevParamRec *rec = DeviceRecord(d);
    if (rec == nullptr)
      DeviceRecordFailed(d, status);
    else
      DspWriteDevice(unit, d, rec->values, status);
  }
}

void DspCheckOld(int32_t unit, DspMarks &marks, int32_t &count, int32_t &status) {
  status = 0;
  marks.fill(0);
  count = 0;
  const bool modelsRegistered = GetUdmLoaded() != 0;
  if (modelsRegistered)
    SetUdmLoaded(0);
  int32_t stored = 0;
  if (!ReadCount(unit, stored) || stored < 0 || stored > kDspMaxDevices)
    return;
  const int32_t n = std::max(nlDevTab().count, 0);
  std::array<int32_t, kDspMaxList> states{}, ports{};
  std::array<double, kDspMaxValues> values{};
  for (int32_t i = 1; i <= stored; ++i) {
    int32_t device = 0, family = 0, nv = 0, np = 0, m = 0, st = 0;
    resultsSeam().readNameGroup(unit, device, family, nv, states, np, ports, m, values, st);
    if (st != 0) {
      marks.fill(0);
      return;
    }
    if (device != i || i > n || family != FamilyOfDevice(i))
      continue;
    const std::span<const double> read(values.data(), static_cast<size_t>(m));
    bool valid = false;
    if (family >= kFirstUserFamily) {
      std::vector<double> present;
      valid = !modelsRegistered && UserValues(i, present) && ValuesMatch(present, read);
    } else if (const DevParamRec *rec = DeviceRecord(i); rec != nullptr && m == kDevParamWords) {
      valid = ValuesMatch(rec->values, read);
    }
    marks[static_cast<size_t>(i - 1)] = valid ? kLogicalTrue : 0;
  }
  count = stored;
}

bool DspAllValid(const DspMarks &marks, int32_t count, int32_t devices) {
  const int32_t m = std::max(count, devices);
  if (m > kDspMaxDevices)
    return false;
  for (int32_t k = 1; k <= m; ++k)
    if (marks[static_cast<size_t>(k - 1)] != kLogicalTrue)
      return false;
  return true;
}

} // namespace qjeng
