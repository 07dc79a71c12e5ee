// A reference from the line program to the desktop program above it, which the room link check
// must name.
// Planted: kez::UseCNumbers() of gui
namespace kez {
void UseCNumbers();
}
void PlantedUpwardCall() { kez::UseCNumbers(); }
