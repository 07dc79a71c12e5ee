// The walk state of the element walker until the element loader owns it.
#include "engine/api/seams/input.h"

namespace qjeng {

namespace {
ElementWalk gElementWalk;
} // namespace

ElementWalk &elementWalk() { return gElementWalk; }

} // namespace qjeng
