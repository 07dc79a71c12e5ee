// Choosing the GPIB backend from VANTOR_GPIB.
#include "platform/gpib/gpib_driver.h"

#include "platform/gpib/sim_gpib.h"

#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

// Keeps one GPIB backend for the process and picks it from the environment when it is first
// needed. BindGpibDriver returns the bound driver if there is one; otherwise it builds a simulator
// or fills in an error status and leaves nothing bound, so a later call reads the setting again.
// SetGpibDriver replaces or clears that binding.
constexpr std::string_view kSimValue = "sim";
constexpr std::string_view kSimFilePrefix = "sim:";

struct GpibBinding {
  std::shared_ptr<IGpibDriver> driver;
  std::string lastUnknown; // the unknown setting already reported
};

GpibBinding &binding() {
  static GpibBinding b;
  return b;
}

// Messages from loading are joined with line breaks into notice; they do not stop the simulator
// from being returned with the devices that did load.
std::shared_ptr<IGpibDriver> makeSimulator(std::string_view file, std::string &notice) {
  auto sim = std::make_shared<SimGpibDriver>();
  if (!file.empty())
    for (const std::string &n : sim->loadConfig(std::string(file)))
      notice += (notice.empty() ? "" : "\n") + n;
  if (const char *log = std::getenv("VANTOR_GPIB_LOG"); log != nullptr && *log != '\0')
    sim->setLogFile(log);
  return sim;
}

} // namespace

std::shared_ptr<IGpibDriver> BindGpibDriver(GpibStatus &st, std::string &notice) {
  GpibBinding &b = binding();
  if (b.driver != nullptr)
    return b.driver;
  const char *env = std::getenv("VANTOR_GPIB");
  const std::string_view value = env != nullptr ? env : "";
  if (value.empty() || value == kSimValue) {
    b.driver = makeSimulator({}, notice);
  } else if (value.substr(0, kSimFilePrefix.size()) == kSimFilePrefix) {
    // "sim:bus.ini" passes on "bus.ini"; a bare "sim:" passes an empty name, which loads no file.
    b.driver = makeSimulator(value.substr(kSimFilePrefix.size()), notice);
  } else if (value != "none" && value != b.lastUnknown) {
    // Remembered so that a retry with the same value stays quiet; clearing the driver does not
    // reset it.
    b.lastUnknown = std::string(value);
    notice = "VANTOR_GPIB=" + std::string(value) + " names no GPIB driver; the bus is not available";
  }
  if (b.driver == nullptr) {
    st.status = kGpibStatusError;
    st.error = kGpibErrorNoDriver;
    st.count = 0;
  }
  return b.driver;
}

void SetGpibDriver(std::shared_ptr<IGpibDriver> driver) { binding().driver = std::move(driver); }

} // namespace platform
