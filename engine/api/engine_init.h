// The engine's initialisation: binds the hooks through which the numerical library and the line
// physics reach the engine (the stop poll, the harmonic-balance words and transform store, the
// element matrix, the pivot-pair log and the engine's substrate kinds) and the operations of an
// analysis point that higher floors fill. The library's entry runs it when libqjeng.so is loaded,
// and each tool that links the engine runs it first in its main.
#pragma once

namespace qjeng {

void InitEngine();

} // namespace qjeng
