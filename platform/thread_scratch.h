// A work area of one thread, made at the thread's first use. A large thread_local object would be
// cleared at the start of every program and thread that links it (its pages written whether the
// area is ever used or not); this one costs a pointer until it is used.
#pragma once

#include <memory>

namespace platform {

// The calling thread's T, value-initialised at its first call and kept until the thread ends.
template <class T> T &ThreadScratch() {
  thread_local std::unique_ptr<T> kept;
  if (!kept)
    kept = std::make_unique<T>();
  return *kept;
}

} // namespace platform
