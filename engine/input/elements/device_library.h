// Device libraries and model cards: a ".model name kind ( p=v ... )" card becomes a model record
// of the compiled circuit for a model name that an element refers to; device libraries ("nom.lib"
// or the files of ".lib" lines, looked for as given and then in the "devlib" directory below the
// WXENV setting) hand their cards over and are closed as soon as every model has been found.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qjeng {

inline constexpr int32_t kLibUnit = 57;       // the library being read
inline constexpr int32_t kLibNestedUnit = 58; // a library included from it
inline constexpr int32_t kLibNameMax = 260;
inline constexpr int32_t kModelNameMax = 64;

// Parses the current line as a model card. file names the library (errors inside a library are
// preceded by its name) or is the circuit file (errors carry the field's position in the line).
// found -1 when the card named a referenced model and its parentheses were in order; allFound -1
// when every model of the circuit has its record. status -1 after a message, nothing stored.
void ParseModelCard(std::string_view file, int32_t count, int32_t &allFound, int32_t &found,
                    int32_t inLibrary, int32_t &status);
// Reads the library named by field 2 of the current line ("nom.lib" with fewer than 2 fields) in
// the model pass (1) or the noise pass (0); status -1 after a message, both units closed.
void LoadDevLibs(int32_t &count, int32_t &allFound, int32_t pass, int32_t &status);
// The same for the DATA block's lines, which leaves the device libraries to read their lines
// themselves: each answers 0 on success.
int32_t ParseModelCard(std::string_view workFile, int32_t count);
int32_t LoadDevLibs(int32_t mode);
// The path of a library name: as given when it exists; otherwise, for a name without "/" or "\",
// below WXENV's "devlib" directory. Empty when found nowhere; tried receives the last path tried.
std::string FindLibrary(std::string_view name, std::string &tried);
// Whether every model name of the circuit has a record of its kind.
bool AllModelsFound();

} // namespace qjeng
