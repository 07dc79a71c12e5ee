// The semantic actions of the response-expression grammar: values, numbers with units, lists,
// running variables, harmonic indices, ports and terminations, and the response terms with their
// functions, circles, mappings, data files and time-domain transforms.
#pragma once

#include <cstdint>

#include "engine/datamgr/expr/expr_front.h"

namespace qjeng::dm {

// The table of every production's action; the dispatcher runs it unless a test set another.
const ExprActionTable &ExprSemanticActions();

// Turns the written harmonic terms of the value into index triples of its request (in the order
// written) when `add` is set, and empties them in any case.
void AddHarmonicTerms(ExprValue &work, bool add);

} // namespace qjeng::dm
