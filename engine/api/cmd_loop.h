// The command loop that runs the optimisation and yield sequences (declared with the seams, since
// the harmonic-balance control runs it too).
#pragma once

#include "engine/core/seams/frame.h"
