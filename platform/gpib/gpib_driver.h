// The GPIB driver interface the instrument link talks through, and the choice of the backend
// behind it. Linux has no GPIB driver of its own here; the default backend is a simulated bus.
#pragma once

#include <memory>
#include <string>

namespace platform {

// Status word bits.
inline constexpr int kGpibStatusError = 0x8000;
inline constexpr int kGpibStatusTimeout = 0x4000;
inline constexpr int kGpibStatusEnd = 0x2000;
inline constexpr int kGpibStatusComplete = 0x0100;

// Error codes left with an ERR status.
inline constexpr int kGpibErrorNoDriver = 0;
inline constexpr int kGpibErrorNoListener = 2;
inline constexpr int kGpibErrorBadDescriptor = 4;
inline constexpr int kGpibErrorBadArgument = 5;
inline constexpr int kGpibErrorTimeout = 6;

// Open parameters of a device: board 0, secondary address 0, a time-out of 3 seconds, EOI with
// the last byte written, no end-of-string character.
inline constexpr int kGpibBoard = 0;
inline constexpr int kGpibNoSecondary = 0;
inline constexpr int kGpibTimeout3s = 12;
inline constexpr int kGpibEoiOn = 1;
inline constexpr int kGpibNoEos = 0;

// What a call leaves behind besides its result.
struct GpibStatus {
  int status = 0;
  int error = 0;
  long count = 0;
};

class IGpibDriver {
public:
  virtual ~IGpibDriver() = default;
  // The new device descriptor (1 or more), or -1 with ERR.
  virtual int ibdev(int board, int pad, int sad, int timeout, int eot, int eos, GpibStatus &st) = 0;
  // The others return the status word.
  virtual int ibwrt(int ud, const char *data, long count, GpibStatus &st) = 0;
  virtual int ibrd(int ud, char *buffer, long count, GpibStatus &st) = 0;
  virtual int ibclr(int ud, GpibStatus &st) = 0;
  virtual int ibloc(int ud, GpibStatus &st) = 0;
  virtual int ibonl(int ud, int online, GpibStatus &st) = 0;
  virtual int ibtrg(int ud, GpibStatus &st) = 0;
};

// The bound backend. It is chosen from VANTOR_GPIB at the first call: unset or "sim" is the
// simulator with an empty bus, "sim:FILE" the simulator set up from FILE, anything else no
// driver. Without a driver the result is null, st holds ERR with error 0, and the next call
// tries again. notice receives a text to show when there is something to say (an unknown
// setting, once per value; a simulation file with bad sections).
std::shared_ptr<IGpibDriver> BindGpibDriver(GpibStatus &st, std::string &notice);

// Makes driver the bound backend (tests, programs with their own bus); null forgets the
// binding so that the next call reads VANTOR_GPIB again.
void SetGpibDriver(std::shared_ptr<IGpibDriver> driver);

} // namespace platform
