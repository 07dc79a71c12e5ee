// The element dispatcher and the services every element model shares: the short-circuit routine,
// the noise clearing and the report of a refused element.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng {

// Binds the element models to the engine: the line physics writes into elementMatrix() and its
// line elements take the engine's substrates. The engine's initialisation calls it.
void BindElementModels();

// Evaluates the current element (common::currentElement()) at its frequency into elementMatrix().
// On failure the engine error word holds the key and ErrFlag is set; the walk stamps nothing then.
void ElmLib();

// The element becomes a short between its terminals 1 and 2: kind 0, Y and C zero over 2 x 2, the
// pair (1, 2) logged. A full pair log leaves ErrFlag 20 (the walk reports it).
void shortElement();

// C(i, j) = 0 for i, j = 1..n (n clamped to the matrix size).
void clearNoise(int32_t n);

// The refusal of a model: the engine error word takes the key, ErrFlag 1, the routine registered,
// and the key issued with severity 8, mode 11 (with the text as its argument when given).
void reportElementError(std::string_view routine, int32_t key);
void reportElementError(std::string_view routine, int32_t key, std::string_view text);

// Checks that Y and C of the model's form are finite; a non-finite block is cleared and refused
// under the element's keyword. True when the matrix may be stamped.
bool elementMatrixFinite();

} // namespace qjeng
