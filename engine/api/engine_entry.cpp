// Entry of the engine library; the exports are added here as the run drivers land.
#include "qjeng.h"
