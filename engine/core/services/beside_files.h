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
  // NNNNNNN the seven digits of a message file bNNNNNNN.err in the circuit's folder, CODE the
  // identity record of the temporary (platform/own_temporary.h).
  std::string_view name;
  // Made under a name of its own each time, never over a name that exists (so never over a file
  // of the user's): no look is needed before it is written.
  bool freshName = false;
};

inline constexpr BesideFile kBesideFiles[] = {
    {"NAME.aud"},                    // the audit file: the run's reports, appended
    {"NAME.out"},                    // the results of a nonlinear run
    {"NAME.var"},                    // the last nonlinear solution
    {"NAME.dsp"},                    // the DC characteristics of the devices
    {"NAME.vp"},                     // the node-voltage-probe data
    {"bNNNNNNN.dir"},                // the index of a message file bNNNNNNN.err beside it
    {".FILE.orvane-tmp-CODE", true}, // the new contents of a file above (or of the circuit)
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

// Whether `target` is the circuit file `file` or a name of the list for it.
bool IsBesideFileOf(std::string_view target, const std::string &file);

// Removes from the current folder the temporaries of the circuit file `file` (a name without a
// folder) and of the files of the list that a killed run left there, each proven the programs'
// own (platform/own_temporary.h); anything else at such a name stays, byte for byte.
void RemoveInterruptedWrites(const std::string &file);

// The first line of the text (without its line end).
std::string_view FirstLine(std::string_view text);
// The last line of the text that holds more than blanks (without its line end).
std::string_view LastFilledLine(std::string_view text);

} // namespace qjeng
