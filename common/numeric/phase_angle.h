// The angle between two complex values, as the block comparison reports the phase difference of
// two networks.
#pragma once

namespace common {

// The angle in degrees (0 to 180) between re1 + i im1 and re2 + i im2, from their dot and cross
// products; 90 when they are orthogonal (a dot product of at most 1e-15).
float PhaseAngle(float re1, float im1, float re2, float im2);

} // namespace common
