// Fixed-column report formatting with the classic edit descriptors: Iw, Fw.d, Ew.d, kPEw.d,
// Gw.d, Aw, nX and quoted literals. A value that does not fit fills its field with asterisks;
// NaN and infinities are written as "NaN", "Inf", "-Inf" right-aligned.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace common {

// Single fields. w is the field width (w <= 0 gives an empty field), d the digits after the
// point (Fw.d) or the significant digits (Ew.d, Gw.d).
std::string fmtI(int64_t value, int32_t w);
std::string fmtF(double value, int32_t w, int32_t d);
// Ew.d with scale factor k (kPEw.d: k digits before the point, d-k+1 after). An exponent above
// 99 is written without the letter, as "+101".
std::string fmtE(double value, int32_t w, int32_t d, int32_t k = 0);
// Gw.d: F form with 4 trailing blanks when 0.1 <= |value| < 10^d (after rounding), else E form.
std::string fmtG(double value, int32_t w, int32_t d);
// Aw: the leftmost w characters of a longer text, a shorter one right-aligned in w.
// w <= 0 writes the text as it is.
std::string fmtA(std::string_view text, int32_t w = 0);
std::string fmtX(int32_t n);

// One value of a formatted record.
using FmtArg = std::variant<int64_t, int32_t, double, float, std::string_view>;

// Formats one record by a descriptor list such as "(1x,a,i5,2x,1pe12.5,'ohm')" or without the
// parentheses. Descriptors take a repeat count ("3f8.2"); P sets the scale factor for the
// following E fields; "/" starts a new line ("\n"). A descriptor list shorter than the values is
// reused from its start, each round on a new line; the record ends at the first descriptor that
// needs a value when none is left. Groups with a repeat count ("2(i3,f5.1)") are allowed. An
// integer value is accepted by F, E and G; a value that does not match its descriptor otherwise
// (a text for I, F, E or G; a real for I; a number for A) gives asterisks. An unreadable
// descriptor list writes what was formatted up to it.
std::string formatRecord(std::string_view format, std::initializer_list<FmtArg> values);
std::string formatRecord(std::string_view format, std::span<const FmtArg> values);

// The rules a record follows. kClassic is the formatter's own, as above. kReport is that of the
// report layouts which give an Aw text "cut or blank-padded on the right": Aw pads a shorter
// text with blanks on the right, and a list that runs out of descriptors starts again at its last
// top-level group (the whole list when it has none), each round on a new line.
enum class FmtRules { kClassic, kReport };
std::string formatRecord(FmtRules rules, std::string_view format, std::initializer_list<FmtArg> values);
std::string formatRecord(FmtRules rules, std::string_view format, std::span<const FmtArg> values);

} // namespace common
