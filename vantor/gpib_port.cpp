// Bus operations with their status judged by the ERR bit.
#include "vantor/gpib_port.h"

#include "vantor/notice.h"

#include <algorithm>

namespace vantor {

using platform::kGpibStatusError;

platform::IGpibDriver *CGpibPort::driver() {
  std::string notice;
  driver_ = platform::BindGpibDriver(status_, notice);
  if (!notice.empty())
    VantorNotice(notice);
  return driver_.get();
}

int CGpibPort::judge() {
  if ((status_.status & kGpibStatusError) == 0)
    return 0;
  return GpibErrorHook() != 0 ? -1 : 0;
}

int CGpibPort::GpibOpen(int address, std::string_view) {
  if (address < kGpibMinAddress || address > kGpibMaxAddress) {
    status_ = {platform::kGpibStatusError, platform::kGpibErrorBadArgument, 0};
    return -1;
  }
  platform::IGpibDriver *d = driver();
  if (d == nullptr)
    return -1;
  const int device = d->ibdev(platform::kGpibBoard, address, platform::kGpibNoSecondary,
                              platform::kGpibTimeout3s, platform::kGpibEoiOn, platform::kGpibNoEos, status_);
  if (device < 1 || judge() != 0)
    return -1;
  return device;
}

int CGpibPort::GpibWrite(int device, std::string_view text) {
  if (text.size() > kGpibWriteMax)
    return -1;
  return run([&](platform::IGpibDriver &d) {
    d.ibwrt(device, text.data(), static_cast<long>(text.size()), status_);
  });
}

std::optional<std::string> CGpibPort::readUpTo(int device, long size) {
  platform::IGpibDriver *d = driver();
  if (d == nullptr)
    return std::nullopt;
  std::string reply(static_cast<std::size_t>(size), '\0');
  d->ibrd(device, reply.data(), size, status_);
  if (judge() != 0)
    return std::nullopt;
  reply.resize(static_cast<std::size_t>(std::clamp(status_.count, 0L, size)));
  return reply;
}

std::optional<std::string> CGpibPort::GpibRead(int device) { return readUpTo(device, kGpibReplyMax); }

std::optional<std::string> CGpibPort::GpibReadBlock(int device, int points) {
  if (points < 1 || points > kGpibBlockMaxPoints)
    return std::nullopt;
  return readUpTo(device, points * kGpibBlockBytesPerPoint);
}

int CGpibPort::run(const std::function<void(platform::IGpibDriver &)> &call) {
  platform::IGpibDriver *d = driver();
  if (d == nullptr)
    return -1;
  call(*d);
  return judge();
}

int CGpibPort::GpibClear(int device) {
  return run([&](platform::IGpibDriver &d) { d.ibclr(device, status_); });
}

int CGpibPort::GpibLocal(int device) {
  return run([&](platform::IGpibDriver &d) { d.ibloc(device, status_); });
}

int CGpibPort::GpibOffline(int device) {
  return run([&](platform::IGpibDriver &d) { d.ibonl(device, 0, status_); });
}

int CGpibPort::GpibTrigger(int device) {
  return run([&](platform::IGpibDriver &d) { d.ibtrg(device, status_); });
}

} // namespace vantor
