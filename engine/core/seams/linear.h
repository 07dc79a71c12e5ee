// What the floors below the linear analysis call of it: the run sequence, which the tuning of the
// circuit-file input runs again after a change. The linear analysis's AnaSeq fills the table in at
// engine initialisation.
#pragma once

namespace qjeng {

struct LinearSeam {
  // Entry code 'N' for a re-analysis during tuning, 'M' when started by the host's analysis.
  void (*anaSeq)(char entry) = nullptr;

  bool complete() const { return anaSeq != nullptr; }
};
LinearSeam &linearSeam();

} // namespace qjeng
