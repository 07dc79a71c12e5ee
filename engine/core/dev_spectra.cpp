// The device spectra blocks.
#include "engine/core/dev_spectra.h"

namespace qjeng {

namespace {
PortSpectrumSet gState;
} // namespace

PortSpectrumSet &portState() { return gState; }

} // namespace qjeng
