// The InterpTarget of the engine, over the blocks a load fills.
#include "engine/input/data/interp_binding.h"

#include <complex>
#include <vector>

#include "common/files/file_block.h"
#include "common/interp/interp_target.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/keyed_stores.h"
#include "engine/core/services/array_store.h"
#include "engine/input/data/data_items.h"

namespace qjeng {

namespace {

// The one piece of state held here is the warning flag; the other methods go to the engine's
// blocks and stores at the time of the call, so a new load is seen without binding again.
class EngineTarget : public common::InterpTarget {
public:
  bool warned = false;

  int32_t upward() const override { return circuit().upFill; }
  void setUpward(int32_t position) override { circuit().upFill = position; }
  int32_t downward() const override { return circuit().downFill; }
  // Positions count from 1 and kCompiledCircuitWords itself is allowed. A position outside that
  // range stores nothing and gives false.
  bool setWord(int32_t position, float value) override {
    if (position < 1 || position > kCompiledCircuitWords)
      return false;
    circuit().at(position) = value;
    return true;
  }
  // A position out of range reads as 0.0, which the caller cannot tell from a stored zero.
  float word(int32_t position) const override {
    return position >= 1 && position <= kCompiledCircuitWords ? circuit().at(position) : 0.0f;
  }
  bool nonlinearAnalysis() const override { return NonlinearLoad(); }
  int32_t frequencyCount() const override { return circuit().nFreq; }
  // k counts from 1, so k = 1 reads the word at freqListPos itself. Going through word() gives 0.0
  // where the sum leaves the circuit.
  float frequency(int32_t k) const override { return word(circuit().freqListPos + k - 1); }
  bool groupDelayPairs() const override { return circuit().GroupDelayPairs != 0; }
  float gdStep() const override { return circuit().GroupDelayPert; }
  bool extrapWarned() const override { return warned; }
  void setExtrapWarned() override { warned = true; }
  bool dataItemFlag() const override { return dataItem().itemFlag != 0; }
  int32_t readerErrors() const override { return cktState().errCount; }
  void setReaderErrors(int32_t count) override { cktState().errCount = count; }
  int32_t dataUnit() const override { return common::CnstBlk::kScratchTextUnit; }
  void noiseRowsRewritten(int32_t first, int32_t rows) override { NoiseRowsAt(first, rows); }

  // The store reports through a reference argument. The status starts at 0 and is handed back as
  // the result, as in the two setters below.
  int32_t dtabCreate(int32_t key, int32_t length, int32_t columns) override {
    int32_t status = 0;
    dtab_create(key, length, columns, status);
    return status;
  }
  int32_t dtabSet(int32_t key, int32_t column, int32_t entry, float value) override {
    int32_t status = 0;
    dtab_set(key, column, entry, RealWord(value), status);
    return status;
  }
  int32_t dtabSetHeader(int32_t key, int32_t column, float value) override {
    int32_t status = 0;
    dtab_set_header(key, column, RealWord(value), status);
    return status;
  }

  // The values come in as real numbers, while the store takes complex ones: each becomes one entry
  // with imaginary part 0.
  int32_t tdataAdd(int32_t column, int32_t columns, const common::TdataWords &words, int32_t points,
                   std::span<const float> x, std::span<const float> values) override {
    const TdataHeader h{words.kind, words.ports, words.fill, words.mode, words.scale};
    std::vector<std::complex<float>> v(values.begin(), values.end());
    int32_t status = 0;
    tdata_add(column, columns, h, points, x, v, status);
    return status;
  }
  void tdataGetSize(int32_t record, int32_t &points, int32_t &mode) override {
    tdata_get_size(record, points, mode);
  }
  // The record's words are gathered from three queries. If the first fails, -1 is returned with
  // the outputs untouched. After that `words` is filled even when the column query reports an
  // error, so the status must be checked before use. The count in `n` is dropped, since `points`
  // comes from the column query.
  int32_t tdataGetColumn(int32_t record, int32_t column, int32_t &points, std::span<float> x,
                         common::TdataWords &words, std::span<float> values) override {
    int32_t first = 0, second = 0, status = 0;
    tdata_get_dims(record, first, second, status);
    if (status != 0)
      return -1;
    int32_t third = 0;
    double real = 0.0;
    tdata_get_column(record, column, points, x, real, third, values, status);
    int32_t n = 0, fourth = 0;
    tdata_get_size(record, n, fourth);
    words = {first, second, third, fourth, real};
    return status;
  }
};

// Static storage keeps the pointer given to SetInterpTarget valid after BindInterpTarget returns.
EngineTarget gTarget;

} // namespace

void BindInterpTarget() {
  gTarget.warned = false;
  common::SetInterpTarget(&gTarget);
}

} // namespace qjeng
