// The device query of the DC annotation as a test sets it: the devices' families and name lists.
#include <utility>

#include "engine/core/testing/switches.h"

namespace qjeng {

namespace {

std::vector<doubles::DcDevice> gDevices;

// Names one integer per character with 0 between them.
std::vector<int32_t> Chars(const std::vector<std::string> &names) {
  std::vector<int32_t> out;
  for (const std::string &name : names) {
    if (!out.empty())
      out.push_back(0);
    out.insert(out.end(), name.begin(), name.end());
  }
  return out;
}

} // namespace

void doubles::SetDcDevices(std::vector<DcDevice> devices) { gDevices = std::move(devices); }

void DcOpDevInfo(int32_t device, int32_t &family, int32_t &nameCount, std::vector<int32_t> &voltageNames,
                 std::vector<int32_t> &currentNames, int32_t &status) {
  const doubles::DcDevice none;
  const doubles::DcDevice &d = device >= 1 && static_cast<size_t>(device) <= gDevices.size()
                                   ? gDevices[static_cast<size_t>(device - 1)]
                                   : none;
  family = d.family;
  nameCount = d.nameCount;
  voltageNames = Chars(d.voltageNames);
  currentNames = Chars(d.currentNames);
  status = d.status;
}

} // namespace qjeng
