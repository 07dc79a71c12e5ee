// The questions of the linear output dialogue, each with its run-protocol tag and the answer that
// quits it (the answer the end of the input stands for).
#pragma once

#include "common/reader/dialogue_answer.h"

namespace qjeng::linout {

enum class OutQ {
  kPlotPauseStored, // before the plot of a stored request, at the analysis
  kPlotPauseNext,   // before the plot of the next stored request
  kDisplay,         // plot, screen or quit
  kCircuitCurrent,  // the port circuit, one being current (its name follows)
  kCircuitNone,     // the port circuit, none being current
  kPortTermination, // " X<port> = "
  kOutputCode,      // the output menu
  kGainLevel,       // the levels of the constant-gain circles
  kNoiseLevel,      // the levels of the constant-noise circles
  kReflections,     // the conversational gain calculation
  kCount
};

inline constexpr common::QuestionTable<OutQ> kOutQuestions{{{
    {"out001", " Press <return> to continue to PLOT: ", "cmd"},
    {"out002", " Press <return> to continue to PLOT: ", "cmd"},
    {"out003", " Plot, Screen, or Quit? (pl/scr/<q>): ", "q"},
    {"out004", " Circuit name or Help? (circuit name/h/<", "q"},
    {"out004", " Circuit name, Help or Quit? (circuit name/h/q): ", "q"},
    {"out006", " X", "quit"},
    {"out007", " Output code, Help or Cont? (s/sk/y/z/vg/s2/s4/s5/s6/noi/g/<h>/c): ", "q"},
    {"out008", " Gain? (g1 X/g2 X/quit/<c>): ", "quit"},
    {"out009", " Noise figure (dB)? (x/quit/<c>): ", "quit"},
    {"out010", " Source and Load Refl Coeff, Cont or Quit? (w,x,y,z/c/q/<0,0>): ", "q"},
}}};

static_assert(kOutQuestions.complete());

} // namespace qjeng::linout
