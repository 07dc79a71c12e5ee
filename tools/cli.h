// The command-line convention of our programs, shared by the tools: "--help" (or "-h") prints the
// usage on standard output and ends with status 0; an option the program does not know is named
// and the usage goes to standard error, status 2; an input file that cannot be read is named on
// standard error, status 1; messages go to standard error through the printer of
// tools/message_printer.h; a write that fails (a full disk, a file-size limit) is an error, never
// the program's death. Options are long ("--name", "--name VALUE", "--name=VALUE"); a word
// with one dash is an operand, since operands may be negative numbers ("-1", "-0.5").
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tools {

// Why a path cannot be read as an input file (the system's reason, or "it is a directory"); null
// when it can.
inline const char *CannotOpenReason(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::strerror(errno);
  if (S_ISDIR(st.st_mode))
    return "it is a directory";
  if (!S_ISREG(st.st_mode)) // a FIFO or a device could block the program or never end
    return "it is not a regular file";
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return std::strerror(errno);
  std::fclose(f);
  return nullptr;
}

// "PROGRAM: cannot open PATH: reason" on standard error, the convention's one line for an input
// that cannot be read; the reason is found anew when none is given.
inline void ReportCannotOpen(const char *program, const std::string &path, const char *reason = nullptr) {
  if (reason == nullptr)
    reason = CannotOpenReason(path);
  std::fprintf(stderr, "%s: cannot open %s: %s\n", program, path.c_str(),
               reason != nullptr ? reason : "it cannot be read");
}

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A write that fails is an error of the program, never its death: beyond a file-size limit the
// write returns an error (the signal that would end the program is ignored), and standard output
// that could not be written in full turns the program's exit into status 1, said on standard error.
inline void GuardWrites(const char *program) {
  static const char *name = program;
  static const bool installed = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    return std::atexit([] {
             if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
               std::fprintf(stderr, "%s: standard output could not be written in full\n", name);
               std::_Exit(kExitFailed);
             }
           }) == 0;
  }();
  (void)installed;
}

struct OptionSpec {
  std::string_view name; // with its dashes: "--noise"
  bool takesValue = false;
};

class CommandLine {
public:
  CommandLine(const char *program, const char *usage, std::initializer_list<OptionSpec> options = {})
      : program_(program), usage_(usage), options_(options) {}

  // Looks over the arguments before the program reads them: true when it goes on; otherwise the
  // program ends with `status` (0 after "--help", 2 after an unknown option or a missing value).
  // The words after "--" are operands. It also makes failed writes errors (GuardWrites).
  bool Check(int argc, char **argv, int &status) const {
    GuardWrites(program_);
    for (int i = 1; i < argc; ++i) {
      const std::string_view a = argv[i];
      if (a == "--")
        break;
      if (a == "--help" || a == "-h") {
        std::fputs(usage_, stdout);
        status = kExitOk;
        return false;
      }
      if (!a.starts_with("--"))
        continue;
      const std::string_view name = a.substr(0, a.find('='));
      const OptionSpec *spec = Find(name);
      if (spec == nullptr) {
        status = UsageError("unknown option " + std::string(name));
        return false;
      }
      if (spec->takesValue && name.size() == a.size() && ++i >= argc) {
        status = UsageError("option " + std::string(name) + " needs a value");
        return false;
      }
    }
    return true;
  }

  // The usage on standard error; the usage status.
  int Usage() const {
    std::fputs(usage_, stderr);
    return kExitUsage;
  }

  // "PROGRAM: what" and the usage on standard error; the usage status.
  int UsageError(const std::string &what) const {
    std::fprintf(stderr, "%s: %s\n", program_, what.c_str());
    return Usage();
  }

  // True when path names a file that can be opened for reading; otherwise says why on standard
  // error ("PROGRAM: cannot open PATH: reason").
  bool InputReadable(const std::string &path) const {
    const char *reason = CannotOpenReason(path);
    if (reason == nullptr)
      return true;
    ReportCannotOpen(program_, path, reason);
    return false;
  }

private:
  const OptionSpec *Find(std::string_view name) const {
    for (const OptionSpec &o : options_)
      if (o.name == name)
        return &o;
    return nullptr;
  }

  const char *program_;
  const char *usage_;
  std::vector<OptionSpec> options_;
};

} // namespace tools
