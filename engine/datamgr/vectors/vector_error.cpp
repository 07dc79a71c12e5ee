// The error report of the vector operations.
#include "engine/datamgr/vectors/vector_error.h"

#include <string>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/datamgr/dm_report.h"

namespace qjeng::dm {

namespace {
// Turns the detail text of an operation into one error message, with a fixed lead line in front,
// and hands it to DmReport. The category code is constant and the report ignores it, so only the
// detail tells reports apart.
constexpr std::string_view kModule = "engine/datamgr/vectors/vector_error.cpp";
constexpr std::string_view kLead = "Error in vector or vector array operation:\n";
} // namespace

int32_t errorCategoryCode(std::string_view, std::string_view) { return -1; }

void vectorOpError(int32_t /*status*/, std::string_view detail) {
  const std::string text = std::string(kLead) + std::string(detail);
  DmReport(kModule, __LINE__, common::kSevError, common::msgkey::kDmText, text);
}

} // namespace qjeng::dm
