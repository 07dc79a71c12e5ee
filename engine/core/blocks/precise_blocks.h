// The double-precision companions of the port blocks a linear solve stores in the compiled
// circuit's single-precision words. A block of the words (its kind, port matrix and noise
// correlation) keeps only six or seven digits: enough to show a figure, too few to convert a
// near-short to admittances or to form the stability factor of a weakly coupled two-port. The
// solve keeps each block's doubles beside its words, the scratch store keeps them beside every
// stored point, and a reader takes them while the words still hold their rounding (words written
// since by anything else are read as they are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qjeng {

// The block whose words start at compiled-circuit word pos (from 1) was written from `values`,
// one value per word.
void KeepPreciseBlock(int32_t pos, std::span<const double> values);

// The doubles of the `out.size()` words from pos: true when a companion covers them and every one
// of those words is still its single-precision rounding, bit for bit; else false and `out` is
// left as it was.
bool PreciseBlock(int32_t pos, std::span<double> out);

// The same read where the doubles are kept, without a copy: the first of them, or nullptr. The
// pointer holds until a companion is kept, read back or forgotten.
const double *PreciseBlockAt(int32_t pos, size_t count);

// The point store. Save: the companion of the block of `words` words at pos goes with the stored
// point's record `record` (none when the words no longer hold it). Load: after the words of that
// record are read back to pos, its companion becomes the block's again. Clear: a new sweep
// begins (the scratch store starts over).
void SavePreciseRecord(int32_t record, int32_t pos, int32_t words);
void LoadPreciseRecord(int32_t record, int32_t pos, int32_t words);
void ClearPreciseRecords();
// Room for the doubles of a sweep of `points` points, said after its first point (records 1 to
// `recordsPerPoint`): the later points fill it without moving what it holds. Records an earlier
// sweep left with the same shape are written again in their own room, so only the points beyond
// them take more.
void ReservePreciseRecords(int32_t points, int32_t recordsPerPoint);
// The doubles the point store has room for without growing.
size_t PreciseRecordRoom();

// Forgets every companion (a new circuit is loaded).
void ClearPreciseBlocks();

} // namespace qjeng
