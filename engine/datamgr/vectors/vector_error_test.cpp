// The error report of the vector operations.
#include <gtest/gtest.h>

#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "engine/datamgr/vectors/vector_error.h"

namespace qjeng::dm {
namespace {

TEST(VectorError, ReportsTheWholeDetailAsAnError) {
  common::MessageCapture capture;
  const std::string detail(78, 'x');
  vectorOpError(errorCategoryCode("VectorLists", "Vector Operations"), detail);
  ASSERT_EQ(capture.records().size(), 1u);
  const auto &r = capture.records().front();
  EXPECT_EQ(r.severity, common::kSevError);
  EXPECT_EQ(r.text, "Error in vector or vector array operation:\n" + detail);
  // The context names the source and a line, never the build directory.
  EXPECT_EQ(r.context.rfind("engine/datamgr/vectors/vector_error.cpp:", 0), 0u) << r.context;
  EXPECT_EQ(errorCategoryCode("any", "area"), -1);
}

} // namespace
} // namespace qjeng::dm
