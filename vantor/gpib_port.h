// The bus operations of one instrument, over the bound GPIB driver.
#pragma once

#include "platform/gpib/gpib_driver.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// The longest reply of a normal read and the bytes per point of a block read.
inline constexpr long kGpibReplyMax = 50;
inline constexpr long kGpibBlockBytesPerPoint = 256;
// The most points a block read is sized for (the largest sweep the link holds).
inline constexpr int kGpibBlockMaxPoints = 401;
// Primary addresses on the bus.
inline constexpr int kGpibMinAddress = 0;
inline constexpr int kGpibMaxAddress = 30;
// The longest command text sent.
inline constexpr std::size_t kGpibWriteMax = 255;

class CGpibPort {
public:
  // The device descriptor, or -1 (also for an address outside 0..30).
  int GpibOpen(int address, std::string_view name);
  // 0, or -1 on ERR.
  int GpibWrite(int device, std::string_view text);
  // The reply (at most 50 bytes), or nothing on ERR.
  std::optional<std::string> GpibRead(int device);
  // One block of at most points x 256 bytes, or nothing on ERR.
  std::optional<std::string> GpibReadBlock(int device, int points);
  int GpibClear(int device);
  int GpibLocal(int device);
  int GpibOffline(int device);
  int GpibTrigger(int device);
  int GpibErrorHook() const { return -1; }

  const platform::GpibStatus &Status() const { return status_; }

private:
  platform::IGpibDriver *driver();
  int run(const std::function<void(platform::IGpibDriver &)> &call);
  // 0 when the last call's status has no ERR bit, else the hook's result.
  int judge();
  // At most `size` bytes from the device; nothing when the read failed.
  std::optional<std::string> readUpTo(int device, long size);

  platform::GpibStatus status_;
  std::shared_ptr<platform::IGpibDriver> driver_;
};

} // namespace vantor
