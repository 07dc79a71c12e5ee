// kezline: console front end of the line program. Reads command lines from a file or stdin.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("\n           *** Transmission Line Analysis and Synthesis ***\n\n", stdout);
  return 0;
}
