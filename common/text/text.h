// Text and keyword utilities of the engine and the line program: blank-padded texts, the
// case-blind keyword test, number/text conversions, the integer-per-character form that texts
// take at the host boundary, the date and elapsed-time clock, and small complex helpers.
//
// Conventions: a blank-padded text is a std::string_view (in) or std::span<char> (out) whose
// size is its fixed length; positions are 1-based; logical results are -1 (true) and 0 (false).
// A character array is a span of 32-bit integers, one character each, ended by a 0 element;
// routines that write one never write past the span (the last element written is always 0
// when the span is not empty). No routine here has a work-text length limit.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

inline constexpr int32_t kTrue = -1;
inline constexpr int32_t kFalse = 0;

// --- trimming and positions
int32_t LenTrm(std::string_view text);                             // last non-blank position, 0 if blank
int32_t FstNB(std::string_view text);                              // first non-blank position, 0 if blank
void StrBnd(std::string_view text, int32_t &first, int32_t &last); // FstNB and LenTrm
int32_t FstNBF(std::string_view text, int32_t flag);               // FstNB when flag != 0, else 0
int32_t TrimBnd(std::string_view text, int32_t &first);            // returns LenTrm; first = FstNB

// --- case and keywords
// Folds A-Z to a-z over text(1..length), only before the first ";", and not at all when the
// text begins with "*" or ";".
void FoldCase(std::span<char> text, int32_t length);
// True when a and b are equal ignoring trailing blanks and letter case (FoldCase rules).
int32_t KeyEq(std::string_view a, std::string_view b);
// True when trimmed a (not blank) equals, ignoring case, the beginning of b.
int32_t MatchNC(std::string_view a, std::string_view b);
// True when a and b have the same length and equal letters ignoring ASCII case (blanks count).
bool equalNoCase(std::string_view a, std::string_view b);

// --- small helpers
char SgnChr(double value); // '+', ' ' or '-'
// Position of the last digit of the digit run starting at position 2 (1 when there is none);
// returned and stored in position.
int32_t DigEnd(std::string_view text, int32_t &position);
// Moves the non-blank part of the text to its right end.
void RJust(std::span<char> text);

// --- numbers and text
// value with at most n significant digits (n cut to 7; below 1 taken as 1), plain or with an
// engineering exponent ("12.5", ".25", "1.5e3", "123.e3"); "NaN", "Inf", "-Inf" for non-finite
// values. The text is blank-padded; length is the number of characters (at most 15, and at most
// the size of text).
void Real2Txt(float value, int32_t n, std::span<char> text, int32_t &length);
std::string Real2Txt(float value, int32_t n); // the same, as a string
// Integer as left-aligned digits; "*" (width 1) when it needs more than 9 characters.
void Int2Txt(int32_t value, std::span<char> text, int32_t &width);
// Reads an integer from the trimmed text. errorFlag = -1 on a blank text, an inner blank, a
// character that is no digit or an overflow (overflow also raises errorWords().ErrFlag);
// value is then 0.
void Txt2Int(std::string_view text, int32_t &value, int32_t &errorFlag);

// --- character arrays
// Blanks text and copies characters (low byte) until the 0 element; returns the count copied.
int32_t IChr2Txt(std::span<const int32_t> chars, std::span<char> text);
// Copies characters up to the last one that is neither blank nor NUL, then a 0; returns that
// count plus one (1 for a blank text). Cut to fit the span.
int32_t Txt2IChr(std::string_view text, std::span<int32_t> chars);
// Replaces text with the scratch file name "qbTEMP" (blank-padded).
void TempKeyTxt(std::span<char> text);

// --- conversions between text forms
void cstr_to_ichr(std::string_view cstr, std::span<int32_t> chars);      // one int per char, then 0
void ichr_to_cstr(std::span<const int32_t> chars, std::span<char> cstr); // low bytes, then NUL
// Drops trailing blanks/NULs and packs four characters to a word (first character in the low
// byte) as a zero-terminated text.
void Txt2CStr(std::string_view text, std::span<int32_t> packed);
// Drops trailing blanks, one int per character and a 0; returns the count including the 0.
int32_t Txt2IChrH(std::string_view text, std::span<int32_t> chars);
int32_t C4ToInt(std::string_view text); // bytes of the first four characters (blank-padded)
float C4ToReal(std::string_view text);
std::array<char, 4> Num2C4(int32_t number);
std::array<char, 4> Num2C4(float number);

// --- date and clock
// Current date "Mmm-dd-yy" (9 characters) and time "hh:mm:ss" (8), blank-padded or cut.
void GetDatTim(std::span<char> date, std::span<char> time);
void ClkStart();
void ClkElaps(double &seconds); // whole seconds since ClkStart

// --- complex pairs (real part, imaginary part)
void cmplx_mul(std::span<const double, 2> a, std::span<const double, 2> b, std::span<double, 2> c);
// c unchanged when |b|^2 is 0.
void cmplx_div(std::span<const double, 2> a, std::span<const double, 2> b, std::span<double, 2> c);
void cmplx_add(std::span<const double, 2> a, std::span<const double, 2> b, std::span<double, 2> c);
void cmplx_sub(std::span<const double, 2> a, std::span<const double, 2> b, std::span<double, 2> c);
double cmplx_abs(std::span<const double, 2> a);
// Samples s[0..N-1] of a waveform from its spectrum: harmonics v[0..K-1] (v_1..v_K), spectrum
// X as K+1 interleaved pairs (X_0..X_K), span x, integer b. K < 1 or x <= 0: every sample is
// Re(X_0). Spans shorter than the counts limit the work done.
void cmplx_synth_wave(int32_t K, double x, int32_t N, std::span<const double> v, std::span<const double> X,
                      std::span<double> s, int32_t b);
int32_t cmplx_stub();

// --- helpers for C++ callers
// A blank-padded text of the given length (cut or padded).
std::string padded(std::string_view text, std::size_t length);
// The text without trailing blanks.
std::string_view trimmedRight(std::string_view text);
// Copies text into out, cut or blank-padded to out's size.
void putPadded(std::string_view text, std::span<char> out);

} // namespace common
