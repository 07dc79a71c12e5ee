// Random common-base bipolar oscillators against ngspice's settled transient, through qjeng as a
// user runs it, four kinds in turn: Colpitts (a capacitive divider feeds the emitter), Hartley (a
// tapped inductor feeds it), Clapp (a Colpitts whose inductive branch holds a series capacitor) and
// a Colpitts whose inductance is a short line to the bypassed supply (`kez`; ngspice's lossless T
// line). Their tank, supply, load and divider are drawn at random. The oscillator search's
// frequency lies within 0.1 % of the transient's (its rising crossings over the last half
// microsecond) and its fundamental within 0.2 dB (the transient's line over whole periods), both
// read at the circuit port. Four circuits are drawn per run, one of each kind, the seed printed;
// ORV_OSC_SEED sets the seed and ORV_OSC_WALK the number drawn.
//
// Some of these circuits keep two stable oscillations: a harmonic of the fundamental locked to a
// resonance of the junction capacitances gives a second one of larger swing beside the one a
// transient from rest settles on, and the search may find either. Where the search's answer is not
// the transient's, ngspice's transient is held on the answer (the collector driven by its spectrum)
// and released: the answer stands where the circuit keeps it, within the same tolerances. An
// answer the run keeps with its warning that it is not stable passes only where the circuit, held
// on it and released, leaves it; and where the transient from rest dies out, the run finds no
// oscillation or warns that the one it found is not stable.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "tools/qjeng/testing/settled_wave.h"

namespace {

namespace fs = std::filesystem;
using settled_wave::Line;

constexpr double kFreqTolerance = 1e-3;
constexpr double kAmplitudeDb = 0.2;
constexpr int kDrawnPerRun = 4;

// One drawn oscillator: our circuit file and the same for ngspice, which writes the port voltage
// v(5), sampled uniformly, to osc.dat.
struct Drawn {
  std::string name, circuit, deck;
};

std::string Num(double v) {
  std::ostringstream s;
  s.precision(6);
  s << v;
  return s.str();
}

// The kinds, drawn in turn.
enum class Kind { kColpitts, kHartley, kClapp, kLineColpitts };
constexpr Kind kKinds[] = {Kind::kColpitts, Kind::kHartley, Kind::kClapp, Kind::kLineColpitts};
constexpr const char *kKindNames[] = {"colpitts_", "hartley_", "clapp_", "line_colpitts_"};

// The common base: the base held at a third of the supply behind 1 kOhm and 1 nF, the emitter on
// 1 kOhm, the collector loaded by RL to the bypassed supply; the port reads the collector through
// 1 MOhm (ngspice's deck ends the port in its 50 Ohm). The tank resonates near f0; the search
// range reaches from f0 / 1.6 to 1.3 f0. Thirty harmonics: the collector's waveform is strongly
// limited.
Drawn Draw(std::mt19937 &gen, int index) {
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
  const size_t kind = static_cast<size_t>(index) % std::size(kKinds);
  const double f0 = uniform(80e6, 250e6), vcc = uniform(6.0, 12.0);
  double rl = uniform(1e3, 5e3);
  // A Clapp's series capacitor leaves the collector's DC to RL alone: RL keeps the collector a
  // volt above the base. Saturated, the transistor gives ngspice's transient no oscillation, and
  // the search's small one there is a disagreement of its own (docs/status.md).
  if (kKinds[kind] == Kind::kClapp)
    rl = std::min(rl, (2.0 * vcc / 3.0 - 1.0) / ((vcc / 3.0 - 0.75) / 1e3));
  // The line's tank takes 20 Ohm of base resistance (see the line below).
  const bool based = kKinds[kind] == Kind::kLineColpitts;
  const double w2 = std::pow(2.0 * common::kPi * f0, 2.0);
  Drawn d;
  d.name = kKindNames[kind] + std::to_string(index);
  std::string c = "blk\n  bias 4 0 r=1 v=" + Num(vcc) + "\n  cap 4 0 c=1000pf\n  res 1 4 r=" + Num(rl) +
                  "\n  bias 3 0 r=1koh v=" + Num(vcc / 3.0) +
                  "\n  cap 3 0 c=1000pf\n  res 2 0 r=1koh\n"
                  "  bip 3 1 2 name=q1 npn is=1e-16 bf=100 cje=2pf tf=200ps cjc=1pf" +
                  std::string(based ? " rb=20" : "") + "\n  res 1 5 r=1e6\n";
  std::string n = "* walk\nVCC vcc 0 " + Num(vcc) + "\nRCC vcc 4 1\nC4 4 0 1000p\nRL 1 4 " + Num(rl) +
                  "\nVB vb 0 " + Num(vcc / 3.0) +
                  "\nRB vb 3 1k\nC3 3 0 1000p\nRE 2 0 1k\nQ1 1 3 2 QN\nRP 1 5 1meg\nRT 5 0 50\n"
                  ".model QN NPN(IS=1e-16 BF=100 CJE=2p TF=200p CJC=1p" +
                  std::string(based ? " RB=20" : "") + ")\n";
  auto element = [&](const char *ours, const std::string &peer, const std::string &a, const std::string &b,
                     double value, const char *unit, double scale) {
    c += std::string("  ") + ours + " " + a + " " + b + " " + (ours[0] == 'i' ? "l=" : "c=") +
         Num(value * scale) + unit + "\n";
    n += peer + " " + a + " " + b + " " + Num(value * scale) + (ours[0] == 'i' ? "n" : "p") + "\n";
  };
  switch (kKinds[kind]) {
  case Kind::kHartley: {
    // The tank capacitor from the collector to the supply, the tapped inductor beside it (the
    // collector's DC path); the tap feeds the emitter through 100 pF (through 1 nF the emitter's
    // own time constant lets the oscillation come and go in ngspice's transient).
    const double ct = uniform(10e-12, 30e-12), tap = uniform(0.15, 0.35), l = 1.0 / (w2 * ct);
    element("cap", "CT", "1", "4", ct, "pf", 1e12);
    element("ind", "LA", "1", "7", l * (1.0 - tap), "nh", 1e9);
    element("ind", "LB", "7", "4", l * tap, "nh", 1e9);
    element("cap", "CC", "7", "2", 1e-10, "pf", 1e12);
    break;
  }
  case Kind::kColpitts:
  case Kind::kClapp: {
    // The divider C1 (collector to emitter) over C2 (emitter to ground), the inductor from the
    // supply to the collector; a Clapp's inductor reaches the collector through C0, from half to
    // twice the divider's series capacitance.
    const double c1 = uniform(3e-12, 10e-12), c2 = uniform(3.0, 8.0) * c1, divider = c1 * c2 / (c1 + c2);
    element("cap", "C1", "1", "2", c1, "pf", 1e12);
    element("cap", "C2", "2", "0", c2, "pf", 1e12);
    if (kKinds[kind] == Kind::kColpitts) {
      element("ind", "L1", "4", "1", 1.0 / (w2 * divider), "nh", 1e9);
      break;
    }
    const double c0 = uniform(0.5, 2.0) * divider;
    element("cap", "C0", "7", "1", c0, "pf", 1e12);
    element("ind", "L1", "4", "7", 1.0 / (w2 * divider * c0 / (divider + c0)), "nh", 1e9);
    break;
  }
  case Kind::kLineColpitts: {
    // The inductance a line from the supply to the collector, shorted by the supply's bypass: a
    // high-impedance line of E degrees at f0, resonating with the divider. The line resonates with
    // the divider again just above 180 / E times f0: with a longer line (25 to 40 degrees) ngspice's
    // transient settles on a higher one. Short as it is, a transistor without base resistance has gain
    // at that resonance, and a perturbation there grows by about 0.4 % a period of the fundamental
    // (the search says so): ngspice's transient shows it with the line as a ladder of 40 sections
    // at a step of 5 ps, while at the walk's step its T line damps it. 20 Ohm of base resistance
    // takes that gain away.
    const double z0 = uniform(100.0, 150.0), e = uniform(8.0, 14.0);
    const double x = z0 * std::tan(e * common::kPi / 180.0), ratio = uniform(3.0, 8.0);
    const double divider = 1.0 / (std::sqrt(w2) * x), c1 = divider * (1.0 + ratio) / ratio;
    element("cap", "C1", "1", "2", c1, "pf", 1e12);
    element("cap", "C2", "2", "0", ratio * c1, "pf", 1e12);
    c += "  kez 4 1 z=" + Num(z0) + " e=" + Num(e) + " f=" + Num(f0) + "\n";
    n += "T1 4 0 1 0 Z0=" + Num(z0) + " TD=" + Num(e / 360.0 / f0) + "\n";
    break;
  }
  }
  d.circuit = c + "  osc: 1por 5\nend\nfreq\n  harm 30\n  ?" + Num(f0 / 1.6e6) + "mhz? ?" +
              Num(1.3 * f0 / 1e6) + "mhz?\nend\n";
  // Kicked by a 1 mA, 1 ns pulse into the collector; 200 steps a period of the tank; the last
  // half microsecond, sampled uniformly.
  const std::string step = Num(1.0 / (200.0 * f0));
  d.deck = n + "I1 0 1 PULSE(0 1m 0 1n 1n 1n)\n.options temp=24.85 tnom=24.85 reltol=1e-6\n.tran " + step +
           " 3u 2.5u " + step +
           "\n.control\nset numdgt=15\nrun\nlinearize v(5)\nwrdata osc.dat v(5)\n.endc\n.end\n";
  return d;
}

// The lines of the port voltage as the spectrum trace prints them (frequency, real and imaginary
// part), DC first.
struct SpectralLine {
  double f = 0.0;
  std::complex<double> v;
};
std::vector<SpectralLine> Spectrum(const std::string &trace) {
  std::vector<SpectralLine> lines;
  std::istringstream in(trace);
  for (std::string text; std::getline(in, text);) {
    std::istringstream row(text);
    double f = 0.0, re = 0.0, im = 0.0;
    if (row >> f >> re >> im && f >= 0.0)
      lines.push_back({f, {re, im}});
  }
  return lines;
}

// The fundamental: the lowest non-zero line.
Line FoundLine(const std::vector<SpectralLine> &spectrum) {
  Line line;
  for (const SpectralLine &l : spectrum)
    if (l.f > 0.0 && !(l.f >= line.f)) {
      line.f = l.f;
      line.amplitude = std::abs(l.v);
    }
  return line;
}

// The walk's deck held on an oscillation for its first 1.5 us and then released: in place of the
// kick, a chain of sources behind a switch drives the collector with the spectrum (the port's lines
// scaled back through the 1 MOhm into 50 Ohm).
std::string HeldDeck(const std::string &deck, const std::vector<SpectralLine> &spectrum) {
  constexpr double kPortToCollector = (1e6 + 50.0) / 50.0;
  std::string chain, below = "0";
  for (size_t k = 0; k < spectrum.size(); ++k) {
    const std::string node = k + 1 < spectrum.size() ? "h" + std::to_string(k) : "hold";
    const std::complex<double> v = spectrum[k].v * kPortToCollector;
    // v cos(wt + phase) written as SIN's amplitude and phase in degrees, a quarter turn ahead.
    chain += "VH" + std::to_string(k) + " " + node + " " + below +
             (spectrum[k].f == 0.0 ? " DC " + Num(v.real())
                                   : " SIN(0 " + Num(std::abs(v)) + " " + Num(spectrum[k].f) + " 0 0 " +
                                         Num(std::arg(v) * 180.0 / common::kPi + 90.0) + ")") +
             "\n";
    below = node;
  }
  chain += "SW hold 1 ctl 0 SWM\nVCTL ctl 0 PWL(0 1 1.5u 1 1.5001u 0)\n"
           ".model SWM SW(VT=0.5 VH=0.1 RON=0.01 ROFF=1e12)\n";
  std::string held;
  std::istringstream in(deck);
  for (std::string text; std::getline(in, text);) {
    if (text.rfind("I1 ", 0) == 0)
      held += chain;
    else
      held += text + "\n";
  }
  return held;
}

int FromEnvironment(const char *name, int fallback) {
  const char *v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// The walk's waveform as ngspice wrote it (osc.dat of the folder); a port whose swing over the last
// 0.1 us stays below 1 uV (20 mV at the collector) keeps no oscillation.
struct Transient {
  Line line;
  bool rests = false;
};
Transient Settled(const fs::path &dir) {
  std::ifstream in(dir / "osc.dat");
  std::stringstream rows;
  rows << in.rdbuf();
  std::vector<double> t, v;
  std::istringstream samples(rows.str());
  for (double a = 0.0, b = 0.0; samples >> a >> b;) {
    t.push_back(a);
    v.push_back(b);
  }
  double low = INFINITY, high = -INFINITY;
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] >= t.back() - 1e-7) {
      low = std::min(low, v[i]);
      high = std::max(high, v[i]);
    }
  return {settled_wave::SettledLine(rows), !(high - low >= 1e-6)};
}

TEST(OscillatorWalk, RandomColpittsHartleyClappAndLineTanksMeetNgspicesTransient) {
  if (!common::reftest::OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed";
  const auto seed =
      static_cast<uint32_t>(FromEnvironment("ORV_OSC_SEED", static_cast<int>(std::random_device{}())));
  const int count = FromEnvironment("ORV_OSC_WALK", kDrawnPerRun);
  std::cout << "oscillator walk: seed " << seed << " (ORV_OSC_SEED), " << count << " circuits\n";
  RecordProperty("seed", static_cast<int>(seed));
  std::mt19937 gen(seed);
  for (int k = 0; k < count; ++k) {
    const Drawn d = Draw(gen, k);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + d.name);
    const fs::path dir = common::reftest::TestScratchDir("oscillator_walk") / d.name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "x.ckt") << d.circuit;
    std::ofstream(dir / "osc.cir") << d.deck;
    common::reftest::RunProgramIn(dir.string(), "ngspice", "-b osc.cir");
    const Transient truth = Settled(dir);
    const common::reftest::ProgramRun r =
        common::reftest::RunProgramIn(dir.string(), QJENG_HOST, "nonlinear x.ckt 2");
    // The answer kept with the warning that it is not stable, or none found.
    const bool keptUnstable = r.err.find("is kept although it is not stable") != std::string::npos;
    if (truth.rests && (r.exit != 0 || keptUnstable)) {
      std::cout << d.name << ": ngspice's transient dies out from its kick; the run exits " << r.exit
                << (keptUnstable ? ", its oscillation not stable\n" : "\n");
      continue;
    }
    ASSERT_TRUE(truth.rests || std::isfinite(truth.line.f)) << d.deck;
    ASSERT_EQ(r.exit, 0) << d.circuit << r.out << r.err;
    const common::reftest::ProgramRun trace =
        common::reftest::RunProgramIn(dir.string(), QJENG_HOST, "trace --results x.out spectrum V1");
    const std::vector<SpectralLine> spectrum = Spectrum(trace.out);
    const Line found = FoundLine(spectrum);
    auto meets = [&found](const Line &t) {
      return std::fabs(found.f - t.f) <= kFreqTolerance * t.f &&
             std::fabs(20.0 * std::log10(found.amplitude / t.amplitude)) <= kAmplitudeDb;
    };
    if (!truth.rests && meets(truth.line) && !keptUnstable)
      continue;
    std::ofstream(dir / "held.cir") << HeldDeck(d.deck, spectrum);
    fs::remove(dir / "osc.dat");
    common::reftest::RunProgramIn(dir.string(), "ngspice", "-b held.cir");
    const Transient held = Settled(dir);
    std::cout << d.name << ": the search found " << found.f << " Hz"
              << (keptUnstable ? " (not stable, it says)" : "") << " where the transient from rest "
              << (truth.rests ? "dies out" : "settles at " + std::to_string(truth.line.f) + " Hz")
              << "; held there and released, the transient "
              << (held.rests ? "dies out" : "settles at " + std::to_string(held.line.f) + " Hz") << "\n";
    EXPECT_EQ(meets(held.line), !keptUnstable) << d.circuit << r.err;
  }
}

} // namespace
