// The structure forms are one form with a table of structures; this name stays for its includers.
#pragma once

#include "kez/gui/forms/structure_form.h"
