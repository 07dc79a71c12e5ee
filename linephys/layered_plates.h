// The lowest wave between two parallel plates filled with two dielectric layers: the TM wave
// whose electric field crosses the layers, from its transverse resonance.
#pragma once

namespace linephys {

// Effective permittivity (beta/k0)^2 of the TM0 wave between plates filled with a layer d1 thick
// of permittivity er1 and one d2 thick of er2, at free-space wavenumber k0 (lengths in the
// reciprocal unit of k0). It lies between the smaller permittivity and the larger; layers thin
// against the wavelength give the series value (d1 + d2) / (d1/er1 + d2/er2).
double TwoLayerPlatesKeff(double d1, double er1, double d2, double er2, double k0);
// The same for the TE1 wave, whose electric field lies along the layers and vanishes on both
// plates (one half-wave across them): its largest x above zero, NaN below its cut-off.
double TwoLayerPlatesTe1Keff(double d1, double er1, double d2, double er2, double k0);

} // namespace linephys
