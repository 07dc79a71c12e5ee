// What the tabulated-data interpolation reads and writes of the engine: the compiled circuit
// array and its words, the DATA scratch unit, the keyed data tables and the tabulated-data
// records. The engine implements it over its own blocks; tests use a fixture.
//
// An extrapolation warning (key 1010424, severity 4) sets ErrFlag to 1 before it is issued; it
// is not a failure. Callers judge a failed interpolation by the reader's error count being -1.
#pragma once

#include <cstdint>
#include <span>

namespace common {

// The header words stored with a tabulated-data record.
struct TdataWords {
  int32_t kind = 0;   // data kind (first dimension integer)
  int32_t ports = 0;  // port count n (second dimension integer)
  int32_t fill = 0;   // upward fill pointer the blocks were written at
  int32_t mode = 0;   // interpolation mode
  double scale = 1.0; // frequency scale
};

class InterpTarget {
public:
  virtual ~InterpTarget() = default;

  // Compiled circuit array, positions from 1. setWord refuses (false) a position outside it.
  virtual int32_t upward() const = 0;
  virtual void setUpward(int32_t position) = 0;
  virtual int32_t downward() const = 0;
  virtual bool setWord(int32_t position, float value) = 0;
  virtual float word(int32_t position) const = 0;

  virtual bool nonlinearAnalysis() const = 0;   // a harmonic-balance load (else linear or none)
  virtual int32_t frequencyCount() const = 0;   // NF
  virtual float frequency(int32_t k) const = 0; // k = 1 .. NF
  virtual bool groupDelayPairs() const = 0;
  virtual float gdStep() const = 0;
  virtual bool extrapWarned() const = 0;
  virtual void setExtrapWarned() = 0;
  virtual bool dataItemFlag() const = 0;
  virtual int32_t readerErrors() const = 0;
  virtual void setReaderErrors(int32_t count) = 0;
  virtual int32_t dataUnit() const = 0; // the DATA scratch unit

  // Keyed data tables: status 0, -1 when absent or not allocated.
  virtual int32_t dtabCreate(int32_t key, int32_t length, int32_t columns) = 0;
  virtual int32_t dtabSet(int32_t key, int32_t column, int32_t entry, float value) = 0;
  virtual int32_t dtabSetHeader(int32_t key, int32_t column, float value) = 0;

  // A noise table (data kinds 5 and -5) written again from its record: the words each of its
  // `rows` blocks derives from its values (the first value of the first block at `first`) are
  // derived again. Nothing by default.
  virtual void noiseRowsRewritten(int32_t first, int32_t rows) {
    (void)first;
    (void)rows;
  }

  // Tabulated-data records. column 1 starts a record; later columns fill the last one.
  virtual int32_t tdataAdd(int32_t column, int32_t columns, const TdataWords &words, int32_t points,
                           std::span<const float> x, std::span<const float> values) = 0;
  // points -1 when the record is absent.
  virtual void tdataGetSize(int32_t record, int32_t &points, int32_t &mode) = 0;
  // status -1 when the record or column is absent; x and values hold `points` entries.
  virtual int32_t tdataGetColumn(int32_t record, int32_t column, int32_t &points, std::span<float> x,
                                 TdataWords &words, std::span<float> values) = 0;
};

// The engine binds its implementation; nullptr when none (the interpolation then does nothing).
void SetInterpTarget(InterpTarget *target);
InterpTarget *interpTarget();

} // namespace common
