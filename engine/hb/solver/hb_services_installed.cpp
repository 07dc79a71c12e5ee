// The bench installed in place of the solver's production services, and the reader of the
// user-defined device elements: kept apart from the production binding so that what needs only
// them links without it.
#include "engine/hb/solver/hb_services.h"
#include "platform/standin.h"

// No reader of the circuit's user-defined device elements is bound in production yet: without a
// bench's reader, ReadUsrDev answers that the element cannot be read.
ORV_STANDIN(user_device_elements);

namespace qjeng {

namespace {
HbServices *gInstalled = nullptr;
UsrDevReader gUsrDevReader = nullptr;
} // namespace

HbServices *installedHbServices() { return gInstalled; }
void SetHbServices(HbServices *services) { gInstalled = services; }
void SetUsrDevReader(UsrDevReader reader) { gUsrDevReader = reader; }
void ReadUsrDev(int32_t k, UsrDev &dev, int32_t &status) {
  status = -1;
  if (gUsrDevReader != nullptr)
    gUsrDevReader(k, dev, status);
}

} // namespace qjeng
