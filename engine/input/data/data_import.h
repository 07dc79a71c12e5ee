// Data files in foreign forms: the classification of a data file and the translators of CITI
// files and two-port exchange files into the engine's own network-data form. Translations are
// private temporary files (names beginning "so"); a failed translation leaves no file behind.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace qjeng {

// Kinds of DataFileKind.
enum DataFileKindCode : int32_t {
  kFileTwoPort = 0, // "!" comments and a "#" option line
  kFileEngine = 1,  // the engine's own form
  kFileMixed = 2,   // the engine's form with "!" lines: refused
  kFileCiti = 3,
  kFileUnknown = 4,
};
int32_t DataFileKind(std::istream &in);

// Classifies the named file and translates a foreign one. Status 0 the file is used as it is; 1
// the name now names the translation (which the caller removes when done); -1 the two-port
// translation failed; -2 a refused kind; -3 the file cannot be read or is of no known kind; -4
// the CITI translation failed. On 0 and 1 `chars` holds the name, one integer per character.
// A name "~dir\rest" (or "~dir/rest") names "rest" in the system's temporary directory. Messages
// name the file `shown` (the name when empty).
void DataFileImport(std::string &name, std::vector<int32_t> &chars, int32_t &length, int32_t &status,
                    std::string_view shown = {});

// Writes the text into a new private temporary file whose name begins with "so"; false (and no
// file) when it cannot be written.
bool WriteTranslation(const std::string &text, std::string &path);

// The data name of a file: its base name up to its first ".".
std::string DataNameOf(std::string_view path);

// CITI translation: 0 or the code (10 ... 260, 1 for data that do not form a matrix of at most 40
// ports); on 0 `output` names the translation, else no file remains.
int32_t CitiToFlp(std::string_view input, std::string &output);
// Runs CitiToFlp and reports a failure with its key (severity 8), at its line of the file when it
// has one, naming the file `shown` (the input when empty); answers the code.
int32_t CitiReport(std::string_view input, std::string &output, std::string_view shown = {});

// Each data line of a two-port translation ends with this tag and the number of the line of the
// user's file it was made from, so that a refusal of the line names the user's line; the reader
// of the translation takes the tag off before it reads the line.
inline constexpr std::string_view kTranslationLineTag = "\t;@";

// Two-port translation: 0 or a code -1 ... -5 (-8 when the data give no port count, -9 when a line
// was refused at its place); the normalised work copy is left for the caller (`work`), the
// output only on success. Messages name the file `shown` (the input when empty): the input may be
// a prepared copy of the user's file, line for line.
int32_t TwoPortToFlp(int32_t flag, std::string_view input, std::string &output, std::string &work,
                     std::string_view shown = {});
// Runs TwoPortToFlp, reports a failure with its key (severity 8) and removes the work file.
int32_t TwoPortReport(std::string_view input, std::string &output, std::string_view shown = {});

} // namespace qjeng
