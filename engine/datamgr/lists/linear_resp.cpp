// The linear response lists: the response table, the option groups and the names built from them.
#include "engine/datamgr/lists/linear_resp.h"

#include <algorithm>
#include <array>
#include <strings.h>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng::dm {

namespace {

constexpr std::array<LinearResponseRow, 45> kTable = {{
    {0, "S", 2, 0, 1, 1},     {1, "Y", 2, 0, 1, 1},     {2, "Z", 2, 0, 1, 1},
    {3, "GD", 2, 0, 1, 0},    {20, "FMIN", 0, 1, 1, 0}, {21, "NF", 0, 1, 1, 0},
    {22, "NT", 0, 1, 1, 0},   {23, "RN", 0, 1, 1, 0},   {24, "RNU", 0, 1, 1, 0},
    {25, "GOPT", 0, 1, 1, 0}, {26, "YOPT", 0, 1, 1, 0}, {27, "ZOPT", 0, 1, 1, 0},
    {17, "VSWR", 1, 0, 1, 0}, {18, "RHO", 1, 0, 1, 0},  {19, "RTL", 1, 0, 1, 0},
    {7, "K", 0, 1, 1, 0},     {12, "BI", 0, 1, 1, 0},   {8, "MSG", 0, 1, 1, 0},
    {9, "GMAX", 0, 1, 1, 0},  {10, "GML", 0, 1, 1, 0},  {11, "GMS", 0, 1, 1, 0},
    {28, "ABCD", 2, 1, 1, 0}, {29, "H", 2, 1, 1, 0},    {30, "G", 2, 1, 1, 0},
    {13, "KCSR", 0, 1, 1, 0}, {14, "KCLR", 0, 1, 1, 0}, {15, "KCSO", 0, 1, 1, 0},
    {16, "KCLO", 0, 1, 1, 0}, {4, "VGIO", 0, 1, 1, 0},  {5, "VGSL", 0, 1, 1, 0},
    {6, "VGIN", 0, 1, 1, 0},  {31, "UPG", 0, 1, 1, 0},  {32, "GFMN", 0, 1, 1, 0},
    {33, "GA", 0, 1, 1, 0},   {34, "GP", 0, 1, 1, 0},   {35, "TG", 0, 1, 1, 0},
    {36, "YMS", 0, 1, 1, 0},  {37, "YML", 0, 1, 1, 0},  {38, "ZMS", 0, 1, 1, 0},
    {39, "ZML", 0, 1, 1, 0},  {40, "ZIN", 0, 1, 1, 0},  {41, "ZOUT", 0, 1, 1, 0},
    {42, "YIN", 0, 1, 1, 0},  {43, "YOUT", 0, 1, 1, 0}, {kLinearRespEndType, nullptr, 0, 0, 0, 0},
}};

// Response groups and the option that lists each.
constexpr int32_t kGroupDelayType = 3;
constexpr int32_t kLastType = 43;

bool On(int32_t flag) { return flag != 0; }

// A group flag, or showAll when the group's own flag is off.
bool Group(int32_t own, const LinearRespOptions &o) { return On(own) || On(o.showAll); }

std::string PortName(const char *key, int32_t i) { return key + std::to_string(i); }
std::string PairName(const char *key, int32_t i, int32_t j) {
  return key + std::to_string(i) + (i < 10 && j < 10 ? "" : ",") + std::to_string(j);
}

} // namespace

const LinearResponseRow *LinearResponseTable() { return kTable.data(); }

bool RespTypeEnabled(int32_t type, const LinearRespOptions &o) {
  switch (type) {
  case 0:
    return On(o.showS);
  case 1:
    return On(o.showY);
  case 2:
    return On(o.showZ);
  case 3:
    return On(o.showGD);
  case 17:
  case 18:
  case 19:
    return true;
  case 28:
    return Group(o.showABCD, o);
  case 29:
    return Group(o.showH, o);
  case 30:
    return Group(o.showG, o);
  default:
    break;
  }
  if (type >= 4 && type <= 6)
    return Group(o.showVoltageGain, o);
  if (type >= 20 && type <= 27)
    return Group(o.showNoise, o);
  if ((type >= 7 && type <= 16) || (type >= 31 && type <= kLastType))
    return Group(o.showTwoPort, o);
  return false;
}

std::vector<std::string> LinearDomainNames(int32_t timeDomainKind) {
  std::vector<std::string> names = {std::string(kFrequencyDomain)};
  if (timeDomainKind == 1)
    names.emplace_back("Time");
  if (timeDomainKind == 2)
    names.emplace_back("Pulse");
  return names;
}

std::vector<std::string> LinearRespNames(const LinearCircuitFacts &facts, std::string_view domain,
                                         const LinearRespOptions &o) {
  std::vector<std::string> names;
  const int32_t n = facts.portCount;
  if (n < 1)
    return names;
  const bool frequency = domain.size() == kFrequencyDomain.size() &&
                         strncasecmp(domain.data(), kFrequencyDomain.data(), domain.size()) == 0;
  const int32_t m = std::min(o.maxPort, n);
  for (const LinearResponseRow &row : kTable) {
    if (row.type == kLinearRespEndType)
      break;
    if ((frequency && row.freqOk == 0) || (!frequency && row.timeOk == 0) ||
        (row.twoPortOnly == 1 && n != 2) || !RespTypeEnabled(row.type, o))
      continue;
    if (row.kind == 0) {
      names.emplace_back(row.name);
    } else if (row.kind == 1) {
      for (int32_t i = 1; i <= m; ++i)
        names.push_back(PortName(row.name, i));
    } else if (row.type != kGroupDelayType || facts.outputFlag) {
      for (int32_t i = 1; i <= m; ++i)
        for (int32_t j = 1; j <= m; ++j)
          names.push_back(PairName(row.name, i, j));
    }
  }
  if (On(o.showVProbe) && facts.probesOn)
    names.emplace_back(kVoltageProbeName);
  if (frequency && !facts.linearRun && (On(o.showVp) || On(o.showIp))) {
    for (const LinearRespDevice &d : facts.devices) {
      if (d.family == kFamilyVprb && On(o.showVp))
        names.push_back("Vp(" + d.name + ")");
      if (d.family == kFamilyIprb && On(o.showIp))
        names.push_back("Ip(" + d.name + ")");
    }
    for (const std::string &e : facts.biasElements) {
      names.push_back("V(" + e + ")");
      names.push_back("I(" + e + ")");
    }
  }
  names.emplace_back(kDataFileName);
  return names;
}

std::vector<std::string> SplitNames(std::string_view text) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < text.size()) {
    const size_t from = text.find_first_not_of(' ', at);
    if (from == std::string_view::npos)
      break;
    const size_t to = std::min(text.find(' ', from), text.size());
    names.emplace_back(text.substr(from, to - from));
    at = to;
  }
  return names;
}

StringList *ToStringList(const std::vector<std::string> &names) {
  if (names.empty())
    return nullptr;
  size_t bytes = 0;
  for (const std::string &s : names)
    bytes += s.size() + 1;
  constexpr size_t kLimit = 0x7fffffff;
  if (names.size() >= kLimit || bytes >= kLimit)
    return nullptr;
  StringList *list = newStringList(static_cast<int32_t>(names.size()), static_cast<int32_t>(bytes));
  if (list == nullptr)
    return nullptr;
  for (const std::string &s : names)
    addString(list, s.c_str());
  return list;
}

} // namespace qjeng::dm
