// Placeholders of facilities a host-driven engine does not have, with the fixed answers their
// callers rely on, and small services: the default termination and the rotation of sampled data.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

// Placeholders: each does nothing and answers 0.
int32_t FileHookStub(std::string_view fileName);
int32_t NoOpStub1(int32_t word);
int32_t ConsCmdStub();
int32_t ConsCmdStub2();

// The default termination impedance, 50 + j0 ohms until the host sets another.
void GetDefTerm(float &re, float &im);
void SetDefTerm(double re, double im);

// Rotates n values (n a multiple of 8) by n/8 places towards the end: the last eighth moves to
// the front. Other n leave the values as they are.
void PermC8(int32_t n, std::span<double> values);

} // namespace qjeng
