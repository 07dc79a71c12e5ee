// Runs a program under a time limit and an output cap, with its standard input from a string.
#include "common/testing/bounded_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace common::reftest {

namespace {

// The child's side: its folder, environment and streams, then the program.
[[noreturn]] void startChild(const BoundedRunSpec &spec, int in, int out, int err) {
  if (!spec.dir.empty() && ::chdir(spec.dir.c_str()) != 0)
    ::_exit(127);
  for (const std::string &name : spec.unset)
    ::unsetenv(name.c_str());
  for (const auto &[name, value] : spec.set)
    ::setenv(name.c_str(), value.c_str(), 1);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  std::vector<char *> args;
  for (const std::string &a : spec.argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

} // namespace

BoundedRun RunBounded(const BoundedRunSpec &spec) {
  BoundedRun run;
  int in[2], out[2], err[2];
  if (spec.argv.empty() || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0)
    return run;
  const pid_t pid = ::fork();
  if (pid == 0)
    startChild(spec, in[0], out[1], err[1]);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }
  // A child that stops reading must not end this process with SIGPIPE.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  int inFd = in[1];
  if (spec.input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(spec.seconds);
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  while (outOpen || errOpen) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      break;
    }
    pollfd fds[3] = {
        {outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR)
      break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].revents == 0)
        continue;
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n <= 0) {
        (k == 0 ? outOpen : errOpen) = false;
        continue;
      }
      (k == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
    }
    if (inFd >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(inFd, spec.input.data() + written, spec.input.size() - written);
      if (n > 0)
        written += static_cast<size_t>(n);
      if (n < 0 || written == spec.input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
    if (run.out.size() + run.err.size() > spec.outputCap) {
      run.capped = true;
      break;
    }
  }
  if (run.timedOut || run.capped)
    ::kill(pid, SIGKILL);
  if (inFd >= 0)
    ::close(inFd);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::sigaction(SIGPIPE, &saved, nullptr);
  if (WIFEXITED(status))
    run.exit = run.timedOut || run.capped ? -1 : WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    run.signal = WTERMSIG(status);
  return run;
}

} // namespace common::reftest
