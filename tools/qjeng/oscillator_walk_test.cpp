// Random common-base bipolar oscillators against ngspice's settled transient, through qjeng as a
// user runs it: Colpitts (a capacitive divider feeds the emitter) and Hartley (a tapped inductor
// feeds it), their tank, supply, load and divider drawn at random. The oscillator search's
// frequency lies within 0.1 % of the transient's (its rising zero crossings over the last half
// microsecond) and its fundamental within 0.2 dB (the transient's line over whole periods), both
// read at the circuit port. Three circuits are drawn per run, the seed printed; ORV_OSC_SEED sets
// the seed and ORV_OSC_WALK the number drawn (20 for the full walk).
//
// Some of these circuits keep two stable oscillations: a harmonic of the fundamental locked to a
// resonance of the junction capacitances gives a second one of larger swing beside the one a
// transient from rest settles on, and the search may find either. Where the search's answer is not
// the transient's, ngspice's transient is held on the answer (the collector driven by its spectrum)
// and released: the answer stands where the circuit keeps it, within the same tolerances.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr double kFreqTolerance = 1e-3;
constexpr double kAmplitudeDb = 0.2;
constexpr int kDrawnPerRun = 3;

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

// The common base: the base held at a third of the supply behind 1 kOhm and 1 nF, the emitter on
// 1 kOhm, the collector loaded by RL to the bypassed supply; the port reads the collector through
// 1 MOhm (ngspice's deck ends the port in its 50 Ohm). The tank resonates near f0; the search
// range reaches from f0 / 1.6 to 1.3 f0. Thirty harmonics: the collector's waveform is strongly
// limited.
Drawn Draw(std::mt19937 &gen, int index) {
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
  const bool hartley = index % 2 == 1;
  const double f0 = uniform(80e6, 250e6), vcc = uniform(6.0, 12.0), rl = uniform(1e3, 5e3);
  const double w2 = std::pow(2.0 * common::kPi * f0, 2.0);
  Drawn d;
  d.name = std::string(hartley ? "hartley_" : "colpitts_") + std::to_string(index);
  std::string c = "blk\n  bias 4 0 r=1 v=" + Num(vcc) + "\n  cap 4 0 c=1000pf\n  res 1 4 r=" + Num(rl) +
                  "\n  bias 3 0 r=1koh v=" + Num(vcc / 3.0) +
                  "\n  cap 3 0 c=1000pf\n  res 2 0 r=1koh\n"
                  "  bip 3 1 2 name=q1 npn is=1e-16 bf=100 cje=2pf tf=200ps cjc=1pf\n  res 1 5 r=1e6\n";
  std::string n = "* walk\nVCC vcc 0 " + Num(vcc) + "\nRCC vcc 4 1\nC4 4 0 1000p\nRL 1 4 " + Num(rl) +
                  "\nVB vb 0 " + Num(vcc / 3.0) +
                  "\nRB vb 3 1k\nC3 3 0 1000p\nRE 2 0 1k\nQ1 1 3 2 QN\nRP 1 5 1meg\nRT 5 0 50\n"
                  ".model QN NPN(IS=1e-16 BF=100 CJE=2p TF=200p CJC=1p)\n";
  auto element = [&](const char *ours, const std::string &peer, const std::string &a, const std::string &b,
                     double value, const char *unit, double scale) {
    c += std::string("  ") + ours + " " + a + " " + b + " " + (ours[0] == 'i' ? "l=" : "c=") +
         Num(value * scale) + unit + "\n";
    n += peer + " " + a + " " + b + " " + Num(value * scale) + (ours[0] == 'i' ? "n" : "p") + "\n";
  };
  if (hartley) {
    // The tank capacitor from the collector to the supply, the tapped inductor beside it (the
    // collector's DC path); the tap feeds the emitter through 100 pF (through 1 nF the emitter's
    // own time constant lets the oscillation come and go in ngspice's transient).
    const double ct = uniform(10e-12, 30e-12), tap = uniform(0.15, 0.35), l = 1.0 / (w2 * ct);
    element("cap", "CT", "1", "4", ct, "pf", 1e12);
    element("ind", "LA", "1", "7", l * (1.0 - tap), "nh", 1e9);
    element("ind", "LB", "7", "4", l * tap, "nh", 1e9);
    element("cap", "CC", "7", "2", 1e-10, "pf", 1e12);
  } else {
    // The divider C1 (collector to emitter) over C2 (emitter to ground), the inductor from the
    // supply to the collector.
    const double c1 = uniform(3e-12, 10e-12), c2 = uniform(3.0, 8.0) * c1;
    element("cap", "C1", "1", "2", c1, "pf", 1e12);
    element("cap", "C2", "2", "0", c2, "pf", 1e12);
    element("ind", "L1", "4", "1", 1.0 / (w2 * c1 * c2 / (c1 + c2)), "nh", 1e9);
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

// The frequency of a steady waveform (uniform time, value rows) from its rising crossings of its
// mean, and the amplitude of its line at that frequency over the whole periods between the first
// and the last crossing.
struct Line {
  double f = NAN, amplitude = NAN;
};
Line SettledLine(const fs::path &file) {
  std::vector<double> t, v;
  std::ifstream in(file);
  for (double a = 0.0, b = 0.0; in >> a >> b;) {
    t.push_back(a);
    v.push_back(b);
  }
  double mean = 0.0;
  for (const double x : v)
    mean += x / static_cast<double>(v.size());
  std::vector<size_t> at;
  std::vector<double> up;
  for (size_t i = 0; i + 1 < v.size(); ++i)
    if (v[i] < mean && v[i + 1] >= mean) {
      at.push_back(i);
      up.push_back(t[i] - (v[i] - mean) * (t[i + 1] - t[i]) / (v[i + 1] - v[i]));
    }
  Line line;
  if (up.size() < 3)
    return line;
  line.f = static_cast<double>(up.size() - 1) / (up.back() - up.front());
  std::complex<double> sum;
  for (size_t i = at.front(); i < at.back(); ++i)
    sum += v[i] * std::polar(1.0, -2.0 * common::kPi * line.f * t[i]);
  line.amplitude = 2.0 * std::abs(sum) / static_cast<double>(at.back() - at.front());
  return line;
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

TEST(OscillatorWalk, RandomColpittsAndHartleyMeetNgspicesTransient) {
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
    const Line truth = SettledLine(dir / "osc.dat");
    ASSERT_TRUE(std::isfinite(truth.f)) << d.deck;
    const common::reftest::ProgramRun r =
        common::reftest::RunProgramIn(dir.string(), QJENG_HOST, "nonlinear x.ckt 2");
    ASSERT_EQ(r.exit, 0) << d.circuit << r.out << r.err;
    const common::reftest::ProgramRun trace =
        common::reftest::RunProgramIn(dir.string(), QJENG_HOST, "trace --results x.out spectrum V1");
    const std::vector<SpectralLine> spectrum = Spectrum(trace.out);
    const Line found = FoundLine(spectrum);
    auto meets = [&found](const Line &t) {
      return std::fabs(found.f - t.f) <= kFreqTolerance * t.f &&
             std::fabs(20.0 * std::log10(found.amplitude / t.amplitude)) <= kAmplitudeDb;
    };
    if (meets(truth))
      continue;
    std::ofstream(dir / "held.cir") << HeldDeck(d.deck, spectrum);
    fs::remove(dir / "osc.dat");
    common::reftest::RunProgramIn(dir.string(), "ngspice", "-b held.cir");
    const Line held = SettledLine(dir / "osc.dat");
    std::cout << d.name << ": the search found " << found.f << " Hz where the transient from rest settles at "
              << truth.f << " Hz; held there and released, the transient stays at " << held.f << " Hz\n";
    EXPECT_NEAR(found.f, held.f, kFreqTolerance * held.f) << d.circuit;
    EXPECT_NEAR(20.0 * std::log10(found.amplitude / held.amplitude), 0.0, kAmplitudeDb) << d.circuit;
  }
}

} // namespace
