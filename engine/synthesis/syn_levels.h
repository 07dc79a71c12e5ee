// The levels of the interactive synthesis and their dispatcher. Every level takes the level code
// in/out (see syn_dialogue.h for the codes all levels share) and hands back where to go next.
#pragma once

#include <cstdint>

namespace qjeng {

// Runs the levels of one request until one leaves (99) or the automatic path ends.
void SynLevels();

// The options dialogue: terminations, band, parasitic, realization, structure and counts. On
// return the code is 2 (go to the gain-bandwidth calculation), unchanged (plain synthesis),
// the code plus 50 ("syn") or 99 ("cmd").
void SynOptions(int32_t &levelCode);

// The numeric levels and the transformations.
void GbwCalc(int32_t &levelCode);         // gain-bandwidth calculation
void AutoSynth(int32_t &levelCode);       // automatic synthesis of the gain function
void SynNetLevel(int32_t &levelCode);     // the "Syn >" network level
void SynExtractLevel(int32_t &levelCode); // the "Ext >" element extraction level
// Lists the working network (k its entry count); with k = 1 it records the absorbed parasitic.
void ListSynthNet(int32_t &k);
void NortonLevel(int32_t &levelCode);       // Norton transformation of a lumped network
void DistributedEditor(int32_t &levelCode); // distributed network editor and Kuroda transformations

} // namespace qjeng
