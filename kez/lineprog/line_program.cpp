// The line program of the calculator: command entry and design state.
namespace kez {}
