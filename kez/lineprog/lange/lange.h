// The Lange (interdigitated) coupler program: its command entry LngCmd, which collects the
// answer lines of one dialogue in a private answer store and replays them on "END", the command
// files of "BATCH", the console front end, and the two dialogues LngSyn and LngAna.
//
// The program shares the line program's session, report text and result callback. Its results
// are the first eight slots of resultBlock(): 1 Z0, 2 coupling (positive dB), 3 ZE, 4 ZO, 5 and 6
// the even- and odd-mode effective permittivities, 7 the length in metres and 8 the centre
// frequency in hertz; -1 means not computed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kez/lineprog/design.h"

namespace kez {

// The last synthesis, kept for an analysis that follows it. The unit word is "mils" or " mm ";
// lengths are in that unit, C is the coupling in negative dB.
struct LngDesign {
  Word4 unit{' ', ' ', ' ', ' '};
  float C = 0, ZE = 0, ZO = 0, Z0 = 0, ER = 0, H = 0, N = 0, T = 0, W = -1, S = -1;
};
LngDesign &lngDesign();

// Result slots of the coupler program (1-based, as listed above).
inline constexpr int kLngResultSlots = 8;
float &lngResult(int slot);

// Session start: coupler mode, line feeds as prompt markers, empty command stack.
void LngInit();
// State reset (also "RES" and the start of "BATCH"); the batch flag stays.
void LngReset();
// One command line of at most 180 characters ("BATCH", "NOBATCH", "RES", "QUIT", "END" or an
// answer line).
void LngCmd(std::string_view line);
// The same for a line that crosses as integers, one character code (low byte) each.
void LngCmd(std::span<const int32_t> chars, int32_t count);
// Runs the dialogues of a command file: "file [log]" as typed after "BATCH".
void LngBatch(std::string_view args);

// Whether the last run of "END" or of a command file failed (a rejected answer, a missing one or
// a computation that could not be completed); nothing was stored or sent for it.
bool LngLastRunFailed();

// Console front end: the ana/syn/quit menu until the user leaves it or the input ends.
void LngConsole();
void LngMenu();

// One synthesis or analysis run reading its answers from the console input (the answer store
// while "END" replays it).
void LngSyn();
void LngAna();

// Opens the coupler log: the session's log name first, then "lange01.log" .. "lange99.log" in the
// log directory.
void LngLogName();
// Called when an answer is "cmd"; nothing to do in this program.
void LngCmdHook();
// Impedance of a parallel-plate line of width a over height b in a dielectric er.
float ParPlateZ(float &a, float &er, float &b);
// Reports a text as an error of the coupler program.
void LngTextErr(std::string_view text);
// Sets all three to zero.
void LngZero3(int32_t &a, std::array<std::byte, 16> &block, int32_t &b);

} // namespace kez
