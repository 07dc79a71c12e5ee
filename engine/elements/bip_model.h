// The small-signal bipolar transistor of the linear analysis (T model).
#pragma once

namespace qjeng {

// The "bip" element (type 67): terminals base 1, collector 2, emitter 3; kind 0.
void Bip();

// The intrinsic 3-terminal admittance with the base resistance rb1 and its noise correlation from
// the closed-form noise parameters.
void BipIntY(double &alpha, double &fa, double &tau, double &ci, double &gc, double &ce, double &ge,
             double &fc, double &t, double &nfac, double &rb1);

} // namespace qjeng
