// The instrument link against the fake instrument library: the settings, the lookup, the reads
// and the requests on measured data, whose S21 and S12 differ so that an exchanged pair shows.
#include <gtest/gtest.h>

#include <complex>
#include <cstdlib>

#include "common/msg/message_capture.h"
#include "engine/core/api_state.h"
#include "engine/core/instrument_data.h"
#include "engine/core/seams/results.h"
#include "engine/datamgr/instrument/testing/fake_vna_link.h"
#include "engine/datamgr/requests/dm_request.h"
#include "qjeng.h"

namespace qjeng {
namespace {

using testing::FakeVnaLink;

class VnaLink : public ::testing::Test {
protected:
  void SetUp() override { vnaBuffers() = VNABuffers{}; }
  void TearDown() override {
    vnaBuffers() = VNABuffers{};
    apiState().linearMode = 0;
  }
};

TEST_F(VnaLink, FakeLibraryServesItsData) {
  FakeVnaLink link;
  ASSERT_EQ(LoadVNAFunctions(), 1);
  EXPECT_EQ(GetNumOfPorts("vna"), 2);
  std::vector<char> list(1100, '\0');
  int count = 0;
  cgetcktlist(&count, list.data());
  EXPECT_TRUE(std::string(list.data()).ends_with("VNA"));
  ASSERT_EQ(ReadVNAData(), 0);
  int32_t i = -1;
  float f = -7.0f;
  VNAFreq(i, f);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(f, -7.0f); // left alone
  // Outside the data: zeros.
  i = 6;
  VNAFreq(i, f);
  EXPECT_EQ(f, 0.0f);
  float a = 1, b = 1;
  VNAPoint(0, a, b);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 0.0f);
  float z = 0;
  VNARefZ(z);
  EXPECT_EQ(z, 50.0f);
}

TEST_F(VnaLink, PointCountsAndFailedReads) {
  FakeVnaLink link;
  ASSERT_EQ(LoadVNAFunctions(), 1);
  setenv("FAKE_VNA_POINTS", "201", 1);
  ASSERT_EQ(ReadVNAData(), 0);
  EXPECT_EQ(vnaBuffers().first.size(), 804u);
  EXPECT_EQ(vnaBuffers().second.size(), 804u);
  const std::vector<float> before = vnaBuffers().first;
  for (const char *n : {"-1", "1000000000", "0"}) {
    setenv("FAKE_VNA_POINTS", n, 1);
    EXPECT_EQ(ReadVNAData(), -1) << n;
    EXPECT_EQ(vnaBuffers().first, before) << n;
  }
  setenv("FAKE_VNA_POINTS", "5", 1);
  setenv("FAKE_VNA_FAIL", "1", 1);
  EXPECT_EQ(ReadVNAData(), -1);
  EXPECT_EQ(vnaBuffers().first, before); // a failed read keeps the old arrays
}

TEST_F(VnaLink, BadSettingsSwitchTheLinkOffWithOneMessage) {
  struct Case {
    const char *settings;
    const char *key;
  };
  const Case cases[] = {{"VNAEnabled=1\nVNAPorts=0\n", "VNAPorts"},
                        {"VNAEnabled=1\nVNAPorts=40\n", "VNAPorts"},
                        {"VNAEnabled=1\nVNARefZ=-50\n", "VNARefZ"},
                        {"VNAEnabled=1\nVNARefZ=fifty\n", "VNARefZ"},
                        {"VNAEnabled=1\nVNALib=libfake.so\n", "VNALib"}};
  for (const Case &c : cases) {
    FakeVnaLink link(c.settings, false);
    common::MessageCapture capture;
    EXPECT_EQ(LoadVNAFunctions(), 0) << c.settings;
    ASSERT_EQ(capture.records().size(), 1u) << c.settings << capture.texts();
    EXPECT_TRUE(capture.contains(c.key)) << capture.texts();
  }
  FakeVnaLink off("VNAEnabled=0\n");
  common::MessageCapture quiet;
  EXPECT_EQ(LoadVNAFunctions(), 0);
  EXPECT_TRUE(quiet.records().empty());
  // A library without the functions (no file at the absolute path) is reported.
  FakeVnaLink missing("VNAEnabled=1\nVNALib=/nonexistent/libvantor.so\n", false);
  EXPECT_EQ(LoadVNAFunctions(), 0);
  EXPECT_TRUE(quiet.contains("Failure in loading VNA process function."));
}

TEST_F(VnaLink, RequestsOnMeasuredDataKeepTheirPorts) {
  FakeVnaLink link;
  apiState().linearMode = 1;
  struct Case {
    int32_t port1, port2; // S(port1, port2)
    float value;
  };
  for (const Case &c : {Case{2, 1, 21.0f}, Case{1, 2, 12.0f}, Case{1, 1, 11.0f}}) {
    dm::DmRequest r;
    r.responseId = 1010;
    r.port1 = c.port1;
    r.port2 = c.port2;
    r.SetCircuitPath("vna");
    r.AddToneValue(1, {});
    ASSERT_EQ(r.Execute(), dm::kStatusOk);
    const dm::DmVector &v = (*r.result)[dm::kListData].At(0);
    ASSERT_EQ(v.count, 5);
    for (int k = 0; k < 5; ++k) {
      EXPECT_NEAR((*v.re)[static_cast<size_t>(k)], c.value + static_cast<float>(k) / 100.0f, 1e-4);
      EXPECT_NEAR((*v.im)[static_cast<size_t>(k)], -c.value,
                  1e-4); // single precision through the data routine
    }
    EXPECT_EQ((*(*r.result)[dm::kListAxis].At(0).re)[4], 5e9);
  }
  common::MessageCapture capture;
  dm::DmRequest port3;
  port3.responseId = 1010;
  port3.port1 = 3;
  port3.port2 = 1;
  port3.SetCircuitPath("VNA");
  port3.AddToneValue(1, {});
  EXPECT_EQ(port3.Execute(), dm::kStatusFailed);
  EXPECT_TRUE(capture.contains("Invalid port number for VNA data."));
  dm::DmRequest fmin;
  fmin.responseId = 1210;
  fmin.SetCircuitPath("vna");
  fmin.AddToneValue(1, {});
  EXPECT_EQ(fmin.Execute(), dm::kStatusFailed);
  EXPECT_TRUE(capture.contains("Noise related response is not valid for VNA."));
  capture.clear();
  dm::DmRequest nf;
  nf.responseId = 1220;
  nf.SetCircuitPath("vna");
  nf.AddToneValue(1, {});
  nf.Execute(); // goes on to the data routine, which has no noise data for measurements
  EXPECT_FALSE(capture.contains("not valid for VNA"));
}

} // namespace
} // namespace qjeng
