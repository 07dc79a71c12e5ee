// The announcement of an exported schematic to the running design environment. The program is a
// client only: it never registers or listens under the environment's name. Without a configured
// link the default notifier reports that the environment is not running; with
// KEZ85_DESIGN_ENV_SOCKET naming a local server the 196-byte poke record is sent there.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The environment's service name, the import command and the file it imports.
inline constexpr std::string_view kDesignEnvService = "Orvane.Project.40";
inline constexpr std::string_view kDesignEnvImportCommand = "KEZ_EXPORT_IMPORT";
inline constexpr std::string_view kDesignEnvExportFile = "expoKEZ.sch";
// The environment variable that names the environment's local server.
inline constexpr const char *kDesignEnvSocketVariable = "KEZ85_DESIGN_ENV_SOCKET";

// Three zero-terminated texts at fixed places: service (bytes 0-31), command (32-63) and file
// name (64-195). A text too long for its place is cut so that its terminator still fits.
inline constexpr std::size_t kDdePokeRecordSize = 196;
using DdePokeRecord = std::array<char, kDdePokeRecordSize>;
DdePokeRecord MakeDdePokeRecord(std::string_view service, std::string_view command,
                                std::string_view fileName);

enum class NotifyStatus {
  Sent,       // the record reached the environment
  NotRunning, // no environment to tell
  Failed,     // the environment was named but could not be told (detail says why)
};

struct NotifyResult {
  NotifyStatus status = NotifyStatus::NotRunning;
  std::string detail; // for Failed: what went wrong, with the server's address
};

class DesignEnvNotifier {
public:
  virtual ~DesignEnvNotifier() = default;
  // Tells the environment to import fileName (a name inside its project directory).
  virtual NotifyResult Notify(std::string_view fileName) = 0;
  // Releases whatever the link holds; called once at program exit.
  virtual void Shutdown() {}
};

// No environment is reachable: every notice answers NotRunning.
class NoDesignEnvNotifier final : public DesignEnvNotifier {
public:
  NotifyResult Notify(std::string_view fileName) override;
};

// A client of a local stream server. A relative server name lies in the temporary directory
// ($TMPDIR, else /tmp), as a Qt local server places it. The connection must succeed within
// connectMs and the record be written within writeMs.
class LocalSocketNotifier final : public DesignEnvNotifier {
public:
  static constexpr int kConnectTimeoutMs = 2000;
  static constexpr int kWriteTimeoutMs = 60000;
  explicit LocalSocketNotifier(std::string serverName, int connectMs = kConnectTimeoutMs,
                               int writeMs = kWriteTimeoutMs);
  NotifyResult Notify(std::string_view fileName) override;
  // The socket path the server name stands for.
  std::string socketPath() const;

private:
  std::string serverName_;
  int connectMs_;
  int writeMs_;
};

// The notifier chosen by the environment variable: LocalSocketNotifier when it names a server,
// else NoDesignEnvNotifier.
std::unique_ptr<DesignEnvNotifier> MakeDesignEnvNotifier();

// The one notifier of the process, made on first use; tests install their own.
DesignEnvNotifier &designEnvNotifier();
void SetDesignEnvNotifier(std::unique_ptr<DesignEnvNotifier> notifier);
// Shuts the link down at program exit (the notifier is made afresh if used again).
void DdeLinkStop();

} // namespace platform
