// Display units and the heading block of every output code, port count and termination kind.
#include <gtest/gtest.h>

#include "engine/report/linear/lin_common.h"
#include "engine/report/linear/testing/linout_kit.h"

namespace qjeng {
namespace {

// Checks the display units chosen for a sweep and the exact heading text for a range of output
// codes, port counts, termination kinds and delay settings, then the two error statuses of
// LinOutHead(). The heading cases are rows of data: HeadCases() lists them, heading() builds the
// circuit and request for one row and returns the captured lines, and a single test compares them.
// The blocks under test are shared by the whole program, so each case starts with kit::reset() and
// sets up what it needs after that.
TEST(DelayUnit, LargerEndOfTheSweepDecides) {
  struct Case {
    std::initializer_list<float> freqs;
    float scale;
    const char *unit;
    const char *delay;
  };
  // The first two rows hold the same sweep in both directions and must agree. The single 1 MHz
  // point is both ends of its sweep, 2e15 shows that THz is still used a thousand times above its
  // scale, and a frequency of 0 falls back to Hz and seconds.
  const Case cases[] = {
      {{10e6f, 1e9f, 2e9f}, 1e9f, "GHz", "nsec"},
      {{2e9f, 1e9f, 10e6f}, 1e9f, "GHz", "nsec"},
      {{10.0f, 999.0f}, 1.0f, "Hz ", "sec "},
      {{1e3f, 5e3f}, 1e3f, "KHz", "msec"},
      {{1e6f}, 1e6f, "MHz", "usec"},
      {{3e12f}, 1e12f, "THz", "psec"},
      {{2e15f}, 1e12f, "THz", "psec"},
      {{0.0f}, 1.0f, "Hz ", "sec "},
  };
  for (const Case &c : cases) {
    kit::reset();
    kit::freqs(c.freqs);
    // Starts at 0, which no case expects, so a call that leaves the scale unset fails the
    // comparison.
    float scale = 0.0f;
    std::string unit, delay;
    DelayUnit(scale, unit, delay);
    EXPECT_EQ(scale, c.scale) << c.unit;
    // The texts are compared with their padding: the unit has three characters and the delay unit
    // four, as in Hz and sec with a trailing blank.
    EXPECT_EQ(unit, c.unit);
    EXPECT_EQ(delay, c.delay);
  }
}

// One heading to check: the request that leads to it and the lines it must print. The text in what
// is there to identify the case in a failure message.
struct HeadCase {
  const char *what;
  int32_t code;
  int32_t n;
  // Copied into the request's port list: 0 keeps the fixed termination, a positive number is the
  // base of a record, and a negative one hides the terminations.
  std::array<int32_t, 4> ports;
  int32_t gdEntries; // 0: no pairs
  // The captured output line by line; an empty string is a blank line that comes from a line feed
  // in the heading.
  std::vector<std::string> lines;
};

const std::complex<float> kZ50{50.0f, 0.0f};

// Builds the table of cases. The expected lines are written out in full, so a shift by a single
// column in a descriptor shows up as a failure, and a deliberate layout change has to be made here
// too.
std::vector<HeadCase> HeadCases() {
  // Here varying gives port 2 the record at 5000 that heading() fills, while hidden names the same
  // record with a minus sign on port 1. The one-port varying case needs its entry on port 1 and
  // spells out its own list.
  const std::array<int32_t, 4> fixed{0, 0, 0, 0}, varying{0, 5000, 0, 0}, hidden{-5000, 0, 0, 0};
  // Cases that differ in one property can be read against each other. With a varying port the
  // terminations table comes first and the ZS line disappears; with a negative entry the ZS line
  // disappears and nothing replaces it; with a delay entry the last columns change. Code -3 must
  // print the same lines as kOutNoi.
  return {
      {"S one-port",
       kOutS,
       1,
       fixed,
       0,
       {"", " ONE-PORT, ZS =   50. +J    0.",
        "   Freq          RHO           SWR     RET L/G     Ohms       Millisiemens",
        "     GHz      Mag      Ang                dB       R      X     G      B"}},
      {"S two-port",
       kOutS,
       2,
       fixed,
       0,
       {"", " S-MATRIX, ZS =   50.0+J   0.0  ZL =   50.0+J   0.0", "",
        "   Freq           S11            S21            S12            S22       S21",
        "    GHz       Mag    Ang     Mag    Ang     Mag    Ang     Mag    Ang     dB"}},
      {"S in dB two-port",
       kOutSdB,
       2,
       fixed,
       0,
       {"", " S-MATRIX, ZS =   50.0+J   0.0  ZL =   50.0+J   0.0", "",
        "   Freq            S11             S21             S12             S22          S21",
        "    GHz        dB       Ang    dB       Ang    dB       Ang    dB       Ang"}},
      {"SK two-port",
       kOutSK,
       2,
       fixed,
       0,
       {"", " S-MATRIX, ZS =   50.0+J   0.0  ZL =   50.0+J   0.0", "",
        "   Freq          S11          S21          S12          S22       S21   Stab Sgn",
        "    GHz       Mag    Ang   Mag    Ang   Mag    Ang   Mag    Ang    dB      K  B1"}},
      {"S two-port with delays",
       kOutS,
       2,
       fixed,
       1,
       {"", " S-MATRIX, ZS =   50.0+J   0.0  ZL =   50.0+J   0.0", "",
        "   Freq          S11           S21           S12           S22        S21  Delay",
        "    GHz      Mag    Ang    Mag    Ang    Mag    Ang    Mag    Ang      dB   nsec"}},
      {"SK two-port with delays",
       kOutSK,
       2,
       fixed,
       1,
       {"", " S-MATRIX, ZS =   50.0+J   0.0  ZL =   50.0+J   0.0", "",
        "   Freq         S11         S21         S12         S22      S21    Stab   Delay",
        "    GHz      Mag    Ang  Mag    Ang  Mag    Ang  Mag    Ang   dB      K     nsec"}},
      {"S three-port",
       kOutS,
       3,
       fixed,
       0,
       {"                               PORT IMPEDANCES (OHMS)",
        "       RE(Z1) IM(Z1)     RE(Z2) IM(Z2)     RE(Z3) IM(Z3)",
        "        50.0    0.0       50.0    0.0       75.0    0.0", "",
        "                3X3 S-MATRIX (Mag,Ang)                  *-----  SIJ  (dB) -----*"}},
      {"S four-port",
       kOutS,
       4,
       fixed,
       0,
       {"                               PORT IMPEDANCES (OHMS)",
        "       RE(Z1) IM(Z1)     RE(Z2) IM(Z2)     RE(Z3) IM(Z3)     RE(Z4) IM(Z4)",
        "        50.0    0.0       50.0    0.0       75.0    0.0       50.0    0.0", "",
        "                   4X4 S-MATRIX (Mag,Ang)            *------  SIJ  (dB) -------*"}},
      {"S one-port varying",
       kOutS,
       1,
       {5000, 0, 0, 0},
       0,
       {"                    FREQUENCY DEPENDENT TERMINATIONS (OHMS)", "  Freq(GHz)    RE(Z1) IM(Z1)",
        "    1.000000      10.0   -1.0", "    2.000000      20.0   -1.0", "",
        "   Freq          RHO           SWR     RET L/G     Ohms        Millisiemens",
        "    GHz      Mag      Ang                dB       R      X     G      B"}},
      {"S two-port varying",
       kOutS,
       2,
       varying,
       0,
       {"                    FREQUENCY DEPENDENT TERMINATIONS (OHMS)",
        "  Freq(GHz)    RE(Z1) IM(Z1)   RE(Z2) IM(Z2)", "    1.000000      50.0    0.0     10.0   -1.0",
        "    2.000000      50.0    0.0     20.0   -1.0", "",
        "   Freq           S11            S21            S12            S22       S21",
        "    GHz       Mag    Ang     Mag    Ang     Mag    Ang     Mag    Ang     dB"}},
      {"SK two-port varying with delays",
       kOutSK,
       2,
       varying,
       1,
       {"                    FREQUENCY DEPENDENT TERMINATIONS (OHMS)",
        "  Freq(GHz)    RE(Z1) IM(Z1)   RE(Z2) IM(Z2)", "    1.000000      50.0    0.0     10.0   -1.0",
        "    2.000000      50.0    0.0     20.0   -1.0", "",
        "   Freq         S11         S21         S12         S22      S21    Stab   Delay",
        "    GHz      Mag    Ang  Mag    Ang  Mag    Ang  Mag    Ang   dB      K     nsec"}},
      {"S two-port negative entry",
       kOutS,
       2,
       hidden,
       0,
       {"", "   Freq           S11            S21            S12            S22       S21",
        "    GHz       Mag    Ang     Mag    Ang     Mag    Ang     Mag    Ang     dB"}},
      {"S three-port negative entry",
       kOutS,
       3,
       hidden,
       0,
       {"", "                3X3 S-MATRIX (Mag,Ang)                *---  SIJ  (dB) ---*"}},
      {"Y one-port",
       kOutY,
       1,
       fixed,
       0,
       {"", "                 ADMITTANCE (Millisiemens)",
        "  Freq(GHz)  Conductance  Susceptance       Mag        Ang"}},
      {"Y two-port",
       kOutY,
       2,
       fixed,
       0,
       {"                              Y-Matrix (Millisiemens)",
        "  Freq                  Y11/Y21                     Y12/Y22",
        "   GHz               Re         Im               Re         Im"}},
      {"Y three-port", kOutY, 3, fixed, 0, {" 3 X 3 Y-MATRIX (Millisiemens)"}},
      {"Z one-port",
       kOutZ,
       1,
       fixed,
       0,
       {"", "                     IMPEDANCE (Ohms)",
        "  Freq(GHz)   Resistance    Reactance       Mag        Ang"}},
      {"Z two-port",
       kOutZ,
       2,
       fixed,
       0,
       {"                                  Z-Matrix (Ohms)",
        "  Freq                  Z11/Z21                     Z12/Z22",
        "   GHz               Re         Im               Re         Im"}},
      {"Z four-port", kOutZ, 4, fixed, 0, {" 4 X 4 Z-MATRIX (OHMS)"}},
      {"VG open load",
       kOutVG,
       2,
       fixed,
       0,
       {"                                   VOLTAGE GAIN",
        "           ZS =   50.0+J   0.0 OHMS        ZL = INFINITY",
        "                   SOURCE-TO-LOAD         INSERTION         INPUT-TO-OUTPUT",
        "                       V2/VS           (1+ZS/ZL)*V2/VS           V2/V1",
        "  Freq(GHz)          dB     Deg           dB     Deg           dB     Deg"}},
      {"VG with delays",
       kOutVG,
       2,
       fixed,
       1,
       {"                                   VOLTAGE GAIN",
        "           ZS =   50.0+J   0.0 OHMS        ZL = INFINITY",
        "                   SOURCE-TO-LOAD         INSERTION         INPUT-TO-OUTPUT",
        "                       V2/VS           (1+ZS/ZL)*V2/VS           V2/V1",
        "  Freq(GHz)          dB      nsec         dB      nsec         dB      nsec"}},
      {"S2",
       kOutS2,
       2,
       fixed,
       0,
       {"                            STABILITY CIRCLES",
        "            *---- INPUT PLANE -----* *---- OUTPUT PLANE ----* GA MAX    K   Sgn",
        "    Freq      LOCATION     RAD  STB    LOCATION     RAD  STB  OR MSG         B1",
        "     GHz     Mag     Ang        REG   Mag     Ang        REG     dB"}},
      {"S4",
       kOutS4,
       2,
       fixed,
       0,
       {"                          *-- MAX GAIN ---*     *--- CONJUGATE MATCH GAMMA ---*",
        "    Freq        K    SIGN AVAILABLE  STABLE         SOURCE             LOAD",
        "     GHz              B1      dB       dB        Mag    Ang        Mag    Ang"}},
      {"S5",
       kOutS5,
       2,
       fixed,
       0,
       {"                                          CONSTANT GAIN CIRCLES",
        "                             *---- INPUT PLANE ----*  *--- OUTPUT PLANE ----*",
        "                                    AVAILABLE                  POWER",
        "    Freq        K      GAIN  CENTER LOCATION   RAD    CENTER LOCATION   RAD",
        "     GHz                dB     Mag    Ang               Mag    Ang"}},
      {"S6",
       kOutS6,
       2,
       fixed,
       0,
       {"             *--- CONSTANT NOISE CIRCLES ---*", "    Freq      NOISE  CENTER LOCATION    RAD",
        "     GHz     FIG(dB)   Mag    Ang"}},
      {"NOI two-port",
       kOutNoi,
       2,
       fixed,
       0,
       {"", "                             NOISE FIGURE DATA", "",
        "  Freq.      MIN. NOISE FIG.  OPT. NOISE IMPEDANCE  ACTUAL NF     NORM",
        "   GHz              dB           Mag      Ang           dB        Rn"}},
      {"NOI three-port",
       kOutNoi,
       3,
       fixed,
       0,
       {"", "                             NOISE FIGURE DATA", "",
        " NOISE OUTPUT AVAILABLE FOR TWO PORT ONLY"}},
      {"negative code",
       -3,
       2,
       fixed,
       0,
       {"", "                             NOISE FIGURE DATA", "",
        "  Freq.      MIN. NOISE FIG.  OPT. NOISE IMPEDANCE  ACTUAL NF     NORM",
        "   GHz              dB           Mag      Ang           dB        Rn"}},
  };
}

std::vector<std::string> heading(const HeadCase &c) {
  kit::reset();
  // Collects the screen lines for this case, so it has to exist before LinOutHead() runs.
  kit::Screen screen;
  // Two points from 1 to 2 GHz give the unit GHz, the delay unit nsec and two rows in a
  // terminations table.
  kit::freqs({1e9f, 2e9f});
  // Port 3 gets 75 ohms and the others 50, so a heading that mixes up the ports cannot pass with
  // three or four ports.
  kit::request(c.code, c.n, {kZ50, kZ50, {75, 0}, kZ50});
  // A zero load is what vgHead() prints as INFINITY.
  if (c.code == kOutVG)
    outReq().term[1] = {0, 0};
  outReq().portList = c.ports;
  // The entry count serves as a switch: a value above 0 builds the same delay record each time,
  // enough to make linout::gdCount() non-zero.
  if (c.gdEntries > 0)
    kit::gdRecord(1, {5});
  // Termination records: three words per point.
  for (int32_t k = 1; k <= 2; ++k) {
    // Point 1 fills words 5001 and 5002 with 10 and -1, point 2 fills 5004 and 5005 with 20 and
    // -1, the numbers seen in the expected rows. The records are written for each case, but read
    // just when a port entry is positive.
    circuit().at(5000 + 3 * k - 2) = 10.0f * static_cast<float>(k);
    circuit().at(5000 + 3 * k - 1) = -1.0f;
  }
  LinOutHead();
  return screen.lines;
}

TEST(LinOutHead, EveryRowOfTheTable) {
  const std::vector<HeadCase> cases = HeadCases();
  for (const HeadCase &c : cases) {
    // Adds the case name to a failure below, which would otherwise not tell which row of the table
    // it came from.
    SCOPED_TRACE(c.what);
    const std::vector<std::string> got = heading(c);
    // The blocks keep their state after heading() returns, so the status can still be read here.
    // The checks do not stop the loop, and one run shows the failures of several cases.
    EXPECT_EQ(kit::status(), 0);
    // Compares the complete lists, so an extra or absent blank line fails as well as a wrong
    // caption.
    EXPECT_EQ(got, c.lines);
  }
}

TEST(LinOutHead, CodesWithoutAHeading) {
  // The codes are not negative, since a negative one would get the noise heading. The braces
  // around kOutG give the list a single element type, which the loop needs.
  for (int32_t code : {int32_t{kOutG}, 13, 0}) {
    kit::reset();
    kit::request(code, 2, {});
    // Gives the stack some depth before the default branch calls endTable().
    common::commandStack().depth = 3;
    LinOutHead();
    EXPECT_EQ(kit::status(), 703) << code;
    EXPECT_EQ(kit::detail(), 1) << code;
  }
}

TEST(LinOutHead, TerminationRecordOutsideTheArray) {
  kit::reset();
  kit::freqs({1e9f});
  kit::request(kOutS, 2, {});
  // At point 1 the real part would lie at kCompiledCircuitWords + 3 - 2, one word past the end, so
  // loadPortRecords() refuses it. Port 1 has entry 0 and is passed over, which leaves port 2 as
  // the cause of the failure.
  outReq().portList = {0, kCompiledCircuitWords, 0, 0};
  LinOutHead();
  // matrixHead() sets 710/4 and returns before the S heading, and LinOutHead() leaves that status
  // for its caller.
  EXPECT_EQ(kit::status(), 710);
  EXPECT_EQ(kit::detail(), 4);
}

} // namespace
} // namespace qjeng
