// The design-environment notifier: the poke record, the not-running default and the local
// stream-socket client with its connect and write time limits.
#include "platform/design_env_notifier.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Packs an export notice into a fixed-size record and delivers it to a local stream server, or
// answers that there is nobody to tell. The process shares one notifier, built from the
// environment variable on first use and reached through designEnvNotifier. The socket notifier
// opens a fresh connection for each notice, connects under one deadline and writes under a second.
// Failures come back as a NotifyResult with a text, and DdeLinkStop drops the shared notifier.
constexpr std::size_t kServiceField = 0, kServiceSize = 32;
constexpr std::size_t kCommandField = 32, kCommandSize = 32;
constexpr std::size_t kFileField = 64, kFileSize = 132;

// Copies at most size - 1 bytes so that the zero still fits: a 40-character service in its 32-byte
// field keeps 31 characters and ends at offset 31. Bytes after the zero stay as they were, and
// size must be at least 1.
void putText(DdePokeRecord &record, std::size_t at, std::size_t size, std::string_view text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(record.data() + at, text.data(), n);
  record[at + n] = '\0';
}

std::string errnoText(int error) { return std::strerror(error); }

// Closes the descriptor on every way out of Notify.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  // A copy would close the same descriptor number a second time, perhaps after the system had
  // given it to another file.
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative time-out as "wait without limit"; a passed deadline
// must make it return at once.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is writable or the deadline passes; false on time-out or error.
bool waitWritable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    // The remaining time is worked out again on each pass, so a wait interrupted by signals still
    // ends at the same deadline.
    const int r = ::poll(&p, 1, remainingMs(deadline));
    // Ready or in error: the caller's next call says which.
    if (r > 0)
      return true;
    if (r == 0)
      return false;
    if (errno != EINTR)
      return false;
  }
}

struct Holder {
  std::unique_ptr<DesignEnvNotifier> notifier;
};

Holder &holder() {
  static Holder h;
  return h;
}

} // namespace

DdePokeRecord MakeDdePokeRecord(std::string_view service, std::string_view command,
                                std::string_view fileName) {
  // Zeroed first, so the bytes behind the short texts go out as zeros and not as leftover memory.
  DdePokeRecord record{};
  putText(record, kServiceField, kServiceSize, service);
  putText(record, kCommandField, kCommandSize, command);
  putText(record, kFileField, kFileSize, fileName);
  return record;
}

NotifyResult NoDesignEnvNotifier::Notify(std::string_view /*fileName: nobody to tell*/) {
  return {NotifyStatus::NotRunning, {}};
}

LocalSocketNotifier::LocalSocketNotifier(std::string serverName, int connectMs, int writeMs)
    : serverName_(std::move(serverName)), connectMs_(connectMs), writeMs_(writeMs) {}

std::string LocalSocketNotifier::socketPath() const {
  if (!serverName_.empty() && serverName_.front() == '/')
    return serverName_;
  const char *tmp = std::getenv("TMPDIR");
  std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  // With TMPDIR=/var/tmp/ and the name "kez" the path is /var/tmp/kez. The size test keeps a
  // directory that is just "/" from becoming empty.
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  return dir + "/" + serverName_;
}

NotifyResult LocalSocketNotifier::Notify(std::string_view fileName) {
  const std::string path = socketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The comparison is >= because one byte must stay for the terminating zero, which the zeroed
  // address already holds.
  if (path.size() >= sizeof(address.sun_path))
    return {NotifyStatus::Failed, path + ": the socket path is too long"};
  std::memcpy(address.sun_path, path.data(), path.size());

  // Non-blocking, so that connect and send return and the deadlines below can be kept;
  // close-on-exec keeps the socket out of programs started meanwhile.
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0)
    return {NotifyStatus::Failed, path + ": " + errnoText(errno)};

  // A busy server (full backlog) answers EAGAIN: keep trying until the connect time is up.
  const auto connectDeadline = Clock::now() + std::chrono::milliseconds(connectMs_);
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
      break;
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    if (error == EINTR)
      continue;
    if (error == EINPROGRESS) {
      if (!waitWritable(fd.get(), connectDeadline))
        return {NotifyStatus::Failed, path + ": no connection within the time limit"};
      // Being writable just means the attempt is over; SO_ERROR tells whether it succeeded.
      int soError = 0;
      socklen_t len = sizeof(soError);
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0)
        return {NotifyStatus::Failed, path + ": " + errnoText(soError != 0 ? soError : errno)};
      break;
    }
    // After EAGAIN no connection is under way that poll could wait for, so the loop pauses 20 ms
    // and calls connect again.
    if (error == EAGAIN && remainingMs(connectDeadline) > 0) {
      ::poll(nullptr, 0, 20);
      continue;
    }
    return {NotifyStatus::Failed, path + ": " + errnoText(error)};
  }

  const DdePokeRecord record = MakeDdePokeRecord(kDesignEnvService, kDesignEnvImportCommand, fileName);
  // Started after the connection stands, so a slow connect does not use up the writing time.
  const auto writeDeadline = Clock::now() + std::chrono::milliseconds(writeMs_);
  std::size_t sent = 0;
  while (sent < record.size()) {
    // A stream may take part of the record, so sent marks where to go on. MSG_NOSIGNAL turns a
    // closed peer into an EPIPE error; otherwise SIGPIPE would by default end the process.
    const ssize_t n = ::send(fd.get(), record.data() + sent, record.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitWritable(fd.get(), writeDeadline))
        return {NotifyStatus::Failed, path + ": the record could not be written within the time limit"};
      continue;
    }
    // A result of 0 sets no errno, so EPIPE is reported in its place.
    return {NotifyStatus::Failed, path + ": " + errnoText(n < 0 ? errno : EPIPE)};
  }
  return {NotifyStatus::Sent, {}};
}

std::unique_ptr<DesignEnvNotifier> MakeDesignEnvNotifier() {
  const char *server = std::getenv(kDesignEnvSocketVariable);
  if (server != nullptr && *server != '\0')
    return std::make_unique<LocalSocketNotifier>(server);
  return std::make_unique<NoDesignEnvNotifier>();
}

DesignEnvNotifier &designEnvNotifier() {
  Holder &h = holder();
  if (!h.notifier)
    h.notifier = MakeDesignEnvNotifier();
  return *h.notifier;
}

// The previous notifier is destroyed here, so references obtained earlier from designEnvNotifier
// must not be used afterwards. Passing null makes the next use read the environment again.
void SetDesignEnvNotifier(std::unique_ptr<DesignEnvNotifier> notifier) {
  holder().notifier = std::move(notifier);
}

void DdeLinkStop() {
  // Looks at the holder directly, because designEnvNotifier would create a notifier just to stop
  // it.
  Holder &h = holder();
  if (h.notifier)
    h.notifier->Shutdown();
  h.notifier.reset();
}

} // namespace platform
