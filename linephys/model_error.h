// Error report shared by the line models.
#pragma once

#include <cstdint>
#include <string_view>

namespace linephys {

// Stores key in the error-code word, sets ErrFlag, names the routine and posts the key with
// severity 8 and the routine-name line; or, where a placer is set and takes it, the placer says
// it (a circuit's reader names the line of the element being evaluated).
void reportModelError(std::string_view routine, int32_t key);
// The placer: true when it has said the message. Null sets none.
using ModelErrorPlacer = bool (*)(int32_t key);
void SetModelErrorPlacer(ModelErrorPlacer placer);

// Tells whether the calls made while it lives raised ErrFlag, whatever the flag was before.
// A flag left set by an earlier, unrelated failure must not stop a model that calls others, and
// it is put back when the watch ends.
class FlagWatch {
public:
  FlagWatch();
  ~FlagWatch();
  FlagWatch(const FlagWatch &) = delete;
  FlagWatch &operator=(const FlagWatch &) = delete;
  bool raised() const;

private:
  int32_t saved_;
};

} // namespace linephys
