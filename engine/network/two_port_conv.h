// In-place conversions of the working port matrix (twoPortWork()). They report through the
// engine status word and its sub-code (cleared on entry): 1 a singular value of a two-port or a
// port count outside 1..4, 2 a singular matrix of an N-port conversion; the matrix is then left
// as it was. A singular value also gives message 156 with the conversion's tag.
#pragma once

namespace qjeng {

void ABCDTS(); // chain to S (power waves) with Zs and ZL; 301
void ABCDTY(); // chain to Y; 302
void ABCDTZ(); // chain to Z; 303
void ytabcd(); // Y to chain; 306
void YTOS();   // Y to S with the N references, 1 to 4 ports; 307
void YTOZ();   // Y to Z, 1 to 4 ports; 308

} // namespace qjeng
