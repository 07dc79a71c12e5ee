// A query of the results extraction: what a request asks of the loaded nonlinear results, by kind
// (0 a catalogue response, 1 a circuit quantity, 3 the values of a running variable), the result
// the extraction fills, and the conversion of that result into a request's four vector lists.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/datamgr/queries/query_record.h"
#include "engine/datamgr/requests/dm_request.h"

namespace qjeng::dm {

// The kind of a response id: 0 below 3000, 1 for 3000..3999, 3 from 4000; -1 for a negative id.
int32_t queryKindOf(int32_t responseId);

class DmQuery {
public:
  explicit DmQuery(int32_t kind) : kind_(kind) {}
  ~DmQuery();
  DmQuery(const DmQuery &) = delete;
  DmQuery &operator=(const DmQuery &) = delete;

  int32_t Kind() const { return kind_; }
  QueryRecord *Record() { return record_.get(); }

  // 0, or 1 for a kind without record (kinds 0, 1 and 3 have one).
  int32_t Allocate();
  void SetId(int32_t id, bool probe, int32_t port1, int32_t port2);
  void SetPath(const std::vector<std::string> &names);
  void SetNames(const DmRequest &request);
  void SetSelectors(const DmRequest &request);
  void SetResponseParams(const std::array<double, 5> &params);
  // The extraction's check of the query; 1 for a kind without one.
  int32_t Prepare();
  void Output(QueryOutput &out);
  // Runs the extraction; the result, or null after setting out.status to 1.
  DmQueryResult *Extract(QueryOutput &out);
  void Release();
  void Free();

private:
  int32_t kind_;
  std::unique_ptr<QueryRecord> record_;
};

// The four lists of an extraction result; null (after key 8034001) when they cannot be made.
std::unique_ptr<DmResultLists> queryResultToLists(const DmQueryResult &result);

} // namespace qjeng::dm
