// Hand-over of the host's harmonic-balance options into a nonlinear run.
#pragma once

#include "qjeng.h"

namespace qjeng {

// Stores a value for each of the eleven options; a null record stores nothing.
void ApplyNlOptions(const NonlinearEngineOptions *options);

} // namespace qjeng
