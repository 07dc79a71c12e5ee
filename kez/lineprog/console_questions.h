// The questions of the line program at the console and of the coupler program's dialogue, each
// with the answer that quits it (the answer the end of the input stands for). A question without a
// quit answer is left unanswered at the end: its calculation stops as on a missing value.
#pragma once

#include "common/reader/dialogue_answer.h"

namespace kez {

enum class ConsoleQ {
  kKezPrompt,  // the interpreter's prompt
  kContinue,   // between the help pages
  kHelpCode,   // the help topic
  kFrequency,  // a missing frequency
  kImpedances, // a missing pair of even- and odd-mode impedances
  kValue,      // a missing value (its name comes first)
  kEr,         // a missing dielectric constant
  kCount
};

inline constexpr common::QuestionTable<ConsoleQ> kConsoleQuestions{{{
    {"", " Kez > ", "quit"},
    {"", " Press \"RETURN\" or \"ENTER\" to continue or enter \"KEZ\": ", "kez"},
    {"", " Help code or \"C\"? (CODE/<C>): ", "c"},
    {"", "Frequency? (x): ", "cmd"},
    {"", " ze, zo? (x,y): ", "cmd"},
    {"", "? (x): ", "cmd"},
    {"", "ER ? (x): ", ""},
}}};
static_assert(kConsoleQuestions.complete());

// The coupler program's questions; "cmd" quits every one but the menu, which takes "q".
enum class LangeQ {
  kMenu,
  kUnits,
  kSubstrate,
  kStrips,
  kSubstrips,
  kCentre,
  kLength,
  kLineImpedance,
  kWires,
  kBondWires,
  kDiscontinuity,
  kFeedWidth,
  kSweepRange,
  kFrequencyAnalysis,
  kLossTangent,
  kSynthesisUnits,
  kSynthesisTargets,
  kSynthesisSubstrate,
  kFullStrips,
  kCount
};

inline constexpr common::QuestionTable<LangeQ> kLangeQuestions{{{
    {"", " Analysis, Synthesis or Quit? (ana/syn/<q>): ", "q"},
    {"", " English(mils), Metric(mm) units or quit? (e/m/q): ", "cmd"},
    {"", " Height (", "cmd"},
    {"", " Number, Width, Spacing and Thickness(", "cmd"},
    {"", " Substrips per strip? (x/<10>): ", "cmd"},
    {"", " Center Freq. (MHZ)? ", "cmd"},
    {"", " Physical Length (", "cmd"},
    {"", " Line Impedance (ohms)? (x): ", "cmd"},
    {"", " Number of wires, diameter and separation (", "cmd"},
    {"", " Include bond wire effect? (y/n): ", "cmd"},
    {"", " Include discontinuity from ", "cmd"},
    {"", " Width (", "cmd"},
    {"", " Start, stop and step frequencies (MHz)? (x,y,z): ", "cmd"},
    {"", " Do you want a frequency analysis? (y/n): ", "cmd"},
    {"", " Dielectric loss tangent? (x): ", "cmd"},
    {"", " English or Metric units? (e/m): ", "cmd"},
    {"", " Enter (coupling,z0) or (ze,zo) (x,y): ", "cmd"},
    {"", " Substrate H (", "cmd"},
    {"", " Number of FULL strips? (2/4/6/8): ", "cmd"},
}}};
static_assert(kLangeQuestions.complete());

} // namespace kez
