// Transmission-line physics.
namespace linephys {}
