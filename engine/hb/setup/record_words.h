// The checked reading of the nonlinear records of the compiled circuit, shared by their accessors:
// every position is checked against the array before its word is read, and a record whose words
// point outside it is reported once; the loading of a bias element as the current element.
#pragma once

#include <cstdint>

#include "common/msg/error_report.h"

namespace qjeng {

// Reports key kept open (severity 8, mode 13) and closes it with the follower key 1000; status -1.
void ReportRecordKey(int32_t key, int32_t &status, int32_t i1 = common::kAbsentInt,
                     int32_t i2 = common::kAbsentInt);

// The words of one record. The first position outside the array is reported with the accessor's
// key, or where the accessor has none (key 0) with the record-unreadable key, the record code and
// the position; status becomes -1 and every read after it gives 0.
class RecordWords {
public:
  RecordWords(int32_t code, int32_t key, int32_t &status) : code_(code), key_(key), status_(status) {}

  bool ok() const { return ok_; }
  bool check(int64_t pos);
  // Positions first .. last; an empty span (last < first) passes.
  bool span(int64_t first, int64_t last) { return last < first || (check(first) && check(last)); }
  double real(int64_t pos);
  int32_t integer(int64_t pos); // truncated toward zero
  // The start word s of the record; false when the record is absent or its start unreadable.
  bool locate(int64_t &s);

private:
  int32_t code_;
  int32_t key_;
  int32_t &status_;
  bool ok_ = true;
};

// The external (circuit) ports of the top-level circuit.
int32_t ExternalPorts();
// Bias element k (1-based) as the current element; false when it cannot be loaded.
bool LoadBias(int32_t k);
// Parameter k of the current element; 0 outside its list.
double ElementPar(int32_t k);

} // namespace qjeng
