// Hierarchical element names for messages and the circuit dump of the nonlinear circuit store.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "common/files/units.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {

constexpr size_t kTextWidth = 80;
constexpr int32_t kMinParColumn = 16;
constexpr int32_t kParNameMax = 8;
constexpr int32_t kReportUnit = 8;
constexpr int32_t kNameInts = 512;

// Keeps the low byte of each integer as the character; a zero ends the text.
std::string Text(std::span<const int32_t> chars) {
  std::string s;
  for (int32_t c : chars) {
    if (c == 0)
      break;
    s.push_back(static_cast<char>(c & 0xFF));
  }
  return s;
}

// A device number wins over a user-defined element's number when both are given. With both below 1
// the zeroed buffer yields an empty name.
std::string FullName(int32_t device, int32_t devElement) {
  std::array<int32_t, kNameInts> chars{};
  if (device >= 1)
    nlckt_device_name_ichr(device, chars);
  else if (devElement >= 1)
    nlckt_dev_elem_name_ichr(devElement, chars);
  return Text(chars);
}

std::string Num(int32_t v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*d", width, v);
  return buf;
}

} // namespace

// The text is a fixed field padded with blanks, without a closing zero, so a caller needs length
// to find the name's end. A name longer than 80 characters or than the field is cut without
// notice.
void ElmFullName(std::span<char> text, int32_t device, int32_t devElement, int32_t &length) {
  std::fill(text.begin(), text.end(), ' ');
  const std::string name = FullName(device, devElement);
  const size_t n = std::min({name.size(), kTextWidth, text.size()});
  std::copy_n(name.begin(), n, text.begin());
  length = static_cast<int32_t>(n);
}

void ElmParName(std::span<char> text, int32_t device, int32_t devElement, std::string_view parameter) {
  int32_t length = 0;
  ElmFullName(text, device, devElement, length);
  std::string par(parameter.substr(0, std::min<size_t>(parameter.size(), kParNameMax)));
  // For an all-blank parameter find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // string is erased.
  par.erase(par.find_last_not_of(' ') + 1);
  const int32_t p = std::clamp(static_cast<int32_t>(par.size()), 1, kParNameMax);
  const int32_t width = static_cast<int32_t>(std::min(text.size(), kTextWidth));
  // Leaves two blanks after the name, moves left where the parameter would not fit, but never
  // below index 16. An 8-character name with IS gives max(min(10, 78), 16) = 16; a 79-character
  // name with 8 letters gives min(81, 72) = 72, overwriting the name's end. In a field of 16
  // characters or fewer the loop writes nothing.
  const int32_t c = std::max(std::min(length + 2, width - p), kMinParColumn);
  for (int32_t i = 0; i < p && c + i < width && static_cast<size_t>(i) < par.size(); ++i)
    text[static_cast<size_t>(c + i)] = par[static_cast<size_t>(i)];
}

std::vector<std::string> NlDumpLines() {
  std::vector<std::string> out = {"", "", " Circuit Hierarchy:"};
  std::array<int32_t, kNameInts> name{};
  std::array<int32_t, 2 * kStoreMaxNodes> ports{};
  for (int32_t i = 1; i <= nlckt_circuit_count(); ++i) {
    int32_t position = 0, number = 0, current = 0, portCount = 0, distinct = 0;
    nlckt_circuit_info(i, name, position, number, current, portCount, distinct, ports);
    out.emplace_back("");
    out.push_back(" " + Num(i, 3) + ", " + Text(name) + "  " + Num(position, 5) + "  ISYM =" +
                  Num(number, 3) + "  TOP =" + Num(current, 3) + "  ORIG_NP =" + Num(portCount, 3));
    struct Group {
      const char *heading;
      int32_t count;
      int32_t nodes;
    };
    // The loop picks the getter by the place in this array, so the order must match the branches
    // below. The last number is how many node columns are printed.
    const Group groups[] = {{"Library Devices:", nlckt_circuit_device_count(i), 5},
                            {"User-defined Devices:", nlckt_circuit_dev_elem_count(i), 8},
                            {"DC Bias:", nlckt_circuit_bias_count(i), 2}};
    for (int32_t g = 0; g < 3; ++g) {
      if (groups[g].count == 0)
        continue;
      out.push_back(std::string(6, ' ') + groups[g].heading + Num(groups[g].count, 3));
      for (int32_t j = 1; j <= groups[g].count; ++j) {
        // Cleared for each element, so that places the getter leaves alone print as 0 and not as
        // the previous element's nodes.
        std::array<int32_t, 8> nodes{};
        std::array<int32_t, 8> mapped{};
        int32_t pos = 0, seq = 0, count = 0;
        if (g == 0)
          nlckt_circuit_device_get(i, j, name, pos, seq, count, nodes, mapped);
        else if (g == 1)
          nlckt_circuit_dev_elem_get(i, j, name, pos, count, nodes, mapped);
        else
          nlckt_circuit_bias_get(i, j, name, pos, seq, nodes, mapped);
        out.push_back(std::string(8, ' ') + Text(name) + "  " + Num(pos, 5));
        std::string line = std::string(10, ' ') + "Nodes =";
        for (int32_t k = 0; k < groups[g].nodes; ++k)
          line += Num(nodes[static_cast<size_t>(k)], 3);
        line += std::string(5, ' ') + "Ports =";
        for (int32_t k = 0; k < groups[g].nodes; ++k)
          line += Num(mapped[static_cast<size_t>(k)], 3);
        out.push_back(line);
      }
    }
  }
  out.emplace_back("");
  out.emplace_back(" Port Node List:");
  out.emplace_back("   HOT  REF");
  for (const auto &[hot, ref] : nlPortPairs())
    out.push_back("   " + Num(hot, 3) + "  " + Num(ref, 3));
  return out;
}

// The lines are built completely before the first is written, which lets NlDumpLines be checked
// without the report unit.
void DumpNlCircuits() {
  for (const std::string &line : NlDumpLines())
    common::UnitWriteText(kReportUnit, line);
}

} // namespace qjeng
