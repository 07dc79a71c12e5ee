// Every numeric field of the reader's table of blocks and fields (the fixed rows, and one row per
// CTRL option that takes a number), written with a suffix of its quantity, of every other
// quantity and with none. Read in the library, a right suffix compiles the circuit and sets the
// options exactly as the plain number in base units does, and every other quantity is refused
// with a unit message; through qjeng, a right suffix gives the run of the plain number and a
// wrong one exit 1 with the refusal at its field ("FILE:LINE: Error: ...", the echo, the caret),
// the file unchanged. A row the walk has no example for fails until it is named as left out. The
// model cards of every device family of the element table likewise, parameter by parameter.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/msgkeys.h"
#include "common/reader/unit_suffixes.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "engine/api/engine_init.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/options/control_option_table.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/elements/param_quantity.h"
#include "engine/input/field_quantities.h"
#include "engine/input/testing/load_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace mk = common::msgkey;
using common::Quantity;
using qjeng::NumField;

constexpr uint32_t kSeed = 109;
constexpr Quantity kMeasures[] = {Quantity::kLength,     Quantity::kFrequency,  Quantity::kCapacitance,
                                  Quantity::kInductance, Quantity::kResistance, Quantity::kConductance,
                                  Quantity::kTime,       Quantity::kVoltage,    Quantity::kCurrent,
                                  Quantity::kAngle,      Quantity::kTemperature};

// A linear two-port and the frequencies of its analysis, with the optimisation variable that the
// goal blocks' runs vary.
const std::string kLinear = "blk\n  res 1 2 r=50\n  cap 2 0 c=?1pf 1.5pf 3pf?\n  lp: 2por 1 2\nend\n";
const std::string kFreq = "freq\n  1ghz 2ghz\nend\n";
const std::string kOut = "out\n  pri lp s\nend\n";
// A diode stage of harmonic balance, driven at port 1.
const std::string kStage =
    "* ANATYPE: 10\nblk\n  res 1 2 r=50\n  diod 2 0 name=d1 is=1e-14\n  res 2 3 r=10\n  lp: 2por 1 3\nend\n";
const std::string kTone = "freq\n  harm 3\n  1ghz\nend\n";
const std::string kDrive = "nexc\n  p1 <h1> 0 dbm\nend\n";
const std::string kTwoTones = "freq\n  intm 3\n  tone 1 1ghz\n  tone 2 1.1ghz\nend\n";
const std::string kTwoDrives = "nexc\n  v1 <h1+h0> 0.5\n  v1 <h0+h1> 0.05\nend\n";

// How a file is run through qjeng.
enum class Run { kLinear, kOptimise, kNonlinear, kOscillator };

// A file that holds the field at "@", written plainly as `plain` (in base units); `use` the
// quantity where the row's own is that of its use (a named value), `at` the word of the line where
// a refusal stands when not the field itself.
struct Example {
  Example() = default;
  Example(std::string t, std::string p, Run r = Run::kLinear, Quantity u = Quantity::kAny, std::string a = {})
      : text(std::move(t)), plain(std::move(p)), run(r), use(u), at(std::move(a)) {}
  std::string text;
  std::string plain;
  Run run = Run::kLinear;
  Quantity use = Quantity::kAny;
  std::string at;
};

// A row whose quantity is that of its use may have several examples, one a use.
const std::multimap<NumField, Example> &Examples() {
  using enum NumField;
  const std::string osc = "blk\n  ind 1 0 l=5nh\n  cap 1 0 c=400pf\n  res 1 0 r=500\n"
                          "  vcg 1 1 0 0 r1=1e12 r2=1e20 g=-0.012\n  res 1 2 r=1\n  res 1 3 r=1\n"
                          "  diod 2 0 name=d1 is=1e-14 imax=0.01\n  diod 0 3 name=d2 is=1e-14 imax=0.01\n"
                          "  res 1 4 r=1e6\n  osc: 1por 4\nend\n";
  const std::string goals = kLinear + kFreq + "opt\n  lp\n";
  // A goal table in the DATA block; the goal that names it may stand before or after it.
  const std::string goalTable = "data\n  tbl goal\n";
  const std::string alu = "blk\n  kez 1 2 w=0.6mm p=5mm alu\n  lp: 2por 1 2\nend\n" + kFreq + kOut;
  const std::string nopt = kStage + kTone + kDrive + "nopt\n  ";
  // A two-port of DATA rows at 1 and 3 GHz, analysed at 1 and 2 GHz.
  const std::string table = "blk\n  two 1 2 amp\n  lp: 2por 1 2\nend\n" + kFreq + kOut + "data\n  amp ";
  static const std::multimap<NumField, Example> examples = {
      {kAmbient, {"tambient: @\n" + kLinear + kFreq + kOut, "310"}},
      {kNamedValue,
       {"c0: @\nblk\n  res 1 2 r=50\n  cap 2 0 c=c0\n  lp: 2por 1 2\nend\n" + kFreq + kOut, "1.5e-12",
        Run::kLinear, Quantity::kCapacitance, "c0\n"}},
      {kNamedRange,
       {"c0: ?1e-12 @ 3e-12?\nblk\n  res 1 2 r=50\n  cap 2 0 c=c0\n  lp: 2por 1 2\nend\n" + kFreq + kOut,
        "1.5e-12", Run::kLinear, Quantity::kCapacitance, "c0\n"}},
      {kFreqPoint, {kLinear + "freq\n  @ 2ghz\nend\n" + kOut, "1e9"}},
      {kFreqSwept, {osc + "freq\n  harm 7\n  ?@? ?2e8?\nend\n", "5e7", Run::kOscillator}},
      {kStepStart, {kLinear + "freq\n  step @ 3e9 1e9\nend\n" + kOut, "1e9"}},
      {kStepStop, {kLinear + "freq\n  step 1e9 @ 1e9\nend\n" + kOut, "3e9"}},
      {kStepStep, {kLinear + "freq\n  step 1e9 3e9 @\nend\n" + kOut, "1e9"}},
      {kEstpStart, {kLinear + "freq\n  estp @ 1e10 3\nend\n" + kOut, "1e8"}},
      {kEstpStop, {kLinear + "freq\n  estp 1e8 @ 3\nend\n" + kOut, "1e10"}},
      {kEstpPoints, {kLinear + "freq\n  estp 1e8 1e10 @\nend\n" + kOut, "3"}},
      {kTimeSpan, {kLinear + "freq\n  time @ 1e-10\nend\n" + kOut, "1e-9"}},
      {kTimeStep, {kLinear + "freq\n  time 1e-9 @\nend\n" + kOut, "1e-10"}},
      {kPulsCentre, {kLinear + "freq\n  puls @ 1e6 1e-8 0.1\nend\n" + kOut, "1e10"}},
      {kPulsRate, {kLinear + "freq\n  puls 1e10 @ 1e-8 0.1\nend\n" + kOut, "1e6"}},
      {kPulsRise, {kLinear + "freq\n  puls 1e10 1e6 @ 0.1\nend\n" + kOut, "1e-8"}},
      {kPulsWidth, {kLinear + "freq\n  puls 1e10 1e6 1e-8 @\nend\n" + kOut, "0.1"}},
      {kHarmOrder, {kStage + "freq\n  harm @\n  1ghz\nend\n" + kDrive, "3", Run::kNonlinear}},
      {kMixerOrder,
       {kStage + "freq\n  harm 3 @\n  tone 1 1ghz\n  tone 2 1.1ghz\nend\n" + kTwoDrives, "1",
        Run::kNonlinear}},
      {kIntmOrder,
       {kStage + "freq\n  intm @\n  tone 1 1ghz\n  tone 2 1.1ghz\nend\n" + kTwoDrives, "3", Run::kNonlinear}},
      {kToneNumber,
       {kStage + "freq\n  intm 3\n  tone @ 1ghz\n  tone 2 1.1ghz\nend\n" + kTwoDrives, "1", Run::kNonlinear}},
      {kOutTermR, {kLinear + kFreq + "out\n  pri lp r1 @ s\nend\n", "25"}},
      {kOutTermZ, {kLinear + kFreq + "out\n  pri lp z1 @ 10 s\nend\n", "25"}},
      {kOutTermX, {kLinear + kFreq + "out\n  pri lp z1 25 @ s\nend\n", "10"}},
      {kOutPert, {kLinear + kFreq + "out\n  pri lp s gd21 pert @\nend\n", "0.002"}},
      {kGoalTermR, {kLinear + kFreq + "opt\n  lp r1 @\n  ms21 -1 db gt\nend\n", "25", Run::kOptimise}},
      {kGoalTermZ, {kLinear + kFreq + "opt\n  lp z1 @ 10\n  ms21 -1 db gt\nend\n", "25", Run::kOptimise}},
      {kGoalTermX, {kLinear + kFreq + "opt\n  lp z1 25 @\n  ms21 -1 db gt\nend\n", "10", Run::kOptimise}},
      {kGoalTerm, {goals + "  ms21 -1 db gt\n  term @\nend\n", "0.5", Run::kOptimise}},
      {kGoalBand, {goals + "  f @ 2e9\n  ms21 -1 db gt\nend\n", "1e9", Run::kOptimise}},
      {kGoalValue, {goals + "  ms21 @ gt\nend\n", "0.9", Run::kOptimise}},
      {kGoalPhase, {goals + "  ps21 @ gt\nend\n", "-30", Run::kOptimise}},
      {kGoalDelay, {goals + "  gd21 @ lt\nend\n", "1e-11", Run::kOptimise}},
      {kGoalZ, {goals + "  rz11 @ gt\nend\n", "50", Run::kOptimise}},
      {kGoalY, {goals + "  ry11 @ lt\nend\n", "0.02", Run::kOptimise}},
      {kGoalPhase, {goals + "  pzin @ gt\nend\n", "30", Run::kOptimise}},
      {kGoalZ, {goals + "  rzin @ gt\nend\n", "50", Run::kOptimise}},
      {kGoalY, {goals + "  myout @ lt\nend\n", "0.02", Run::kOptimise}},
      {kGoalWeight, {goals + "  ms21 -1 db gt w @\nend\n", "2", Run::kOptimise}},
      {kGoalPert, {goals + "  gd21 1e-11 lt pert @\nend\n", "0.002", Run::kOptimise}},
      {kDistSamples, {kLinear + kFreq + kOut + "dist\n  b5d nk @ isz 3\n  0.1 0.2 0.3\nend\n", "2"}},
      {kDistSize, {kLinear + kFreq + kOut + "dist\n  b5d nk 2 isz @\n  0.1 0.2 0.3\nend\n", "3"}},
      {kDistDimension, {kLinear + kFreq + kOut + "dist\n  cor nd @\n  1 0.5 1\nend\n", "2"}},
      {kDistValue, {kLinear + kFreq + kOut + "dist\n  cor nd 2\n  1 @ 1\nend\n", "0.5"}},
      {kSubstrateHeight, {"data\n  alu ms h @ er 9.8\nend\n" + alu, "6.35e-4"}},
      {kSubstrateNumber, {"data\n  alu ms h 0.635mm er @\nend\n" + alu, "9.8"}},
      {kSubstrateMetal, {"data\n  alu ms h 0.635mm er 9.8 met1 cu @\nend\n" + alu, "5e-6"}},
      {kDataFrequency,
       {table + "s\n  @ 0.5 -30 0.05 60 3.2 150 0.6 -20\n  3e9 0.4 -90 0.09 40 2.4 90 0.5 -60\nend\n",
        "1e9"}},
      {kDataNumber,
       {table + "s\n  1e9 @ -30 0.05 60 3.2 150 0.6 -20\n  3e9 0.4 -90 0.09 40 2.4 90 0.5 -60\nend\n",
        "0.5"}},
      {kDataAngle,
       {table + "s\n  1e9 0.5 @ 0.05 60 3.2 150 0.6 -20\n  3e9 0.4 -90 0.09 40 2.4 90 0.5 -60\nend\n",
        "-30"}},
      {kDataResistance, {table + "z\n  1e9 @ 0 10 0 10 0 50 0\n  3e9 60 5 10 0 10 0 50 0\nend\n", "50"}},
      {kDataConductance,
       {table + "y\n  1e9 @ 0 -0.001 0 -0.001 0 0.02 0\n  3e9 0.03 0 -0.001 0 -0.001 0 0.02 0\nend\n",
        "0.02"}},
      {kDataCorrelation,
       {table + "s\n  1e9 0.5 -30 0.05 60 3.2 150 0.6 -20\n  3e9 0.4 -90 0.09 40 2.4 90 0.5 -60\n"
                "  noi nc\n  1e9 0.5 @ 0.1 0.05\n  3e9 0.6 0.3 0.1 0.05\nend\n",
        "0.2"}},
      {kDataGoal,
       {goals + "  ps21 tbl\nend\n" + goalTable + "  1e9 @\n  2e9 -30\nend\n", "-20", Run::kOptimise,
        Quantity::kAngle, "tbl\n"}},
      {kDataGoal,
       {goals + "  ps tbl\nend\n" + goalTable + "  1e9 -20 @ -20 -20\n  2e9 -30 -30 -30 -30\nend\n", "-20",
        Run::kOptimise, Quantity::kAngle, "tbl\n"}},
      {kDataGoal,
       {goals + "  rz11 tbl\nend\n" + goalTable + "  1e9 @\n  2e9 60\nend\n", "50", Run::kOptimise,
        Quantity::kResistance, "tbl\n"}},
      {kDataGoal,
       {goals + "  ry11 tbl\nend\n" + goalTable + "  1e9 @\n  2e9 0.01\nend\n", "0.02", Run::kOptimise,
        Quantity::kConductance, "tbl\n"}},
      {kDataGoal,
       {goals + "  mzopt tbl\nend\n" + goalTable + "  1e9 @\n  2e9 60\nend\n", "50", Run::kOptimise,
        Quantity::kResistance, "tbl\n"}},
      {kDataGoal,
       {goals + "  ms21 tbl db\nend\n" + goalTable + "  1e9 @\n  2e9 -2\nend\n", "-1", Run::kOptimise,
        Quantity::kNumber, "tbl db\n"}},
      {kDataGoal,
       {goalTable + "  1e9 @\n  2e9 0.8\nend\n" + goals + "  ms21 tbl\nend\n", "0.9", Run::kOptimise,
        Quantity::kNumber, "tbl\nend"}},
      // The complex goals' tables, laid out for the first goal that names them: magnitude and
      // angle for an S goal (s21, gopt, zopt ...), real and imaginary parts for an impedance or
      // admittance goal (zin, yin, z21), for a matrix goal every value of its kind.
      {kDataGoal,
       {goals + "  s21 tbl\nend\n" + goalTable + "  1e9 @ -20\n  2e9 0.4 -30\nend\n", "0.5", Run::kOptimise,
        Quantity::kNumber, "tbl\n"}},
      {kDataGoal,
       {goals + "  s21 tbl\nend\n" + goalTable + "  1e9 0.5 @\n  2e9 0.4 -30\nend\n", "-20", Run::kOptimise,
        Quantity::kAngle, "tbl\n"}},
      {kDataGoal,
       {goalTable + "  1e9 @ 30\n  2e9 60 20\nend\n" + goals + "  zopt tbl\nend\n", "50", Run::kOptimise,
        Quantity::kResistance, "tbl\nend"}},
      {kDataGoal,
       {goals + "  zin tbl\nend\n" + goalTable + "  1e9 50 @\n  2e9 60 5\nend\n", "10", Run::kOptimise,
        Quantity::kResistance, "tbl\n"}},
      {kDataGoal,
       {goals + "  yin tbl\nend\n" + goalTable + "  1e9 @ 0.001\n  2e9 0.03 0\nend\n", "0.02", Run::kOptimise,
        Quantity::kConductance, "tbl\n"}},
      {kDataGoal,
       {goals + "  z tbl\nend\n" + goalTable + "  1e9 50 10 @ 50\n  2e9 60 10 10 50\nend\n", "10",
        Run::kOptimise, Quantity::kResistance, "tbl\n"}},
      {kDataGoal,
       {goals + "  s tbl\nend\n" + goalTable + "  1e9 0.5 0.1 0.1 @\n  2e9 0.4 0.1 0.1 0.5\nend\n", "0.5",
        Run::kOptimise, Quantity::kNumber, "tbl\n"}},
      {kNexcVoltage, {kStage + kTone + "nexc\n  v1 <h1> @\nend\n", "0.5", Run::kNonlinear}},
      {kNexcCurrent, {kStage + kTone + "nexc\n  i1 <h1> @\nend\n", "0.002", Run::kNonlinear}},
      {kNexcPower, {kStage + kTone + "nexc\n  p1 <h1> @\nend\n", "0.001", Run::kNonlinear}},
      {kNexcPhase, {kStage + kTone + "nexc\n  v1 <h1> 0.5 @\nend\n", "30", Run::kNonlinear}},
      {kNexcPoints, {kStage + kTone + "nexc\n  v1 <h1> estp 0.1 0.5 @\nend\n", "3", Run::kNonlinear}},
      {kNexcPercent, {kStage + kTone + "nexc\n  v1 <h1> ?@? % ?0.5? ?20? %\nend\n", "10", Run::kNonlinear}},
      {kNoutR, {kStage + kTone + kDrive + "nout\n  r2 @\n  po2<h1> db\nend\n", "75", Run::kNonlinear}},
      {kNoutG, {kStage + kTone + kDrive + "nout\n  g2 @\n  po2<h1> db\nend\n", "0.02", Run::kNonlinear}},
      {kNoutZ, {kStage + kTone + kDrive + "nout\n  z2 @ 10\n  po2<h1> db\nend\n", "75", Run::kNonlinear}},
      {kNoutY,
       {kStage + kTone + kDrive + "nout\n  y2 @ 0.001\n  po2<h1> db\nend\n", "0.02", Run::kNonlinear}},
      {kNvarVoltage, {kStage + kTone + kDrive + "nvar\n  d1 vd<h0> ?@?\nend\n", "0.5", Run::kNonlinear}},
      {kNvarPercent,
       {kStage + kTone + kDrive + "nvar\n  d1 vd<h0> ?@ % 0.5 10 %?\nend\n", "10", Run::kNonlinear}},
      {kNoptGoal, {nopt + "po2<h1> @ gt\nend\n", "0.001", Run::kNonlinear}},
      {kNoptFrequency, {nopt + "fo<h1> @ gt\nend\n", "1e9", Run::kNonlinear}},
      {kNoptWeight, {nopt + "po2<h1> 0.001 gt w @\nend\n", "2", Run::kNonlinear}},
      {kNoptVoltage, {nopt + "po2<h1> 0.001 gt v1<h1> @ 2\nend\n", "1", Run::kNonlinear}},
      {kNoptCurrent, {nopt + "po2<h1> 0.001 gt i1<h1> @ 0.02\nend\n", "0.01", Run::kNonlinear}},
      {kNoptPower, {nopt + "po2<h1> 0.001 gt p1<h1> @ 0.01\nend\n", "0.001", Run::kNonlinear}},
      {kNoptBand, {nopt + "po2<h1> 0.001 gt f @ 2e9\nend\n", "1e9", Run::kNonlinear}},
      {kNoptToneNumber, {nopt + "po2<h1> 0.001 gt tone @ 1e9 2e9\nend\n", "1", Run::kNonlinear}},
      {kNoptR, {nopt + "po2<h1> 0.001 gt r2 @\nend\n", "75", Run::kNonlinear}},
      {kNoptG, {nopt + "po2<h1> 0.001 gt g2 @\nend\n", "0.02", Run::kNonlinear}},
      {kNoptZ, {nopt + "po2<h1> 0.001 gt z2 @ 10\nend\n", "75", Run::kNonlinear}},
      {kNoptY, {nopt + "po2<h1> 0.001 gt y2 @ 0.001\nend\n", "0.02", Run::kNonlinear}},
  };
  return examples;
}

// Rows the walk leaves out, with the reason.
const std::map<NumField, std::string> kLeftOut = {
    {NumField::kDataTime, "a time-domain table's samples need a plan of samples no one-line example makes"},
    {NumField::kDataImpedance,
     "an impedance table is taken only by an element type the reader does not offer"}};

// The plain value of a CTRL option that takes a number: its default where that is one the option
// takes, else the least it takes.
std::string CtrlPlain(const qjeng::ControlOption &o) {
  double v = o.defaultValue;
  const bool set = v != qjeng::NotSetMarker;
  const auto takes = [&](double x) {
    switch (o.range) {
    case qjeng::RangeKind::kAbove:
      return x > o.min;
    case qjeng::RangeKind::kAtLeast:
      return x >= o.min;
    case qjeng::RangeKind::kAboveAtMost:
      return x > o.min && x <= o.max;
    case qjeng::RangeKind::kWithinClosed:
      return x >= o.min && x <= o.max;
    default:
      return true;
    }
  };
  if (!set || !takes(v))
    v = o.range == qjeng::RangeKind::kAbove || o.range == qjeng::RangeKind::kAboveAtMost ? o.min + 1 : o.min;
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.9g", v);
  return text.data();
}

// One field of the walk: the row, its example and the quantity its suffixes must be of.
struct Field {
  qjeng::NumericField row;
  Example example;
  Quantity quantity;
  std::string name() const {
    const std::string use =
        row.quantity == Quantity::kAny ? ", used as " + std::string(common::QuantityName(quantity)) : "";
    return std::string(row.subject) + " (" + std::string(row.item) + use + ")";
  }
};

std::vector<Field> Walk() {
  std::vector<Field> fields;
  for (const qjeng::NumericField &row : qjeng::numericFields()) {
    Example e;
    if (row.id == NumField::kCtrlOption) {
      const auto *o = std::find_if(qjeng::ControlOptionTable.begin(), qjeng::ControlOptionTable.end(),
                                   [&](const qjeng::ControlOption &c) { return c.name == row.item; });
      e = Example(kStage + kTone + kDrive + "ctrl\n  " + std::string(row.item) + " @\nend\n", CtrlPlain(*o),
                  Run::kNonlinear);
    } else {
      const auto [first, last] = Examples().equal_range(row.id);
      for (auto it = first; it != last; ++it)
        fields.push_back({row, it->second, row.quantity == Quantity::kAny ? it->second.use : row.quantity});
      continue;
    }
    fields.push_back({row, e, row.quantity == Quantity::kAny ? e.use : row.quantity});
  }
  return fields;
}

std::vector<std::string> SuffixesOf(Quantity q) {
  std::vector<std::string> out;
  for (const common::UnitSuffix &s : common::unitSuffixTable().entries)
    if (s.quantity == q) {
      const std::string_view n(s.name.data(), s.name.size());
      out.emplace_back(n.substr(0, n.find(' ')));
    }
  return out;
}

// The plain value written with a suffix of its quantity: the same single-precision value.
std::string WithSuffix(const std::string &plain, const std::string &suffix) {
  const double v = common::RdNum(plain).exact;
  const common::NumResult unit = common::RdNum("1" + suffix);
  double x = v / unit.exact;
  if (unit.factor == common::kFactorCelsius || unit.factor == common::kFactorFahrenheit)
    x = common::InSuffixUnit(v, unit.factor, false);
  std::array<char, 40> text{};
  for (const char *format : {"%.9g", "%.12g", "%.17g"}) {
    std::snprintf(text.data(), text.size(), format, x);
    if (common::RdNum(std::string(text.data()) + suffix).value == common::RdNum(plain).value)
      break;
  }
  return text.data() + suffix;
}

std::string Fill(const std::string &text, const std::string &value) {
  std::string out = text;
  out.replace(out.find('@'), 1, value);
  return out;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

// --- in the library

// What a load leaves: the compiled circuit's words and every control option's value.
struct State {
  std::vector<float> words;
  std::vector<double> options;
  bool operator==(const State &) const = default;
};

qjeng::testing::Loaded Load(const Field &f, const std::string &value) {
  static const bool bound = (qjeng::InitEngine(), true);
  (void)bound;
  const bool nonlinear = f.example.run == Run::kNonlinear || f.example.run == Run::kOscillator;
  return qjeng::testing::LoadLines(Lines(Fill(f.example.text, value)), nonlinear);
}

State Taken() {
  State s;
  s.words.assign(qjeng::circuit().words.begin(), qjeng::circuit().words.end());
  for (const qjeng::ControlOption &o : qjeng::ControlOptionTable)
    s.options.push_back(qjeng::ctrlGetValue(o.id));
  return s;
}

bool IsUnitKey(int32_t key) {
  return key == mk::kRdUnitQuantity || key == mk::kRdUnitPlainNumber || key == mk::kRdUnitPerLength ||
         key == mk::kRdNamedUnitQuantity || key == mk::kRdNamedUnitPlain ||
         key == mk::kRdGoalTableUnitQuantity || key == mk::kRdGoalTableUnitPlain ||
         key == mk::kRdComplexGoalTableUnitQuantity || key == mk::kRdComplexGoalTableUnitPlain;
}

TEST(FieldWalk, EveryRowOfTheTableIsWalkedOrNamedAsLeftOut) {
  for (const qjeng::NumericField &row : qjeng::numericFields())
    if (row.id != NumField::kCtrlOption && Examples().count(row.id) == 0 && kLeftOut.count(row.id) == 0)
      ADD_FAILURE() << row.subject << " (" << row.item
                    << ") is not in the walk: give it an example, or name it left out with a reason";
  EXPECT_GT(Walk().size(), 140u);
}

// With the plain value loaded: every suffix of the field's quantity reads as the plain number, one
// suffix (drawn) of every other quantity is refused for its unit.
void ExpectSuffixesJudged(const Field &f, std::mt19937 &rng) {
  const State base = Taken();
  for (const std::string &s : SuffixesOf(f.quantity)) {
    const std::string written = WithSuffix(f.example.plain, s);
    const auto right = Load(f, written);
    EXPECT_TRUE(right.ok) << written << ": " << right.texts;
    EXPECT_TRUE(Taken() == base) << written << " reads otherwise than " << f.example.plain;
  }
  for (Quantity q : kMeasures) {
    if (q == f.quantity)
      continue;
    const std::vector<std::string> others = SuffixesOf(q);
    const std::string suffix = others[std::uniform_int_distribution<size_t>(0, others.size() - 1)(rng)];
    const std::string written = WithSuffix(f.example.plain, suffix);
    const auto wrong = Load(f, written);
    EXPECT_FALSE(wrong.ok) << written;
    EXPECT_TRUE(std::any_of(wrong.keys.begin(), wrong.keys.end(), IsUnitKey))
        << written << " is not refused for its unit: " << wrong.texts;
  }
}

// Every row against every quantity in the library: the plain value, every suffix of its quantity,
// one suffix of each other quantity.
TEST(FieldWalk, RightSuffixesReadAsThePlainNumberEveryOtherQuantityIsRefused) {
  std::mt19937 rng(kSeed);
  for (const Field &f : Walk()) {
    SCOPED_TRACE(f.name());
    const auto plain = Load(f, f.example.plain);
    ASSERT_TRUE(plain.ok) << plain.texts;
    ExpectSuffixesJudged(f, rng);
  }
}

// --- through qjeng

fs::path Scratch() {
  const fs::path dir = common::reftest::TestScratchDir("field_walk");
  fs::create_directories(dir);
  return dir;
}

struct Outcome {
  int exit = -1;
  std::string out, err, file;
};

// The output without the optimiser's processor-time lines, which differ from run to run.
std::string WithoutTimings(const std::string &out) {
  std::istringstream lines(out);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.find(" CPU time = ") == std::string::npos)
      kept += line + "\n";
  return kept;
}

Outcome Qjeng(const Field &f, const std::string &value) {
  const fs::path dir = Scratch();
  const std::string text = Fill(f.example.text, value);
  std::ofstream(dir / "walk.ckt", std::ios::binary | std::ios::trunc) << text;
  static const std::map<Run, std::string> kArgs = {{Run::kLinear, "linear walk.ckt"},
                                                   {Run::kOptimise, "linopt walk.ckt 0 1"},
                                                   {Run::kNonlinear, "nonlinear walk.ckt 5"},
                                                   {Run::kOscillator, "nonlinear walk.ckt 3"}};
  const auto r = common::reftest::RunProgramIn(dir.string(), QJENG_HOST, kArgs.at(f.example.run));
  std::ifstream in(dir / "walk.ckt", std::ios::binary);
  std::ostringstream file;
  file << in.rdbuf();
  return {r.exit, WithoutTimings(r.out), r.err, file.str()};
}

// The refusal of `value` in the field's file: at the field's line, echoed, the caret under the
// field (or under the word the example names), the file as it was written.
testing::AssertionResult RefusedAtField(const Field &f, const std::string &value, const Outcome &r) {
  const std::string text = Fill(f.example.text, value);
  if (r.exit != 1)
    return testing::AssertionFailure() << "exit " << r.exit << "\n" << r.err;
  if (r.file != text)
    return testing::AssertionFailure() << "the file changed";
  const size_t at = f.example.at.empty() ? f.example.text.find('@') : text.find(f.example.at);
  const int line = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')) + 1;
  const std::string word = f.example.at.empty() ? value : f.example.at.substr(0, f.example.at.find('\n'));
  const std::string front = "walk.ckt:" + std::to_string(line) + ": Error: ";
  const std::vector<std::string> err = Lines(r.err);
  for (size_t i = 0; i + 2 < err.size(); ++i) {
    if (err[i].rfind(front, 0) != 0)
      continue;
    if (err[i].find(" is a unit of ") == std::string::npos &&
        err[i].find(", in a unit of ") == std::string::npos)
      return testing::AssertionFailure() << "not a unit's refusal: " << err[i];
    const size_t column = err[i + 1].find(word, front.size());
    if (err[i + 1].rfind(front, 0) != 0 || column == std::string::npos ||
        err[i + 2] != front + std::string(column - front.size(), ' ') + "^")
      return testing::AssertionFailure() << "echo and caret:\n" << err[i + 1] << "\n" << err[i + 2];
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no message at " << front << "\n" << r.err;
}

// The fields of linear (or harmonic-balance) files among the fixed rows and the CTRL options that
// measure something, with a few plain ones: one right suffix (where the quantity has one) and one
// of another quantity each.
void WalkThroughQjeng(bool linear, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Field> fields;
  std::vector<Field> plainOptions;
  for (const Field &f : Walk()) {
    if ((f.example.run == Run::kLinear || f.example.run == Run::kOptimise) != linear)
      continue;
    (f.row.id == NumField::kCtrlOption && f.quantity == Quantity::kNumber ? plainOptions : fields)
        .push_back(f);
  }
  std::shuffle(plainOptions.begin(), plainOptions.end(), rng);
  fields.insert(fields.end(), plainOptions.begin(),
                plainOptions.begin() + std::min<long>(4, plainOptions.size()));
  ASSERT_GT(fields.size(), 30u);
  for (const Field &f : fields) {
    SCOPED_TRACE(f.name());
    const std::vector<std::string> right = SuffixesOf(f.quantity);
    if (!right.empty()) {
      const Outcome plain = Qjeng(f, f.example.plain);
      const std::string written =
          WithSuffix(f.example.plain, right[std::uniform_int_distribution<size_t>(0, right.size() - 1)(rng)]);
      const Outcome r = Qjeng(f, written);
      EXPECT_EQ(r.exit, plain.exit) << written << "\n" << r.err;
      EXPECT_EQ(r.out, plain.out) << written;
      EXPECT_EQ(r.err, plain.err) << written;
    }
    std::vector<Quantity> others;
    for (Quantity q : kMeasures)
      if (q != f.quantity)
        others.push_back(q);
    const std::vector<std::string> suffixes =
        SuffixesOf(others[std::uniform_int_distribution<size_t>(0, others.size() - 1)(rng)]);
    const std::string wrong = WithSuffix(
        f.example.plain, suffixes[std::uniform_int_distribution<size_t>(0, suffixes.size() - 1)(rng)]);
    EXPECT_TRUE(RefusedAtField(f, wrong, Qjeng(f, wrong))) << wrong;
  }
}

TEST(FieldWalk, ThroughQjengLinearFieldsRunAsThePlainNumberOthersAreRefusedAtTheirField) {
  WalkThroughQjeng(true, kSeed + 1);
}

TEST(FieldWalk, ThroughQjengHarmonicBalanceFieldsRunAsThePlainNumberOthersAreRefusedAtTheirField) {
  WalkThroughQjeng(false, kSeed + 2);
}

// A complex goal's table keeps the layout the first goal that names it gives: after zin its two
// values are the parts of an impedance, which s21 naming it too reads as plain numbers; after s21
// they are a magnitude and an angle, the magnitude in ohms for zin.
TEST(FieldWalk, AComplexGoalTableKeepsTheLayoutOfItsFirstGoal) {
  struct Case {
    std::string goals, point, said; // said: empty when the table reads
  };
  const Case cases[] = {
      {"  zin tbl\n  s21 tbl\n", "50 10ohm",
       "10ohm, in a unit of resistance, but s21 takes a plain number for the imaginary part of each point"},
      {"  zin tbl\n  s21 tbl\n", "50 10", ""},
      {"  s21 tbl\n  zin tbl\n", "0.5 -20deg", ""},
      {"  zin tbl\n  s21 tbl\n", "50 -20deg",
       "-20deg, in a unit of angle, but zin takes resistance for the imaginary part of each point: write it "
       "in "
       "oh, koh, moh, ohm, kohm or mohm, or with no suffix in ohms"},
      {"  s21 tbl\n  zin tbl\n", "50ohm -20deg",
       "50ohm, in a unit of resistance, but s21 takes a plain number for the magnitude of each point: write "
       "it "
       "without a unit suffix"},
  };
  static const bool bound = (qjeng::InitEngine(), true);
  (void)bound;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.goals + c.point);
    const auto r = qjeng::testing::LoadLines(Lines(kLinear + kFreq + "opt\n  lp\n" + c.goals +
                                                   "end\ndata\n  tbl goal\n  1e9 " + c.point + "\nend\n"));
    EXPECT_EQ(r.ok, c.said.empty()) << r.texts;
    if (!c.said.empty()) {
      EXPECT_NE(r.texts.find("The goal table tbl holds on line 16 the value " + c.said), std::string::npos)
          << r.texts;
    }
  }
}

// A temperature in Celsius or Fahrenheit is that number of kelvin to the last digit: a diode
// card's tnom of 27cel or 80.6fah gives the spectrum that 300.15 gives, and one of 300 (the old
// 27cel) another.
TEST(FieldWalk, CelsiusAndFahrenheitGiveTheKelvinOfTheirDefinition) {
  const fs::path dir = Scratch();
  // The stage's diode takes its values from the card.
  std::string stage = kStage;
  const std::string diode = "diod 2 0 name=d1 is=1e-14";
  ASSERT_NE(stage.find(diode), std::string::npos);
  stage.replace(stage.find(diode), diode.size(), "diod 2 0 name=d1 mod=dm");
  const auto spectrum = [&](const std::string &tnom) {
    std::ofstream(dir / "tnom.ckt", std::ios::binary | std::ios::trunc)
        << stage + kTone + "nexc\n  p1 <h1> 10 dbm\nend\ndata\n  .model dm d (is=1e-14 tnom=" + tnom +
               ")\nend\n";
    return common::reftest::RunProgramIn(dir.string(), QJENG_HOST,
                                         "trace --nonlinear 5 tnom.ckt spectrum V2");
  };
  const auto kelvin = spectrum("300.15");
  ASSERT_EQ(kelvin.exit, 0) << kelvin.err;
  for (const char *written : {"27cel", "80.6fah"}) {
    const auto r = spectrum(written);
    EXPECT_EQ(r.out, kelvin.out) << written;
  }
  EXPECT_NE(spectrum("300").out, kelvin.out) << "tnom makes no difference to this stage";
}

// Every temperature field of the table written as 27 (a Celsius habit) is warned of at its field,
// with what to write for 27 degrees Celsius; the run goes on.
TEST(FieldWalk, EveryTemperatureFieldWarnsACelsiusHabit) {
  int32_t warned = 0;
  for (const Field &f : Walk()) {
    if (f.quantity != Quantity::kTemperature)
      continue;
    SCOPED_TRACE(f.name());
    const Outcome r = Qjeng(f, "27");
    const std::string text = Fill(f.example.text, "27");
    const size_t at = f.example.text.find('@');
    const int line =
        static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')) + 1;
    const std::string said = "walk.ckt:" + std::to_string(line) + ": Warning: " + std::string(f.row.item);
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("27 is 27 K, below 200 K"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("300.15 or "), std::string::npos) << r.err;
    EXPECT_NE(r.exit, 1) << r.err;
    ++warned;
  }
  EXPECT_GE(warned, 4) << "tambient and the three port temperatures of CTRL";
}

// --- the model cards of the device families

// A value parameter of a device family's model card: the element keyword that names the family on
// a card, the parameter and the quantity every list of the family reads it in.
struct CardParam {
  std::string keyword, name;
  Quantity quantity = Quantity::kAny;
};

constexpr int32_t kModelMarkerKind = 50; // the parameter of a list that names a model card

std::string Trimmed(const std::array<char, 8> &cell) {
  std::string s(cell.data(), cell.size());
  s.erase(s.find_last_not_of(std::string_view(" \0", 2)) + 1);
  return s;
}

// From the engine's element table: every type with a list that takes a model (a device family),
// every value parameter of its lists whose quantity its lists agree on.
std::vector<CardParam> CardParams() {
  const qjeng::ElementTypeTable &t = qjeng::elementTypes();
  std::vector<CardParam> params;
  for (int32_t type = 1; type <= t.BuiltinCount; ++type) {
    const auto ti = static_cast<size_t>(type);
    if (!t.Available[ti])
      continue;
    const std::string keyword = Trimmed(t.Keyword[ti]);
    std::map<std::string, std::set<Quantity>> quantities;
    bool family = false;
    const int32_t variants = std::abs(static_cast<int32_t>(t.VariantNum[ti]));
    for (int32_t n = 1; n <= std::max(variants, 1); ++n) {
      const auto v = static_cast<size_t>(t.FirstVariant[ti]) + static_cast<size_t>(n - 1);
      const auto first = static_cast<size_t>(t.VarFirstPar[v]);
      for (size_t p = first; p < first + static_cast<size_t>(t.VarParCount[v]); ++p) {
        const int32_t kind = qjeng::MapParKind(static_cast<int32_t>(t.ParKind[p]), kAnalysisNonlinear) %
                             qjeng::kAnalysisKindStep;
        family = family || kind == kModelMarkerKind;
        if (kind == 1 || kind == 2)
          quantities[Trimmed(t.ParName[p])].insert(qjeng::ParamQuantity(keyword, n, Trimmed(t.ParName[p])));
      }
    }
    if (!family)
      continue;
    for (const auto &[name, qs] : quantities)
      if (qs.size() == 1 && *qs.begin() != Quantity::kAny)
        params.push_back({keyword, name, *qs.begin()});
  }
  return params;
}

// The device line of each family that names the card m (a card no device names is not read); the
// card takes the parameters of the list the line chooses.
const std::map<std::string, std::string> kFamilyLines = {{"diod", "diod 2 0 name=d1 mod=m"},
                                                         {"bip", "bip 2 4 0 name=q1 npn mod=m"},
                                                         {"fet", "fet 2 4 0 0 name=m1 nmos mod=m"},
                                                         {"jfet", "jfet 2 4 0 name=j1 njf mod=m"}};
// Families whose cards the walk leaves out, with the reason.
const std::map<std::string, std::string> kFamiliesLeftOut = {
    {"capq", "a passive element whose line names no device"},
    {"indq", "a passive element whose line names no device"},
    {"chpr", "a passive element whose line names no device"}};

// The harmonic-balance stage with the device `line` in place of its diode.
std::string StageOf(const std::string &line) {
  std::string stage = kStage;
  const std::string diode = "diod 2 0 name=d1 is=1e-14";
  stage.replace(stage.find(diode), diode.size(), line);
  return stage;
}

// A card of the parameter in a harmonic-balance file of the device `line`, its value at "@" between
// the names `head` and `tail` that choose the card's model.
Field CardField(const CardParam &p, const std::string &line, const std::string &head,
                const std::string &plain, const std::string &tail = {}) {
  qjeng::NumericField row{NumField::kNamedValue, qjeng::kBlkData, p.name, p.name, p.quantity};
  return {row,
          Example(StageOf(line) + kTone + kDrive + "data\n  .model m " + p.keyword + " (" + head + p.name +
                      "=@" + tail + ")\nend\n",
                  plain, Run::kNonlinear),
          p.quantity};
}

Field CardField(const CardParam &p) {
  return CardField(p, kFamilyLines.at(p.keyword), "",
                   p.quantity == Quantity::kTemperature ? "300.15" : "0.75");
}

// Coefficients whose quantity is that of one model of the family (its other models read the name
// otherwise or not at all, or the walk above reaches no card of that model): each on a card that
// the device line and the names before it give that model, with a plain value the model takes.
struct ModelCoefficient {
  std::string line, head;
  CardParam param;
  std::string plain = "0.75";
  std::string tail = {};
};
const std::string kGaasFet = "fet 2 4 0 0 name=m1 mod=m";
const std::vector<ModelCoefficient> kModelCoefficients = {
    // The cubic MESFET's current, and the gate-diode values it takes only as the marker -999.
    {kGaasFet, "", {"fet", "a0", Quantity::kCurrent}, "0.05"},
    {kGaasFet, "a0=0.05 ", {"fet", "gmgs", Quantity::kNumber}, "-999"},
    {kGaasFet, "a0=0.05 ", {"fet", "rfgs", Quantity::kNumber}, "-999"},
    {kGaasFet, "a0=0.05 ", {"fet", "rags", Quantity::kNumber}, "-999"},
    {kGaasFet, "a0=0.05 ", {"fet", "rbgs", Quantity::kNumber}, "-999"},
    {kGaasFet, "a0=0.05 ", {"fet", "gmgd", Quantity::kNumber}, "-999"},
    {kGaasFet, "a0=0.05 ", {"fet", "rfgd", Quantity::kNumber}, "-999"},
    {kGaasFet, "a0=0.05 ", {"fet", "ragd", Quantity::kNumber}, "-999"},
    {kGaasFet, "a0=0.05 ", {"fet", "rbgd", Quantity::kNumber}, "-999"},
    // The soft breakdown of the Statz FET: per volt, a voltage, a squared voltage.
    {kGaasFet, "b=0.3 dlvl=2 ", {"fet", "k1d", Quantity::kNumber}},
    {kGaasFet, "b=0.3 dlvl=2 ", {"fet", "k2d", Quantity::kVoltage}},
    {kGaasFet, "b=0.3 dlvl=2 ", {"fet", "k3d", Quantity::kNumber}},
    // The FET with idss reads k2d by its breakdown form, written before or after it: a voltage in
    // form 2, per volt squared in form 3.
    {kGaasFet, "idss=0.05 dlvl=2 ", {"fet", "k2d", Quantity::kVoltage}},
    {kGaasFet, "idss=0.05 ", {"fet", "k2d", Quantity::kNumber}, "0.75", " dlvl=3"},
    // The junction FET's threshold shift per kelvin.
    {"jfet 2 4 0 name=j1 njf mod=m", "", {"jfet", "vtot", Quantity::kNumber}},
    // The junction diode's grading polynomial and current-dependent series resistance.
    {"diod 2 0 name=d1 mod=m", "", {"diod", "gc1", Quantity::kNumber}},
    {"diod 2 0 name=d1 mod=m", "", {"diod", "gc2", Quantity::kNumber}},
    {"diod 2 0 name=d1 mod=m", "", {"diod", "gc3", Quantity::kNumber}},
    {"diod 2 0 name=d1 mod=m", "", {"diod", "rmax", Quantity::kResistance}},
    {"diod 2 0 name=d1 mod=m", "rmax=10 ", {"diod", "k1", Quantity::kNumber}},
    {"diod 2 0 name=d1 mod=m", "rmax=10 ", {"diod", "k2", Quantity::kNumber}},
    // A value of the bipolar transistor's linear model (the card tells that it does nothing here).
    {"bip 2 4 0 name=q1 npn mod=m", "", {"bip", "rce", Quantity::kResistance}},
};

// Every value parameter of every device family's cards in the library: written plainly, the card
// reads (or is refused for its value, whatever its unit: left out); with every suffix of its
// quantity it reads as the plain number, and with one of each other quantity it is refused for its
// unit. Through qjeng, one parameter a family at random is refused at its field.
TEST(FieldWalk, EveryModelCardParameterOfEveryDeviceFamily) {
  std::mt19937 rng(kSeed + 3);
  const std::vector<CardParam> params = CardParams();
  std::set<std::string> families;
  size_t walked = 0;
  std::map<std::string, std::vector<Field>> byFamily;
  for (const CardParam &p : params) {
    if (kFamiliesLeftOut.count(p.keyword) == 1)
      continue;
    ASSERT_EQ(kFamilyLines.count(p.keyword), 1u)
        << p.keyword << " takes model cards: give it a device line, or name it left out with a reason";
    SCOPED_TRACE(p.keyword + " card: " + p.name);
    const Field f = CardField(p);
    const auto plain = Load(f, f.example.plain);
    // Left out: a value the parameter does not take, a name the card refuses, or one the card
    // passes over with a word (the substrate junction of a three-node bip).
    if (!plain.ok || !plain.texts.empty())
      continue;
    ExpectSuffixesJudged(f, rng);
    families.insert(p.keyword);
    byFamily[p.keyword].push_back(f);
    ++walked;
  }
  EXPECT_GE(families.size(), 4u) << "diod, bip, fet and jfet take model cards";
  EXPECT_GT(walked, 100u);
  for (const ModelCoefficient &m : kModelCoefficients) {
    SCOPED_TRACE(m.param.keyword + " card: " + m.head + m.param.name);
    const Field f = CardField(m.param, m.line, m.head, m.plain, m.tail);
    const auto plain = Load(f, f.example.plain);
    ASSERT_TRUE(plain.ok) << plain.texts;
    ExpectSuffixesJudged(f, rng);
    const std::string wrong = WithSuffix(f.example.plain, SuffixesOf(Quantity::kTime).front());
    EXPECT_TRUE(RefusedAtField(f, wrong, Qjeng(f, wrong))) << wrong;
  }
  for (const auto &[family, fields] : byFamily) {
    const Field &f = fields[std::uniform_int_distribution<size_t>(0, fields.size() - 1)(rng)];
    SCOPED_TRACE(family + " card: " + std::string(f.row.item));
    const Quantity other = f.quantity == Quantity::kLength ? Quantity::kTime : Quantity::kLength;
    const std::string wrong = WithSuffix(f.example.plain, SuffixesOf(other).front());
    EXPECT_TRUE(RefusedAtField(f, wrong, Qjeng(f, wrong))) << wrong;
  }
}

// On the device line itself, the line's breakdown form, written after the coefficient, chooses
// k2d's unit as a card's does.
TEST(FieldWalk, ADeviceLinesBreakdownFormChoosesTheUnitOfItsCoefficient) {
  std::mt19937 rng(kSeed + 4);
  const std::pair<std::string, Quantity> forms[] = {{"2", Quantity::kVoltage}, {"3", Quantity::kNumber}};
  for (const auto &[form, q] : forms) {
    SCOPED_TRACE("dlvl " + form);
    const qjeng::NumericField row{NumField::kNamedValue, qjeng::kBlkCircuit, "k2d", "k2d of fet", q};
    const Field f{row,
                  Example(StageOf("fet 2 4 0 0 name=m1 idss=0.05 k2d=@ dlvl=" + form) + kTone + kDrive,
                          "0.75", Run::kNonlinear),
                  q};
    const auto plain = Load(f, f.example.plain);
    ASSERT_TRUE(plain.ok) << plain.texts;
    ExpectSuffixesJudged(f, rng);
    const std::string wrong = WithSuffix(f.example.plain, SuffixesOf(Quantity::kTime).front());
    EXPECT_TRUE(RefusedAtField(f, wrong, Qjeng(f, wrong))) << wrong;
  }
}

} // namespace
