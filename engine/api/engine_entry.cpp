// Entry of the engine library: it only notes the module handle when the library is loaded.
#include <dlfcn.h>

#include "engine/api/api_state.h"
#include "qjeng.h"

namespace {

// Load-time hook of the shared object, in place of a module entry routine.
__attribute__((constructor)) void NoteModuleHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&NoteModuleHandle), &info) != 0)
    qjeng::apiState().moduleHandle = info.dli_fbase;
}

} // namespace
