// Test support linked into every program that links GoogleTest (common/CMakeLists.txt): before
// anything else of the program runs, a fresh folder of this process alone,
// <temporary folder>/orvtest-<pid>-XXXXXX, becomes its temporary folder (TMPDIR, and TEST_TMPDIR
// for GoogleTest's TempDir), and it is removed when the program ends. Two runs of the suite on one
// machine, or two tests of one run, then never share a file of the temporary folder, whatever name
// a test gives it; the tools a test starts inherit the folder.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

// Plain storage: the folder is made before the program's own static objects are constructed.
char processTemp[PATH_MAX];
pid_t processTempOwner = 0;

void RemoveProcessTemp() {
  // A child that a test forked and that ends through exit() leaves the folder to its parent.
  if (processTemp[0] == '\0' || ::getpid() != processTempOwner)
    return;
  std::error_code ec;
  std::filesystem::remove_all(processTemp, ec);
}

// Priority 101, the earliest a program may take: the folder is in place before any static
// constructor of the tests, of GoogleTest or of the libraries asks for the temporary folder.
__attribute__((constructor(101))) void MakeProcessTemp() {
  const char *base = std::getenv("TMPDIR");
  if (base == nullptr || base[0] == '\0')
    base = "/tmp";
  const int n = std::snprintf(processTemp, sizeof processTemp, "%s/orvtest-%ld-XXXXXX", base,
                              static_cast<long>(::getpid()));
  if (n <= 0 || n >= static_cast<int>(sizeof processTemp) || ::mkdtemp(processTemp) == nullptr) {
    processTemp[0] = '\0'; // the tests keep the temporary folder they were given
    return;
  }
  processTempOwner = ::getpid();
  ::setenv("TMPDIR", processTemp, 1);
  ::setenv("TEST_TMPDIR", processTemp, 1);
  std::atexit(RemoveProcessTemp);
}

} // namespace

// Named by the link option that pulls this object out of its archive into every test program.
extern "C" const char *orv_test_process_temp() { return processTemp; }
