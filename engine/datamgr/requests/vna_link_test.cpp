// The instrument link against the fake instrument library: the settings, the lookup, the reads
// and the requests on measured data, whose S21 and S12 differ so that an exchanged pair shows;
// then against the tree's own instrument library measuring a through line on its simulated bus.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"
#include "common/testing/reference_table.h"
#include "common/testing/scratch_dir.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/core/services/api_state.h"
#include "engine/datamgr/instrument/testing/fake_vna_link.h"
#include "engine/datamgr/instrument/vna_link.h"
#include "engine/datamgr/requests/dm_request.h"
#include "qjeng.h"

namespace qjeng {
namespace {

using testing::FakeVnaLink;

// Drives the instrument link from settings text to finished request results, first with canned
// data and then with a simulated analyser. A test sets up a link object first, since loading,
// reading and lookups all work from its settings. The direct tests then load the functions, read a
// sweep and inspect the shared buffers, while the request tests only call Execute and check the
// vectors it returns. Buffers and mode flags are process-wide state, so the fixture resets them to
// keep one test's sweep or mode out of the next.
class VnaLink : public ::testing::Test {
protected:
  void SetUp() override { vnaBuffers() = VNABuffers{}; }
  void TearDown() override {
    vnaBuffers() = VNABuffers{};
    apiState().linearMode = 0;
    apiState().vnaSelected = 0;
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
  // An index of -1 asks for the number of points, which comes back in the index argument itself.
  int32_t i = -1;
  float f = -7.0f;
  VNAFreq(i, f);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(f, -7.0f); // left alone
  // Outside the data: zeros.
  i = 6;
  // Points count from 1, so 6 is just past the five available; f still holds -7 here, so a zero
  // proves that it was written.
  VNAFreq(i, f);
  EXPECT_EQ(f, 0.0f);
  // Starting from 1 makes the zeros below distinguishable from untouched arguments.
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
  // The count is changed after loading, so it has to take effect at the next read.
  setenv("FAKE_VNA_POINTS", "201", 1);
  ASSERT_EQ(ReadVNAData(), 0);
  // Each of the two arrays holds four floats per point: 201 * 4 = 804.
  EXPECT_EQ(vnaBuffers().first.size(), 804u);
  EXPECT_EQ(vnaBuffers().second.size(), 804u);
  const std::vector<float> before = vnaBuffers().first;
  // A negative, an enormous and a zero count are all refused, and the refusal must come before the
  // good sweep is overwritten.
  for (const char *n : {"-1", "1000000000", "0"}) {
    setenv("FAKE_VNA_POINTS", n, 1);
    EXPECT_EQ(ReadVNAData(), -1) << n;
    EXPECT_EQ(vnaBuffers().first, before) << n;
  }
  // A valid count again, so that only the failure switch can make the next read fail.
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
  // Port counts and impedances out of range, an impedance that is not a number, and a library
  // given without an absolute path.
  const Case cases[] = {{"VNAEnabled=1\nVNAPorts=0\n", "VNAPorts"},
                        {"VNAEnabled=1\nVNAPorts=40\n", "VNAPorts"},
                        {"VNAEnabled=1\nVNARefZ=-50\n", "VNARefZ"},
                        {"VNAEnabled=1\nVNARefZ=fifty\n", "VNARefZ"},
                        {"VNAEnabled=1\nVNALib=libfake.so\n", "VNALib"}};
  for (const Case &c : cases) {
    FakeVnaLink link(c.settings, false);
    // A new capture for each case, so the count of one below covers this load alone.
    common::MessageCapture capture;
    EXPECT_EQ(LoadVNAFunctions(), 0) << c.settings;
    ASSERT_EQ(capture.records().size(), 1u) << c.settings << capture.texts();
    EXPECT_TRUE(capture.contains(c.key)) << capture.texts();
  }
  FakeVnaLink off("VNAEnabled=0\n");
  // Stays active to the end of the test: it must be empty for a link switched off by choice, then
  // hold the report of the missing library.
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
  // The value spells the port pair, so exchanged ports would give 12 where 21 is expected.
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
      // For S21 at k = 3 this expects 21.03 in the real part and -21 in the imaginary part.
      EXPECT_NEAR((*v.re)[static_cast<size_t>(k)], c.value + static_cast<float>(k) / 100.0f, 1e-4);
      EXPECT_NEAR((*v.im)[static_cast<size_t>(k)], -c.value,
                  1e-4); // single precision through the data routine
    }
    EXPECT_EQ((*(*r.result)[dm::kListAxis].At(0).re)[4], 5e9);
  }
  common::MessageCapture capture;
  dm::DmRequest port3;
  // One more than the two ports the link has; the upper-case path must still be recognised as the
  // instrument.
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
  // The message just checked contains the text that the last check wants absent, so it has to be
  // dropped first.
  capture.clear();
  dm::DmRequest nf;
  nf.responseId = 1220;
  nf.SetCircuitPath("vna");
  nf.AddToneValue(1, {});
  nf.Execute(); // goes on to the data routine, which has no noise data for measurements
  EXPECT_FALSE(capture.contains("not valid for VNA"));
}

// The tree's instrument library, loaded as the host loads it, with a simulated bus from a file:
// registers the analyser and releases it again.
class SimulatedAnalyser {
public:
  // The bus is chosen through the environment before the library is loaded. If loading fails, the
  // object stays unregistered and its null members make the destructor skip the library calls.
  SimulatedAnalyser(const std::filesystem::path &bench, const char *alias, int address) {
    setenv("VANTOR_GPIB", ("sim:" + bench.string()).c_str(), 1);
    // Loading a library already in the process yields the same instance, so the link, given the
    // same path, sees the analyser registered here.
    lib_ = dlopen(VANTOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (lib_ == nullptr)
      return;
    using Register = int (*)(const char *, int);
    auto registerNwa = reinterpret_cast<Register>(dlsym(lib_, "RegisterNwa"));
    disable_ = reinterpret_cast<int (*)()>(dlsym(lib_, "DisableNwa"));
    registered_ = registerNwa != nullptr && registerNwa(alias, address) == 1;
  }
  ~SimulatedAnalyser() {
    // The pointer leads into the library, so it must be called before the library is closed.
    if (disable_ != nullptr)
      disable_();
    if (lib_ != nullptr)
      dlclose(lib_);
    unsetenv("VANTOR_GPIB");
  }
  bool registered() const { return registered_; }

private:
  void *lib_ = nullptr;
  int (*disable_)() = nullptr;
  bool registered_ = false;
};

// A matched through line of delay tau: S21 = S12 = e^(-j 2 pi f tau) and S11 = 0 at the
// analyser's frequencies, through the frequency exports and the requests alike.
TEST_F(VnaLink, InstrumentLibraryMeasuresTheSimulatedThrough) {
  constexpr double kTau = 0.3e-9;
  constexpr int kPoints = 9;
  const std::filesystem::path bench = common::reftest::TestScratchDir("vna") / "bench.ini";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // analyser needs it. Nine points from 1 to 3 GHz give steps of 2e9 / 8 = 0.25e9.
  std::ofstream(bench) << "[device 16]\nkind = nwa\nid = HEWLETT PACKARD,8510B,0,1.0\nstart = 1e9\n"
                          "stop = 3e9\npoints = 9\ndut = through 0.3e-9\n";
  FakeVnaLink link("VNAEnabled=1\nVNAPorts=2\nVNARefZ=50\nVNALib=" VANTOR_LIBRARY "\nDataFile=" +
                       common::reftest::SourceFile("examples/vantor") + "\n",
                   false);
  SimulatedAnalyser analyser(bench, "vna", 16);
  ASSERT_TRUE(analyser.registered()) << dlerror();

  ASSERT_EQ(SetVNASelectedFlag(1), 1);
  EXPECT_EQ(GetNumOfPorts("vna"), 2);
  ASSERT_EQ(GetNFreq(), kPoints);
  std::vector<float> freqs(kPoints + 3, -1.0f);
  // Goes in as the capacity, 12, and must come back as the number of points, 9.
  int count = static_cast<int>(freqs.size());
  GetFreqList(&count, freqs.data());
  ASSERT_EQ(count, kPoints);
  for (int k = 0; k < kPoints; ++k)
    EXPECT_FLOAT_EQ(freqs[static_cast<size_t>(k)], static_cast<float>(1e9 + 0.25e9 * k)) << k;

  apiState().linearMode = 1;
  for (const auto &[port1, port2, through] :
       {std::tuple{2, 1, true}, std::tuple{1, 2, true}, std::tuple{1, 1, false}}) {
    dm::DmRequest r;
    r.responseId = 1010;
    r.port1 = port1;
    r.port2 = port2;
    r.SetCircuitPath("vna");
    r.AddToneValue(1, {});
    ASSERT_EQ(r.Execute(), dm::kStatusOk) << port1 << port2;
    const dm::DmVector &axis = (*r.result)[dm::kListAxis].At(0);
    const dm::DmVector &s = (*r.result)[dm::kListData].At(0);
    ASSERT_EQ(s.count, kPoints);
    for (size_t k = 0; k < static_cast<size_t>(kPoints); ++k) {
      const double f = (*axis.re)[k];
      // The request's axis is in double precision and the exported list in single, so the axis is
      // narrowed before comparing.
      EXPECT_FLOAT_EQ(static_cast<float>(f), freqs[k]);
      // At 1 GHz the phase is -2 pi * 0.3 = -1.885 rad, so about -0.309 - 0.951j is expected; the
      // reflection case expects zero throughout.
      const std::complex<double> want =
          through ? std::exp(std::complex<double>(0.0, -2.0 * common::kPi * f * kTau)) : 0.0;
      EXPECT_NEAR((*s.re)[k], want.real(), 1e-5) << "S" << port1 << port2 << " at " << f;
      EXPECT_NEAR((*s.im)[k], want.imag(), 1e-5) << "S" << port1 << port2 << " at " << f;
    }
  }
}

} // namespace
} // namespace qjeng
