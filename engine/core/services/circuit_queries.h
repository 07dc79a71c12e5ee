// Questions about the circuit table of the loaded circuit: a circuit's index, port count and use as
// a reference termination, the lists of port circuits, and the circuit named on the current input
// line. Names compare as keywords: trailing blanks and the case of letters do not count.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qjeng {

// The circuit named by field textField of the current input line: its 1-based number (and one more
// reference counted to it), 0 when no circuit has that name, -1 when the kind of field kindField
// lies between 65 and 99 (a text too long to be a circuit name).
int32_t FndCkt(int32_t textField, int32_t kindField);

// 1-based index of the first circuit with the name, -1 when none.
int32_t CktIndex(std::string_view name);
// The index when the first circuit with the name has ports (kind 201..223), else -1.
int32_t PortCktIndex(std::string_view name);
// Ports of the first circuit with the name when it is a port circuit, else -1.
int32_t CktPortCount(std::string_view name);
// 1 when the first circuit with the name is a one-port (201) or a termination (8), else -1.
int32_t IsRefTermCkt(std::string_view name);

// Names of the selected circuits in table order, joined by single blanks, and their number.
struct CircuitList {
  int32_t count = 0;
  std::string text;
};
CircuitList PortCktList(); // kinds 201..223
CircuitList OnePortList(); // kind 201
CircuitList Kind8List();   // kind 8

// The OUT-block flag word of the compiled circuit.
int32_t GetOutFlg();
// Model family code of nonlinear device j + 1; 0 outside the device table.
int32_t GetDevFam(int32_t j);

// A list as a C text in a caller's buffer of `capacity` bytes: whole names only, at most
// capacity - 1 characters, NUL-terminated; the count says how many names were delivered.
// `reserve` characters are kept free for text the caller appends.
void ListToCText(const CircuitList &list, std::span<char> out, int32_t &count, size_t reserve = 0);

} // namespace qjeng
