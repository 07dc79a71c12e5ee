// A reference from the line models (the folder's own room) to the line driver above them, which
// the room link check must name.
// Planted: linephys::kezOneMode() of driver
namespace linephys {
int kezOneMode();
}
int PlantedUpwardCall() { return linephys::kezOneMode(); }
