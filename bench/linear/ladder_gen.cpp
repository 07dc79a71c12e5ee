// ladder_gen: writes one ladder of the linear speed comparison as <dir>/<name>.ckt (ours) and
// <dir>/<name>.cir (the SPICE netlist, whose results go to <dir>/<name>.s21).
// Usage: ladder_gen lc|tl <sections> <points> <dir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/linear/ladder_files.h"

namespace {

bool Write(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) {
    std::fprintf(stderr, "ladder_gen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: ladder_gen lc|tl <sections> <points> <dir>\n");
    return 2;
  }
  const std::string kind = argv[1];
  if (kind != "lc" && kind != "tl") {
    std::fprintf(stderr, "ladder_gen: the kind is lc (lumped) or tl (with lines), not %s\n", argv[1]);
    return 2;
  }
  bench::Ladder l;
  l.kind = kind == "lc" ? bench::LadderKind::Lumped : bench::LadderKind::Lines;
  l.sections = std::atoi(argv[2]);
  l.points = std::atoi(argv[3]);
  if (const std::string why = bench::LadderProblem(l); !why.empty()) {
    std::fprintf(stderr, "ladder_gen: %s\n", why.c_str());
    return 2;
  }
  const std::string base = std::string(argv[4]) + "/" + bench::LadderTopName(l) + "_" + argv[3];
  if (!Write(base + ".ckt", bench::LadderCircuit(l)) ||
      !Write(base + ".cir", bench::LadderNetlist(l, base + ".s21")))
    return 1;
  std::printf("%s\n", base.c_str());
  return 0;
}
