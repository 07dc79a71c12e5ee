// Writes the ladder networks of the linear speed comparison.
#include "bench/linear/ladder_files.h"

#include <cstdio>
#include <string>

namespace bench {

namespace {

constexpr int kFirstMhz = 10;
constexpr int kSpanMhz = 1000;
constexpr int kMaxSections = 10000;
constexpr int kPerBlock = 10;
// The line of each section: 10 degrees at 1 GHz is a delay of 10 / 360 ns.
constexpr double kLineDelay = 10.0 / 360.0 * 1e-9;

bool PowerOfTen(int n) {
  if (n < kPerBlock)
    return false;
  while (n % kPerBlock == 0)
    n /= kPerBlock;
  return n == 1;
}

std::string Prefix(const Ladder &l) { return l.kind == LadderKind::Lumped ? "lc" : "tl"; }

std::string Line(const char *format, auto... args) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, args...);
  return std::string(buf) + "\n";
}

} // namespace

std::string LadderProblem(const Ladder &l) {
  if (!PowerOfTen(l.sections) || l.sections > kMaxSections)
    return "the number of sections must be 10, 100, 1000 or 10000";
  if (l.points < 2 || kSpanMhz % (l.points - 1) != 0)
    return "the number of points less one must divide 1000 (11, 101, 1001 ...)";
  return {};
}

std::string LadderTopName(const Ladder &l) { return Prefix(l) + std::to_string(l.sections); }

std::string LadderCircuit(const Ladder &l) {
  const std::string p = Prefix(l);
  std::string out =
      Line("* Ladder of %d sections (series 5 nH, shunt 2 pF%s), built in blocks of ten", l.sections,
           l.kind == LadderKind::Lines ? ", a 50-ohm line of 10 degrees before each" : "");
  int size = 1;
  if (l.kind == LadderKind::Lumped) {
    size = kPerBlock;
    out += "blk\n";
    for (int k = 1; k <= kPerBlock; ++k)
      out += Line("ind %d %d l=5nh\ncap %d 0 c=2pf", k, k + 1, k + 1);
    out += Line("%s%d: 2por 1 %d\nend", p.c_str(), size, kPerBlock + 1);
  } else {
    out += "blk\nkez 1 2 z=50 e=10 f=1ghz\nind 2 3 l=5nh\ncap 3 0 c=2pf\n";
    out += Line("%s1: 2por 1 3\nend", p.c_str());
  }
  for (; size < l.sections; size *= kPerBlock) {
    out += "blk\n";
    for (int k = 1; k <= kPerBlock; ++k)
      out += Line("%s%d %d %d", p.c_str(), size, k, k + 1);
    out += Line("%s%d: 2por 1 %d\nend", p.c_str(), size * kPerBlock, kPerBlock + 1);
  }
  const int step = kSpanMhz / (l.points - 1);
  out += Line("freq\nstep %dmhz %dmhz %dmhz\nend", kFirstMhz, kFirstMhz + kSpanMhz, step);
  out += Line("out\npri %s s\nend", LadderTopName(l).c_str());
  return out;
}

std::string LadderNetlist(const Ladder &l, const std::string &resultFile) {
  std::string out = Line("* ladder of %d sections between 50-ohm ports", l.sections);
  out += "V1 src 0 DC 0 AC 1\nR1 src n0 50\n";
  for (int k = 1; k <= l.sections; ++k) {
    if (l.kind == LadderKind::Lines) {
      out += Line("T%d n%d 0 m%d 0 Z0=50 TD=%.17g", k, k - 1, k, kLineDelay);
      out += Line("L%d m%d n%d 5n", k, k, k);
    } else {
      out += Line("L%d n%d n%d 5n", k, k - 1, k);
    }
    out += Line("C%d n%d 0 2p", k, k);
  }
  out += Line("R2 n%d 0 50", l.sections);
  out += Line(".ac lin %d %dmeg %dmeg", l.points, kFirstMhz, kFirstMhz + kSpanMhz);
  out += ".control\nset wr_singlescale\noption numdgt=12\nrun\n";
  out += Line("let s21 = 2 * v(n%d) / v(src)", l.sections);
  out += "wrdata " + resultFile + " mag(s21) ph(s21)\nquit 0\n.endc\n.end\n";
  return out;
}

} // namespace bench
