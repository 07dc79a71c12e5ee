// The files a run writes beside its circuit file: the one list of them (docs/qjeng.md shows the
// same names), and the look a writer takes at a name before it writes, replaces, appends to or
// removes the file there. The engine touches only what it wrote itself: nothing at the name, or a
// regular file whose contents its format's test recognises. A link is never followed nor replaced,
// a folder, FIFO or device never opened, and a file of the user's survives byte for byte; the run
// says so at once and goes on without that file (or, for the results, fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qjeng {

struct BesideFile {
  // The name: NAME is the circuit file's name without its extension, FILE its whole name,
  // NNNNNNN the seven digits of a message file bNNNNNNN.err in the circuit's folder, XXXXXX six
  // characters chosen at random.
  std::string_view name;
  // The file the run writes this one in place of (a temporary renamed over it); empty for none.
  std::string_view stageOf;
  // Made under a name of its own each time, never over a name that exists (so never over a file
  // of the user's): no look is needed before it is written.
  bool freshName = false;
  // Written whole as a new text ".FILE.XXXXXX" beside it and renamed over it; one that a killed
  // run left is removed by the next run of the circuit.
  bool staged = false;
};

inline constexpr BesideFile kBesideFiles[] = {
    {"NAME.aud", "", false, false},               // the audit file: the run's reports, appended
    {"NAME.out", "", false, false},               // the results of a nonlinear run
    {".NAME.out.part", "NAME.out", false, false}, // the results while the run writes them
    {"NAME.var", "", false, true},                // the last nonlinear solution
    {"NAME.dsp", "", false, true},                // the DC characteristics of the devices
    {"NAME.vp", "", false, true},                 // the node-voltage-probe data
    {"bNNNNNNN.dir", "", false, true},            // the index of a message file bNNNNNNN.err beside it
    {".FILE.XXXXXX", "", true, false},            // the new text of a file above (or of the circuit)
};

inline std::span<const BesideFile> BesideFiles() { return kBesideFiles; }

// A test of a file's first bytes (all of them when `whole`): true for a file the engine wrote.
using BesideOursTest = bool (*)(std::string_view head, bool whole);

// What stands at a name.
enum class BesideStanding {
  kNothing,    // no file of that name
  kOurs,       // a regular file the test recognises
  kNotOurs,    // a regular file it does not (or one that cannot be read)
  kLink,       // a symbolic link, dangling or not
  kNotRegular, // a folder, FIFO, socket or device
};
BesideStanding StandingAt(const std::string &path, BesideOursTest ours, std::size_t headBytes);

// Whether the run may write, replace, append to or remove the file `what` (as the messages name
// it: "audit file", "results file" ...) at path: true when nothing stands there or a file of ours
// does. Otherwise the run is told at once, with `severity`, what stands there and that it is left
// as it is, and the answer is false.
bool MayWriteBeside(const std::string &path, std::string_view what, BesideOursTest ours,
                    std::size_t headBytes, int32_t severity);

// Removes from the current folder the new texts of the circuit file `file` (a name without a
// folder) that a save stopped before its rename left: ".FILE.XXXXXX", a regular file of this user
// that is empty or holds the circuit file's text line for line but for its numbers (the values a
// save writes back), as far as it goes. Anything else at such a name stays.
void RemoveInterruptedSaves(const std::string &file);

// The same for the new texts of a staged file of the list (`pattern`, with NAME the circuit's
// `name`): "." and the file's name, "." and six letters or digits, a regular file of this user that
// is empty or whose first `headBytes` bytes `ours` recognises as the beginning of the file's text
// (a write may have stopped anywhere). Anything else at such a name stays.
void RemoveInterruptedWrites(std::string_view pattern, std::string_view name, BesideOursTest ours,
                             std::size_t headBytes);

// The first line of the text (without its line end).
std::string_view FirstLine(std::string_view text);
// The last line of the text that holds more than blanks (without its line end).
std::string_view LastFilledLine(std::string_view text);

} // namespace qjeng
