// A reference from the lowest room of common/ (numeric) to the highest (interp), which the
// room link check must name.
// Planted: common::ValuesPerPoint(int, int) of interp
namespace common {
int ValuesPerPoint(int kind, int ports);
}
int PlantedUpwardCall() { return common::ValuesPerPoint(1, 2); }
