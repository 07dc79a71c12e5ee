// The harmonic-balance spectrum and state words until the harmonic-balance solver owns them.
#include "engine/api/seams/hbctl.h"

namespace qjeng {

namespace {
HbSpectrum gHbSpectrum;
HbState gHbState;
} // namespace

HbSpectrum &hbSpectrum() { return gHbSpectrum; }
HbState &hbState() { return gHbState; }

} // namespace qjeng
