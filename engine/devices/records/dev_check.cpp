// The device check's report, its shared tests and the port labels.
#include "engine/devices/records/dev_check.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr std::string_view kTj = "TJ";
constexpr std::string_view kTnom = "TNOM";

constexpr size_t kDeviceNodes = 5;

} // namespace

int32_t DeviceLine(int32_t device) {
  int32_t key = 0;
  std::array<int32_t, kDeviceNodes> nodes{};
  // The store keeps the word that points at the element's record; the reader marked the lines
  // with the record's own position.
  const int32_t position = CircuitIntWord(nlckt_device_get(device, key, nodes));
  return LineOfRecord(position);
}

// Searches from the most exact place to the least: the parameter on the element's own line, a
// matching field of the device's card, the model reference, then the line itself. Without a line
// the place stays empty and report() sends its message without one.
ReaderPlace DeviceParamPlace(int32_t device, std::string_view name) {
  const int32_t line = DeviceLine(device);
  if (line <= 0)
    return {};
  // A check's name may give the parameter's two spellings ("VA/VAF").
  std::vector<std::string_view> names;
  // "VA/VAF" gives "VA" from 0 to 2 and then "VAF" from 3 to 6; the next start, 7, ends the loop.
  // The pieces are views into name and live no longer than it does.
  for (size_t from = 0; from <= name.size();) {
    const size_t slash = std::min(name.find('/', from), name.size());
    names.push_back(name.substr(from, slash - from));
    from = slash + 1;
  }
  for (std::string_view n : names)
    if (ReaderPlace p = PlaceOfParameter(line, n); p.line > 0)
      return p;
  int32_t key = 0;
  std::array<int32_t, kDeviceNodes> nodes{};
  nlckt_device_get(device, key, nodes);
  for (const CktReader::CardField &f : cktReader().cardFields)
    for (std::string_view n : names)
      if (f.row == key && common::KeyEq(f.name, n) == common::kTrue)
        return f.place;
  // A default, or a card of a library: the element's model reference, else its line.
  if (ReaderPlace p = PlaceOfParameter(line, "mod"); p.line > 0)
    return p;
  return PlaceOfLine(line);
}

// A check that returns before close() still gives up its hold on the messages here.
DevCheck::~DevCheck() { release(); }

// Only the first call takes the hold. The earlier mode is kept so that release() can restore it.
void DevCheck::open() {
  if (holding_)
    return;
  heldBefore_ = common::msg_hold_mode();
  common::SetMsgHold(1);
  holding_ = true;
}

void DevCheck::report(int32_t key, std::span<const common::MessageArg> args, std::string_view name) {
  open();
  const ReaderPlace place = DeviceParamPlace(device_, name);
  if (place.line > 0)
    ReportAtPlaceHeld(place, key, args);
  else
    common::msg_report_key_list({}, common::kSevError, key, args);
  failed_ = true;
  // A stop outranks a failed check, so it is never overwritten with -1.
  if (status_ != common::kStopStatus)
    status_ = -1;
}

void DevCheck::release() {
  if (!holding_)
    return;
  holding_ = false;
  common::SetMsgHold(heldBefore_ ? 1 : 0);
  // If messages were already held when this check began, they stay held for that outer holder to
  // flush.
  if (!heldBefore_)
    common::FlushHeldMsgs();
}

void DevCheck::fail(int32_t key, std::string_view name, double bound) {
  std::vector<common::MessageArg> args{common::MessageArg::Text(name)};
  // kAbsentDouble means that the message takes no bound.
  if (bound != common::kAbsentDouble)
    args.push_back(common::MessageArg::Double(bound));
  report(key, args, name);
}

void DevCheck::positive(int32_t slot, std::string_view name) {
  // Written as a negated comparison so that NaN fails too. nonNegative() below lets NaN through;
  // finite() is the test that reports it.
  if (!(rec_.slot(slot) > 0.0))
    fail(common::msgkey::kDevParPositive, name);
}

void DevCheck::nonNegative(int32_t slot, std::string_view name) {
  if (rec_.slot(slot) < 0.0)
    fail(common::msgkey::kDevParNonNegative, name);
}

void DevCheck::curveCount(int32_t slot) {
  constexpr double kMaxCurves = 100.0, kCurvesBound = 101.0;
  nonNegative(slot, "NPLT");
  // A count of 100 passes and 100.5 is reported; the message names 101 as the bound.
  if (rec_.slot(slot) > kMaxCurves)
    fail(common::msgkey::kDevParAbove, "NPLT", kCurvesBound);
}

void DevCheck::gridWords(int32_t vdmn, int32_t vdmx, int32_t vgmn, int32_t vgmx, int32_t nplt) {
  // Reversed drain limits are swapped silently in the record, so 5 and 0 become 0 and 5, while
  // reversed gate limits are an error. An unset VGMN is exempt from that comparison.
  if (rec_.slot(vdmn) > rec_.slot(vdmx))
    std::swap(rec_.slot(vdmn), rec_.slot(vdmx));
  if (!IsUnsetExact(rec_.slot(vgmn)) && rec_.slot(vgmn) > rec_.slot(vgmx))
    order("VGMX", "VGMN");
  curveCount(nplt);
}

void DevCheck::order(std::string_view first, std::string_view second, int32_t key) {
  const common::MessageArg args[] = {common::MessageArg::Text(first), common::MessageArg::Text(second)};
  // The message is placed at the second parameter.
  report(key, args, second);
}

void DevCheck::finite(std::span<const ParamSlot> slots) {
  for (const ParamSlot &p : slots)
    if (DevParamRec::HasSlot(p.slot) && !std::isfinite(rec_.slot(p.slot)))
      fail(mk::kDevParNotFinite, p.name);
}

void DevCheck::temperatures(int32_t tjSlot, int32_t tnomSlot) {
  // The default is filled in before the tests, so a TNOM of 0 inherits a bad TJ: with TJ = -5 both
  // are reported.
  if (rec_.slot(tnomSlot) == 0.0)
    rec_.slot(tnomSlot) = rec_.slot(tjSlot);
  if (!(rec_.slot(tjSlot) > 0.0))
    fail(mk::kDevTempPositive, kTj);
  if (!(rec_.slot(tnomSlot) > 0.0))
    fail(mk::kDevTempPositive, kTnom);
}

// Repeats the tests under another message and fills in no default, so a TNOM of 0 fails here.
void DevCheck::temperaturesLast(int32_t tjSlot, int32_t tnomSlot) {
  if (!(rec_.slot(tjSlot) > 0.0))
    fail(mk::kDevTempRepeat, kTj);
  if (!(rec_.slot(tnomSlot) > 0.0))
    fail(mk::kDevTempRepeat, kTnom);
}

void DevCheck::close(std::string_view kindWord, std::string_view label) {
  if (!failed_)
    return;
  // Trailing blanks are cut from the label; one that is empty or all blanks becomes a single
  // blank.
  const size_t end = label.find_last_not_of(' ');
  const common::MessageArg args[] = {common::MessageArg::Text(kindWord),
                                     common::MessageArg::Text(end == std::string_view::npos
                                                                  ? std::string_view(" ")
                                                                  : label.substr(0, end + 1))};
  // The closing message stands at the element's line.
  ReaderPlace at;
  at.line = DeviceLine(device_);
  open();
  ReportAtPlaceHeld(at, mk::kDevCheckFailed, args);
  if (status_ != common::kStopStatus)
    status_ = -1;
  release();
}

int32_t DevCurrentPort(int32_t device, int32_t j) {
  if (j < 1 || j > 3)
    return 0;
  const int32_t assigned = PortsOfDevice(device).curr[static_cast<size_t>(j - 1)];
  if (assigned != 0)
    return assigned;
  const int32_t f = FamilyOfDevice(device);
  if (!HasFamilyRow(f) || j > devFamilyTable().row(f).ports)
    return 0;
  // With no assigned port, ports are counted through the devices in order: after devices with 1
  // and 2 ports, port 1 of the third device is 1 + 2 + 1 = 4. A result of 0 means no port, and
  // LabelPorts and PortLabel skip it.
  int32_t before = 0;
  for (int32_t d = 1; d < device; ++d) {
    const int32_t g = FamilyOfDevice(d);
    before += HasFamilyRow(g) ? devFamilyTable().row(g).ports : 0;
  }
  return before + j;
}

void LabelPorts(int32_t device, int32_t count, std::string_view word) {
  auto &names = portNames();
  for (int32_t j = 1; j <= count; ++j) {
    const int32_t p = DevCurrentPort(device, j);
    if (p >= 1 && p <= static_cast<int32_t>(names.size()))
      ElmParName(names[static_cast<size_t>(p - 1)], device, 0, word);
  }
}

std::string PortLabel(int32_t device, int32_t j) {
  const auto &names = portNames();
  const int32_t p = DevCurrentPort(device, j);
  if (p < 1 || p > static_cast<int32_t>(names.size()))
    return {};
  std::string label(names[static_cast<size_t>(p - 1)].data(), names[static_cast<size_t>(p - 1)].size());
  // The length 2 is given so that the set includes the NUL, where a plain literal would end. For a
  // label of padding only, npos + 1 wraps to 0 and the whole string is erased.
  label.erase(label.find_last_not_of(std::string_view(" \0", 2)) + 1);
  return label;
}

// A null result tells the check to end at once with status already set: the stop status is passed
// on and any other failure becomes -1.
DevParamRec *ReadRecordForCheck(int32_t device, std::span<double> tabData, DevRecordReader read,
                                int32_t &status) {
  status = 0;
  DevParamRec *rec = DeviceRecord(device);
  if (rec == nullptr) {
    status = -1;
    return nullptr;
  }
  read(device, tabData, *rec, status);
  if (status != 0) {
    if (status != common::kStopStatus)
      status = -1;
    return nullptr;
  }
  return rec;
}

} // namespace qjeng
