// qjeng: command-line host of the engine library.
#include <cstdio>

namespace {
const char* const kUsage =
    "usage: qjeng [--lib PATH] linear|stat FILE\n"
    "       qjeng [--lib PATH] nonlinear FILE KIND [S1..S8]\n"
    "       qjeng [--lib PATH] linopt|yield|bbopt FILE KIND ITER\n"
    "       qjeng [--lib PATH] nltune FILE KIND\n";
}

int main(int argc, char** argv) {
  (void)argv;
  std::fputs(kUsage, argc < 2 ? stderr : stdout);
  return argc < 2 ? 1 : 0;
}
