// The selection of a device's user-defined model.
#include <gtest/gtest.h>

#include "common/msgkeys.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/testing/record_builder.h"
#include "engine/devices/udm/udm_sel_dev.h"

namespace qjeng {
namespace {

using devtest::RecordBuilder;

TEST(UdmSelDevTest, AnswersOfTheRegistry) {
  RecordBuilder b;
  const int32_t d = b.AddFamily(kFirstUserFamily);
  int32_t status = 0;
  UdmSelDev(d, status);
  EXPECT_EQ(status, common::msgkey::kUdmNotRegistered);
}

} // namespace
} // namespace qjeng
