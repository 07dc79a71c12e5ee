// SPICE's dot-lines (.param, .end, .options, ...), which a circuit file does not take: the reader
// names one as SPICE with what a circuit file writes in its place.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng {

// What a circuit file writes in place of the SPICE dot-line that begins with `word` (".param"); empty
// for a word that begins no such line.
std::string_view SpiceLineEquivalent(std::string_view word);
// When field k of the line in hand begins a SPICE dot-line: reports it there with its equivalent
// (the error is counted and the reading goes on) and answers true.
bool ReportSpiceLine(int32_t k);

} // namespace qjeng
