// The DC operating-point annotation.
#include "engine/datamgr/devtables/dc_annotate.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/seams/results.h"
#include "engine/core/services/callbacks.h"
#include "engine/datamgr/catalog/unit_kind.h"
#include "engine/datamgr/devtables/device_tables.h"
#include "engine/datamgr/devtables/eng_prefix.h"
#include "engine/datamgr/dm_report.h"
#include "engine/hb/control/dc_annot.h"

namespace qjeng {

namespace dm {
namespace {

namespace mk = common::msgkey;

// Builds the name and value texts of the port voltages and currents of devices and hands them to
// the host as four parallel lists. DcOpAnnotate is called repeatedly and keeps its state in one
// static pass: the sizing calls add up counts and bytes, a creating call allocates the lists from
// those sums, and the filling calls append the texts until the last one hands the lists over and
// resets the pass. Sizing and filling build their names with the same helpers, which keeps the
// sums valid. DcOpResultInit prepares the device tables and adds the names and rows of user
// models; sizing and filling need those tables ready.
constexpr std::string_view kModule = "QJDATA";
constexpr int32_t kMaxPorts = 4;

struct ListFree {
  // The lists come from newStringList, so they are released by its counterpart instead of delete.
  void operator()(StringList *list) const { dm::freeStringList(list); }
};
using OwnedList = std::unique_ptr<StringList, ListFree>;

// The pass under way: what the sizing sweep counted and the lists the creation made.
struct DcAnnotPass {
  // Grows with each sized item and is set back when the lists are handed over.
  DcAnnotSizing sizing;
  // Indexed like sizing.lists and the texts of PortTexts: one list for each of the four kinds of
  // text.
  std::array<OwnedList, 4> lists;
  bool made() const {
    return std::all_of(lists.begin(), lists.end(), [](const OwnedList &l) { return !!l; });
  }
};
DcAnnotPass &dcAnnotPass() {
  // Static, because sizing, creation and filling arrive as separate calls.
  static DcAnnotPass pass;
  return pass;
}

void Refuse(int32_t line, int32_t key, std::string_view what, int32_t value, int32_t &status) {
  // The message for a family takes just the number; the others also name what was refused.
  if (key == mk::kDevFamilyOutside)
    DmReport(kModule, line, common::kSevError, key, value);
  else
    DmReport(kModule, line, common::kSevError, key, what, value);
  status = -1;
}

// Whether the item can be read: a known family, a port count within the arrays and a name length
// within the name.
bool Readable(const DcOpItem &item, int32_t &status) {
  if (item.family < 0 || item.family >= kFamilySlots) {
    Refuse(__LINE__, mk::kDevFamilyOutside, {}, item.family, status);
    return false;
  }
  // Clamped so that a negative count does not turn into a huge unsigned one; the test below still
  // refuses it by its own value.
  const auto ports = static_cast<size_t>(std::max(item.portCount, 0));
  if (item.portCount < 0 || item.portCount > kMaxPorts || ports > item.voltages.size() ||
      ports > item.currents.size()) {
    Refuse(__LINE__, mk::kDcAnnotRefused, "port count", item.portCount, status);
    return false;
  }
  const auto length = static_cast<size_t>(std::max(item.nameLength, 0));
  if (item.nameLength < 0 || item.nameLength > kDcNameMax || length > item.name.size()) {
    Refuse(__LINE__, mk::kDcAnnotRefused, "name length", item.nameLength, status);
    return false;
  }
  return true;
}

std::string NameText(const DcOpItem &item) {
  std::string text;
  // Stops at a zero even before nameLength. Each integer holds one character, of which the low
  // byte is kept.
  for (int32_t i = 0; i < item.nameLength && item.name[static_cast<size_t>(i)] != 0; ++i)
    text.push_back(static_cast<char>(item.name[static_cast<size_t>(i)] & 0xFF));
  return text;
}

// The name of quantity `port` (1-based): the family's suffix, or the port number without a row.
std::string QuantityName(char prefix, const QuantityRow *row, QuantityGroup group, int32_t port,
                         const std::string &device) {
  // Ports count from 1 and the row's entries from 0. Without a row, port 2 of a device "m1" is
  // named "Vp2(m1)".
  const std::string which =
      row != nullptr ? row->groups[group][static_cast<size_t>(port - 1)].suffix : "p" + std::to_string(port);
  return prefix + which + "(" + device + ")";
}

std::string ValueText(double value, UnitKind kind, char unit) {
  const std::string prefix(engPrefix(kind, value));
  char text[64];
  // Pads the number to at least ten characters with six significant digits; snprintf keeps the
  // text within the buffer.
  std::snprintf(text, sizeof text, "%10.6g %s%c", value, prefix.c_str(), unit);
  return text;
}

// The four texts of quantity `port` in list order.
std::array<std::string, 4> PortTexts(const DcOpItem &item, const QuantityRow *row, const std::string &device,
                                     int32_t port) {
  const auto k = static_cast<size_t>(port - 1);
  // This order must match the kDc list indices: Size picks the texts by them and Fill uses the
  // plain position as the list number.
  return {QuantityName('V', row, kGroupDcVoltages, port, device), ValueText(item.voltages[k], kUnitVolt, 'V'),
          QuantityName('I', row, kGroupDcCurrents, port, device),
          ValueText(item.currents[k], kUnitAmpere, 'A')};
}

void Count(DcListSize &size, int32_t bytes) {
  ++size.count;
  size.bytes += bytes;
  size.longest = std::max(size.longest, bytes);
}

void Size(const DcOpItem &item, DcAnnotSizing &sizing) {
  const QuantityRow *row = quantityRowOf(item.family);
  const std::string device = NameText(item);
  for (int32_t port = 1; port <= item.portCount; ++port) {
    const std::array<std::string, 4> texts = PortTexts(item, row, device, port);
    // One more byte for the terminating zero.
    Count(sizing.lists[kDcVoltageNames], static_cast<int32_t>(texts[kDcVoltageNames].size()) + 1);
    // Values reserve a fixed size instead of their real length; Fits compares the real texts with
    // the pool before filling.
    Count(sizing.lists[kDcVoltageValues], kDcValueBytes);
    Count(sizing.lists[kDcCurrentNames], static_cast<int32_t>(texts[kDcCurrentNames].size()) + 1);
    Count(sizing.lists[kDcCurrentValues], kDcValueBytes);
  }
}

// Whether the list has room for all the texts.
bool Fits(const StringList &list, const std::vector<std::string> &texts) {
  // Starts from the bytes already used, the distance from the first slot's text to the end of the
  // pool so far.
  size_t bytes = static_cast<size_t>(list.poolEnd - list.slots[0]);
  for (const std::string &t : texts)
    bytes += t.size() + 1;
  return list.count + static_cast<int64_t>(texts.size()) <= list.slotLimit &&
         bytes <= static_cast<size_t>(list.poolSize);
}

void Create(DcAnnotPass &pass, int32_t &status) {
  for (size_t k = 0; k < pass.lists.size(); ++k) {
    const DcListSize &size = pass.sizing.lists[k];
    pass.lists[k].reset(newStringList(size.count, size.bytes));
    // If one list cannot be made, all four are dropped, so made() stays false and later fill calls
    // are refused.
    if (!pass.lists[k]) {
      for (OwnedList &list : pass.lists)
        list.reset();
      status = -1;
      return;
    }
  }
}

void Fill(const DcOpItem &item, DcAnnotPass &pass, int32_t &status) {
  const QuantityRow *row = quantityRowOf(item.family);
  const std::string device = NameText(item);
  // The texts are gathered and checked against all four lists before any is added, so an item goes
  // in whole or not at all and equal positions in the lists belong to the same port.
  std::array<std::vector<std::string>, 4> texts;
  for (int32_t port = 1; port <= item.portCount; ++port) {
    std::array<std::string, 4> four = PortTexts(item, row, device, port);
    for (size_t k = 0; k < four.size(); ++k)
      texts[k].push_back(std::move(four[k]));
  }
  for (size_t k = 0; k < texts.size(); ++k)
    if (!Fits(*pass.lists[k], texts[k])) {
      Refuse(__LINE__, mk::kDcAnnotRefused, "texts past the sized lists, ports", item.portCount, status);
      return;
    }
  for (size_t k = 0; k < texts.size(); ++k)
    for (const std::string &t : texts[k])
      addString(pass.lists[k].get(), t.c_str());
}

// Hands the lists to the host and ends the pass.
int32_t HandOver(DcAnnotPass &pass) {
  // The host gets borrowed pointers; the lists are freed right after the call.
  const int32_t answer = HostDCNote(pass.lists[kDcVoltageNames].get(), pass.lists[kDcVoltageValues].get(),
                                    pass.lists[kDcCurrentNames].get(), pass.lists[kDcCurrentValues].get());
  for (OwnedList &list : pass.lists)
    list.reset();
  // Zeroed so that the next pass does not add to the old sums.
  pass.sizing = DcAnnotSizing{};
  return answer;
}

// The names of a list given as one integer per character with 0 between names.
std::vector<std::string> SplitNames(std::span<const int32_t> chars) {
  // Non-empty input starts with one open name, and each zero opens another: d, 0, g, 0 gives "d",
  // "g" and an empty one.
  std::vector<std::string> names(chars.empty() ? 0 : 1);
  for (int32_t c : chars) {
    if (c == 0)
      names.emplace_back();
    else
      names.back().push_back(static_cast<char>(c & 0xFF));
  }
  // Removes that empty name after a closing zero. Empty names between two zeros are kept, so the
  // positions of the others hold.
  if (!chars.empty() && chars.back() == 0)
    names.pop_back();
  return names;
}

} // namespace

const DcAnnotSizing &dcAnnotSizing() { return dcAnnotPass().sizing; }

} // namespace dm

void DcOpResultInit(int32_t deviceCount, int32_t &status) {
  // Comes before the loop, which adds user models to these tables.
  status = dm::deviceTablesInit();
  if (status != 0)
    return;
  try {
    std::vector<int32_t> chars1, chars2;
    for (int32_t device = 1; device <= deviceCount; ++device) {
      int32_t family = 0, c = 0, info = 0;
      DcOpDevInfo(device, family, c, chars1, chars2, info);
      if (info != 0) {
        status = -1;
        return;
      }
      // Families from 0 up to kFirstUserFamily add nothing here; a negative one is not skipped and
      // goes on to the calls below.
      if (family < kFirstUserFamily && family >= 0)
        continue;
      const std::vector<std::string> names1 = dm::SplitNames(chars1), names2 = dm::SplitNames(chars2);
      // The rows are added only if the names were accepted, as the "||" stops at the first
      // failure.
      if (dm::addUserModelNames(names1, names2, family, c) != 0 ||
          dm::addUserModelRows(c, family, names1, names2) != 0) {
        status = -1;
        return;
      }
    }
  } catch (const std::bad_alloc &) {
    // Running out of memory while splitting or adding names becomes a report and a status instead
    // of an exception in the caller.
    dm::DmReport(dm::kModule, __LINE__, common::kSevError, dm::mk::kDmNoMemory);
    status = -1;
  }
}

void DcOpAnnotate(const DcOpItem &item, int32_t mode, bool last, int32_t &status) {
  status = 0;
  dm::DcAnnotPass &pass = dm::dcAnnotPass();
  // Creation works from the sums alone, so it neither reads the item nor asks for the device
  // tables.
  if (mode < kDcOpSize) {
    dm::Create(pass, status);
    return;
  }
  if (dm::deviceTablesReady() != 0) {
    // 1 means the tables are not ready, as opposed to -1 for a refused item or failed creation.
    status = 1;
    return;
  }
  // Fill dereferences all four lists, so a fill call without a successful creation stops here.
  if (mode > kDcOpSize && !pass.made()) {
    dm::Refuse(__LINE__, dm::mk::kDcAnnotRefused, "fill before the lists were made, mode", mode, status);
    return;
  }
  const bool readable = dm::Readable(item, status);
  if (mode == kDcOpSize) {
    if (readable)
      dm::Size(item, pass.sizing);
    return;
  }
  // An unreadable item is left out, yet if it is the last one the lists filled so far are still
  // handed over below.
  if (readable)
    dm::Fill(item, pass, status);
  if (last) {
    const int32_t answer = dm::HandOver(pass);
    // A refusal of this item takes precedence over the host's answer.
    status = status == 0 ? answer : status;
  }
}

} // namespace qjeng
