// The NVAR block: starting values of the controlling voltages of nonlinear devices and dev
// elements per port and harmonic, compiled into record 2200 (device entries and 7-word sub-entries).
#include "engine/input/blocks/nvar_block.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>

#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/blocks/harmonic_list.h"
#include "engine/input/blocks/nl_block_support.h"
#include "engine/input/elements/device_family.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

constexpr int32_t kRecordCode = 2200;
constexpr int32_t kTopNameMax = 80;
constexpr int32_t kNameChars = 64;
constexpr int32_t kMaxDevPorts = 10;

const NvarDevices *gDevices = nullptr;

std::string FromChars(std::span<const int32_t> chars) {
  std::string s;
  for (int32_t c : chars) {
    if (c <= 0 || c > 255)
      break;
    s += static_cast<char>(c);
  }
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

// The store's devices, dev elements and top-level name.
NvarDevices FromStore() {
  NvarDevices d;
  int32_t tops = 0;
  nlckt_select_top(tops);
  for (int32_t j = 1; j <= kTopNameMax; ++j) {
    const int32_t c = nlckt_top_name_char(tops, j);
    if (c <= ' ' || c > 255)
      break;
    d.topName += static_cast<char>(c);
  }
  std::array<int32_t, kNameChars> chars{};
  std::array<int32_t, 8> nodes{};
  for (int32_t i = 1; i <= nlckt_device_count(); ++i) {
    chars.fill(0);
    nlckt_device_name_ichr(i, chars);
    int32_t modelKey = 0;
    const int32_t pos = nlckt_device_get(i, modelKey, nodes);
    NvarDevice dev;
    dev.name = FromChars(chars);
    // The store holds the record's pointer word.
    const int32_t rec =
        pos >= 1 && pos <= kCompiledCircuitWords ? static_cast<int32_t>(circuit().at(pos)) : 0;
    dev.elementCode = rec >= 1 && rec <= kCompiledCircuitWords ? static_cast<int32_t>(circuit().at(rec)) : 0;
    dev.family = DeviceFamilyAt(rec, modelKey);
    d.devices.push_back(dev);
  }
  for (int32_t i = 1; i <= nlckt_dev_elem_count(); ++i) {
    chars.fill(0);
    nlckt_dev_elem_name_ichr(i, chars);
    d.devElements.push_back(FromChars(chars));
  }
  return d;
}

const common::FieldTable &Fields() { return common::fieldTable(); }
bool IsMarked(int32_t k) {
  return k >= 1 && k <= Fields().count && Fields().kind(k) == common::kKindOptNumber;
}
bool IsNumber(int32_t k) {
  return k >= 1 && k <= Fields().count &&
         (Fields().kind(k) == common::kKindNumber || Fields().kind(k) == common::kKindOptNumber);
}
bool IsMarkedPercent(int32_t k) {
  return k >= 1 && k <= Fields().count && Fields().kind(k) < 0 &&
         Fields().kind(k) > common::kKindStatNumber && Fields().kind(k) != common::kKindOptNumber &&
         Fields().text(k).find('%') != std::string_view::npos;
}

bool Stop(int32_t code, int32_t k) {
  ReadErr(code, k, ErrAction::kStop);
  return false;
}

bool SameName(std::string_view a, std::string_view b) { return common::KeyEq(a, b) == common::kTrue; }

// A device of a built-in family names its ports by the family's controlling voltages, as the
// family table gives them; a name past the family's unknowns is another name of its last one (the
// substrate bipolar transistor's "vbs" beside "vcs"). A family without names (a user model's) has
// none to give here.
bool HasPortNames(int32_t family) {
  return family >= 1 && family <= kBuiltinFamilies && devFamilyTable().row(family).unknowns > 0;
}

// The port of family's longest name that begins text, and that name's length in used (0: none).
int32_t PortNamed(int32_t family, std::string_view text, size_t &used) {
  const DevFamilyRow &row = devFamilyTable().row(family);
  int32_t port = 0;
  for (int32_t k = 1; k <= kVoltNameSlots; ++k) {
    const VoltName &slot = row.voltNames[static_cast<size_t>(k - 1)];
    std::string_view name(slot.data(), slot.size());
    name = name.substr(0, name.find(' '));
    if (!name.empty() && text.size() >= name.size() && SameName(text.substr(0, name.size()), name) &&
        name.size() > used) {
      port = std::min(k, row.unknowns);
      used = name.size();
    }
  }
  return port;
}

// The device the first field names: its number (minus for a dev element); 0 when none.
int32_t FindDevice(const NvarDevices &d, std::string_view name, int32_t &family, int32_t &code) {
  if (!d.topName.empty() && name.size() > d.topName.size() + 1 && name[d.topName.size()] == '.' &&
      SameName(name.substr(0, d.topName.size()), d.topName))
    name = name.substr(d.topName.size() + 1);
  for (size_t i = 0; i < d.devices.size(); ++i) {
    if (SameName(d.devices[i].name, name)) {
      family = d.devices[i].family;
      code = d.devices[i].elementCode;
      return static_cast<int32_t>(i + 1);
    }
  }
  for (size_t i = 0; i < d.devElements.size(); ++i) {
    if (SameName(d.devElements[i], name)) {
      family = 0;
      code = 0;
      return -static_cast<int32_t>(i + 1);
    }
  }
  return 0;
}

struct SubEntry {
  int32_t port = 0;
  std::array<int32_t, 3> h{};
  std::array<float, 3> v{}; // value, phase or minimum, 0 or maximum
};

// The port setting at field k; moves k to its last value.
bool Setting(int32_t &k, int32_t device, int32_t family, const AnalysisType &type, SubEntry &e) {
  const std::string_view text = Fields().text(k);
  size_t used = 0;
  if (device < 0) {
    if (text.size() < 2 || !SameName(text.substr(0, 2), "sv"))
      return Stop(17, k);
    size_t i = 2;
    int32_t n = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n <= kMaxDevPorts)
      n = n * 10 + (text[i++] - '0');
    if (i == 2 || n < 1 || n > kMaxDevPorts)
      return Stop(2049, k);
    e.port = n;
    used = i;
  } else {
    if (!HasPortNames(family))
      return Stop(101, 1);
    e.port = PortNamed(family, text, used);
    if (used == 0)
      return Stop(17, k);
  }
  if (used >= text.size() || text[used] != '<')
    return Stop(2032, k);
  const size_t close = text.find('>', used);
  if (close == std::string_view::npos)
    return Stop(2032, k);
  const int32_t begin = Fields().begin(k);
  const HarmList hl = HrmList(common::inputLine().text(), begin + static_cast<int32_t>(used) + 1,
                              begin + static_cast<int32_t>(close) - 1, type.t);
  if (hl.status != kHarmOk) {
    static constexpr std::array<int32_t, 8> kCodes = {0, 2031, 2033, 2034, 2035, 2035, 2035, 2035};
    return Stop(kCodes[static_cast<size_t>(std::clamp(hl.status, 0, 7))], k);
  }
  if (close + 1 != text.size())
    return Stop(2032, k);
  if (ChkHrm(hl.h[0], hl.h[1], hl.h[2], type.t, type.n1, type.n2) != 0)
    return Stop(2035, k);
  e.h = hl.h;
  ++k;
  if (k > Fields().count)
    return Stop(2036, k);
  if (Fields().kind(k) == common::kKindNumber)
    return Stop(174, k);
  if (!IsMarked(k))
    return Stop(2036, k);
  const float first = Fields().value(k);
  const bool harmonic = e.h[0] != 0 || e.h[1] != 0 || e.h[2] != 0;
  if (!CheckNumField(k,
                     !harmonic && IsMarkedPercent(k + 1) ? NumField::kNvarPercent : NumField::kNvarVoltage))
    return false;
  if (harmonic) {
    if (k + 1 > Fields().count)
      return Stop(2036, k + 1);
    if (!IsMarked(k + 1))
      return Stop(2048, k + 1);
    if (!CheckNumField(k + 1, NumField::kNvarVoltage))
      return false;
    e.v = {first, Fields().value(k + 1), 0.0f};
    ++k;
    if (IsNumber(k + 1))
      return Stop(2048, k + 1);
    return true;
  }
  if (IsMarkedPercent(k + 1)) {
    if (!IsMarked(k + 2) || !IsMarked(k + 3) || !IsMarkedPercent(k + 4))
      return Stop(2048, k + 1);
    if (!CheckNumField(k + 2, NumField::kNvarVoltage) || !CheckNumField(k + 3, NumField::kNvarPercent))
      return false;
    const float value = Fields().value(k + 2);
    const float q = Fields().value(k + 3);
    e.v = {value, value - std::abs(value) * first / 100.0f, value + std::abs(value) * q / 100.0f};
    k += 4;
    return true;
  }
  if (IsMarked(k + 1)) {
    if (!IsMarked(k + 2))
      return Stop(2048, k + 2);
    if (!CheckNumField(k + 1, NumField::kNvarVoltage) || !CheckNumField(k + 2, NumField::kNvarVoltage))
      return false;
    e.v = {Fields().value(k + 1), first, Fields().value(k + 2)};
    k += 2;
    return true;
  }
  e.v = {first, 0.0f, 0.0f};
  return true;
}

struct NvarState {
  int32_t start = 0;
  int32_t count = 0;    // device entries
  int32_t entry = 0;    // position of the current device entry
  int32_t subCount = 0; // its sub-entries
};

void CloseDevice(const NvarState &st) {
  if (st.entry > 0)
    circuit().at(st.entry) = static_cast<float>(st.subCount);
}

bool DeviceLine(NvarState &st, const NvarDevices &devices, const AnalysisType &type) {
  int32_t family = 0;
  int32_t code = 0;
  const int32_t device = IsWordField(1) ? FindDevice(devices, Fields().text(1), family, code) : 0;
  // A device of no family has no port names: refused, so that no names carry over from another.
  if (device == 0 || (device > 0 && !HasPortNames(family)))
    return Stop(101, 1);
  CompiledCircuit &c = circuit();
  if (st.count > 0) {
    CloseDevice(st);
    if (!HasRoom(1))
      return Stop(2042, 1);
    c.at(c.downFill--) = static_cast<float>(c.upFill);
  }
  if (!HasRoom(3))
    return Stop(2042, 1);
  ++st.count;
  st.entry = c.upFill;
  st.subCount = 0;
  PutLow(0.0f);
  PutLow(static_cast<float>(device));
  PutLow(static_cast<float>(code));
  for (int32_t k = 2; k <= Fields().count; ++k) {
    cktState().cursor = k;
    SubEntry e;
    if (!Setting(k, device, family, type, e))
      return false;
    if (!HasRoom(7))
      return Stop(2042, k);
    PutLow(-static_cast<float>(e.port));
    for (int32_t h : e.h)
      PutLow(static_cast<float>(h));
    for (float v : e.v)
      PutLow(v);
    ++st.subCount;
  }
  return true;
}

} // namespace

void SetNvarDevices(const NvarDevices *devices) { gDevices = devices; }

void RdNvar() {
  const BlockOpening opening = OpenNlBlock(kRecordCode, false);
  if (opening == BlockOpening::Skip)
    return;
  CompiledCircuit &c = circuit();
  if (opening == BlockOpening::Twice) {
    Stop(2046, 1);
    return;
  }
  NvarState st;
  if (!HasRoom(4) || !EnterHigh(kRecordCode, st.start)) {
    Stop(2042, 1);
    return;
  }
  c.at(st.start - 1) = 0.0f;
  c.at(st.start - 2) = static_cast<float>(c.upFill);
  c.downFill = st.start - 3;
  const AnalysisType type = ReadAnalysisType();
  const NvarDevices store = gDevices == nullptr ? FromStore() : NvarDevices{};
  const NvarDevices &devices = gDevices == nullptr ? store : *gDevices;
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count < 0) {
      Stop(kRdErrNoEnd, 0);
      return;
    }
    if (count == 0)
      continue;
    cktState().cursor = 1;
    if (IsWordField(1) && FieldIs(1, "end")) {
      c.at(st.start - 1) = static_cast<float>(st.count);
      CloseDevice(st);
      if (!HasRoom(1)) {
        Stop(2042, 1);
        return;
      }
      c.at(c.downFill--) = 0.0f;
      return;
    }
    if (!DeviceLine(st, devices, type))
      return;
  }
}

} // namespace qjeng
