// A reference from a floor just above the core to the linear analysis, three floors higher, which
// the floor link check must name.
namespace qjeng {
void LinRun();
}
void PlantedFloorCall() { qjeng::LinRun(); }
