// Entry of the engine library: when the library is loaded it notes the module handle and
// initialises the engine.
#include <dlfcn.h>

#include "engine/api/engine_init.h"
#include "engine/core/services/api_state.h"
#include "qjeng.h"

namespace {

// Load-time hook of the shared object, in place of a module entry routine.
__attribute__((constructor)) void EngineEntry() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&EngineEntry), &info) != 0)
    qjeng::apiState().moduleHandle = info.dli_fbase;
  qjeng::InitEngine();
}

} // namespace
