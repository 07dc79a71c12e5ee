// A reference from the desktop program's lowest room (base) to its highest (window), which the
// room link check must name.
// Planted: kez::UseCNumbers() of window
namespace kez {
void UseCNumbers();
}
void PlantedUpwardCall() { kez::UseCNumbers(); }
